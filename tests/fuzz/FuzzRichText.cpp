// Target of the RTF reader: formatted text of mix documents and of other programs. What
// the reader takes, the writer writes again, and reading that back gives the same text.
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzEntry.h"
#include "platform/richtext/RtfReader.h"
#include "platform/richtext/RtfWriter.h"

namespace velmor {
namespace {

void RunRtf(const uint8_t* data, size_t size)
{
    RichTextModel model;
    if (!Rtf_Read(data, size, model)) return;
    // Our own output is read as written: writing what was read back gives the same bytes.
    std::string written = Rtf_Write(model);
    RichTextModel again;
    if (!Rtf_Read(reinterpret_cast<const uint8_t*>(written.data()), written.size(), again)) std::abort();
    if (Rtf_Write(again) != written) std::abort();
}

void RtfSeeds(std::vector<std::string>& out)
{
    RichTextModel model;
    RichParagraph title;
    title.align = RichAlign::Centre;
    RichCharStyle bold;
    bold.bold = true;
    bold.face = u"Arial";
    bold.halfPoints = 66;
    RichCharStyle red;
    red.autoColour = false;
    red.colour = 0x0000FF;
    red.italic = true;
    red.face = u"Times New Roman";
    title.runs = {{u"Caf\u00e9 ", bold}, {u"\u0414\u043e\u043c \U0001F600", red}};
    title.endStyle = red;
    model.paragraphs.push_back(title);
    RichParagraph body;
    body.align = RichAlign::Right;
    body.runs = {{u"under\tlined\u2028next {x} \\", RichCharStyle{false, false, true, true, 0, u"Courier New", 20}}};
    model.paragraphs.push_back(body);
    model.paragraphs.emplace_back();
    out.push_back(Rtf_Write(model));
    // The forms other writers use: code-page escapes with font charsets, \uN skips, tables,
    // pictures, fields and ignorable destinations.
    out.push_back(
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}{\\f1\\fcharset204 Courier New;}"
        "{\\f2\\fcharset128 MS Mincho;}}{\\colortbl ;\\red255\\green0\\blue0;}{\\*\\generator x;}\\viewkind4\\uc1 "
        "\\pard\\qc\\b\\f0\\fs66 Caf\\'e9 \\b0\\'80\\par\\pard\\qr\\f1\\'c4\\'ee\\cf1\\i\\uc2\\u26085\\'93\\'fa\\uc1"
        "\\u-10179?\\u-8694?\\f2\\'82\\'a0\\ul x\\ulnone{\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt link}}"
        "{\\pict\\pngblip 0102}{\\object\\objemb{\\*\\objdata 00}}\\bin3 {}\\line\\tab\\emdash\\~\\par}");
}

}  // namespace

const FuzzTarget kFuzzRtfTarget{"rtf", RunRtf, RtfSeeds};

}  // namespace velmor
