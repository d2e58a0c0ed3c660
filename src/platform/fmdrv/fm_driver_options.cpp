/*
 * Builds the driver's options from KORVANE_ environment settings, read through a lookup function
 * so that they can also come from elsewhere than the process environment. A value that does not
 * parse leaves its option as it was and adds a notice, so a bad setting never stops the run. Audio
 * has to be handled before speed, because an accepted speed selects the silent output only when no
 * audio choice was accepted.
 */
#include <cctype>
#include <cstdlib>
#include <string_view>

#include "platform/fmdrv/fmdrv.h"
#include "platform/host_text/printable.h"

namespace platform {
namespace {

// Compares without regard to case. The casts matter: std::tolower is undefined for negative
// values, which a plain char above 7Fh can be.
bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// One or two hex digits naming a vector of the range a resident driver may
// own: any other (21h is DOS's own) would take an interrupt the PC needs,
// and the program would not find the driver there.
bool ParseVector(std::string_view text, uint8_t& vector) {
    // Two digits at most keep the value within a byte. "9f" gives 9, then 9 * 16 + 15 = 159 (9Fh),
    // which is in range; a prefix such as "0x" is too long or fails on the x.
    if (text.empty() || text.size() > 2) return false;
    unsigned value = 0;
    for (char c : text) {
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                      : -1;
        if (digit < 0) return false;
        value = value * 16 + unsigned(digit);
    }
    if (value < 0x80 || value > 0xBF) return false;
    // Written only on success, so after a refusal the caller still has its earlier vector.
    vector = uint8_t(value);
    return true;
}

constexpr unsigned kMaxSpeed = 1000;

bool ParseSpeed(std::string_view text, unsigned& speed) {
    // Four digits reach 9999 at most, so the sum cannot overflow before the range check. Signs and
    // spaces are refused, while leading zeros pass: "0250" is 250.
    if (text.empty() || text.size() > 4) return false;
    unsigned value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = value * 10 + unsigned(c - '0');
    }
    if (value < 1 || value > kMaxSpeed) return false;
    speed = value;
    return true;
}

std::string NotUnderstood(const char* name, std::string_view value, const char* expected, const char* instead) {
    return std::string("FM driver: ") + name + "=" + Printable(value) + " is not understood (" + expected + "); " +
           instead + ".";
}

}  // namespace

FmDriverOptions FmDriverOptions::FromHostEnvironment() {
    return FromEnvironment([](const char* name) { return std::getenv(name); });
}

FmDriverOptions FmDriverOptions::FromEnvironment(const std::function<const char*(const char*)>& lookup) {
    FmDriverOptions o;
    // An unset variable and an empty one both come back as empty text, which the settings below
    // treat as not given.
    auto get = [&](const char* name) -> std::string_view {
        const char* value = lookup(name);
        return value != nullptr ? std::string_view(value) : std::string_view();
    };

    if (const std::string_view v = get("KORVANE_FMDRV"); !v.empty()) {
        if (SameText(v, "none")) {
            o.resident = false;
        } else if (!ParseVector(v, o.vector)) {
            o.notices.push_back(
                NotUnderstood("KORVANE_FMDRV", v, "none, or a vector 80-BF in hex", "the driver is on 80h"));
        }
    }

    if (const std::string_view v = get("KORVANE_OPL"); !v.empty()) {
        if (const OplCore* core = FindOplCore(v)) {
            o.core = core;
        } else {
            // Nothing has replaced o.core at this point, so the notice names the core that will
            // really be used.
            const std::string instead = "the " + std::string(o.core->name) + " core plays";
            o.notices.push_back(NotUnderstood("KORVANE_OPL", v, OplCoreNames().c_str(), instead.c_str()));
        }
    }

    // Set only by an accepted value, so wav:PATH together with a speed of 10 still records to the
    // file.
    bool audio_chosen = false;
    if (const std::string_view v = get("KORVANE_AUDIO"); !v.empty()) {
        constexpr std::string_view kWav = "wav:";
        if (SameText(v, "none")) {
            o.audio = AudioOutputKind::kSilent;
            audio_chosen = true;
        } else if (v.size() > kWav.size() && SameText(v.substr(0, kWav.size()), kWav)) {
            o.audio = AudioOutputKind::kWav;
            // Only the prefix ignores case; the path is kept exactly as typed, and "wav:" with
            // nothing after it is refused.
            o.wav_path = std::string(v.substr(kWav.size()));
            audio_chosen = true;
        } else {
            o.notices.push_back(NotUnderstood("KORVANE_AUDIO", v, "none or wav:PATH", "the sound device plays"));
        }
    }

    if (const std::string_view v = get("KORVANE_SPEED"); !v.empty()) {
        if (ParseSpeed(v, o.speed)) {
            // A faster clock cannot drive a sound device.
            if (!audio_chosen) o.audio = AudioOutputKind::kSilent;
        } else {
            o.notices.push_back(
                NotUnderstood("KORVANE_SPEED", v, "a whole number 1-1000", "the clock keeps real time"));
        }
    }

    o.opl_log_path = std::string(get("KORVANE_OPL_LOG"));
    o.call_log_path = std::string(get("KORVANE_FMDRV_LOG"));
    return o;
}

}  // namespace platform
