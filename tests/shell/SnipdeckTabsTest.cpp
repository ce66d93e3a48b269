// The clip-editor tab panel of the running frame: the labelling pass with the empty tab
// it keeps, titles and icons by content, closing, the strip's notices, drops on a tab and
// the panel's state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SnipdeckFacadeFixture.h"
#include "editors/SnipdeckTrackPanel.h"
#include "platform/clipboard/ClipDrag.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/StrArray.h"
#include "mixdoc/SpecTrack.h"
#include "platform/window/WinDragDrop.h"
#include "platform/draw/DrawSys.h"
#include "platform/resources/ResModule.h"
#include "platform/window/WinInject.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/draw/DrawBasics.h"

namespace velmor {
namespace {

using test::SnipdeckFrame;

std::string U8(const CStr& text) { return text.ToUtf8(); }

class SnipdeckTabs : public SnipdeckFrame {};

// Drives the tab life cycle with passes run by hand: the panel starts with no tabs, a pass adds an
// empty one, a load fills it, and the next pass puts a fresh empty tab behind it. Since a load
// needs an empty tab, a pass has to come between two loads.
TEST_F(SnipdeckTabs, TheFirstPassAddsNewTabAndALoadedTabKeepsTheSelectionWithAFreshEmptyTabBehind)
{
    Start();
    CGrobTabs& strip = Tabs().GetTabs();
    EXPECT_EQ(strip.GetCount(), 0);
    EXPECT_EQ(Snipdeck_OpenMedia(&Tabs(), Wav("a.wav", 1)), 0) << "no tab yet";
    Pass();
    ASSERT_EQ(strip.GetCount(), 1);
    // The tab count is checked right after the pass that adds the tab, but its caption and icons
    // only after one more pass; the tab added further down is treated the same way.
    Pass();
    const CGrobTabItem* empty = strip.GetTab(0);
    EXPECT_EQ(U8(empty->caption), "New Tab");
    EXPECT_EQ(U8(empty->title), "New Snipdeck");
    EXPECT_EQ(empty->iconId, 0);
    EXPECT_EQ(empty->hoverIconId, CSnipdeckTabs::kIconNewTabHover);
    EXPECT_EQ(empty->promptId, CSnipdeckTabs::kPromptEmptyTab);

    const CStr wav = Wav("b.wav", 2);
    ASSERT_EQ(Snipdeck_OpenMedia(&Tabs(), wav), 1);
    EXPECT_EQ(Snipdeck_OpenMedia(&Tabs(), wav), 0) << "every tab holds a clip until the next pass";
    Pass();
    ASSERT_EQ(strip.GetCount(), 2);
    EXPECT_EQ(strip.GetSelected(), 0);
    EXPECT_EQ(strip.GetTabCaption(0), wav);
    EXPECT_EQ(strip.GetTabName(0), wav);
    EXPECT_EQ(strip.GetTab(0)->iconId, CSnipdeckTabs::kIconAudio);
    EXPECT_EQ(strip.GetTab(0)->hoverIconId, 0);
    EXPECT_EQ(strip.GetTab(0)->promptId, CSnipdeckTabs::kPromptClipTab);
    EXPECT_FALSE(Tabs().IsTabPlaying(0));
    Pass();
    EXPECT_EQ(U8(strip.GetTabCaption(1)), "New Tab");
    EXPECT_EQ(strip.GetCount(), 2) << "one empty tab is enough";

    // A file that is not media leaves the tab empty and answers 0.
    const std::filesystem::path junk = folder / "junk.wav";
    WriteBytes(junk, std::vector<uint8_t>(100, 7));
    EXPECT_EQ(Snipdeck_OpenMedia(&Tabs(), CStr(junk.c_str())), 0);
    Pass();
    EXPECT_EQ(strip.GetCount(), 2);
}

TEST_F(SnipdeckTabs, TheTitleShowsInOutAndLengthAndTheIconFollowsTheContent)
{
    Start();
    Pass();
    const CStr wav = Wav("clip.wav", 5);
    ASSERT_EQ(Snipdeck_OpenMedia(&Tabs(), wav), 1);
    {
        CTimeline* doc = Tabs().GetWnd(0)->GetDocument();
        CSpecLock lock(kSpecLockBoth, doc);
        // The lane made by the load is replaced, so the title can come only from the one item
        // added below. The lock is held for this block alone and is released before the pass runs.
        doc->RemoveAllLanes();
        // The item runs from 1.5 to 4.0 seconds of the file. The title prints these as minutes,
        // seconds and milliseconds, 00:01:500 and 00:04:000, followed by the length 4.0 - 1.5 =
        // 2.5, or 00:02:500.
        ASSERT_NE(doc->AddLane(kSpecLaneAudio)->AddItem(kSpecMediaAudio, wav, 0.0, 1.5, 4.0, 0.0), nullptr);
    }
    Pass();
    EXPECT_EQ(U8(Tabs().GetTabs().GetTabTitle(0)), U8(wav) + " ( 00:01:500 -> 00:04:000 = 00:02:500)");

    struct Case {
        const char* what;
        CStr path;
        int32_t icon;
    };
    const Case cases[] = {
        {"still", Png("still.png"), CSnipdeckTabs::kIconStill},
        {"picture only", Movie("silent.mp4", false), CSnipdeckTabs::kIconPicture},
        {"picture and sound", Movie("sound.mp4", true), CSnipdeckTabs::kIconAudioPicture},
    };
    for (const Case& c : cases) {
        Pass();
        // The pass above guarantees an empty tab at the end, and its index is taken before the
        // load. Later empty tabs are added behind it, so the index still names the loaded clip
        // after the next pass. The three cases land in tabs 1, 2 and 3, tab 0 holding the wav.
        const int32_t tab = Tabs().GetTabCount() - 1;
        ASSERT_EQ(Snipdeck_OpenMedia(&Tabs(), c.path), 1) << c.what;
        Pass();
        EXPECT_EQ(Tabs().GetTabs().GetTab(tab)->iconId, c.icon) << c.what;
        EXPECT_EQ(Tabs().GetTabs().GetTabCaption(tab), c.path) << c.what;
    }
    CStrArray paths;
    Tabs().CollectMediaPaths(paths);
    // Four files are loaded by now, the wav and the three cases. The bound is a lower one, so the
    // test does not settle whether a path may be listed more than once.
    EXPECT_GE(paths.GetCount(), 4);
    EXPECT_TRUE(Tabs().UsesMediaFile(cases[0].path));
    EXPECT_FALSE(Tabs().UsesMediaFile(CStr((folder / "other.wav").c_str())));
}

TEST_F(SnipdeckTabs, ClosingAndTheStripsNotices)
{
    Start();
    std::vector<CStr> files;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        // Each load uses up the empty tab, so without this pass the second load would answer 0.
        // Three loads and the pass after the loop give four tabs: three clips and one empty.
        Pass();
        files.push_back(Wav(name, 1));
        ASSERT_EQ(Snipdeck_OpenMedia(&Tabs(), files.back()), 1);
    }
    Pass();
    CGrobTabs& strip = Tabs().GetTabs();
    ASSERT_EQ(strip.GetCount(), 4);
    EXPECT_EQ(U8(Tabs().GetDocName(Tabs().GetWnd(1)->GetDocument())), U8(files[1]));
    EXPECT_TRUE(Tabs().GetDocName(nullptr).IsEmpty());
    // This mix uses the same file as tab 0 but lives in the Mixing Window. Its empty name shows
    // that the panel looks a document up by identity, not by the media it uses.
    CTimeline* stranger = MixUsing(files[0]);
    EXPECT_TRUE(Tabs().GetDocName(stranger).IsEmpty());

