#include "sound_file.h"

#include <sndfile.h>

SoundFile ReadSoundFile(const std::string& path) {
    SoundFile sound;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return sound;
    sound.opened = true;
    sound.rate = info.samplerate;
    sound.channels = info.channels;
    sound.major_format = info.format & SF_FORMAT_TYPEMASK;
    sound.samples.resize(size_t(info.frames) * size_t(info.channels));
    sound.samples.resize(size_t(sf_read_short(file, sound.samples.data(), sf_count_t(sound.samples.size()))));
    sf_close(file);
    return sound;
}
