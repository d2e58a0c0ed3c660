/*
 * Reads a sound file's format, tags and samples through libsndfile, over a descriptor opened and
 * closed here; when either open fails, the caller gets a default SoundFile with opened still
 * false.
 */
#include "sound_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

SoundFile ReadSoundFile(const std::string& path) {
    SoundFile sound;
    SF_INFO info{};
    // Opened here: libsndfile opens no path over a kilobyte long itself.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return sound;
    // SF_FALSE leaves the descriptor ours: sf_close does not close it.
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (file == nullptr) {
        ::close(fd);
        return sound;
    }
    sound.opened = true;
    sound.rate = info.samplerate;
    sound.channels = info.channels;
    sound.major_format = info.format & SF_FORMAT_TYPEMASK;
    for (const auto& [field, text] :
         {std::pair{SF_STR_TITLE, &sound.title}, {SF_STR_ARTIST, &sound.artist}, {SF_STR_COMMENT, &sound.comment}}) {
        if (const char* tag = sf_get_string(file, field)) *text = tag;
    }
    sound.samples.resize(size_t(info.frames) * size_t(info.channels));
    // Counts samples, not frames: 100 stereo frames ask for 200. A short read shrinks the vector
    // to what came.
    sound.samples.resize(size_t(sf_read_short(file, sound.samples.data(), sf_count_t(sound.samples.size()))));
    sf_close(file);
    ::close(fd);
    return sound;
}
