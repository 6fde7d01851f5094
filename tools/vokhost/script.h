#pragma once
// One line of a host script split into words, numbers, quoted texts and screen references.
#include <cstdint>
#include <string>
#include <vector>

namespace vokhost {

struct Token {
    enum Kind { Word, Number, Text, ScreenRef };
    Kind kind = Word;
    std::string text; // the word, the text without quotes, or the screen's name
    int64_t number = 0;
};

// Splits a line; '#' outside a text starts a comment. Returns false with the reason in
// error for an unterminated text, a bad escape, a malformed number or an empty reference.
bool tokenize(const std::string& line, std::vector<Token>& tokens, std::string& error);

// Numbers are decimal or 0x hexadecimal, with an optional minus sign.
bool parseNumber(const std::string& text, int64_t& value);

} // namespace vokhost
