// The render tool's parts in-process: the song loaded by the player's loader
// with its header texts, the options its workers get, the jobs run again,
// the resampler's response, and the sound file's temporary name.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <numbers>
#include <set>
#include <sstream>
#include <string>

#include "platform/host_files/part_file.h"
#include "platform/pc.h"
#include "render/job_runner.h"
#include "render/output_paths.h"
#include "render/program_load.h"
#include "render/render_options.h"
#include "render/resampler.h"
#include "render/sample_levels.h"
#include "render/song_header.h"
#include "render/song_report.h"
#include "render/sound_file_writer.h"
#include "sound_file.h"
#include "temp_dir.h"
#include "test_song.h"

namespace {

namespace fs = std::filesystem;
using platform::PartFile;
using render::LoadSong;
using render::ReadSongHeader;
using render::SongHeader;
using render::SoundFileWriter;

TEST(RenderToolHeader, AreShownAsTheDisplayDrawsThemAndAbsentWhenOutOfPlace) {
    struct Case {
        std::string score;
        SongHeader expected;
    };
    const std::string long_title(100, 'x');
    const std::vector<Case> cases = {
        {"title \"Tune\"\ncomposer \"Me\"\nremarks \"Hi\"\n", {"Tune", "Me", "Hi"}},
        // Code page 437 letters and control codes become their glyphs.
        {"title \"Caf\\x82 \\x1B[2J\"\n", {"Café ←[2J", "", ""}},
        {"title \"" + long_title + "\"\n", {std::string(80, 'x'), "", ""}},
        // Past the end of the file, or into the instrument table.
        {"title \"Tune\"\noverride title-offset 60000\n", {"", "", ""}},
        {"instrument organ 01 11 4F 00 F1 F2 53 74 00 00 08\ncomposer \"Me\"\noverride composer-offset 0x40\n",
         {"", "", ""}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.score);
        const std::vector<uint8_t> song = CompiledSong(c.score + "note 0 0 C4 10\n");
        const fs::path file = dir.Write("song.cmf", song);
        platform::Pc pc;
        const render::LoadedSong loaded = LoadSong(pc, file.string());
        ASSERT_EQ(loaded.problem, "");
        const SongHeader h = ReadSongHeader(pc.machine.memory(), loaded);
        EXPECT_EQ(h.title, c.expected.title);
        EXPECT_EQ(h.composer, c.expected.composer);
        EXPECT_EQ(h.remarks, c.expected.remarks);
    }
}

TEST(RenderToolLoader, RefusesWhatIsNotASongFile) {
    TempDir dir;
    WriteSong(dir, "sub/song.cmf", "note 0 0 C4 10\n");
    WriteSong(dir, "back\\slash.cmf", "note 0 0 C4 10\n");
    dir.Write("empty.cmf", {});
    fs::permissions(dir.path() / "sub/song.cmf", fs::perms::owner_read | fs::perms::group_read);
    fs::create_symlink("loop-b.cmf", dir.path() / "loop-a.cmf");
    fs::create_symlink("loop-a.cmf", dir.path() / "loop-b.cmf");
    const std::pair<std::string, std::string> cases[] = {
        {(dir.path() / "sub/song.cmf").string(), ""},  // read-only is fine
        {(dir.path() / "SUB/Song.CMF").string(), ""},  // as DOS matches names
        {(dir.path() / "back\\slash.cmf").string(), ""},
        {(dir.path() / "sub").string(), "open error: a directory, not a file"},
        {(dir.path() / "loop-a.cmf").string(), "open error: a loop of symbolic links"},
        {(dir.path() / "nothing.cmf").string(), "open error: file not found"},
        {(dir.path() / "empty.cmf").string(), "no CTMF signature"},
        {"/dev/null", "open error: a device, not a file"},
        // Its size cannot be taken: the load stops in the middle.
        {"/proc/version", "read error: the system gives no size for it"},
    };
    for (const auto& [path, problem] : cases) {
        platform::Pc pc;
        EXPECT_EQ(LoadSong(pc, path).problem, problem) << path;
    }
}

// The process may open no more files: DOS's error 4, in words.
TEST(RenderToolLoader, SaysWhenTooManyFilesAreOpen) {
    TempDir dir;
    const std::string song = WriteSong(dir, "song.cmf", "note 0 0 C4 10\n").string();
    platform::Pc pc;
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    // The lowest descriptor free is the first the limit refuses.
    const int lowest_free = dup(0);
    ASSERT_GE(lowest_free, 0);
    close(lowest_free);
    rlimit full = before;
    full.rlim_cur = rlim_t(lowest_free);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &full), 0);
    const std::string problem = LoadSong(pc, song).problem;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
    EXPECT_EQ(problem, "open error: too many open files");
}

