#pragma once
// What a run and its worker processes say to each other, over one socket
// that is the worker's descriptor 3: tagged messages, with the descriptor
// of a song's file passed along with one.
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>

#include "render/song_job.h"

namespace render {

// Each message is a tag byte, a 32-bit length and the payload; both ends are
// the same program, so numbers go in their own byte order.
inline constexpr int kChannel = 3;
inline constexpr char kSong = 'S';    // parent to worker: the song's path and its output's
inline constexpr char kBegin = 'B';   // worker to parent: the song has loaded, and wants its file
inline constexpr char kFile = 'F';    // parent to worker: why no file could be begun, or none and the file's
                                      // temporary name, its descriptor passed along
inline constexpr char kPlayed = 'P';  // worker to parent: 64-bit count of samples the chip played
inline constexpr char kResult = 'R';  // worker to parent: the SongResult, last of a song
// Played samples are reported a few seconds of sound at a time: often
// enough for the bar, and for a worker to see soon that its parent hung
// up, seldom enough to cost nothing.
inline constexpr uint64_t kReportEvery = uint64_t(1) << 17;

template <typename T>
void PutValue(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}
void PutText(std::string& out, const std::string& text);

// Reads what PutValue and PutText wrote, in order; false once it runs short.
class Fields {
public:
    explicit Fields(std::string_view bytes) : bytes_(bytes) {}
    template <typename T>
    bool Get(T& value) {
        if (bytes_.size() < sizeof value) return false;
        std::memcpy(&value, bytes_.data(), sizeof value);
        bytes_.remove_prefix(sizeof value);
        return true;
    }
    bool Get(std::string& text);

private:
    std::string_view bytes_;
};

std::string Message(char tag, const std::string& payload);

// Messages taken from a socket as they arrive, with the descriptors passed
// along with them.
class Messages {
public:
    Messages() = default;
    ~Messages();
    Messages(const Messages&) = delete;
    Messages& operator=(const Messages&) = delete;

    // Takes in what the socket holds; false at its end, or once a stop
    // interrupts the wait.
    bool Fill(int fd);
    // The next whole message; false until one has come.
    bool Next(char& tag, std::string& payload);
    // The first descriptor passed along and not yet taken; -1 when none.
    int TakeDescriptor();

private:
    std::string pending_;
    std::deque<int> passed_;
};

// The next whole message from the parent; false at the socket's end, or
// once a stop interrupts the wait.
bool Receive(Messages& messages, char& tag, std::string& payload);

// Sends `bytes`, and with their first the descriptor `passed` unless it is
// -1; false when the other end is gone. A socket's reader gone raises no
// SIGPIPE, which would stop the whole run.
bool Send(int fd, std::string_view bytes, int passed = -1);

std::string ResultPayload(const SongResult& result);
bool ReadResult(std::string_view payload, SongResult& result);

// Whether descriptor 3 is a socket whose other end this process's parent
// made, as a run makes it: a worker started any other way (from a shell,
// say) was handed no song by a run.
bool StartedByParent();

}  // namespace render
