// The slide-show length display's placement and the slide shows' workspace chunk.
#include <gtest/gtest.h>

#include <vector>

#include "editors/SlideShow.h"
#include "editors/SlwLengthDisplay.h"
#include "foundation/BinArchive.h"
#include "foundation/StrArray.h"

namespace velmor {
namespace {

// Lays out rows of several heights on one panel and compares the button and caption edges with a
// table. The caption is 20 high: in the row from 100 to 140 it starts at 100 + (40 - 20) / 2 =
// 110, and in the row of 21 the spare half pixel is dropped. In the row of 12 it keeps the row's
// top and hangs out below, ending at 70.
TEST(SlwLengthDisplay, TheButtonTakesTheLeft30PixelsAndTheCaptionIsCentredBesideIt)
{
    struct Case {
        CRectV row, button, caption;
    };
    const Case cases[] = {
        {CRectV(10, 100, 210, 140), CRectV(10, 100, 40, 140), CRectV(40, 110, 210, 130)},
        {CRectV(0, 0, 100, 21), CRectV(0, 0, 30, 21), CRectV(30, 0, 100, 20)},
        {CRectV(0, 50, 100, 62), CRectV(0, 50, 30, 62), CRectV(30, 50, 100, 70)},  // lower than the caption
    };
    CSlwLengthDisplay panel(nullptr, nullptr);
    for (const Case& c : cases) {
        panel.SetPlacement(c.row);
        const CRectV& b = panel.GetButton().GetRect();
        const CRectV& t = panel.GetCaption().GetRect();
        EXPECT_TRUE(b.left == c.button.left && b.top == c.button.top && b.right == c.button.right &&
                    b.bottom == c.button.bottom)
            << b.left << "," << b.top << "," << b.right << "," << b.bottom;
        EXPECT_TRUE(t.left == c.caption.left && t.top == c.caption.top && t.right == c.caption.right &&
                    t.bottom == c.caption.bottom)
            << t.left << "," << t.top << "," << t.right << "," << t.bottom;
    }
}

TEST(SlideShowWorkspace, NoSlideShowMeansNothingListedAndAChunkThatReadsBack)
{
    CStrArray list;
    // The entry put in beforehand shows that collecting neither adds to the list nor clears it.
    list.Add(CStr(u"/kept.wav"));
    SlideShow_CollectMediaFiles(list);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_FALSE(SlideShow_UsesMediaFile(CStr(u"/kept.wav")));

    CBinArchive store;
    store.OpenMemoryWrite(0);
    SlideShow_SaveWorkspace(store);
    store.WriteInt(1234);  // what follows the chunk
    std::vector<uint8_t> bytes(store.GetBuffer(), store.GetBuffer() + store.GetLength());
    CBinArchive load;
    load.OpenMemoryRead(bytes.data(), bytes.size());
    SlideShow_LoadWorkspace(load);
    // Getting 1234 back proves that loading took exactly the bytes that saving wrote; one byte
    // more or less would spoil this read.
    EXPECT_EQ(load.ReadInt(), 1234);
}

}  // namespace
}  // namespace velmor
