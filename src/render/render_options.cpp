#include "render/render_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <map>
#include <thread>

#include "platform/host_text/printable.h"

namespace render {
namespace {

constexpr uint32_t kMinRate = 8000;
constexpr uint32_t kMaxRate = 192000;
constexpr unsigned kMaxJobs = 256;
// A day: long enough for any song, and still a file libsndfile can count.
constexpr unsigned kMaxMaxSeconds = 86400;

// A check that keeps out of the help text, where the option's own words say it.
CLI::Validator Quiet(CLI::Validator check) { return check.description(""); }

// One of the names of `choices`, in any case; the value becomes its lower-case form.
template <typename T>
CLI::Validator OneOf(const std::map<std::string, T>& choices) {
    return CLI::Validator(
        [&choices](std::string& value) -> std::string {
            for (char& c : value) c = char(std::tolower(static_cast<unsigned char>(c)));
            if (choices.count(value) != 0) return "";
            std::string names;
            for (const auto& [name, unused] : choices) names += (names.empty() ? "" : " or ") + name;
            return value + " is not " + names;
        },
        "");
}

const std::map<std::string, FileFormat> kFormats{{"wav", FileFormat::kWav}, {"flac", FileFormat::kFlac}};
const std::map<std::string, platform::OplCore> kCores{{"nuked", platform::OplCore::kNuked},
                                                      {"dosbox", platform::OplCore::kDosBox}};

template <typename T>
std::string NameOf(const std::map<std::string, T>& choices, T value) {
    for (const auto& [name, v] : choices) {
        if (v == value) return name;
    }
    return {};
}

unsigned DefaultJobs() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
    RenderOptions o;
    o.jobs = DefaultJobs();

    CLI::App app("Renders CMF songs through the emulated FM driver to sound files, as fast as the CPU allows.",
                 "korvane-render");
    app.add_option("FILE", o.songs, "CMF songs to render")->required();
    app.add_option("--out", o.out_dir, "write the files into DIR instead of beside each song")
        ->type_name("DIR")
        ->check(Quiet(CLI::ExistingDirectory));

    app.add_option_function<std::string>(
           "--format", [&](const std::string& v) { o.format = kFormats.at(v); }, "wav or flac (default wav)")
        ->type_name("FORMAT")
        ->transform(OneOf(kFormats));
    app.add_option_function<std::string>(
           "--opl", [&](const std::string& v) { o.core = kCores.at(v); },
           "chip core: nuked (exact, the default) or dosbox (faster)")
        ->type_name("CORE")
        ->transform(OneOf(kCores));
    app.add_option("--rate", o.rate, "sample rate, 8000-192000 (default the chip's own 49716; others are resampled)")
        ->type_name("HZ")
        ->check(Quiet(CLI::Range(kMinRate, kMaxRate)));
    app.add_flag("--stereo", o.stereo, "two channels, each the chip's mono output");
    app.add_option("--max-seconds", o.max_seconds,
                   "cut a song still playing after N seconds, with a short fade (default 1800)")
        ->type_name("N")
        ->check(Quiet(CLI::Range(1u, kMaxMaxSeconds)));
    app.add_option("--jobs", o.jobs, "songs rendered at once (default: the number of cores)")
        ->type_name("N")
        ->check(Quiet(CLI::Range(1u, kMaxJobs)));
    app.add_flag("--quiet", o.quiet, "no progress bar; report only songs that failed or were cut");
    app.set_version_flag("--version", "korvane-render " KORVANE_VERSION, "print the version and exit");
    // Not in the help: how a run starts its worker processes.
    app.add_option("--worker-output", o.worker_output)->group("");

    ParsedCommandLine parsed;
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        parsed.out = app.help();
        return parsed;
    } catch (const CLI::CallForVersion& version) {
        parsed.out = std::string(version.what()) + "\n";
        return parsed;
    } catch (const CLI::ParseError& e) {
        parsed.exit_code = 2;
        parsed.err = "korvane-render: " + platform::Printable(e.what()) + "\nRun with --help for more information.\n";
        return parsed;
    }
    parsed.options = std::move(o);
    return parsed;
}

std::vector<std::string> WorkerArguments(const RenderOptions& o, const std::string& song, const std::string& out) {
    std::vector<std::string> args = {"korvane-render",
                                     "--worker-output=" + out,
                                     "--opl=" + NameOf(kCores, o.core),
                                     "--format=" + NameOf(kFormats, o.format),
                                     "--rate=" + std::to_string(o.rate),
                                     "--max-seconds=" + std::to_string(o.max_seconds)};
    if (o.stereo) args.push_back("--stereo");
    args.push_back("--");
    args.push_back(song);
    return args;
}

}  // namespace render
