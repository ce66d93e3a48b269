// RichTextModel: formatted text as the RTF reader and writer see it, without Qt: paragraphs
// with an alignment, each a list of runs of UTF-16 text in one character format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmor {

struct RichCharStyle {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool autoColour = true;
    uint32_t colour = 0;   // 0x00BBGGRR when not automatic
    std::u16string face;   // empty: the default face
    int32_t halfPoints = 0;  // 0: the default size

    bool operator==(const RichCharStyle&) const = default;
};

struct RichRun {
    std::u16string text;  // U+2028 is a line break inside the paragraph
    RichCharStyle style;
};

enum class RichAlign : int32_t { Left = 0, Centre = 1, Right = 2 };

struct RichParagraph {
    RichAlign align = RichAlign::Left;
    std::vector<RichRun> runs;
    RichCharStyle endStyle;  // the format of the paragraph mark (an empty line's height)
};

struct RichTextModel {
    std::vector<RichParagraph> paragraphs;

    // The text with paragraphs joined by '\r'.
    std::u16string PlainText() const
    {
        std::u16string text;
        for (size_t i = 0; i < paragraphs.size(); ++i) {
            if (i) text += u'\r';
            for (const RichRun& run : paragraphs[i].runs) text += run.text;
        }
        return text;
    }
};

}  // namespace velmor