// Items that failed for want beside other jobs run again once those are
// done, on half as many threads each time, until they run alone, where what
// they come to is final; the others run once, never alone.
TEST(RenderToolJobs, WhatWantedBesideOthersRunsAgainWithFewerJobsUntilAlone) {
    std::mutex lock;
    std::map<size_t, std::vector<bool>> runs;  // each item's runs: whether alone
    const std::string why_not = render::RunJobs(8, 8, [&](std::string&) -> render::Job {
        return [&](size_t item, bool alone) {
            std::lock_guard held(lock);
            runs[item].push_back(alone);
            return item % 2 == 1;  // the even ones always want
        };
    });
    EXPECT_EQ(why_not, "");
    for (size_t item = 0; item < 8; ++item) {
        // 8 jobs, then 4, 2 and 1.
        const std::vector<bool> expected = item % 2 == 1 ? std::vector{false} : std::vector{false, false, false, true};
        EXPECT_EQ(runs[item], expected) << item;
    }
}

// Levels become the nearest 16-bit samples, ties to even as std::nearbyint
// rounds, and those that round past the loudest sample of their sign are
// clipped to it and counted; so are the loudest levels a gain makes.
TEST(RenderToolSamples, AreTheNearestTiesToEvenAndClippedPastTheLoudest) {
    struct Case {
        float level;
        int16_t sample;
        bool clipped;
    };
    const Case cases[] = {
        {0.5f, 0, false},          {1.5f, 2, false},        {2.5f, 2, false},           {-0.5f, 0, false},
        {-1.5f, -2, false},        {-2.4f, -2, false},      {1234.6f, 1235, false},     {32766.5f, 32766, false},
        {32767.49f, 32767, false}, {32767.5f, 32767, true}, {-32768.5f, -32768, false}, {-32768.51f, -32768, true},
        {6.6e7f, 32767, true},     {-6.6e7f, -32768, true},
    };
    std::vector<float> levels;
    for (const Case& c : cases) levels.push_back(c.level);
    // Past a vector's width, so every level is rounded as the long runs are.
    while (levels.size() % 64 != 0) levels.push_back(levels[levels.size() % std::size(cases)]);
    std::vector<int16_t> samples(levels.size());
    const uint64_t clipped = render::RoundToSamples(levels, samples);
    uint64_t expected_clipped = 0;
    for (size_t i = 0; i < levels.size(); ++i) {
        const Case& c = cases[i % std::size(cases)];
        EXPECT_EQ(samples[i], c.sample) << c.level;
        expected_clipped += c.clipped;
    }
    EXPECT_EQ(clipped, expected_clipped);
}

// A tone at the chip's rate through the resampler, fed 512 samples at a
// time as a render feeds it, then measured at the output rate (the first
// and last twentieth of a second left out, where the filter starts and
// stops): the gain of the tone itself, what else came out (aliases, images,
// rounding) and all of the output, each in dB against the tone put in.
struct ToneResponse {
    double gain_db, rest_db, total_db;
};

