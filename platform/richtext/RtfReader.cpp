/*
 * Turns RTF bytes into the paragraphs and runs of a rich text model in one forward pass. The
 * parser takes a brace, a control word or a stretch of text at a time: braces save and restore the
 * format and destination, control words change them, and text goes to the destination in force.
 * Escaped bytes and bytes outside ASCII wait in a buffer, so that characters of several bytes are
 * decoded whole; the buffer has to be flushed before the format or destination of its text
 * changes. Fonts and colours are looked up when text is stored, so the tables must come before the
 * text that uses them.
 */
#include "platform/richtext/RtfReader.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

namespace velmor {
namespace {

// Deeper nesting than any editor writes; beyond it the input is refused rather than
// followed without bound.
constexpr size_t kMaxDepth = 1024;
// 24 half-points are 12 points; this size holds until \fs sets another and again after \plain.
constexpr int32_t kDefaultHalfPoints = 24;

// Destinations whose content is not text of the document.
constexpr std::string_view kSkippedDestinations[] = {
    "author", "buptim", "colorschememapping", "comment", "company", "creatim", "datastore", "doccomm",
    "falt", "file", "filetbl", "fldinst", "footer", "footerf", "footerl", "footerr", "footnote",
    "generator", "header", "headerf", "headerl", "headerr", "info", "keywords", "latentstyles",
    "listoverridetable", "listtable", "listtext", "mmathPr", "nonshppict", "object", "operator",
    "panose", "pict", "pntext", "pntxta", "pntxtb", "printim", "revtbl", "revtim", "rsidtbl",
    "shp", "shpinst", "stylesheet", "subject", "themedata", "title", "xmlnstbl", "pgdsctbl",
};

// Underline kinds that all show as underlined here.
constexpr std::string_view kUnderlineWords[] = {
    "ul",       "uld",   "uldash",  "uldashd", "uldashdd",  "uldb",       "ulhwave",   "ulldash", "ulth",
    "ulthd",    "ulthdash", "ulthdashd", "ulthdashdd", "ulthldash", "ululdbwave", "ulw", "ulwave",
};

// Windows-1252 at 0x80..0x9F; the rest of the page is Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

// Maps a font's \fcharset to the code page of its bytes; 0 makes CurrentCodePage fall back to the
// document's page.
int32_t CodePageOfCharset(int32_t charset)
{
    switch (charset) {
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return 0;  // the document's code page
    }
}

bool IsLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
int HexValue(uint8_t c)
{
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Bytes of a code page as UTF-16; a sequence the page does not define gives U+FFFD.
void DecodeBytes(const std::string& bytes, int32_t codePage, std::u16string& out)
{
    // These pages share the built-in table and never reach iconv. Byte 0x80 becomes U+20AC, while
    // 0xE9 lies outside the table's range and passes through as U+00E9.
    if (codePage == 1252 || codePage <= 0 || codePage == 20127 || codePage == 28591) {
        for (unsigned char c : bytes) out += (c >= 0x80 && c < 0xA0) ? kCp1252High[c - 0x80] : char16_t(c);
        return;
    }
    std::string name = codePage == 65001 ? "UTF-8" : "CP" + std::to_string(codePage);
    iconv_t cd = iconv_open("UTF-16LE", name.c_str());
    // A page iconv cannot open still yields its ASCII; each other byte becomes one U+FFFD.
    if (cd == iconv_t(-1)) {
        for (unsigned char c : bytes) out += c < 0x80 ? char16_t(c) : char16_t(0xFFFD);
        return;
    }
    // iconv takes a non-const input pointer and moves it forward, so it works on a copy.
    std::string input = bytes;
    char* in = input.data();
    size_t inLeft = input.size();
    std::string buffer(input.size() * 4 + 8, '\0');
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        size_t produced = buffer.size() - outLeft;
        // What was converted before an error is kept too. Joining low and high byte by hand makes
        // the result independent of the machine's byte order: 0x42 0x30 gives U+3042.
        for (size_t i = 0; i + 1 < produced; i += 2)
            out += char16_t(uint8_t(buffer[i]) | uint16_t(uint8_t(buffer[i + 1])) << 8);
        if (r == size_t(-1)) {
            // The output buffer was full: go round again with it emptied and the input where iconv
            // left it.
            if (errno == E2BIG) continue;
            // An undefined or cut-off sequence: one replacement, then on past the byte.
            out += char16_t(0xFFFD);
            ++in;
            --inLeft;
            // Resets the conversion state, so the bytes after the bad one are read afresh.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
}

// One object reads one document: Parse moves the model out, and nothing resets the tables. It only
// points into the caller's bytes, which must stay alive until Parse returns.
class CRtfParser {
public:
    CRtfParser(const uint8_t* data, size_t size) : m_p(data), m_end(data + size) {}

    bool Parse(RichTextModel& model)
    {
        // Text and Paragraph work on paragraphs.back(), so one paragraph must exist before the
        // first token.
        m_model.paragraphs.emplace_back();
        while (m_p < m_end) {
            uint8_t c = *m_p++;
            switch (c) {
            case '{':
                FlushBytes();
                if (m_stack.size() >= kMaxDepth) return false;
                // The state is copied and stays in force, so a group inherits the format and
                // destination around it, a skipped one included.
                m_stack.push_back(m_state);
                m_skip = 0;
                m_groupStart = true;
                // Passes over the reset of m_groupStart below, so the next token still knows it is
                // the first in its group.
                continue;
            case '}':
                // Has to come before the pop: the pending bytes belong to the inner group's format
                // and destination.
                FlushBytes();
                EndGroupContent();
                if (m_stack.empty()) {
                    m_p = m_end;  // the document's group is closed: trailing bytes are not ours
                    break;
                }
                m_state = m_stack.back();
                m_stack.pop_back();
                m_skip = 0;
                break;
            case '\\': ControlWord(); break;
            // Line breaks in the source only wrap it; a paragraph ends at \par, \row or a
            // backslash before the break.
            case '\r':
            case '\n':
            case 0: break;
            case '\t':
                FlushBytes();
                Text(u"\t");
                break;
            default:
                if (m_skip > 0) {
                    --m_skip;
                    break;
                }
                if (c >= 0x80) {
                    AddByte(c);
                } else {
                    // Plain text is taken a run at a time.
                    FlushBytes();
                    std::u16string text(1, char16_t(c));
                    // Stops at any byte the switch above must see. The skip count is zero here, so
                    // nothing in the run can be fallback.
                    while (m_p < m_end && *m_p >= 0x20 && *m_p < 0x7F && *m_p != '\\' && *m_p != '{' && *m_p != '}')
                        text += char16_t(*m_p++);
                    Text(text);
                }
                break;
            }
            m_groupStart = false;
        }
        // Bytes at the very end have no later token to flush them.
        FlushBytes();
        Finish();
        model = std::move(m_model);
        return true;
    }

private:
    // Decides where Text sends characters: to the model, nowhere, to a font's name, or to the
    // colour table, where only semicolons count.
    enum class Dest { Normal, Skip, FontTable, ColourTable };

    // What belongs to a group and returns to its old value at '}'. Tables, code page and default
    // font are parser members instead, because they must outlast the group that sets them.
    struct State {
        Dest dest = Dest::Normal;
        RichCharStyle style;  // face and colour resolved from the tables at each change
        // Negative means no font chosen, which selects the one named by \deff.
        int32_t font = -1;
        int32_t colourIndex = 0;
        int32_t uc = 1;
        RichAlign align = RichAlign::Left;
        int32_t halfPoints = kDefaultHalfPoints;
    };

    struct Font {
        int32_t charset = 0;
        std::u16string name;
    };

    // ---- tokens ----

    void ControlWord()
    {
        if (m_p >= m_end) return;
        uint8_t c = *m_p;
        if (!IsLetter(c)) {
            ++m_p;
            ControlSymbol(c);
            m_groupStart = false;
            return;
        }
        const uint8_t* start = m_p;
        while (m_p < m_end && IsLetter(*m_p) && m_p - start < 32) ++m_p;
        std::string_view word(reinterpret_cast<const char*>(start), size_t(m_p - start));
        bool hasParam = false;
        bool negative = false;
        int64_t param = 0;
        // A hyphen belongs to the word only when a digit follows; in "\b-" it stays text.
        if (m_p < m_end && *m_p == '-' && m_p + 1 < m_end && IsDigit(m_p[1])) {
            negative = true;
            ++m_p;
        }
        int digits = 0;
        while (m_p < m_end && IsDigit(*m_p)) {
            // Digits after the tenth are consumed but not added, so the 64-bit sum cannot
            // overflow. 99999999999 is read as 9999999999 and then clamped to 2147483647.
            if (digits++ < 10) param = param * 10 + (*m_p - '0');
            hasParam = true;
            ++m_p;
        }
        if (negative) param = -param;
        param = std::clamp<int64_t>(param, INT32_MIN, INT32_MAX);
        // One space ends the word and is not text; in "\b  x" the second space is.
        if (m_p < m_end && *m_p == ' ') ++m_p;
        // Taken before the reset, as Word needs to know whether this was the group's first token.
        bool groupStart = m_groupStart;
        m_groupStart = false;
        if (word == "bin") {
            // Binary data of that length follows; it is never text.
            FlushBytes();
            // The data may hold braces and backslashes, so it is jumped over by length, in skipped
            // destinations too. A length beyond the input stops at its end.
            size_t n = hasParam && param > 0 ? size_t(param) : 0;
            m_p += std::min<size_t>(n, size_t(m_end - m_p));
            return;
        }
        if (m_skip > 0 && word != "u") {
            --m_skip;
            return;
        }
        Word(word, hasParam, int32_t(param), groupStart);
    }

    void ControlSymbol(uint8_t c)
    {
        switch (c) {
        case '\'': {
            if (m_end - m_p < 2) {
                m_p = m_end;
                return;
            }
            int hi = HexValue(m_p[0]), lo = HexValue(m_p[1]);
            m_p += 2;
            if (m_skip > 0) {
                --m_skip;
                return;
            }
            // Collected, not decoded at once: under code page 932 "\'82\'a0" is one character,
            // U+3042. A pair that is not hexadecimal is dropped.
            if (hi >= 0 && lo >= 0) AddByte(uint8_t(hi << 4 | lo));
            return;
        }
        case '*':
            // An ignorable destination: nothing of it is ours.
            if (m_groupStart) m_state.dest = Dest::Skip;
            return;
        case '\\':
        case '{':
        case '}': {
            FlushBytes();
            if (m_skip > 0) {
                --m_skip;
                return;
            }
            char16_t ch = c;
            Text(std::u16string_view(&ch, 1));
            return;
        }
        case '~': Symbol(u'\u00A0'); return;
        case '_': Symbol(u'\u2011'); return;
        case '-': return;  // an optional hyphen
        case '\r':
        case '\n': Paragraph(); return;
        default: return;
        }
    }

    void Symbol(char16_t ch)
    {
        FlushBytes();
        if (m_skip > 0) {
            --m_skip;
            return;
        }
        Text(std::u16string_view(&ch, 1));
    }

    void Word(std::string_view word, bool hasParam, int32_t param, bool groupStart)
    {
        // These names count only as the first word of a group. The skip lasts until the group's
        // '}' restores the saved state.
        if (groupStart &&
            std::find(std::begin(kSkippedDestinations), std::end(kSkippedDestinations), word) != std::end(kSkippedDestinations)) {
            FlushBytes();
            m_state.dest = Dest::Skip;
            return;
        }
        if (m_state.dest == Dest::Skip) return;
        if (word == "fonttbl") {
            FlushBytes();
            m_state.dest = Dest::FontTable;
            return;
        }
        if (word == "colortbl") {
            FlushBytes();
            m_state.dest = Dest::ColourTable;
            m_colourSet = false;
            return;
        }
        if (m_state.dest == Dest::FontTable) {
            FontTableWord(word, hasParam, param);
            return;
        }
        if (m_state.dest == Dest::ColourTable) {
            ColourWord(word, param);
            return;
        }
        // "\b" and "\b1" switch a format on, "\b0" switches it off.
        bool on = !hasParam || param != 0;
        if (word == "ansicpg") {
            if (hasParam && param > 0) m_codePage = param;
        } else if (word == "deff") {
            m_defaultFont = param;
        } else if (word == "u") {
            FlushBytes();
            // Signed as the system writes it, or unsigned as some writers do: the same unit.
            char16_t ch = char16_t(uint16_t(param));
            Text(std::u16string_view(&ch, 1));
            m_skip = std::max(m_state.uc, 0);
            return;
        } else if (word == "uc") {
            m_state.uc = std::clamp(param, 0, 16);
        } else if (word == "par") {
            FlushBytes();
            Paragraph();
        } else if (word == "line") {
            Symbol(u'\u2028');
        } else if (word == "tab" || word == "cell") {
            // Tables are flattened: a cell ends in a tab and a row in a paragraph.
            Symbol(u'\t');
        } else if (word == "row") {
            FlushBytes();
            Paragraph();
        } else if (word == "emdash") {
            Symbol(u'\u2014');
        } else if (word == "endash") {
            Symbol(u'\u2013');
        } else if (word == "bullet") {
            Symbol(u'\u2022');
        } else if (word == "lquote") {
            Symbol(u'\u2018');
        } else if (word == "rquote") {
            Symbol(u'\u2019');
        } else if (word == "ldblquote") {
            Symbol(u'\u201C');
        } else if (word == "rdblquote") {
            Symbol(u'\u201D');
        } else if (word == "pard") {
            FlushBytes();
            m_state.align = RichAlign::Left;
        } else if (word == "ql" || word == "qj" || word == "qd") {
            // Other alignments than centre and right are shown as left. No flush is needed, since
            // alignment is read only when a paragraph ends.
            m_state.align = RichAlign::Left;
        } else if (word == "qc") {
            m_state.align = RichAlign::Centre;
        } else if (word == "qr") {
            m_state.align = RichAlign::Right;
        } else if (word == "plain") {
            FlushBytes();
            m_state.style = RichCharStyle();
            m_state.font = -1;
            m_state.colourIndex = 0;
            m_state.halfPoints = kDefaultHalfPoints;
        } else if (word == "b") {
            FlushBytes();
            m_state.style.bold = on;
        } else if (word == "i") {
            FlushBytes();
            m_state.style.italic = on;
        } else if (word == "ulnone") {
            FlushBytes();
            m_state.style.underline = false;
        } else if (std::find(std::begin(kUnderlineWords), std::end(kUnderlineWords), word) != std::end(kUnderlineWords)) {
            FlushBytes();
            m_state.style.underline = on;
        } else if (word == "cf") {
            FlushBytes();
            m_state.colourIndex = std::max(param, 0);
        } else if (word == "f") {
            FlushBytes();
            m_state.font = param;
        } else if (word == "fs") {
            FlushBytes();
            // \fs48 is 24 points. A missing, zero or negative size gives the default.
            m_state.halfPoints = hasParam && param > 0 ? std::min(param, 3276) : kDefaultHalfPoints;
        }
    }

    void FontTableWord(std::string_view word, bool hasParam, int32_t param)
    {
        if (word == "f" && hasParam) {
            FlushBytes();
            m_currentFont = param;
            // Creates the entry even if no name or charset follows, so later lookups find the
            // font.
            m_fonts[param];
        } else if (word == "fcharset") {
            m_fonts[m_currentFont].charset = param;
        } else if (word == "u") {
            char16_t ch = char16_t(uint16_t(param));
            FontText(std::u16string_view(&ch, 1));
            m_skip = std::max(m_state.uc, 0);
        }
    }

    void ColourWord(std::string_view word, int32_t param)
    {
        uint32_t v = uint32_t(std::clamp(param, 0, 255));
        // Red sits in the lowest byte: red 255, green 128 and blue 0 make 0x0080FF.
        if (word == "red") m_colour = (m_colour & 0xFFFF00) | v;
        else if (word == "green") m_colour = (m_colour & 0xFF00FF) | v << 8;
        else if (word == "blue") m_colour = (m_colour & 0x00FFFF) | v << 16;
        else return;
        m_colourSet = true;
    }

    // ---- text ----

    void AddByte(uint8_t c)
    {
        if (m_state.dest == Dest::Skip) return;
        int32_t cp = CurrentCodePage();
        // A batch is decoded under a single page, so a change of page closes it.
        if (!m_bytes.empty() && cp != m_bytesCodePage) FlushBytes();
        m_bytesCodePage = cp;
        m_bytes += char(c);
    }

    void FlushBytes()
    {
        if (m_bytes.empty()) return;
        std::u16string text;
        DecodeBytes(m_bytes, m_bytesCodePage, text);
        m_bytes.clear();
        Text(text);
    }

    int32_t CurrentCodePage() const
    {
        // The bytes of a name follow the charset of the font being defined, not that of the font
        // in use.
        if (m_state.dest == Dest::FontTable) {
            auto it = m_fonts.find(m_currentFont);
            int32_t cp = it != m_fonts.end() ? CodePageOfCharset(it->second.charset) : 0;
            return cp ? cp : m_codePage;
        }
        auto it = m_fonts.find(m_state.font >= 0 ? m_state.font : m_defaultFont);
        int32_t cp = it != m_fonts.end() ? CodePageOfCharset(it->second.charset) : 0;
        return cp ? cp : m_codePage;
    }

    void Text(std::u16string_view text)
    {
        switch (m_state.dest) {
        case Dest::Skip: return;
        case Dest::FontTable: FontText(text); return;
        case Dest::ColourTable:
            for (char16_t c : text)
                if (c == u';') {
                    // A semicolon closes an entry, and one without components is automatic.
                    // ";\red255\green0\blue0;" gives -1 and then 0x0000FF, so \cf1 is red.
                    m_colours.push_back(m_colourSet ? int64_t(m_colour) : -1);
                    m_colour = 0;
                    m_colourSet = false;
                }
            return;
        case Dest::Normal: break;
        }
        // Control characters other than the tab are not text of a document.
        std::u16string kept;
        for (char16_t c : text)
            if ((c >= 0x20 && c != 0x7F) || c == u'\t') kept += c;
        if (kept.empty()) return;
        RichParagraph& paragraph = m_model.paragraphs.back();
        RichCharStyle style = Resolved();
        // Text whose resolved style equals the last run's joins it, so control words that change
        // nothing do not split runs.
        if (paragraph.runs.empty() || !(paragraph.runs.back().style == style)) paragraph.runs.push_back({{}, style});
        paragraph.runs.back().text += kept;
    }

    void FontText(std::u16string_view text)
    {
        Font& font = m_fonts[m_currentFont];
        for (char16_t c : text) {
            if (c == u';') {
                m_fontDone.insert_or_assign(m_currentFont, true);
                continue;
            }
            if (m_fontDone[m_currentFont] || c < 0x20 || c == 0x7F) continue;
            if (font.name.size() < 256) font.name += c;
        }
    }

    // The state's format with face, colour and size taken from the tables.
    RichCharStyle Resolved() const
    {
        RichCharStyle style = m_state.style;
        auto it = m_fonts.find(m_state.font >= 0 ? m_state.font : m_defaultFont);
        style.face = it != m_fonts.end() ? Trimmed(it->second.name) : std::u16string();
        style.halfPoints = m_state.halfPoints;
        size_t index = size_t(m_state.colourIndex);
        // Index 0, an index beyond the table and an entry without components all mean the
        // automatic colour.
        if (index > 0 && index < m_colours.size() && m_colours[index] >= 0) {
            style.autoColour = false;
            style.colour = uint32_t(m_colours[index]);
        } else {
            style.autoColour = true;
            style.colour = 0;
        }
        return style;
    }

    static std::u16string Trimmed(const std::u16string& name)
    {
        size_t a = name.find_first_not_of(u' ');
        if (a == std::u16string::npos) return {};
        size_t b = name.find_last_not_of(u' ');
        return name.substr(a, b - a + 1);
    }

    void Paragraph()
    {
        if (m_state.dest != Dest::Normal) return;
        RichParagraph& paragraph = m_model.paragraphs.back();
        paragraph.align = m_state.align;
        paragraph.endStyle = Resolved();
        // The next paragraph is opened at once, which keeps paragraphs.back() valid for the text
        // to come.
        m_model.paragraphs.emplace_back();
        m_paragraphs = true;
    }

    // The text before a group's end belongs to the group's format.
    void EndGroupContent()
    {
        // An entry closed by its brace without a semicolon is complete too; later text cannot
        // extend its name.
        if (m_state.dest == Dest::FontTable) m_fontDone[m_currentFont] = true;
    }

    void Finish()
    {
        RichParagraph& last = m_model.paragraphs.back();
        // The mark after the last paragraph closes it; it opens no paragraph of its own.
        if (m_paragraphs && last.runs.empty()) {
            // "a\par}" therefore gives one paragraph and "a\par b}" two.
            m_model.paragraphs.pop_back();
            return;
        }
        last.align = m_state.align;
        last.endStyle = Resolved();
    }

    const uint8_t* m_p;
    const uint8_t* m_end;
    State m_state;
    // One saved state for each open group, at most kMaxDepth.
    std::vector<State> m_stack;
    bool m_groupStart = false;
    int32_t m_skip = 0;
    int32_t m_codePage = 1252;
    int32_t m_defaultFont = 0;
    std::map<int32_t, Font> m_fonts;
    std::map<int32_t, bool> m_fontDone;
    int32_t m_currentFont = 0;
    std::vector<int64_t> m_colours;  // -1: automatic
    uint32_t m_colour = 0;
    bool m_colourSet = false;
    // Bytes waiting to be decoded under m_bytesCodePage, the page in force when they were added.
    std::string m_bytes;
    int32_t m_bytesCodePage = 1252;
    bool m_paragraphs = false;
    RichTextModel m_model;
};

}  // namespace

bool Rtf_Read(const uint8_t* data, size_t size, RichTextModel& model)
{
    // Cleared first, so that the early returns leave the model empty.
    model = RichTextModel();
    if (!data) return false;
    size_t at = 0;
    while (at < size && (data[at] == ' ' || data[at] == '\r' || data[at] == '\n' || data[at] == '\t')) ++at;
    static constexpr char kMagic[] = "{\\rtf";
    // The subtraction cannot wrap, because the loop never moves past size.
    if (size - at < sizeof kMagic - 1 || std::memcmp(data + at, kMagic, sizeof kMagic - 1) != 0) return false;
    // Starts on the brace itself, so the parser's first act is to save the initial state.
    CRtfParser parser(data + at, size - at);
    if (!parser.Parse(model)) {
        model = RichTextModel();
        return false;
    }
    return true;
}

}  // namespace velmor
