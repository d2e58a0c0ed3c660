#include "score_parser.h"

#include <cctype>
#include <map>
#include <optional>
#include <string>

#include "instrument_fields.h"
#include "score_tokens.h"

namespace cmfscore {
namespace {

// The drum channels of rhythm mode, by name.
constexpr std::pair<std::string_view, uint8_t> kDrumChannels[] = {
    {"bd", 11}, {"sd", 12}, {"tom", 13}, {"cym", 14}, {"hh", 15},
};

constexpr std::pair<std::string_view, Override::Field> kOverrideFields[] = {
    {"signature", Override::Field::kSignature},
    {"version", Override::Field::kVersion},
    {"instrument-offset", Override::Field::kInstrumentOffset},
    {"music-offset", Override::Field::kMusicOffset},
    {"ticks-per-quarter", Override::Field::kTicksPerQuarter},
    {"ticks-per-second", Override::Field::kTicksPerSecond},
    {"title-offset", Override::Field::kTitleOffset},
    {"composer-offset", Override::Field::kComposerOffset},
    {"remarks-offset", Override::Field::kRemarksOffset},
    {"instrument-count", Override::Field::kInstrumentCount},
    {"tempo", Override::Field::kTempo},
};

class Parser {
public:
    Score Parse(std::string_view text) {
        for (const Line& line : SplitStatements(text)) Statement(line);
        ResolvePrograms();
        return std::move(score_);
    }

private:
    // A program change that names an instrument, resolved once all are known.
    struct NamedProgram {
        size_t timed_index;
        std::string name;
        int line;
    };

    void Statement(const Line& line) {
        line_ = &line;
        const std::string& word = line.tokens[0].text;
        if (line.tokens[0].quoted) Fail("a statement must start with a keyword");
        if (word == "version") return Version();
        if (word == "ticks-per-second") return HeaderWord(score_.ticks_per_second);
        if (word == "ticks-per-quarter") return HeaderWord(score_.ticks_per_quarter);
        if (word == "tempo") {
            HeaderWord(score_.tempo);
            score_.tempo_line = line.number;
            return;
        }
        if (word == "title") return Text(score_.title);
        if (word == "composer") return Text(score_.composer);
        if (word == "remarks") return Text(score_.remarks);
        if (word == "note-off") return NoteOff();
        if (word == "running-status") return RunningStatus();
        if (word == "end-of-track") return EndOfTrack();
        if (word == "override") return OverrideField();
        if (word == "instrument") return InstrumentStatement();
        if (word == "note") return NoteStatement();
        if (word == "seq") return Sequence();
        if (word == "program") return Program();
        if (word == "controller") return Controller();
        if (word == "marker") return Marker();
        if (word == "transpose") return Transpose();
        if (word == "rhythm") return Rhythm();
        if (word == "raw") return Raw();
        Fail("unknown statement '" + word + "'");
    }

    [[noreturn]] void Fail(const std::string& message) const { throw ScoreError(line_->number, message); }

    const std::vector<Token>& Args(size_t min, size_t max, const char* usage) const {
        const size_t n = line_->tokens.size() - 1;
        if (n < min || n > max) Fail(std::string("usage: ") + usage);
        return line_->tokens;
    }

    uint32_t Number(size_t i, uint32_t min, uint32_t max, const std::string& what) const {
        return ParseNumber(line_->tokens[i], min, max, what, line_->number);
    }
    uint32_t Tick(size_t i) const { return Number(i, 0, kMaxTick, "tick"); }

    uint8_t Channel(size_t i) const {
        const std::string& t = line_->tokens[i].text;
        for (const auto& [name, channel] : kDrumChannels) {
            if (t == name) return channel;
        }
        return uint8_t(Number(i, 0, 15, "channel"));
    }

    bool OnOff(size_t i) const {
        const std::string& t = line_->tokens[i].text;
        if (t != "on" && t != "off") Fail("expected on or off, not '" + t + "'");
        return t == "on";
    }

    // Header fields may be given once each.
    void Once() {
        const std::string& word = line_->tokens[0].text;
        const auto [it, fresh] = header_lines_.emplace(word, line_->number);
        if (!fresh) Fail(word + " is given twice (first on line " + std::to_string(it->second) + ")");
    }

    void Version() {
        Args(1, 1, "version 1.0|1.1");
        Once();
        const std::string& v = line_->tokens[1].text;
        if (v != "1.0" && v != "1.1") Fail("version must be 1.0 or 1.1, not '" + v + "'");
        score_.version_1_0 = v == "1.0";
    }

    void HeaderWord(uint16_t& field) {
        Args(1, 1, "FIELD NUMBER");
        Once();
        field = uint16_t(Number(1, 0, 0xFFFF, line_->tokens[0].text));
    }

    void Text(std::string& field) {
        Args(1, 1, "title|composer|remarks \"TEXT\"");
        Once();
        const Token& t = line_->tokens[1];
        if (!t.quoted) Fail("text must be in double quotes");
        if (t.text.empty()) Fail("text is empty (leave the statement out for no text)");
        field = t.text;
    }

