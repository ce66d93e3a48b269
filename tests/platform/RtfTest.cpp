// The RTF reader and writer of the rich text layer: what we write is read by outside RTF
// readers (unrtf, pandoc) with the same text and formats; what pandoc writes and what the
// system's rich edit engine writes (a committed fixture in its form) is read by ours.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "platform/richtext/RtfReader.h"
#include "platform/richtext/RtfWriter.h"

using namespace velmor;

namespace {

RichCharStyle Style(bool bold = false, bool italic = false, bool underline = false)
{
    RichCharStyle s;
    s.bold = bold;
    s.italic = italic;
    s.underline = underline;
    s.face = u"Arial";
    s.halfPoints = 24;
    return s;
}

RichParagraph Para(std::vector<RichRun> runs, RichAlign align = RichAlign::Left)
{
    RichParagraph p;
    p.align = align;
    p.runs = std::move(runs);
    p.endStyle = p.runs.empty() ? Style() : p.runs.back().style;
    return p;
}

RichTextModel Model(std::vector<RichParagraph> paragraphs)
{
    RichTextModel m;
    m.paragraphs = std::move(paragraphs);
    return m;
}

RichTextModel Read(const std::string& rtf)
{
    RichTextModel model;
    EXPECT_TRUE(Rtf_Read(reinterpret_cast<const uint8_t*>(rtf.data()), rtf.size(), model)) << rtf;
    return model;
}

std::string Utf8(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The named character references unrtf writes, from its own HTML configuration: a line
// with the character's code, then one with its reference.
std::map<std::string, char16_t> UnrtfEntities()
{
    std::map<std::string, char16_t> names;
    std::ifstream in("/usr/share/unrtf/html.conf");
    std::string line, previous;
    while (std::getline(in, line)) {
        size_t amp = line.find('&');
        if (amp != std::string::npos && line.back() == ';' && !previous.empty() &&
            previous.find_first_not_of("0123456789") == std::string::npos && previous.size() <= 5)
            names[line.substr(amp)] = char16_t(std::stoi(previous));
        previous = line;
    }
    return names;
}

// HTML with its character references resolved, as UTF-8 (surrogate pairs joined).
std::string Unescape(const std::string& html)
{
    static const std::map<std::string, char16_t> names = UnrtfEntities();
    std::string out;
    std::u16string units;  // referenced characters not yet written
    for (size_t i = 0; i < html.size();) {
        size_t end = html[i] == '&' ? html.find(';', i) : std::string::npos;
        if (end != std::string::npos && end - i < 12) {
            std::string ref = html.substr(i, end - i + 1);
            auto named = names.find(ref);
            if (ref.size() > 3 && ref[1] == '#') units += char16_t(std::stoul(ref.substr(2)));
            else if (named != names.end()) units += named->second;
            if ((ref.size() > 3 && ref[1] == '#') || named != names.end()) {
                i = end + 1;
                continue;
            }
        }
        out += Utf8(units);
        units.clear();
        out += html[i++];
    }
    return out + Utf8(units);
}

struct OutsideCase {
    const char* name;
    const char* tool;  // "unrtf" or "pandoc"
    RichTextModel model;
    std::vector<std::string> expected;  // pieces of the tool's HTML, in this order
};

// The tool's HTML of the RTF. unrtf shows every format and characters beyond the Basic
// Multilingual Plane, but drops other characters outside the code page; pandoc shows the
// text but no colours, faces, sizes or alignment, and splits surrogate pairs written as
// negative numbers.
std::string OutsideHtml(const ToolDir& dir, const std::string& tool, const std::string& rtf)
{
    std::ofstream(dir / "in.rtf", std::ios::binary) << rtf;
    if (tool == "pandoc") return ToolOutput("pandoc -f rtf -t html " + dir.Quoted("in.rtf") + " 2>/dev/null");
    return Unescape(ToolOutput("unrtf --html " + dir.Quoted("in.rtf") + " 2>/dev/null"));
}

}  // namespace

TEST(Rtf, WrittenTextAndFormatsAreReadByUnrtf)
{
    ASSERT_TRUE(RunTool("command -v unrtf >/dev/null && command -v pandoc >/dev/null")) << "scripts/setup installs both";
    RichCharStyle red = Style();
    red.autoColour = false;
    red.colour = 0x0000FF;  // COLORREF: red in the low byte
    RichCharStyle times = Style();
    times.face = u"Times New Roman";
    RichCharStyle big = Style();
    big.halfPoints = 66;
    std::vector<OutsideCase> cases = {
        {"bold", "unrtf", Model({Para({{u"plain ", Style()}, {u"Bold", Style(true)}, {u" after", Style()}})}), {"plain ", "<b>Bold</b>", " after"}},
        {"italic", "unrtf", Model({Para({{u"x ", Style()}, {u"Ital", Style(false, true)}, {u" y", Style()}})}), {"<i>Ital</i>"}},
        {"underline", "unrtf", Model({Para({{u"x ", Style()}, {u"Under", Style(false, false, true)}, {u" y", Style()}})}), {"<u>Under</u>"}},
        {"colour", "unrtf", Model({Para({{u"x ", Style()}, {u"Red", red}, {u" y", Style()}})}), {"<font color=\"#ff0000\">Red</font>"}},
        {"face", "unrtf", Model({Para({{u"x ", Style()}, {u"Serif", times}, {u" y", Style()}})}), {"<font face=\"Times New Roman\">", "Serif"}},
        {"size", "unrtf", Model({Para({{u"Big", big}})}), {"font-size:33pt", "Big"}},
        {"centre", "unrtf", Model({Para({{u"Mid", Style()}}, RichAlign::Centre)}), {"<center>", "Mid"}},
        {"right", "unrtf", Model({Para({{u"Edge", Style()}}, RichAlign::Right)}), {"<div align=\"right\">", "Edge"}},
        {"paragraphs", "unrtf", Model({Para({{u"one", Style()}}), Para({{u"two", Style()}}), Para({{u"three", Style()}})}),
         {"one<br>", "two<br>", "three<br>"}},
        {"accented", "pandoc", Model({Para({{u"café Ünïcödé", Style()}})}), {"café Ünïcödé"}},
        {"non-Latin", "pandoc", Model({Para({{u"Дом 日本語 ελληνικά", Style()}})}), {"Дом 日本語 ελληνικά"}},
        {"astral", "unrtf", Model({Para({{u"smile \U0001F600 end", Style()}})}), {"smile \xF0\x9F\x98\x80 end"}},
        {"escapes", "pandoc", Model({Para({{u"a\\b {c} \td", Style()}})}), {"a\\b {c}"}},
    };
    ToolDir dir;
    for (const OutsideCase& c : cases) {
        std::string rtf = Rtf_Write(c.model);
        std::string html = OutsideHtml(dir, c.tool, rtf);
        size_t at = 0;
        for (const std::string& piece : c.expected) {
            size_t found = html.find(piece, at);
            EXPECT_NE(found, std::string::npos) << c.name << ": no \"" << piece << "\" in\n" << html << "\nfrom\n" << rtf;
            if (found != std::string::npos) at = found + piece.size();
        }
        // Our reader gives back what we wrote.
        RichTextModel back = Read(rtf);
        ASSERT_EQ(back.paragraphs.size(), c.model.paragraphs.size()) << c.name;
        for (size_t i = 0; i < back.paragraphs.size(); ++i) {
            EXPECT_EQ(back.paragraphs[i].align, c.model.paragraphs[i].align) << c.name;
            ASSERT_EQ(back.paragraphs[i].runs.size(), c.model.paragraphs[i].runs.size()) << c.name;
            for (size_t r = 0; r < back.paragraphs[i].runs.size(); ++r) {
                EXPECT_EQ(Utf8(back.paragraphs[i].runs[r].text), Utf8(c.model.paragraphs[i].runs[r].text)) << c.name;
                EXPECT_TRUE(back.paragraphs[i].runs[r].style == c.model.paragraphs[i].runs[r].style) << c.name;
            }
        }
    }
}

TEST(Rtf, TextOfPandocIsRead)
{
    ASSERT_TRUE(RunTool("command -v pandoc >/dev/null")) << "scripts/setup installs pandoc";
    ToolDir dir;
    std::ofstream(dir / "in.html") << "<p><b>Bold</b> <i>it</i> caf\xC3\xA9 \xD0\x94\xD0\xBE\xD0\xBC \xF0\x9F\x98\x80</p>"
                                      "<p>second {brace} \\ end</p>";
    ASSERT_TRUE(RunTool("pandoc -s -f html -t rtf -o " + dir.Quoted("out.rtf") + " " + dir.Quoted("in.html")));
    std::vector<uint8_t> bytes = ReadBytes(dir / "out.rtf");
    RichTextModel model;
    ASSERT_TRUE(Rtf_Read(bytes.data(), bytes.size(), model));
    ASSERT_EQ(model.paragraphs.size(), 2u);
    EXPECT_EQ(Utf8(model.PlainText()), "Bold it caf\xC3\xA9 \xD0\x94\xD0\xBE\xD0\xBC \xF0\x9F\x98\x80\rsecond {brace} \\ end");
    const RichParagraph& first = model.paragraphs[0];
    ASSERT_GE(first.runs.size(), 3u);
    EXPECT_EQ(Utf8(first.runs[0].text), "Bold");
    EXPECT_TRUE(first.runs[0].style.bold);
    EXPECT_FALSE(first.runs[1].style.bold);
    bool italic = false;
    for (const RichRun& run : first.runs) italic = italic || (run.text == u"it" && run.style.italic);
    EXPECT_TRUE(italic);
    EXPECT_EQ(Utf8(first.runs[0].style.face), "Helvetica");  // pandoc's \f0
}

// What the system's rich edit engine writes: code page text with \'hh in a Cyrillic font,
// \uN with its skip, a picture and ignorable groups to pass over, a colour table.
TEST(Rtf, RichEditFixtureIsRead)
{
    std::vector<uint8_t> bytes = ReadBytes(std::string(VELMOR_TEST_DATA_DIR) + "/richedit-sample.rtf");
    ASSERT_FALSE(bytes.empty());
    RichTextModel model;
    ASSERT_TRUE(Rtf_Read(bytes.data(), bytes.size(), model));
    ASSERT_EQ(model.paragraphs.size(), 3u);
    const RichParagraph& title = model.paragraphs[0];
    EXPECT_EQ(title.align, RichAlign::Centre);
    ASSERT_EQ(title.runs.size(), 2u);
    EXPECT_EQ(Utf8(title.runs[0].text), "Caf\xC3\xA9 ");
    EXPECT_TRUE(title.runs[0].style.bold);
    EXPECT_EQ(title.runs[0].style.halfPoints, 66);
    EXPECT_EQ(Utf8(title.runs[0].style.face), "Arial");
    EXPECT_EQ(Utf8(title.runs[1].text), "\xE2\x82\xAC\xE2\x80\x94");  // € and — from code page 1252
    const RichParagraph& second = model.paragraphs[1];
    EXPECT_EQ(second.align, RichAlign::Right);
    ASSERT_EQ(second.runs.size(), 3u);
    EXPECT_EQ(Utf8(second.runs[0].text), "\xD0\x94\xD0\xBE\xD0\xBC ");  // \'c4\'ee\'ec in code page 1251
    EXPECT_EQ(Utf8(second.runs[0].style.face), "Courier New");
    EXPECT_FALSE(second.runs[1].style.autoColour);
    EXPECT_EQ(second.runs[1].style.colour, 0x0000FFu);
    EXPECT_TRUE(second.runs[1].style.italic);
    EXPECT_EQ(Utf8(second.runs[1].text), "\xE6\x97\xA5\xF0\x9F\x98\x8A");  // \u with \uc2 skips
    EXPECT_TRUE(second.runs[2].style.underline);
    EXPECT_EQ(Utf8(second.runs[2].text), " end");
    EXPECT_EQ(model.paragraphs[2].align, RichAlign::Left);
    EXPECT_EQ(Utf8(model.paragraphs[2].runs.at(0).text), "last\xE2\x80\xA8line");
}

TEST(Rtf, WhatIsNotRtfIsRefused)
{
    const std::string inputs[] = {"", "plain text", "{\\rt", std::string(2000, '{').insert(0, "{\\rtf1")};
    for (const std::string& input : inputs) {
        RichTextModel model;
        model.paragraphs.emplace_back();
        EXPECT_FALSE(Rtf_Read(reinterpret_cast<const uint8_t*>(input.data()), input.size(), model)) << input.substr(0, 20);
        EXPECT_TRUE(model.paragraphs.empty());
    }
    // Cut short or unbalanced, it is read as far as it goes.
    RichTextModel model = Read("{\\rtf1 {\\b half");
    EXPECT_EQ(Utf8(model.PlainText()), "half");
}
