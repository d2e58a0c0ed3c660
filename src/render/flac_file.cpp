/*
 * Encodes 16-bit samples to FLAC through libFLAC's stream callbacks, which write to a part file's
 * descriptor. Create sets up the encoder and writes the metadata, Append widens and encodes
 * samples in batches, and Commit finishes the stream, edits the late tags into its comment block
 * and has the part file take its final name. The encoder's and the metadata editor's callbacks
 * share one Descriptor, whose saved errno lets WhyFailed give the system's reason ahead of
 * libFLAC's. Commit comes last, since it finishes the encoder.
 */
#include "render/flac_file.h"

#include <FLAC/metadata.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "render/sample_levels.h"

namespace render {
namespace {

using Descriptor = FlacFile::Descriptor;

// Room for the tags added at the end: ReplayGain's two take 70 bytes, and a
// tag editor finds some left for its own.
constexpr unsigned kPaddingBytes = 4096;
// FLAC's level 1, the cheapest there is, by its instructions on the demo
// songs: for mono it codes as levels 0 and 2 do, and it codes stereo's two
// equal channels as one (level 0 codes both, at twice the size, for a
// sixth more; level 2 searches every stereo coding for a fifth more). From
// level 3 on a file is a ninth smaller for a third more.
constexpr unsigned kCompressionLevel = 1;

// The samples converted for libFLAC at once.
constexpr size_t kWideSamples = 4096;

// Loops because write may take only part of the bytes. The errno of a failure is kept in the
// descriptor, since the callbacks can tell libFLAC no more than that they failed.
bool WriteAll(Descriptor& d, const void* data, size_t bytes) {
    for (const char* at = static_cast<const char*>(data); bytes > 0;) {
        const ssize_t n = ::write(d.fd, at, bytes);
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing sets no errno, so it is reported as a full disk; trying it
        // again could loop forever.
        if (n <= 0) {
            d.error = n < 0 ? errno : ENOSPC;
            return false;
        }
        at += n;
        bytes -= size_t(n);
    }
    return true;
}

// The encoder's callbacks.
FLAC__StreamEncoderWriteStatus EncoderWrite(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                            uint32_t, uint32_t, void* client) {
    return WriteAll(*static_cast<Descriptor*>(client), buffer, bytes) ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                                                                      : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

// libFLAC seeks back when the encoder finishes, to fill in the stream header's totals, which are
// unknown when it is first written.
FLAC__StreamEncoderSeekStatus EncoderSeek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client) {
    return ::lseek(static_cast<Descriptor*>(client)->fd, off_t(offset), SEEK_SET) < 0
               ? FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR
               : FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus EncoderTell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client) {
    const off_t at = ::lseek(static_cast<Descriptor*>(client)->fd, 0, SEEK_CUR);
    if (at < 0) return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
    *offset = FLAC__uint64(at);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

// The metadata editor's callbacks, stdio's way.
size_t IoRead(void* ptr, size_t size, size_t count, FLAC__IOHandle handle) {
    Descriptor& d = *static_cast<Descriptor*>(handle);
    size_t got = 0;
    const size_t want = size * count;
    // A read may return less than asked before the end of the file, so only a read of 0 bytes
    // counts as the end.
    while (got < want) {
        const ssize_t n = ::read(d.fd, static_cast<char*>(ptr) + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) d.error = errno;
        if (n <= 0) {
            d.at_end = n == 0;
            break;
        }
        got += size_t(n);
    }
    // Whole items are counted, as fread does: 10 bytes read in items of 4 give 2. A size of 0 must
    // not reach the division.
    return size == 0 ? 0 : got / size;
}

size_t IoWrite(const void* ptr, size_t size, size_t count, FLAC__IOHandle handle) {
    return WriteAll(*static_cast<Descriptor*>(handle), ptr, size * count) ? count : 0;
}

int IoSeek(FLAC__IOHandle handle, FLAC__int64 offset, int whence) {
    Descriptor& d = *static_cast<Descriptor*>(handle);
    // As with fseek, moving away clears the end-of-file mark that an earlier read left.
    d.at_end = false;
    return ::lseek(d.fd, off_t(offset), whence) < 0 ? -1 : 0;
}

FLAC__int64 IoTell(FLAC__IOHandle handle) { return ::lseek(static_cast<Descriptor*>(handle)->fd, 0, SEEK_CUR); }

int IoEof(FLAC__IOHandle handle) { return static_cast<Descriptor*>(handle)->at_end ? 1 : 0; }

// The last entry, the close callback, is null: the descriptor comes from the part file and has to
// stay open for its Commit.
constexpr FLAC__IOCallbacks kIo = {IoRead, IoWrite, IoSeek, IoTell, IoEof, nullptr};

// The entry's text is allocated by the first call and, with copy false, handed to the comment
// block, which then frees it.
bool AppendComment(FLAC__StreamMetadata* comment, const std::string& field, const std::string& value) {
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    return FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, field.c_str(), value.c_str()) &&
           FLAC__metadata_object_vorbiscomment_append_comment(comment, entry, /*copy=*/false);
}

}  // namespace

std::unique_ptr<FlacFile> FlacFile::Create(std::unique_ptr<platform::PartFile> part, uint32_t rate, unsigned channels,
                                           const FlacTags& tags, std::string& why_not) {
    std::unique_ptr<FlacFile> file(new FlacFile(std::move(part), channels));
    FLAC__StreamEncoder* const e = file->encoder_;
    FLAC__StreamMetadata* metadata[] = {file->comment_, file->padding_};
    bool set = e != nullptr && metadata[0] != nullptr && metadata[1] != nullptr;
    // Once one step has failed the rest are skipped, which also keeps a null comment block from
    // reaching AppendComment.
    for (const auto& [field, value] : tags) set = set && AppendComment(file->comment_, field, value);
    if (set) {
        file->padding_->length = kPaddingBytes;
        // A rate a frame cannot name stays in the stream's own header.
        FLAC__stream_encoder_set_streamable_subset(e, FLAC__format_sample_rate_is_subset(rate));
        set = FLAC__stream_encoder_set_channels(e, channels) && FLAC__stream_encoder_set_bits_per_sample(e, 16) &&
              FLAC__stream_encoder_set_sample_rate(e, rate) &&
              FLAC__stream_encoder_set_compression_level(e, kCompressionLevel) &&
              FLAC__stream_encoder_set_metadata(e, metadata, 2);
    }
    if (!set) {
        why_not = "out of memory";
        return nullptr;
    }
    // Starting the stream already writes the header and metadata through EncoderWrite, so a full
    // disk can show up here. An encoder error therefore goes to WhyFailed, which looks at the
    // saved errno first; other statuses have their own text.
    const FLAC__StreamEncoderInitStatus status =
        FLAC__stream_encoder_init_stream(e, EncoderWrite, EncoderSeek, EncoderTell, nullptr, &file->out_);
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        why_not = status == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR
                      ? file->WhyFailed()
                      : FLAC__StreamEncoderInitStatusString[status];
        return nullptr;
    }
    return file;
}

