/*
 * Writes a rich text model as one RTF string in two passes. The first gathers the distinct faces
 * and colours, because the tables stand at the head and the text refers to their entries by
 * number. The second walks the paragraphs and writes only the control words by which a run differs
 * from the format already in force. That format is kept across paragraphs, since \pard resets
 * paragraph settings but not character ones.
 */
#include "platform/richtext/RtfWriter.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace velmor {
namespace {

constexpr char16_t kDefaultFace[] = u"Arial";

void AppendInt(std::string& out, int64_t value) { out += std::to_string(value); }

// Windows-1252 at 0x80..0x9F (0 where the page has no character).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

// The character's byte in the document's code page, '?' when it has none.
uint8_t FallbackByte(char16_t c)
{
    // Here the code page and Unicode agree, so the value is the byte.
    if (c >= 0xA0 && c <= 0xFF) return uint8_t(c);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == c) return uint8_t(0x80 + i);
    return '?';
}

// A unit outside ASCII: \uN with N signed, then its fallback for readers that know no
// Unicode as an escaped byte (a bare '?' makes some readers drop the next character).
void AppendUnit(std::string& out, char16_t c)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    AppendInt(out, int16_t(c));
    uint8_t b = FallbackByte(c);
    out += "\\'";
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
}

void AppendText(std::string& out, std::u16string_view text)
{
    for (char16_t c : text) {
        switch (c) {
        case u'\\': out += "\\\\"; break;
        case u'{': out += "\\{"; break;
        case u'}': out += "\\}"; break;
        // The space ends the control word; without it a following letter would be read as part of
        // the word.
        case u'\t': out += "\\tab "; break;
        case u'\u2028':
        case u'\v': out += "\\line "; break;
        case u'\r':
        case u'\n': out += "\\par\r\n"; break;
        default:
            if (c >= 0x20 && c < 0x7F) out += char(c);
            else if (c >= 0x80) AppendUnit(out, c);
            break;  // other control characters are not text
        }
    }
}

class CRtfWriter {
public:
    explicit CRtfWriter(const RichTextModel& model) : m_model(model) {}

    std::string Write()
    {
        // Must run first: Format looks up the numbers of faces and colours in these tables.
        CollectTables();
        m_out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1033{\\fonttbl";
        for (size_t i = 0; i < m_faces.size(); ++i) {
            m_out += "{\\f";
            AppendInt(m_out, int64_t(i));
            m_out += "\\fnil\\fcharset0 ";
            AppendText(m_out, m_faces[i]);
            m_out += ";}";
        }
        m_out += "}\r\n";
        if (!m_colours.empty()) {
            m_out += "{\\colortbl ;";
            for (uint32_t c : m_colours) {
                m_out += "\\red";
                AppendInt(m_out, c & 0xFF);
                m_out += "\\green";
                AppendInt(m_out, (c >> 8) & 0xFF);
                m_out += "\\blue";
                AppendInt(m_out, (c >> 16) & 0xFF);
                m_out += ';';
            }
            m_out += "}\r\n";
        }
        m_out += "\\viewkind4\\uc1 \r\n";
        for (const RichParagraph& paragraph : m_model.paragraphs) {
            m_out += "\\pard";
            // Left needs no word, because \pard has just restored it.
            if (paragraph.align == RichAlign::Centre) m_out += "\\qc";
            else if (paragraph.align == RichAlign::Right) m_out += "\\qr";
            m_pending = true;
            for (const RichRun& run : paragraph.runs) {
                if (run.text.empty()) continue;
                Format(run.style);
                // Only text needs the space. A following control word starts with a backslash,
                // which ends the one before it.
                if (m_pending) m_out += ' ';
                m_pending = false;
                AppendText(m_out, run.text);
            }
            // The paragraph mark has a format of its own, and a reader takes the one in force at
            // \par.
            Format(paragraph.endStyle);
            m_out += "\\par\r\n";
        }
        m_out += "}\r\n";
        // The string is moved out, so a writer serves for one call.
        return std::move(m_out);
    }

private:
    void CollectTables()
    {
        auto add = [&](const RichCharStyle& style) {
            // Format makes the same substitution and the same colour mask; if the two differed,
            // its search would miss and yield a number outside the table.
            std::u16string face = style.face.empty() ? std::u16string(kDefaultFace) : style.face;
            if (std::find(m_faces.begin(), m_faces.end(), face) == m_faces.end()) m_faces.push_back(face);
            if (!style.autoColour &&
                std::find(m_colours.begin(), m_colours.end(), style.colour & 0xFFFFFF) == m_colours.end())
                m_colours.push_back(style.colour & 0xFFFFFF);
        };
        for (const RichParagraph& paragraph : m_model.paragraphs) {
            for (const RichRun& run : paragraph.runs) add(run.style);
            add(paragraph.endStyle);
        }
        // A model without paragraphs still needs entry 0, which \deff0 names.
        if (m_faces.empty()) m_faces.emplace_back(kDefaultFace);
    }

    void Word(const char* word, int64_t value, bool withValue = true)
    {
        m_out += word;
        if (withValue) AppendInt(m_out, value);
        m_pending = true;
    }

    // The control words that move the current format to the style.
    void Format(const RichCharStyle& style)
    {
        std::u16string face = style.face.empty() ? std::u16string(kDefaultFace) : style.face;
        int64_t font = std::find(m_faces.begin(), m_faces.end(), face) - m_faces.begin();
        if (font != m_font) Word("\\f", m_font = font);
        // A size of zero or less is not written, and the size in force stays.
        if (style.halfPoints > 0 && style.halfPoints != m_halfPoints) Word("\\fs", m_halfPoints = style.halfPoints);
        int64_t colour = 0;
        // Entry 0 of the written table is the empty automatic one, so the first collected colour
        // is \cf1.
        if (!style.autoColour)
            colour = std::find(m_colours.begin(), m_colours.end(), style.colour & 0xFFFFFF) - m_colours.begin() + 1;
        if (colour != m_colour) Word("\\cf", m_colour = colour);
        if (style.bold != m_bold) Word((m_bold = style.bold) ? "\\b" : "\\b0", 0, false);
        if (style.italic != m_italic) Word((m_italic = style.italic) ? "\\i" : "\\i0", 0, false);
        if (style.underline != m_underline) Word((m_underline = style.underline) ? "\\ul" : "\\ulnone", 0, false);
    }

    const RichTextModel& m_model;
    std::vector<std::u16string> m_faces;
    std::vector<uint32_t> m_colours;
    std::string m_out;
    bool m_pending = false;  // a control word waits for its delimiter
    // No font or size matches -1, so the first format writes its font, and its size if positive.
    // The other members start at RTF's defaults and are written only on a change.
    int64_t m_font = -1;
    int64_t m_halfPoints = -1;
    int64_t m_colour = 0;
    bool m_bold = false;
    bool m_italic = false;
    bool m_underline = false;
};

}  // namespace

std::string Rtf_Write(const RichTextModel& model) { return CRtfWriter(model).Write(); }

}  // namespace velmor
