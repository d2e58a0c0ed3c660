#include "render/render_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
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

// Digits only, before the option's range is looked at: a range says nothing
// useful of a value that is no number at all.
const CLI::Validator kWholeNumber(
    [](std::string& value) -> std::string {
        const bool digits = !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
        });
        return digits ? "" : value + " is not a whole number";
    },
    "");

// A number as people write one, with a sign or not, with a decimal point or
// not: not the exponents, infinities and NaNs a conversion would take too.
CLI::Validator Decimal(const std::string& of_what) {
    return CLI::Validator(
        [of_what](std::string& value) -> std::string {
            // [+-] digits [. digits], or [+-] . digits: some digit either side of the point.
            const std::string_view number = value.starts_with('+') || value.starts_with('-')
                                                ? std::string_view(value).substr(1)
                                                : std::string_view(value);
            const size_t point = number.find('.');
            const std::string_view whole = number.substr(0, point);
            const std::string_view part = point == std::string_view::npos ? "" : number.substr(point + 1);
            const auto digits = [](std::string_view text) {
                return std::all_of(text.begin(), text.end(),
                                   [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
            };
            const bool ok = digits(whole) && digits(part) && !(whole.empty() && part.empty());
            return ok ? "" : value + " is not a number of " + of_what;
        },
        "");
}

// A Decimal from `low` to `high`, `low` itself left out where `above`.
CLI::Validator DecimalRange(double low, double high, bool above) {
    return CLI::Validator(
        [=](std::string& value) -> std::string {
            const double v = std::stod(value);
            if ((above ? v > low : v >= low) && v <= high) return "";
            char range[64];
            std::snprintf(range, sizeof range, "%s%g to %g", above ? "above " : "", low, high);
            return "Value " + value + " not in range " + range;
        },
        "");
}

// What is wrong with `argument`, an option there is none of: a song whose
// name begins with a dash is given so that it cannot be taken for one.
std::string NoSuchOption(const std::string& argument) {
    const std::string option = argument.substr(0, argument.find('='));
    std::string fault = "there is no option " + option;
    std::error_code ec;
    if (std::filesystem::exists(argument, ec)) {
        fault += "; to render the song " + argument + ", give it as ./" + argument + " or after --";
    }
    return fault;
}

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

// Each name is also the format's file name extension.
const std::map<std::string, FileFormat> kFormats{{"wav", FileFormat::kWav},
                                                 {"flac", FileFormat::kFlac},
                                                 {"vgm", FileFormat::kVgm},
                                                 {"vgz", FileFormat::kVgz},
                                                 {"dro", FileFormat::kDro}};

template <typename T>
std::string NameOf(const std::map<std::string, T>& choices, T value) {
    for (const auto& [name, v] : choices) {
        if (v == value) return name;
    }
    return {};
}

std::map<std::string, const platform::OplCore*> CoresByName() {
    std::map<std::string, const platform::OplCore*> cores;
    for (const platform::OplCore& core : platform::OplCores()) cores.emplace(core.name, &core);
    return cores;
}
const std::map<std::string, const platform::OplCore*> kCores = CoresByName();

// "chip core: nuked (the most exact, the default) or dosbox (...)".
std::string CoreHelp() {
    std::string help;
    for (const platform::OplCore& core : platform::OplCores()) {
        help += std::string(help.empty() ? "chip core: " : " or ") + std::string(core.name) + " (" +
                std::string(core.strength) + (&core == &platform::DefaultOplCore() ? ", the default)" : ")");
    }
    return help;
}

// Every option given, as "--name=value" in the order given (a flag's value
// is true or false), so that a worker that parses them gets the same
// options: the songs, the help and the worker's own flag left out.
std::vector<std::string> GivenOptions(const CLI::App& app, const CLI::Option* worker) {
    std::vector<std::string> given;
    for (const CLI::Option* option : app.get_options()) {
        if (option->get_positional() || option == app.get_help_ptr() || option == worker) continue;
        for (const std::string& value : option->results()) {
            given.push_back("--" + option->get_lnames().front() + "=" + value);
        }
    }
    return given;
}

unsigned DefaultJobs() { return std::max(1u, std::thread::hardware_concurrency()); }

// The options that shape sound, given with a format that holds none: the
// first of them, or none.
std::string SoundOptionGiven(const CLI::App& app, FileFormat format) {
    if (!HoldsRegisterWrites(format)) return {};
    for (const char* option : {"--opl", "--rate", "--stereo", "--fade", "--gain"}) {
        if (app.count(option) > 0) return option;
    }
    return {};
}

}  // namespace

std::string FileExtension(FileFormat format) { return "." + NameOf(kFormats, format); }

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
    RenderOptions o;
    o.jobs = DefaultJobs();

    CLI::App app(
        "Renders CMF songs through the emulated FM driver to sound files or chip-music files, as fast as the CPU "
        "allows.",
        "korvane-render");
    CLI::Option* const songs = app.add_option("FILE", o.songs, "CMF songs to render")->required();
    app.add_option("-o,--out", o.out_dir, "write the files into DIR instead of beside each song")
        ->type_name("DIR")
        ->check(Quiet(CLI::ExistingDirectory));

    app.add_option_function<std::string>(
           "-f,--format", [&](const std::string& v) { o.format = kFormats.at(v); },
           "wav or flac (default wav): sound; vgm, vgz or dro: the chip's register writes")
        ->type_name("FORMAT")
        ->transform(OneOf(kFormats));
    app.add_option_function<std::string>(
           "--opl", [&](const std::string& v) { o.core = kCores.at(v); }, CoreHelp())
        ->type_name("CORE")
        ->transform(OneOf(kCores));
    app.add_option("--rate", o.rate, "sample rate, 8000-192000 (default the chip's own 49716; others are resampled)")
        ->type_name("HZ")
        ->check(kWholeNumber)
        ->check(Quiet(CLI::Range(kMinRate, kMaxRate)));
    app.add_flag("--stereo", o.stereo, "two channels, each the chip's mono output");
    app.add_option("--loops", o.loops, "play each song N times through, started again at its end (default 1)")
        ->type_name("N")
        ->check(kWholeNumber)
        ->check(Quiet(CLI::Range(1u, RenderOptions::kMaxLoops)));
    app.add_option("--fade", o.fade_seconds, "after the last pass, play on and fade to silence over SECONDS")
        ->type_name("SECONDS")
        ->check(Decimal("seconds"))
        ->check(DecimalRange(0, kMaxMaxSeconds, true));
    app.add_option("--gain", o.gain_db, "louder (or, below 0, quieter) by DB decibels; clipping is counted")
        ->type_name("DB")
        ->check(Decimal("decibels"))
        ->check(DecimalRange(-RenderOptions::kMaxGainDb, RenderOptions::kMaxGainDb, false));
    app.add_option("--max-seconds", o.max_seconds,
                   "each file at most N seconds (default 1800): a song still playing is cut, sound with a fade")
        ->type_name("N")
        ->check(kWholeNumber)
        ->check(Quiet(CLI::Range(1u, kMaxMaxSeconds)));
    app.add_option("-j,--jobs", o.jobs, "songs rendered at once (default: the number of cores)")
        ->type_name("N")
        ->check(kWholeNumber)
        ->check(Quiet(CLI::Range(1u, kMaxJobs)));
    app.add_flag("-q,--quiet", o.quiet, "no progress bar; report only songs that failed, were cut or clipped");
    app.set_version_flag("--version", "korvane-render " KORVANE_VERSION, "print the version and exit");
    app.footer(
        "Exit status: 0 when every song was written, 1 when some failed (its line says why), 2 for bad usage.\n"
        "More in man korvane-render (before it is installed: man -l man/korvane-render.1).");
    // Not in the help: how a run starts its worker processes, whose songs
    // come from their parent (flag callbacks run before the check for the
    // songs).
    CLI::Option* const worker = app.add_flag_callback("--worker",
                                                      [&] {
                                                          o.worker = true;
                                                          songs->required(false);
                                                      })
                                    ->group("");

    ParsedCommandLine parsed;
    auto usage_error = [&](const std::string& fault) {
        parsed.exit_code = 2;
        parsed.err = "korvane-render: " + platform::Printable(fault) + "\nRun with --help for more information.\n";
        return parsed;
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        parsed.out = app.help();
        return parsed;
    } catch (const CLI::CallForVersion& version) {
        parsed.out = std::string(version.what()) + "\n";
        return parsed;
    } catch (const CLI::ParseError& e) {
        // A missing song or an unexpected word: an option there is none of
        // is what went wrong, and is named.
        const bool unexpected = dynamic_cast<const CLI::RequiredError*>(&e) != nullptr ||
                                dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr;
        if (unexpected && !app.remaining().empty()) return usage_error(NoSuchOption(app.remaining().front()));
        return usage_error(e.what());
    }
    if (const std::string option = SoundOptionGiven(app, o.format); !option.empty()) {
        return usage_error(option + " does not apply to --format " + NameOf(kFormats, o.format) +
                           ": its files hold the chip's register writes, not sound");
    }
    o.given_options = GivenOptions(app, worker);
    parsed.options = std::move(o);
    return parsed;
}

}  // namespace render
