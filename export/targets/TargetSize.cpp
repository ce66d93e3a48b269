/*
 * Keeps a constant table of frame sizes and encodings and answers questions about it by id.
 * TargetSize_Get is the centre: it takes an id outside the range as 320 x 240 and finds the row
 * through an index built at the first call. The other lookups by id work from the row it returns,
 * and those that sort ids into groups test the id in that row, not the one passed in. Two further
 * functions turn a choice index into a frame rate, as number and as text, without touching the
 * table.
 */
#include "export/targets/TargetSize.h"

#include <array>

namespace velmor {
namespace {

// One above the highest id in the table, 303. IdIndex has this many slots and fills them without a
// bounds check, so a row with a higher id needs a larger count here.
constexpr int32_t kIdCount = 304;
// Has to be an id with a row of its own, or ids outside the range would end at the first row.
constexpr int32_t kOutsideId = 3;

// Rows need not follow the ids: 20 stands before 19. The first row also answers for ids that no
// row carries, such as 35, so putting another row on top changes that answer. The aspect text is
// width to height in lowest terms: 368 x 208 divided by 16 is 23:13. Size rows with layout 0 hold
// the size in name and a remark, if any, in sizeText; rows with layout 1 hold a product name and
// the size.
const CTargetSizeRow kRows[] = {
    {203, 1, 1920, 1080, u"16:9", 0, u"mp4", 2, 256000, 7, 4, 30.0f, u"YouTube Full HD          ", u"1920 * 1080"},
    {200, 1, 1280, 720, u"16:9", 1, u"mp4", 2, 256000, 7, 4, 30.0f, u"YouTube HD               ", u"1280 * 720"},
    {201, 1, 640, 480, u"4:3", 0, u"mp4", 2, 256000, 7, 4, 30.0f, u"YouTube HQ (Hi-Res)      ", u"640 * 480"},
    {202, 1, 640, 360, u"16:9", 0, u"mp4", 2, 128000, 7, 3, 20.0f, u"YouTube HQ (Lo-Res)      ", u"640 * 360"},
    {0, 0, 0, 0, u"", 0, u"", 0, -1, 7, 0, -1.0f, u"==============           ", u""},
    {103, 1, 1280, 720, u"16:9", 0, u"wmv", 4, 256000, 8, 4, 25.0f, u"Windows Dvd Maker        ", u"1280 * 720"},
    {0, 0, 0, 0, u"", 0, u"", 0, -1, 7, 0, -1.0f, u"==============           ", u""},
    {100, 1, 320, 240, u"4:3", 0, u"mp4", 2, -1, 7, 0, -1.0f, u"iPod Video               ", u"320 * 240"},
    {101, 1, 480, 320, u"3:2", 0, u"mp4", 2, -1, 7, 0, -1.0f, u"iTouch / iPhone          ", u"480 * 320"},
    {102, 1, 1920, 1080, u"16:9", 0, u"mp4", 2, -1, 7, 0, -1.0f, u"iPhone 4G                ", u"1920 * 1080"},
    {0, 0, 0, 0, u"", 0, u"", 0, -1, 7, 0, -1.0f, u"==============           ", u""},
    {300, 1, 320, 240, u"4:3", 0, u"mp4", 2, 128000, 7, 0, 30.0f, u"PSP - Original           ", u"320 * 240"},
    {301, 1, 368, 208, u"23:13", 0, u"mp4", 2, 128000, 7, 0, 30.0f, u"PSP - Wide Screen        ", u"368 * 208"},
    {302, 1, 400, 192, u"25:12", 0, u"mp4", 2, 128000, 7, 0, 30.0f, u"PSP - Extra Wide Screen  ", u"400 * 192"},
    {303, 1, 480, 272, u"30:17", 0, u"mp4", 2, 128000, 7, 0, 30.0f, u"PSP - 3000               ", u"480 * 272"},
    {0, 0, 0, 0, u"", 0, u"", 0, -1, 7, 0, -1.0f, u"==============           ", u""},
    {1, 0, 320, 192, u"5:3", 0, u"", 0, -1, 0, 0, -1.0f, u"320  * 192", u""},
    {2, 0, 320, 200, u"8:5", 0, u"", 0, -1, 0, 0, -1.0f, u"320  * 200", u""},
    {3, 0, 320, 240, u"4:3", 0, u"", 0, -1, 0, 0, -1.0f, u"320  * 240", u"QVGA"},
    {4, 0, 320, 256, u"5:4", 0, u"", 0, -1, 0, 0, -1.0f, u"320  * 256", u""},
    {5, 0, 352, 240, u"22:15", 0, u"", 0, -1, 0, 0, -1.0f, u"352  * 240", u"NTSC Video CD"},
    {6, 0, 352, 288, u"11:9", 0, u"", 0, -1, 0, 0, -1.0f, u"352  * 288", u"Pal Video CD"},
    {7, 0, 352, 416, u"11:13", 0, u"", 0, -1, 0, 0, -1.0f, u"352  * 416", u"Nokia Series 60 Smartphones"},
    {8, 0, 368, 208, u"23:13", 0, u"", 0, -1, 0, 0, -1.0f, u"368  * 208", u"Sony PSP"},
    {9, 0, 400, 192, u"25:12", 0, u"", 0, -1, 0, 0, -1.0f, u"400  * 192", u"Sony PSP"},
    {10, 0, 400, 240, u"5:3", 0, u"", 0, -1, 0, 0, -1.0f, u"400  * 240", u"WQVGA, Windows Mobile 6 handsets"},
    {11, 0, 400, 300, u"4:3", 0, u"", 0, -1, 0, 0, -1.0f, u"400  * 300", u""},
    {12, 0, 480, 272, u"30:17", 0, u"", 0, -1, 0, 0, -1.0f, u"480  * 272", u"Sony PSP-3000"},
    {13, 0, 480, 320, u"3:2", 0, u"", 0, -1, 0, 0, -1.0f, u"480  * 320", u"HVGA, iPhone"},
    {14, 0, 640, 240, u"8:3", 0, u"", 0, -1, 0, 0, -1.0f, u"640  * 240", u"HVGA, Handheld PC"},
    {15, 0, 640, 320, u"2:1", 0, u"", 0, -1, 0, 0, -1.0f, u"640  * 320", u"Nokia Series 90 Smartphones"},
    {16, 0, 640, 360, u"16:9", 0, u"", 0, -1, 0, 0, -1.0f, u"640  * 360", u""},
    {17, 0, 640, 480, u"4:3", 0, u"", 0, -1, 0, 0, -1.0f, u"640  * 480", u"VGA"},
    {18, 0, 720, 480, u"3:2", 0, u"", 0, -1, 0, 0, -1.0f, u"720  * 480", u"NTSC DV"},
    {20, 0, 720, 576, u"5:4", 0, u"", 0, -1, 0, 0, -1.0f, u"720  * 576", u"Pal DV"},
    {19, 0, 768, 480, u"8:5", 0, u"", 0, -1, 0, 0, -1.0f, u"768  * 480", u"WVGA"},
    {21, 0, 800, 480, u"5:3", 0, u"", 0, -1, 0, 0, -1.0f, u"800  * 480", u"Wide VGA Phones"},
    {22, 0, 800, 600, u"4:3", 0, u"", 0, -1, 0, 0, -1.0f, u"800  * 600", u"SVGA"},
    {23, 0, 960, 540, u"16:9", 0, u"", 0, -1, 0, 0, -1.0f, u"960  * 540", u"Quarter FHD"},
    {24, 0, 960, 720, u"4:3", 0, u"", 0, -1, 0, 0, -1.0f, u"960  * 720", u""},
    {25, 0, 1024, 576, u"16:9", 0, u"", 0, -1, 0, 0, -1.0f, u"1024 * 576", u"WSVGA"},
    {26, 0, 1024, 640, u"8:5", 0, u"", 0, -1, 0, 0, -1.0f, u"1024 * 640", u""},
    {27, 0, 1024, 768, u"4:3", 0, u"", 0, -1, 0, 0, -1.0f, u"1024 * 768", u"XGA "},
    {28, 0, 1152, 720, u"8:5", 0, u"", 0, -1, 0, 0, -1.0f, u"1152 * 720", u" "},
    {29, 0, 1152, 768, u"3:2", 0, u"", 0, -1, 0, 0, -1.0f, u"1152 * 768", u" "},
    {30, 0, 1152, 864, u"4:3", 0, u"", 0, -1, 0, 0, -1.0f, u"1152 * 864", u"XGA+ "},
    {31, 0, 1280, 720, u"16:9", 0, u"", 0, -1, 0, 0, -1.0f, u"1280 * 720", u""},
    {32, 0, 1280, 800, u"8:5", 0, u"", 0, -1, 0, 0, -1.0f, u"1280 * 800", u""},
    {33, 0, 1280, 960, u"4:3", 0, u"", 0, -1, 0, 0, -1.0f, u"1280 * 960", u"SXGA-"},
    {34, 0, 1280, 1024, u"5:4", 0, u"", 0, -1, 0, 0, -1.0f, u"1280 * 1024", u"SXGA 17”/19” Standard"},
    {36, 0, 1400, 1050, u"4:3", 0, u"", 0, -1, 0, 0, -1.0f, u"1400 * 1050", u"SXGA+"},
    {37, 0, 1440, 900, u"8:5", 0, u"", 0, -1, 0, 0, -1.0f, u"1440 * 900", u"WXGA+"},
    {38, 0, 1440, 960, u"3:2", 0, u"", 0, -1, 0, 0, -1.0f, u"1440 * 960", u""},
    {39, 0, 1440, 1080, u"4:3", 0, u"", 0, -1, 0, 0, -1.0f, u"1440 * 1080", u"HDV"},
    {40, 0, 1600, 900, u"16:9", 0, u"", 0, -1, 0, 0, -1.0f, u"1600 * 900", u""},
    {41, 0, 1600, 1200, u"4:3", 0, u"", 0, -1, 0, 0, -1.0f, u"1600 * 1200", u"UXGA"},
    {42, 0, 1680, 1050, u"8:5", 0, u"", 0, -1, 0, 0, -1.0f, u"1680 * 1050", u"WSXGA+, 22” Widescreen"},
    {43, 0, 1920, 1080, u"16:9", 0, u"", 0, -1, 0, 0, -1.0f, u"1920 * 1080", u""},
    {44, 0, 1920, 1200, u"8:5", 0, u"", 0, -1, 0, 0, -1.0f, u"1920 * 1200", u"WUXGA, 24” Widescreen"},
};

// Row index by id; the last of several rows with one id wins, ids without a row give 0.
struct IdIndex {
    std::array<int32_t, kIdCount> row{};
    IdIndex()
    {
        // The four separator rows share id 0, so slot 0 ends at the last of them, row 15. Their
        // contents are the same, so it does not matter which one wins.
        for (int32_t i = 0; i < int32_t(std::size(kRows)); ++i) row[kRows[i].id] = i;
    }
};

}  // namespace

const CTargetSizeRow* TargetSize_Get(int32_t id)
{
    // Built once, at the first call; if several threads arrive together, C++ lets one build it
    // while the others wait.
    static const IdIndex index;
    // Replaced before the array access, which has no bounds check of its own: -1 and 304 both
    // become 3.
    if (id < 0 || id >= kIdCount) id = kOutsideId;
    return &kRows[index.row[id]];
}

std::span<const CTargetSizeRow> TargetSize_GetRows() { return kRows; }

// Table order decides if several rows are marked. The mark is on the second row, so the answer is
// 200.
int32_t TargetSize_GetDefaultId()
{
    for (const CTargetSizeRow& row : kRows)
        if (row.isDefault) return row.id;
    return 0;
}

bool TargetSize_IsUploadTarget(int32_t id)
{
    // The row's id is tested, so 500 counts as 3 and is no upload target.
    const int32_t rowId = TargetSize_Get(id)->id;
    return rowId >= 200 && rowId <= 203;
}

int32_t TargetSize_GetDeviceKind(int32_t id)
{
    const int32_t rowId = TargetSize_Get(id)->id;
    if (rowId >= 100 && rowId <= 102) return rowId - 99;
    if (rowId >= 300 && rowId <= 303) return 4;
    return 0;
}

// True for 0 alone: an id outside the range becomes 3, and one without a row gets the first row,
// whose id is 203.
bool TargetSize_IsSeparator(int32_t id) { return TargetSize_Get(id)->id == 0; }

// A separator row gives 0 x 0, so a caller has to rule out id 0 before using the result as a size.
CTargetFrameSize TargetSize_GetFrameSize(int32_t id)
{
    const CTargetSizeRow* row = TargetSize_Get(id);
    return {row->width, row->height};
}

// Does not read the row's extension: id 100 gives no extension here although its row names mp4,
// which TargetSize_GetEncoding returns.
CStr TargetSize_GetExtension(int32_t id) { return CStr(TargetSize_IsUploadTarget(id) ? u"mp4" : u""); }

CStr TargetSize_GetFilter(int32_t id) { return CStr(TargetSize_IsUploadTarget(id) ? u"(*.mp4)|*.mp4|" : u""); }

bool TargetSize_GetEncoding(int32_t id, CStr& extension, int32_t& audioEncoder, int32_t& audioBitRate,
                            int32_t& videoEncoder, int32_t& level, float& frameRate)
{
    // The outputs are set whatever the answer is. The bit rate and frame rate can be -1 in either
    // case: id 17 has no encoding, id 100 is an mp4 row without these two.
    const CTargetSizeRow* row = TargetSize_Get(id);
    extension = row->extension;
    audioEncoder = row->audioEncoder;
    audioBitRate = row->audioBitRate;
    videoEncoder = row->videoEncoder;
    level = row->level;
    frameRate = row->frameRate;
    return !extension.IsEmpty();
}

CStr TargetSize_GetDisplayText(int32_t id, bool tabs)
{
    CStr text;
    // Tested here because TargetSize_Get would turn such an id into 3. A negative id is not
    // stopped and gives the line of 320 x 240.
    if (id >= kIdCount) return text;
    const CTargetSizeRow* row = TargetSize_Get(id);
    // A separator gets a fixed text without the trailing blanks of its name. With blanks as the
    // split, id 17 gives "640  * 480  (4:3)  VGA": the aspect stands in the middle there, but last
    // in rows with layout 1.
    if (row->id == 0)
        text = u"==============";
    else if (row->layout)
        text.Format(tabs ? u"%s\t%s\t(%s)" : u"%s  %s  (%s)", row->name, row->sizeText, row->aspect);
    else
        text.Format(tabs ? u"%s\t(%s)\t%s" : u"%s  (%s)  %s", row->name, row->aspect, row->sizeText);
    return text;
}

float GetFrameRateValue(int32_t index)
{
    // Index 0 is 5, index 5 is 30 and index 11 is 60.
    return index >= 0 && index < kFrameRateChoices ? float(5 * (index + 1)) : 0.0f;
}

CStr GetFrameRateText(int32_t index)
{
    CStr text;
    // Same formula as in GetFrameRateValue; the two must change together, or the text would name
    // another rate than the value.
    if (index >= 0 && index < kFrameRateChoices) text.Format(u"%d", 5 * (index + 1));
    return text;
}

}  // namespace velmor