    void NoteOff() {
        Args(1, 1, "note-off event|velocity-0");
        Once();
        const std::string& t = line_->tokens[1].text;
        if (t != "event" && t != "velocity-0") Fail("note-off must be event or velocity-0, not '" + t + "'");
        score_.note_off = t == "event" ? NoteOffStyle::kNoteOffEvent : NoteOffStyle::kVelocityZero;
    }

    void RunningStatus() {
        Args(1, 1, "running-status on|off");
        Once();
        score_.running_status = OnOff(1);
    }

    void EndOfTrack() {
        Args(1, 1, "end-of-track on|off|TICK");
        Once();
        const std::string& t = line_->tokens[1].text;
        if (t == "on" || t == "off") {
            score_.end_of_track = t == "on";
        } else {
            score_.end_tick = Tick(1);
        }
        score_.end_line = line_->number;
    }

    void OverrideField() {
        const auto& tokens = Args(2, 2, "override FIELD VALUE");
        Override o{};
        o.line = line_->number;
        bool known = false;
        for (const auto& [name, field] : kOverrideFields) {
            if (tokens[1].text == name) {
                o.field = field;
                known = true;
            }
        }
        if (!known) Fail("cannot override '" + tokens[1].text + "'");
        if (o.field == Override::Field::kSignature) {
            if (!tokens[2].quoted || tokens[2].text.size() != 4) Fail("the signature must be four bytes in quotes");
            o.signature = tokens[2].text;
        } else {
            o.value = uint16_t(Number(2, 0, 0xFFFF, tokens[1].text));
        }
        score_.overrides.push_back(o);
    }

    void InstrumentStatement() {
        const auto& tokens = Args(1, 1000, "instrument NAME [11 or 16 hex bytes] [FIELD=VALUE...]");
        Instrument ins;
        ins.name = tokens[1].text;
        ins.line = line_->number;
        if (tokens[1].quoted || !std::isalpha(static_cast<unsigned char>(ins.name[0]))) {
            Fail("an instrument name must start with a letter");
        }
        if (instrument_index_.contains(ins.name)) Fail("instrument " + ins.name + " is defined twice");
        size_t hex = 0;
        for (size_t i = 2; i < tokens.size(); ++i) {
            const std::string& t = tokens[i].text;
            const size_t eq = t.find('=');
            if (eq == std::string::npos) {
                if (hex == 16 || !ParseHexByte(t, ins.record[hex])) Fail("'" + t + "' is not a hex byte of the record");
                ++hex;
                continue;
            }
            const std::string name = t.substr(0, eq);
            const std::string value = t.substr(eq + 1);
            if (!FieldMax(name)) Fail("unknown instrument field '" + name + "'");
            uint32_t v = 0;
            if (name == "connection" && (value == "fm" || value == "additive")) {
                v = value == "additive";
            } else {
                v = ParseNumber({value, false}, 0, FieldMax(name), name, line_->number);
            }
            SetInstrumentField(ins.record, name, v);
        }
        if (hex != 0 && hex != 11 && hex != 16) Fail("a record takes 11 or 16 hex bytes, not " + std::to_string(hex));
        instrument_index_[ins.name] = score_.instruments.size();
        score_.instruments.push_back(ins);
    }

    void AddNote(uint32_t start, uint32_t length, uint8_t channel, uint8_t key, uint8_t velocity) {
        if (uint64_t(start) + length > kMaxTick) Fail("the note ends past tick " + std::to_string(kMaxTick));
        score_.notes.push_back({start, length, channel, key, velocity});
    }

    void NoteStatement() {
        const auto& tokens = Args(4, 5, "note TICK CHANNEL PITCH LENGTH [VELOCITY]");
        const uint8_t velocity = tokens.size() > 5 ? uint8_t(Number(5, 0, 127, "velocity")) : 127;
        AddNote(Tick(1), Number(4, 0, kMaxTick, "length"), Channel(2), ParsePitch(tokens[3].text, line_->number),
                velocity);
    }

