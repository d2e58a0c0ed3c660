#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cmfscore {

struct Token {
    std::string text;
    bool quoted = false;  // came from "..." and may hold any byte but 0
};

// One statement: the tokens of a line, with any continuation lines joined on.
struct Line {
    int number = 0;  // the first line of the statement, counted from 1
    std::vector<Token> tokens;
};

// Splits a score into statements: blank lines and comments (a token that
// starts with '#') are dropped; a line whose last token ends in a backslash
// continues on the next line.
std::vector<Line> SplitStatements(std::string_view text);

// A number in decimal, 0x-prefixed hex or h-suffixed hex (first character a
// digit), within [min, max]; `what` names it in the error.
uint32_t ParseNumber(const Token& token, uint32_t min, uint32_t max, const std::string& what, int line);

// A MIDI note number, or a name like C4, F#3 or Bb-1 (C4 is 60).
uint8_t ParsePitch(const std::string& text, int line);

// Exactly two hex digits; false otherwise.
bool ParseHexByte(std::string_view text, uint8_t& out);

}  // namespace cmfscore