    // Notices of another sender, and indexes outside the tabs, change nothing.
    Tabs().OnChildNotify(&Tabs(), kTabCmdClose, 0);
    Tabs().OnChildNotify(&strip, kTabCmdClose, 9);
    Tabs().OnChildNotify(&strip, kTabCmdCloseAllButThis, -1);
    EXPECT_EQ(strip.GetCount(), 4);
    // Four tabs have the indexes 0 to 3, so 4 is the first one past the end.
    EXPECT_EQ(Tabs().CloseTab(4), 0);

    // Tab 1 survives and moves to index 0, which is why its caption is read there next. The empty
    // tab at the end is closed with the others.
    Tabs().OnChildNotify(&strip, kTabCmdCloseAllButThis, 1);
    ASSERT_EQ(strip.GetCount(), 1);
    EXPECT_EQ(strip.GetTabCaption(0), files[1]);
    Tabs().OnChildNotify(&strip, kTabCmdClose, 0);
    EXPECT_EQ(strip.GetCount(), 0);
    Pass();
    Pass();
    // Closing everything leaves no tab at all; the replacement comes from the next pass and not
    // from the close.
    Tabs().OnChildNotify(&strip, kTabCmdCloseAll, 0);
    EXPECT_EQ(strip.GetCount(), 0);
    Pass();
    EXPECT_EQ(strip.GetCount(), 1);
}

TEST_F(SnipdeckTabs, APanelWithoutTabsIsFilledWithItsColourUntilThePassAddsOne)
{
    Start();
    CDrawDC dc;
    dc.CreateCompatible(nullptr);
    dc.ResizeBitmap(100, 200);
    // The bitmap is made white before each paint, so a white pixel afterwards means that nothing
    // was drawn at that point. The probe at 10,10 lies inside the panel's 150 by 80 area.
    auto paint = [&] {
        Draw_FillRect(0xFFFFFF, dc, CRectV(0, 0, 200, 100));
        Tabs().Paint(dc, CRectV(0, 0, 200, 100));
        return DrawBitmap_GetPixel(dc.GetSelectedBitmap(), 10, 10);
    };
    Tabs().SetPlacement(CRectV(0, 0, 150, 80));
    const uint32_t c = GIDX_GetColour(CSnipdeckTabs::kEmptyColour);
    // The skin colour has red in its low byte and the bitmap pixel has blue there, so the outer
    // bytes are swapped and full alpha is added. For example 0x00302010 becomes 0xFF102030.
    const uint32_t argb = 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
    EXPECT_EQ(paint(), argb);
    EXPECT_EQ(DrawBitmap_GetPixel(dc.GetSelectedBitmap(), 160, 90), 0xFFFFFFFFu) << "nothing outside the panel";
    Pass();
    // With a tab present the panel no longer fills its area, so the white laid down before the
    // paint is still there.
    EXPECT_EQ(paint(), 0xFFFFFFFFu) << "the strip paints its tabs";
    Tabs().CloseAllTabs();
    EXPECT_EQ(paint(), argb);
}

TEST(SnipdeckTabIcons, TheClipIconsAndTheNewTabHoverIconAreInTheResourceLibrary)
{
    ResModule* module = Res_LoadModule(VELMOR_WENDRA);
    ASSERT_NE(module, nullptr);
    // No frame is started here, so the test sets up the skin graphics itself. They draw on the
    // module, so they are shut down before it is freed.
    GIDX_Init(module);
    for (int32_t icon : {CSnipdeckTabs::kIconAudio, CSnipdeckTabs::kIconPicture, CSnipdeckTabs::kIconStill,
                         CSnipdeckTabs::kIconAudioPicture, CSnipdeckTabs::kIconNewTabHover})
        EXPECT_NE(GIDX_LoadIcon(icon, CPointV(16, 16)), nullptr) << icon;
    GIDX_Kill();
    Res_FreeModule(module);
}

TEST_F(SnipdeckTabs, TheStateRoundTripsWithTwoClipsAndTheSelection)
{
    Start();
    const CStr a = Wav("a.wav", 1), b = Png("b.png");
    for (const CStr& path : {a, b}) {
        Pass();
        ASSERT_EQ(Snipdeck_OpenMedia(&Tabs(), path), 1);
    }
    Pass();
    // Index 1 is chosen over 0 so that a selection lost on the way would not pass for a restored
    // one.
    Tabs().GetTabs().Select(1, false);
    CBinArchive out;
    out.OpenMemoryWrite(0);
    Tabs().Serialize(out);
    std::vector<uint8_t> bytes(out.GetBuffer(), out.GetBuffer() + out.GetLength());

    Tabs().CloseAllTabs();
    CBinArchive in;
    in.OpenMemoryRead(bytes.data(), bytes.size());
    Tabs().Serialize(in);
    // Reading must use exactly the bytes that writing produced; a field handled in one direction
    // only would leave the position short of the end or past it.
    EXPECT_EQ(in.GetStream()->GetPosition(), int64_t(bytes.size()));
    Pass();
    CGrobTabs& strip = Tabs().GetTabs();
    ASSERT_EQ(strip.GetCount(), 3);
    EXPECT_EQ(strip.GetSelected(), 1);
    EXPECT_EQ(strip.GetTabCaption(0), a);
    EXPECT_EQ(strip.GetTabCaption(1), b);
    EXPECT_EQ(strip.GetTab(1)->iconId, CSnipdeckTabs::kIconStill);
    EXPECT_EQ(U8(strip.GetTabCaption(2)), "New Tab");

    // A count the record cannot hold is a cut record, not a run of allocations.
    std::vector<uint8_t> cut = bytes;
    const int32_t huge = 0x10000000;
    // The four bytes at offset 16 hold the count. The new value, 268435456, is positive, so a
    // check for negative counts alone would let it through; it has to be weighed against the size
    // of the record.
    std::memcpy(cut.data() + 16, &huge, 4);
    CBinArchive bad;
    bad.OpenMemoryRead(cut.data(), cut.size());
    EXPECT_THROW(Tabs().Serialize(bad), CExcptFile);
    // The three tabs open before the failed read are gone, so a load that throws leaves the panel
    // empty and not half old, half new.
    EXPECT_EQ(strip.GetCount(), 0);
}

TEST_F(SnipdeckTabs, AFileDroppedOnATabLoadsThereAndSelectsIt)
{
    Start();
    Win_Show(window, true);
    Pump();
    Pass();
    ASSERT_EQ(Snipdeck_OpenMedia(&Tabs(), Wav("first.wav", 1)), 1);
    Pass();
    Pass();
    CGrobTabs& strip = Tabs().GetTabs();
    ASSERT_EQ(strip.GetCount(), 2);
    ASSERT_EQ(strip.GetSelected(), 0);
    const CStr dropped = Wav("dropped.wav", 1);
    const CRectV& target = strip.GetTab(1)->rect;
    // The drag is aimed at the middle of the empty second tab, while the first stays selected
    // until the drop.
    const int32_t x = (target.left + target.right) / 2, y = (target.top + target.bottom) / 2;
    const std::string uris = "file://" + dropped.ToUtf8() + "\r\n";
    EXPECT_EQ(WinInject_Drag(window, WinDragAction::Enter, x, y, 0, "text/plain", "no files"), kDropEffectNone);
    // Ends the refused text drag before a new one enters with a file list.
    WinInject_Drag(window, WinDragAction::Leave, 0, 0, 0);
    EXPECT_NE(WinInject_Drag(window, WinDragAction::Enter, x, y, 0, "text/uri-list", uris), kDropEffectNone);
    WinInject_Drag(window, WinDragAction::Drop, x, y, 0);
    Pump();
    EXPECT_EQ(strip.GetSelected(), 1);
    EXPECT_TRUE(Tabs().GetWnd(1)->GetDocument()->UsesMediaFile(dropped));
}

// A clip dragged out of one tab (Ctrl and the left button over its track panel) drops into
// another tab as that clip; dropped back on the tab it came from it is refused.
TEST_F(SnipdeckTabs, AClipDraggedOutOfATabDropsIntoAnotherButNotBackIntoItself)
{
    Start();
    Win_Show(window, true);
    Pump();
    Pass();
    const CStr wav = Wav("dragged.wav", 1);
    ASSERT_EQ(Snipdeck_OpenMedia(&Tabs(), wav), 1);
    Pass();
    Pass();
    CGrobTabs& strip = Tabs().GetTabs();
    ASSERT_EQ(strip.GetCount(), 2);
    // The runner below captures nothing, so it can reach this list only because the list is
    // static. Being static it also outlives the test, hence the clear before use.
    static std::vector<ClipFormatData> dragged;
    dragged.clear();
    // The runner stands in for the interactive drag: it keeps the offered formats, reports effect
    // 1 and returns at once, so the copy can finish without a pointer.
    ClipDrag_SetRunner(
        [](std::span<const ClipFormatData> formats, uint32_t& effect, void*) {
            dragged.assign(formats.begin(), formats.end());
            effect = 1;
            return true;
        },
        nullptr);
    const int32_t copied = Tabs().GetWnd(0)->GetTrackPanel()->Copy(true);
    // Removed before the assertion, since a failed assertion leaves the test and would leave the
    // runner installed for later ones.
    ClipDrag_SetRunner(nullptr, nullptr);
    ASSERT_EQ(copied, 1);
    std::string payload;
    for (const ClipFormatData& f : dragged)
        if (f.mimeType == kMimeMixPayload) payload = f.bytes;
    ASSERT_FALSE(payload.empty());

    auto drop = [&](int32_t tab) {
        const CRectV& target = strip.GetTab(tab)->rect;
        const int32_t x = (target.left + target.right) / 2, y = (target.top + target.bottom) / 2;
        // Entering is accepted over either tab, the source included; the refusal shows only in the
        // effect that the drop returns.
        EXPECT_NE(WinInject_Drag(window, WinDragAction::Enter, x, y, 0, kMimeMixPayload, payload), kDropEffectNone);
        const uint32_t effect = WinInject_Drag(window, WinDragAction::Drop, x, y, 0);
        Pump();
        return effect;
    };
    EXPECT_EQ(drop(0), kDropEffectNone) << "not back into the tab it came from";
    EXPECT_NE(drop(1), kDropEffectNone);
    EXPECT_TRUE(Tabs().GetWnd(1)->GetDocument()->UsesMediaFile(wav));
    EXPECT_EQ(strip.GetSelected(), 1);
}

}  // namespace
}  // namespace velmor