// part_ is declared before out_, so the descriptor is read from the member after the parameter has
// been moved from. An allocation that fails leaves a null pointer, which Create checks before
// using it.
FlacFile::FlacFile(std::unique_ptr<platform::PartFile> part, unsigned channels)
    : part_(std::move(part)),
      channels_(channels),
      out_{part_->fd()},
      encoder_(FLAC__stream_encoder_new()),
      comment_(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT)),
      padding_(FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING)),
      wide_(kWideSamples) {}

// Deleting an encoder that was not finished finishes it first, which can still use the metadata
// and write through out_. It must therefore go before the two blocks, while the members are still
// alive.
FlacFile::~FlacFile() {
    if (encoder_ != nullptr) FLAC__stream_encoder_delete(encoder_);
    if (comment_ != nullptr) FLAC__metadata_object_delete(comment_);
    if (padding_ != nullptr) FLAC__metadata_object_delete(padding_);
}

// The errno comes first because the encoder's state would only say that a callback failed, not
// why.
std::string FlacFile::WhyFailed() const {
    if (out_.error != 0) return std::strerror(out_.error);
    const FLAC__StreamEncoderState state = FLAC__stream_encoder_get_state(encoder_);
    if (state == FLAC__STREAM_ENCODER_MEMORY_ALLOCATION_ERROR) return "out of memory";
    return FLAC__StreamEncoderStateString[state];
}

