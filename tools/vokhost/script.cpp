#include "tools/vokhost/script.h"

#include <cctype>

namespace vokhost {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

bool parseNumber(const std::string& text, int64_t& value) {
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) i = 1;
    int base = 10;
    if (text.size() > i + 1 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= text.size()) return false;
    // Anything past 2^40 is out of every range the host uses; stop there, before overflow.
    constexpr uint64_t kLimit = uint64_t(1) << 40;
    uint64_t v = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
            digit = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        else
            return false;
        v = v * uint64_t(base) + uint64_t(digit);
        if (v > kLimit) return false;
    }
    value = negative ? -int64_t(v) : int64_t(v);
    return true;
}

bool tokenize(const std::string& line, std::vector<Token>& tokens, std::string& error) {
    tokens.clear();
    size_t i = 0;
    while (i < line.size()) {
        if (isSpace(line[i])) {
            ++i;
            continue;
        }
        if (line[i] == '#') break;
        Token t;
        if (line[i] == '"') {
            t.kind = Token::Text;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // Only \" and \\ are escapes: Windows paths ("music\game.sf2") stay as written.
                if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) {
                    t.text += line[i++];
                } else {
                    t.text += c;
                }
            }
            if (!closed) {
                error = "text without its closing quote";
                return false;
            }
            if (i < line.size() && !isSpace(line[i]) && line[i] != '#') {
                error = "a text must be followed by a space";
                return false;
            }
        } else {
            const size_t start = i;
            while (i < line.size() && !isSpace(line[i]) && line[i] != '#' && line[i] != '"')
                ++i;
            const std::string word = line.substr(start, i - start);
            if (word[0] == '@') {
                t.kind = Token::ScreenRef;
                t.text = word.substr(1);
                if (t.text.empty()) {
                    error = "@ must be followed by a screen name";
                    return false;
                }
            } else if (std::isdigit(static_cast<unsigned char>(word[0])) ||
                       (word[0] == '-' && word.size() > 1)) {
                t.kind = Token::Number;
                t.text = word;
                if (!parseNumber(word, t.number)) {
                    error = "not a number: " + word;
                    return false;
                }
            } else {
                t.kind = Token::Word;
                t.text = word;
            }
        }
        tokens.push_back(t);
    }
    return true;
}

} // namespace vokhost