    // seq TICK CHANNEL [vel=N] [gap=N] [times=N] : ITEM... where an item is
    // PITCH[+PITCH...][/LENGTH] or r[/LENGTH]; a missing length repeats the one
    // before; "|" is ignored; times=N plays the items N times over.
    void Sequence() {
        const auto& tokens = Args(3, 100000, "seq TICK CHANNEL [vel=N] [gap=N] [times=N] : ITEMS");
        uint32_t tick = Tick(1);
        const uint8_t channel = Channel(2);
        uint8_t velocity = 127;
        uint32_t gap = 0, times = 1;
        size_t colon = 3;
        for (; colon < tokens.size() && tokens[colon].text != ":"; ++colon) {
            const std::string& t = tokens[colon].text;
            const std::string value = t.substr(t.find('=') + 1);
            if (t.starts_with("vel=")) {
                velocity = uint8_t(ParseNumber({value, false}, 0, 127, "velocity", line_->number));
            } else if (t.starts_with("gap=")) {
                gap = ParseNumber({value, false}, 0, kMaxTick, "gap", line_->number);
            } else if (t.starts_with("times=")) {
                times = ParseNumber({value, false}, 1, kMaxTick, "times", line_->number);
            } else {
                Fail("unknown seq option '" + t + "' (vel=N, gap=N, times=N, then ':')");
            }
        }
        if (colon == tokens.size()) Fail("seq needs ':' before its notes");
        for (uint32_t pass = 0; pass < times; ++pass) {
            std::optional<uint32_t> length;
            for (size_t i = colon + 1; i < tokens.size(); ++i) {
                const std::string& item = tokens[i].text;
                if (item == "|") continue;
                const size_t slash = item.find('/');
                if (slash != std::string::npos) {
                    length = ParseNumber({item.substr(slash + 1), false}, 1, kMaxTick, "length", line_->number);
                }
                if (!length) Fail("the first item of a seq needs a length, like " + item + "/48");
                if (uint64_t(tick) + *length > kMaxTick) Fail("the seq runs past tick " + std::to_string(kMaxTick));
                const std::string pitches = item.substr(0, slash);
                if (pitches != "r") {
                    const uint32_t sounding = *length > gap ? *length - gap : 1;
                    size_t from = 0;
                    while (true) {
                        const size_t plus = pitches.find('+', from);
                        AddNote(tick, sounding, channel, ParsePitch(pitches.substr(from, plus - from), line_->number),
                                velocity);
                        if (plus == std::string::npos) break;
                        from = plus + 1;
                    }
                }
                tick += *length;
            }
        }
    }

    void AddChannelEvent(uint32_t tick, std::vector<uint8_t> bytes) {
        score_.timed.push_back({tick, std::move(bytes), true});
    }

    void Program() {
        const auto& tokens = Args(3, 3, "program TICK CHANNEL INSTRUMENT");
        const uint32_t tick = Tick(1);
        const uint8_t channel = Channel(2);
        const Token& which = tokens[3];
        uint8_t number = 0;
        if (std::isdigit(static_cast<unsigned char>(which.text[0]))) {
            number = uint8_t(Number(3, 0, 127, "program"));
        } else {
            named_programs_.push_back({score_.timed.size(), which.text, line_->number});
        }
        AddChannelEvent(tick, {uint8_t(0xC0 | channel), number});
    }

    void ResolvePrograms() {
        for (const NamedProgram& p : named_programs_) {
            const auto it = instrument_index_.find(p.name);
            if (it == instrument_index_.end()) throw ScoreError(p.line, "no instrument is named " + p.name);
            if (it->second > 127) throw ScoreError(p.line, "instrument " + p.name + " is past program 127");
            score_.timed[p.timed_index].bytes[1] = uint8_t(it->second);
        }
    }

    // Values past 127 are allowed on purpose: they make the malformed streams
    // a player must survive.
    void Controller() {
        Args(4, 4, "controller TICK CHANNEL CONTROLLER VALUE");
        AddChannelEvent(Tick(1), {uint8_t(0xB0 | Channel(2)), uint8_t(Number(3, 0, 255, "controller")),
                                  uint8_t(Number(4, 0, 255, "value"))});
    }

    void Marker() {
        Args(2, 2, "marker TICK VALUE");
        AddChannelEvent(Tick(1), {0xB0, 0x66, uint8_t(Number(2, 0, 127, "marker"))});
    }

    void Transpose() {
        const auto& tokens = Args(4, 4, "transpose TICK CHANNEL up|down VALUE");
        const std::string& way = tokens[3].text;
        if (way != "up" && way != "down") Fail("transpose goes up or down, not '" + way + "'");
        AddChannelEvent(Tick(1), {uint8_t(0xB0 | Channel(2)), uint8_t(way == "up" ? 0x68 : 0x69),
                                  uint8_t(Number(4, 0, 127, "transpose"))});
    }

    void Rhythm() {
        Args(2, 2, "rhythm TICK on|off");
        AddChannelEvent(Tick(1), {0xB0, 0x67, uint8_t(OnOff(2) ? 1 : 0)});
    }

    void Raw() {
        const auto& tokens = Args(2, 100000, "raw TICK HEX-BYTE...");
        TimedBytes raw{Tick(1), {}, false};
        for (size_t i = 2; i < tokens.size(); ++i) {
            uint8_t b = 0;
            if (tokens[i].quoted || !ParseHexByte(tokens[i].text, b))
                Fail("'" + tokens[i].text + "' is not a hex byte");
            raw.bytes.push_back(b);
        }
        score_.timed.push_back(std::move(raw));
    }

    Score score_;
    const Line* line_ = nullptr;
    std::map<std::string, int> header_lines_;
    std::map<std::string, size_t> instrument_index_;
    std::vector<NamedProgram> named_programs_;
};

}  // namespace

Score ParseScore(std::string_view text) { return Parser().Parse(text); }

}  // namespace cmfscore