// A failure is remembered, so later calls return false without touching the encoder again. The
// span should hold whole frames, one sample for each channel.
bool FlacFile::Append(std::span<const int16_t> interleaved) {
    while (!failed_ && !interleaved.empty()) {
        // The batch is rounded down to whole frames, so none is split between two calls: 10000
        // stereo samples go as 4096, 4096 and 1808, the last being 904 frames.
        const size_t count = std::min(interleaved.size(), wide_.size() / channels_ * channels_);
        Widen(interleaved.first(count), wide_);
        failed_ = !FLAC__stream_encoder_process_interleaved(encoder_, wide_.data(), uint32_t(count / channels_));
        interleaved = interleaved.subspan(count);
    }
    return !failed_;
}

bool FlacFile::Commit(const FlacTags& last_tags, std::string& why_not) {
    // Finished whatever happened before, so the encoder lets go of the file.
    const bool finished = FLAC__stream_encoder_finish(encoder_) != 0;
    // The order matters: tags are added only to a stream that was encoded and finished without
    // error, as the editor reads the file back.
    if (failed_ || !finished || !AddTags(last_tags, why_not)) {
        // A reason from AddTags is kept, and WhyFailed fills in when there is none. The caller's
        // string must come in empty, or its old text would stand as the reason.
        if (why_not.empty()) why_not = WhyFailed();
        part_->Discard();
        return false;
    }
    return part_->Commit(why_not);
}

// Through libFLAC's metadata editor, into the padding after the comment.
bool FlacFile::AddTags(const FlacTags& tags, std::string& why_not) {
    if (tags.empty()) return true;
    FLAC__Metadata_Chain* const chain = FLAC__metadata_chain_new();
    FLAC__Metadata_Iterator* const blocks = FLAC__metadata_iterator_new();
    bool added = false;
    // The encoder leaves the file position elsewhere, and the editor starts reading from wherever
    // the descriptor stands.
    if (chain != nullptr && blocks != nullptr && ::lseek(out_.fd, 0, SEEK_SET) == 0 &&
        FLAC__metadata_chain_read_with_callbacks(chain, &out_, kIo)) {
        FLAC__metadata_iterator_init(blocks, chain);
        // Stops at the comment or at the last block, so the type is checked again below.
        while (FLAC__metadata_iterator_get_block_type(blocks) != FLAC__METADATA_TYPE_VORBIS_COMMENT &&
               FLAC__metadata_iterator_next(blocks)) {
        }
        // This points at the chain's own block, so tags appended to it are part of what the chain
        // writes.
        FLAC__StreamMetadata* const comment = FLAC__metadata_iterator_get_block(blocks);
        const bool found = comment->type == FLAC__METADATA_TYPE_VORBIS_COMMENT;
        added = found;
        for (const auto& [field, value] : tags) added = added && AppendComment(comment, field, value);
        if (found && !added) {
            // The check with padding asks whether the grown comment still fits before the sound.
            // Tags of 70 bytes shrink the padding from 4096 to 4026 and leave the sound where it
            // is; growth beyond the padding would mean rewriting the file through a temporary one,
            // which this write call does not do.
            why_not = "out of memory";  // all a comment's entry takes
        } else if (added && FLAC__metadata_chain_check_if_tempfile_needed(chain, /*use_padding=*/true)) {
            why_not = "no room for its tags before its sound";
            added = false;
        } else if (added) {
            added = FLAC__metadata_chain_write_with_callbacks(chain, /*use_padding=*/true, &out_, kIo);
            // With an errno saved, why_not stays empty so that Commit takes the system's reason
            // from WhyFailed.
            if (!added && out_.error == 0) {
                const FLAC__Metadata_ChainStatus status = FLAC__metadata_chain_status(chain);
                why_not = status == FLAC__METADATA_CHAIN_STATUS_MEMORY_ALLOCATION_ERROR
                              ? "out of memory"
                              : FLAC__Metadata_ChainStatusString[status];
            }
        }
    } else if (out_.error == 0) {
        why_not = "out of memory";
    }
    if (blocks != nullptr) FLAC__metadata_iterator_delete(blocks);
    if (chain != nullptr) FLAC__metadata_chain_delete(chain);
    return added;
}

}  // namespace render
