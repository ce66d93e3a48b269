// The tokens and the little-endian writer of the resource-script compilers (dialogs,
// menus). Errors are thrown as a string naming the line, caught by each compiler.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/WideText.h"

namespace velmor::script {

// Tokens: numbers, names, strings and single punctuation; line numbers kept for errors.
struct Token {
    // End is the default, so a freshly reset token already means the end of the text.
    enum Kind { Number, Name, String, Punct, End } kind = End;
    std::string text;
    // 64 bits, so that any unsigned 32-bit value and its negation both fit.
    int64_t number = 0;
    bool dword = false;  // number with an L suffix
    int line = 0;
};

// A scanner with one token of lookahead: m_token is the current token and m_pos lies just past it.
// Methods test m_token and call Next() only once it is accepted, so a failure names the line of
// the offending token. The text and the names map are referred to, not copied, and must outlive
// the scanner.
class CScript {
public:
    // names: what the names in expressions stand for.
    explicit CScript(std::string_view text, const std::map<std::string, uint32_t>* names = nullptr)
        : m_text(text), m_names(names)
    {
        Next();
    }

    const Token& Peek() const { return m_token; }
    Token Take()
    {
        Token t = m_token;
        Next();
        return t;
    }
    // Only the token is raised to upper case, so the name passed in must be upper case already. A
    // quoted "BEGIN" is a String and does not match.
    bool IsName(const char* name) const
    {
        if (m_token.kind != Token::Name) return false;
        std::string a = m_token.text, b = name;
        for (char& c : a) c = char(std::toupper(uint8_t(c)));
        return a == b;
    }
    bool IsPunct(char c) const { return m_token.kind == Token::Punct && m_token.text[0] == c; }
    // Throws a std::string, not a std::exception, so a handler must catch that type.
    [[noreturn]] void Fail(const std::string& what) const { throw std::string("line " + std::to_string(m_token.line) + ": " + what); }
    void Expect(char c)
    {
        if (!IsPunct(c)) Fail(std::string("expected '") + c + "'");
        Next();
    }
    void ExpectName(const char* name)
    {
        if (!IsName(name)) Fail(std::string("expected ") + name);
        Next();
    }
    // A number, possibly negative.
    int64_t Number()
    {
        // The scanner returns the minus sign as punctuation of its own, so the sign is applied
        // here. Results span -4294967295 to 4294967295; narrower limits are for the caller to
        // check.
        bool negative = false;
        if (IsPunct('-')) {
            negative = true;
            Next();
        }
        if (m_token.kind != Token::Number) Fail("expected a number");
        int64_t v = m_token.number;
        Next();
        return negative ? -v : v;
    }
    // Numbers and style names joined with '|'.
    uint32_t Expression()
    {
        uint32_t value = 0;
        for (;;) {
            if (m_token.kind == Token::Name) {
                std::string upper = m_token.text;
                for (char& c : upper) c = char(std::toupper(uint8_t(c)));
                // Without a map the iterator stays unset; the test of m_names on the next line
                // comes first, so it is never compared. The map's keys must be upper case.
                auto it = m_names ? m_names->find(upper) : std::map<std::string, uint32_t>::const_iterator();
                if (!m_names || it == m_names->end()) Fail("unknown style " + m_token.text);
                value |= it->second;
                Next();
            } else {
                // A negative number wraps to its 32-bit pattern: -1 becomes 0xFFFFFFFF.
                value |= uint32_t(Number());
            }
            if (!IsPunct('|')) return value;
            Next();
        }
    }
    std::u16string String()
    {
        if (m_token.kind != Token::String) Fail("expected a quoted text");
        std::u16string s = Wide_FromAnsi(m_token.text);
        Next();
        return s;
    }

private:
    void Next()
    {
        // Repeats because a comment may be followed by more blanks and comments. The comment skip
        // stops before the newline, so the blank loop counts it in m_line.
        for (;;) {
            while (m_pos < m_text.size() && std::isspace(uint8_t(m_text[m_pos]))) {
                if (m_text[m_pos] == '\n') ++m_line;
                ++m_pos;
            }
            if (m_text.substr(m_pos, 2) == "//") {
                while (m_pos < m_text.size() && m_text[m_pos] != '\n') ++m_pos;
                continue;
            }
            break;
        }
        // The token is reset and given its line before anything can fail, so errors raised below
        // name the right line. At the end of the text it stays End, however often Next() is
        // called.
        m_token = Token();
        m_token.line = m_line;
        if (m_pos >= m_text.size()) return;
        char c = m_text[m_pos];
        if (std::isdigit(uint8_t(c))) {
            size_t start = m_pos;
            while (m_pos < m_text.size() && std::isalnum(uint8_t(m_text[m_pos]))) ++m_pos;
            std::string digits(m_text.substr(start, m_pos - start));
            // The run of letters and digits takes in hex digits and the suffix: 0x20L yields dword
            // and the value 32.
            if (!digits.empty() && (digits.back() == 'L' || digits.back() == 'l')) {
                m_token.dword = true;
                digits.pop_back();
            }
            char* end = nullptr;
            // Base 0 takes 0x as hexadecimal and a leading 0 as octal, so 010 is 8. Leftover
            // characters as in 12ab are refused, and so is overflow, which strtoull reports as a
            // value above the limit.
            unsigned long long v = std::strtoull(digits.c_str(), &end, 0);
            if (!end || *end || v > UINT32_MAX) Fail("bad number " + digits);
            m_token.kind = Token::Number;
            m_token.number = int64_t(v);
        } else if (std::isalpha(uint8_t(c)) || c == '_') {
            size_t start = m_pos;
            while (m_pos < m_text.size() && (std::isalnum(uint8_t(m_text[m_pos])) || m_text[m_pos] == '_')) ++m_pos;
            m_token.kind = Token::Name;
            m_token.text = m_text.substr(start, m_pos - start);
        } else if (c == '"') {
            ++m_pos;
            for (;;) {
                // A text must close on the line it starts on.
                if (m_pos >= m_text.size() || m_text[m_pos] == '\n') Fail("unterminated text");
                if (m_text[m_pos] == '"') {
                    // A doubled quote is one quote and does not close the text: "a""b" reads as
                    // a"b.
                    if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '"') {
                        m_token.text += '"';
                        m_pos += 2;
                        continue;
                    }
                    ++m_pos;
                    break;
                }
                m_token.text += m_text[m_pos++];
            }
            m_token.kind = Token::String;
        } else {
            // Any other character becomes punctuation; whether it belongs there is left to the
            // parser.
            m_token.kind = Token::Punct;
            m_token.text = std::string(1, c);
            ++m_pos;
        }
    }

    std::string_view m_text;
    const std::map<std::string, uint32_t>* m_names;
    size_t m_pos = 0;
    int m_line = 1;
    Token m_token;
};

class CWriter {
public:
    // Keeps the low 16 bits only; a caller with a wider value must check its range first.
    void U16(uint32_t v)
    {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    }
    void U32(uint32_t v)
    {
        // Low word first, so 0x12345678 is stored as 78 56 34 12.
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void Sz(const std::u16string& s)
    {
        // The terminator is written even for an empty text, which is then a single zero word.
        for (char16_t c : s) U16(c);
        U16(0);
    }
    void Ordinal(uint32_t v)
    {
        // The 0xFFFF word tells the template's reader that a number follows where a text could
        // stand.
        U16(0xFFFF);
        U16(v);
    }
    // Pads relative to the start of bytes, so the template must begin at offset 0; a size of 6
    // grows to 8.
    void Align()
    {
        while (bytes.size() % 4) bytes.push_back(0);
    }
    std::vector<uint8_t> bytes;
};

}  // namespace velmor::script
