#include "score_tokens.h"

#include <cctype>

#include "score.h"

namespace cmfscore {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted string starting at text[i] == '"'; leaves i after the closing quote.
Token ReadQuoted(std::string_view text, size_t& i, int line) {
    Token token{"", true};
    for (++i; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            ++i;
            if (i < text.size() && !IsSpace(text[i])) throw ScoreError(line, "text runs on after its closing quote");
            return token;
        }
        if (c == '\\') {
            const char next = i + 1 < text.size() ? text[i + 1] : '\0';
            if (next == '\\' || next == '"') {
                c = next;
                i += 1;
            } else if (next == 'x' && i + 3 < text.size() && HexDigit(text[i + 2]) >= 0 && HexDigit(text[i + 3]) >= 0) {
                c = char(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3]));
                if (c == '\0') throw ScoreError(line, "\\x00 would end the text early");
                i += 3;
            } else {
                throw ScoreError(line, "unknown escape in text (use \\\\, \\\" or \\xNN)");
            }
        }
        token.text += c;
    }
    throw ScoreError(line, "text has no closing quote");
}

// Tokens of one physical line; `continues` tells whether it ended in a backslash.
std::vector<Token> Tokenize(std::string_view text, int line, bool& continues) {
    std::vector<Token> tokens;
    continues = false;
    size_t i = 0;
    while (i < text.size()) {
        if (IsSpace(text[i])) {
            ++i;
            continue;
        }
        if (text[i] == '#') break;
        if (text[i] == '"') {
            tokens.push_back(ReadQuoted(text, i, line));
            continue;
        }
        const size_t start = i;
        while (i < text.size() && !IsSpace(text[i])) ++i;
        tokens.push_back({std::string(text.substr(start, i - start)), false});
    }
    if (!tokens.empty() && !tokens.back().quoted && tokens.back().text.back() == '\\') {
        continues = true;
        tokens.back().text.pop_back();
        if (tokens.back().text.empty()) tokens.pop_back();
    }
    return tokens;
}

}  // namespace

std::vector<Line> SplitStatements(std::string_view text) {
    std::vector<Line> statements;
    bool continuing = false;
    int number = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        ++number;
        bool continues = false;
        std::vector<Token> tokens = Tokenize(text.substr(pos, end - pos), number, continues);
        if (continuing) {
            for (Token& t : tokens) statements.back().tokens.push_back(std::move(t));
        } else if (!tokens.empty() || continues) {
            statements.push_back({number, std::move(tokens)});
        }
        continuing = continues;
        pos = end + 1;
    }
    std::erase_if(statements, [](const Line& l) { return l.tokens.empty(); });
    return statements;
}

uint32_t ParseNumber(const Token& token, uint32_t min, uint32_t max, const std::string& what, int line) {
    const std::string& s = token.text;
    std::string_view digits = s;
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
        base = 16;
    } else if (digits.size() > 1 && (digits.back() == 'h' || digits.back() == 'H')) {
        digits.remove_suffix(1);
        base = 16;
    }
    uint64_t value = 0;
    bool ok = !token.quoted && !digits.empty() && std::isdigit(static_cast<unsigned char>(s[0]));
    for (char c : digits) {
        const int d = HexDigit(c);
        if (!ok || d < 0 || d >= base) {
            ok = false;
            break;
        }
        value = value * base + d;
        if (value > 0xFFFFFFFFu) break;
    }
    if (!ok) throw ScoreError(line, what + " '" + s + "' is not a number");
    if (value < min || value > max) {
        throw ScoreError(line, what + " " + s + " is out of range " + std::to_string(min) + "-" + std::to_string(max));
    }
    return uint32_t(value);
}

uint8_t ParsePitch(const std::string& text, int line) {
    if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
        return uint8_t(ParseNumber({text, false}, 0, 127, "pitch", line));
    }
    static constexpr int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    const auto bad = [&] {
        return ScoreError(line, "pitch '" + text + "' is not a MIDI number or a note name like F#3");
    };
    if (text.size() < 2) throw bad();
    const char letter = char(std::toupper(static_cast<unsigned char>(text[0])));
    if (letter < 'A' || letter > 'G') throw bad();
    int key = kSemitone[letter - 'A'];
    size_t i = 1;
    if (text[i] == '#' || text[i] == 'b') key += text[i++] == '#' ? 1 : -1;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative) ++i;
    if (i + 1 != text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) throw bad();
    const int octave = (text[i] - '0') * (negative ? -1 : 1);
    key += 12 * (octave + 1);
    if (key < 0 || key > 127) throw ScoreError(line, "pitch " + text + " is outside MIDI notes 0-127");
    return uint8_t(key);
}

bool ParseHexByte(std::string_view text, uint8_t& out) {
    if (text.size() != 2 || HexDigit(text[0]) < 0 || HexDigit(text[1]) < 0) return false;
    out = uint8_t(HexDigit(text[0]) * 16 + HexDigit(text[1]));
    return true;
}

}  // namespace cmfscore