ToneResponse ResampleTone(uint32_t to_rate, double frequency) {
    constexpr double kFrom = 49716, kAmplitude = 16000;
    const double pi2 = 2 * std::numbers::pi;
    std::vector<float> in(size_t(kFrom) / 2);
    for (size_t i = 0; i < in.size(); ++i) {
        in[i] = float(std::lround(kAmplitude * std::sin(pi2 * frequency * double(i) / kFrom)));
    }
    render::Resampler resampler(uint32_t(kFrom), to_rate);
    std::vector<int16_t> out;
    for (size_t at = 0; at <= in.size(); at += 512) {
        const std::span<const float> block = std::span(in).subspan(at, std::min<size_t>(512, in.size() - at));
        for (const float made : resampler.Convert(block, at + 512 > in.size())) {
            out.push_back(int16_t(std::lround(made)));
        }
    }
    EXPECT_NEAR(double(out.size()), double(in.size()) * to_rate / kFrom, 1.0);

    // The least-squares fit of a sine and a cosine at the frequency.
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0, yy = 0, n = 0;
    for (size_t i = to_rate / 20; i + to_rate / 20 < out.size(); ++i, ++n) {
        const double t = pi2 * frequency * double(i) / to_rate, s = std::sin(t), c = std::cos(t), y = out[i];
        ss += s * s, sc += s * c, cc += c * c, ys += y * s, yc += y * c, yy += y * y;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    const double tone_power = kAmplitude * kAmplitude / 2;
    auto db = [](double power_ratio) { return 10 * std::log10(std::max(power_ratio, 1e-30)); };
    return {db((a * a + b * b) / (kAmplitude * kAmplitude)), db((yy - a * ys - b * yc) / n / tone_power),
            db(yy / n / tone_power)};
}

// Below nine tenths of the lower rate's Nyquist frequency the level stays
// within a hundredth of a decibel and nothing else comes out above the
// 16-bit rounding; from the output's Nyquist frequency on, what would fold
// back into the band is under 90 dB.
TEST(RenderToolResampler, KeepsThePassbandFlatAndRejectsWhatWouldAlias) {
    for (const uint32_t rate : {8000u, 22050u, 44100u, 48000u, 96000u, 192000u}) {
        const double nyquist = std::min(49716u, rate) / 2.0;
        for (const double at : {0.01, 0.1, 0.3, 0.5, 0.7, 0.8, 0.85, 0.9}) {
            const ToneResponse r = ResampleTone(rate, at * nyquist);
            EXPECT_LT(std::abs(r.gain_db), 0.01) << rate << " Hz, tone at " << at * nyquist;
            EXPECT_LT(r.rest_db, -85) << rate << " Hz, tone at " << at * nyquist;
        }
        for (const double at : {1.0, 1.01, 1.05, 1.2, 1.5, 1.9, 2.5, 4.0, 5.5}) {
            if (at * nyquist >= 49716 / 2.0) continue;
            const ToneResponse r = ResampleTone(rate, at * nyquist);
            EXPECT_LT(r.total_db, -90) << rate << " Hz, tone at " << at * nyquist;
        }
    }
}

// No output replaces a file named as a song, whichever comes first, however
// it is spelt; two songs with one output file get it for the first only.
TEST(RenderToolOutputs, NeverReplaceASongNamed) {
    TempDir dir;
    const std::string d = dir.path().string();
    for (const char* name : {"a.wav", "a.cmf", "b.cmf", "out/b.wav", "c.cmf"}) dir.Write(name, {1});
    fs::create_directory_symlink(dir.path() / "out", dir.path() / "link");
    const std::string itself = "its output would replace the song itself";
    struct Case {
        std::vector<std::string> songs;
        std::string out_dir;
        std::vector<std::string> expected;  // the path, or the problem
    };
    const std::vector<Case> cases = {
        {{d + "/a.wav", d + "/a.cmf"}, "", {itself, "its output would replace the song " + d + "/a.wav"}},
        {{d + "/a.cmf", d + "/a.wav"}, "", {"its output would replace the song " + d + "/a.wav", itself}},
        {{d + "/b.cmf", d + "/link/b.wav"},
         d + "/out",
         {"its output would replace the song " + d + "/link/b.wav", itself}},
        {{d + "/c.cmf", d + "/./c.cmf"}, d + "/out", {d + "/out/c.wav", "same output file as " + d + "/c.cmf"}},
    };
    for (const Case& c : cases) {
        const std::vector<render::OutputPath> plan =
            render::PlanOutputPaths(c.songs, c.out_dir, render::FileFormat::kWav);
        ASSERT_EQ(plan.size(), c.expected.size());
        for (size_t i = 0; i < plan.size(); ++i) {
            EXPECT_EQ(plan[i].path.empty() ? plan[i].problem : plan[i].path, c.expected[i]) << c.songs[i];
        }
    }
}

// A report line carries no byte a terminal takes for a control: not C0 nor
// DEL, nor C1 as UTF-8 or as a raw byte; UTF-8 whose later bytes fall in
// 80h-9Fh stays as it is.
TEST(RenderToolReport, LinesCarryNoControlCode) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\x1b[2J\t.cmf", "a?[2J?.cmf"},
        {"a\x7f.cmf", "a?.cmf"},
        {"a\x9b"
         "31m.cmf",
         "a?31m.cmf"},
        {"a\xc2\x9b"
         "31m\xc2\x85.cmf",
         "a?31m?.cmf"},
        {"\xc2\xa0\xc4\x80\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80.cmf",
         "\xc2\xa0\xc4\x80\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80.cmf"},
        {"cut\xc2", "cut\xc2"},  // a sequence cut short is no control either
    };
    render::SongResult failed;
    failed.problem = "open error: \x9d\x1b]0;title\x07";
    for (const auto& [name, shown] : cases) {
        EXPECT_EQ(render::SongLine(name, "x.wav", failed, render::FileFormat::kWav),
                  shown + ": failed: open error: ??]0;title?")
            << shown;
    }
}

// The final name stays free until the file is complete, under NAME.part
// or, for a name that fills the folder's 255 bytes too nearly for that, a
// short name of its own.
TEST(RenderToolWriter, KeepsTheFinalNameFreeUntilTheFileIsComplete) {
    TempDir dir;
    const float samples[] = {1, -2, 3, 1000};
    for (const std::string& name :
         {std::string("song.wav"), std::string(247, 'x') + ".wav", std::string(251, 'y') + ".wav"}) {
        SCOPED_TRACE(name.size());
        const std::string path = (dir.path() / name).string();
        std::string why_not, temporary;
        {
            const auto writer = SoundFileWriter::Create(PartFile::Create(path, why_not), render::FileFormat::kWav,
                                                        49716, true, 4, {}, why_not);
            ASSERT_NE(writer, nullptr) << why_not;
            temporary = writer->temporary();
            if (name == "song.wav") {
                EXPECT_EQ(temporary, path + ".part");
            }
            EXPECT_EQ(fs::path(temporary).parent_path(), dir.path());
            EXPECT_TRUE(writer->Append(samples));
            EXPECT_TRUE(fs::exists(temporary));
            EXPECT_FALSE(fs::exists(path));
            ASSERT_TRUE(writer->Commit(why_not)) << why_not;
            EXPECT_FALSE(fs::exists(temporary));
        }
        const SoundFile written = ReadSoundFile(path);
        EXPECT_EQ(written.channels, 2);
        EXPECT_EQ(written.samples, (std::vector<int16_t>{1, 1, -2, -2, 3, 3, 1000, 1000}));

        // A render that never completes takes its temporary file away and
        // leaves the file from before as it was.
        {
            const auto writer = SoundFileWriter::Create(PartFile::Create(path, why_not), render::FileFormat::kFlac,
                                                        44100, false, 4, {}, why_not);
            ASSERT_NE(writer, nullptr) << why_not;
            temporary = writer->temporary();
            EXPECT_TRUE(writer->Append(samples));
        }
        EXPECT_FALSE(fs::exists(temporary));
        EXPECT_EQ(ReadSoundFile(path).samples.size(), 8u);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

render::ParsedCommandLine Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "korvane-render");
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    return render::ParseCommandLine(int(argv.size()), argv.data());
}

// Every option a run is given reaches its workers: parsed, handed to a
// worker as the options it is started with, and parsed there, it is the
// same, however it was spelt; and the cases give every option there is.
TEST(RenderToolOptions, ReachTheWorkersAsGiven) {
    TempDir dir;
    const std::vector<std::vector<std::string>> cases = {
        {"a.cmf"},
        {"--out",    dir.path().string(),
         "--format", "FLAC",
         "--opl",    "DOSBox",
         "--rate",   "44100",
         "--stereo", "--max-seconds",
         "5",        "--jobs",
         "3",        "--quiet",
         "--loops",  "3",
         "--fade",   "2.5",
         "--gain",   "-6",
         "a.cmf",    "b.cmf"},
        {"--rate=8000", "--stereo=false", "--opl=nuked", "--format=wav", "--gain=+1.25", "--fade=.5", "--", "--a.cmf"},
        {"--format", "VGZ", "--max-seconds=60", "--loops=2", "a.cmf"},
    };
    std::set<std::string> given;
    for (const std::vector<std::string>& args : cases) {
        std::string shown;
        for (const std::string& arg : args) shown += arg + " ";
        const render::ParsedCommandLine run = Parse(args);
        ASSERT_TRUE(run.options) << shown << run.err;
        std::vector<std::string> worker_args = {"--worker"};
        worker_args.insert(worker_args.end(), run.options->given_options.begin(), run.options->given_options.end());
        const render::ParsedCommandLine worker = Parse(worker_args);
        ASSERT_TRUE(worker.options) << shown << worker.err;
        render::RenderOptions again = *worker.options;
        EXPECT_TRUE(again.worker);
        EXPECT_TRUE(again.songs.empty()) << shown;
        again.worker = false;
        again.songs = run.options->songs;
        EXPECT_TRUE(again == *run.options) << shown;
        for (const std::string& arg : args) {
            if (arg.starts_with("--") && arg != "--") given.insert(arg.substr(0, arg.find('=')));
        }
    }
    std::istringstream help(Parse({"--help"}).out);
    for (std::string line; std::getline(help, line);) {
        const size_t at = line.find("--");
        if (!line.starts_with("  -") || at == std::string::npos) continue;
        const std::string option = line.substr(at, line.find(' ', at) - at);
        // The two that end the run before anything renders.
        if (option != "--help" && option != "--version") {
            EXPECT_EQ(given.count(option), 1u) << option << " is given in no case";
        }
    }
}

// The short options users type everywhere else are their long ones (the
// options a worker is given with them too).
TEST(RenderToolOptions, ShortOnesAreTheirLongOnes) {
    TempDir dir;
    const render::ParsedCommandLine shorts = Parse({"-o", dir.path().string(), "-f", "dro", "-j", "2", "-q", "a.cmf"});
    const render::ParsedCommandLine longs =
        Parse({"--out", dir.path().string(), "--format", "dro", "--jobs", "2", "--quiet", "a.cmf"});
    ASSERT_TRUE(shorts.options) << shorts.err;
    ASSERT_TRUE(longs.options) << longs.err;
    EXPECT_TRUE(*shorts.options == *longs.options);
    EXPECT_EQ(shorts.options->format, render::FileFormat::kDro);
    EXPECT_EQ(shorts.options->jobs, 2u);
    EXPECT_TRUE(shorts.options->quiet);
}

}  // namespace
