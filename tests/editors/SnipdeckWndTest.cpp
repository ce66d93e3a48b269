// The Snipdeck window over a real single-clip document on Qt's offscreen platform: its
// layout of the editor strip, pane and track panel, the splitter, the keys, the clip
// commands through the clipboard and the render dialog's hook, and its chunk.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "SnipdeckEnv.h"
#include "editors/PanCropPane.h"
#include "editors/SnipdeckEditPanel.h"
#include "editors/SnipdeckTrackPanel.h"
#include "editors/SnipdeckWnd.h"
#include "engine/TimelineCtrl.h"
#include "engine/playerctrl/PlayerCtrl.h"
#include "foundation/AppVersion.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "mixdoc/ClipParts.h"
#include "mixdoc/Clipboard.h"
#include "mixdoc/SpecLock.h"
#include "platform/window/WinKeys.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;

std::string Text(const CRectV& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

std::string Bytes(const CBinArchive& archive)
{
    return std::string(reinterpret_cast<const char*>(archive.GetBuffer()), size_t(archive.GetLength()));
}

class SnipdeckWndTest : public test::SnipdeckEnv {
protected:
    CStr Tone(const std::string& name, double seconds)
    {
        return EngineTest_SoxTone(cache / name, 440.0, seconds, 0.5);
    }
    // Two seconds of moving picture with sound.
    CStr Movie()
    {
        const fs::path path = cache / "movie.mp4";
        EXPECT_TRUE(RunTool("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x180:rate=25 -f lavfi -i "
                            "sine=frequency=440:sample_rate=44100 -t 2 -c:v mpeg4 -c:a aac -ac 2 '" +
                            path.string() + "'"));
        const CStr file(path.c_str());
        Parse(file);
        return file;
    }
    static CStr ClipPath(CTimeline* doc)
    {
        ClipParts parts;
        doc->GetClipParts(parts);
        return ClipParts_GetPath(parts);
    }
};

// A sound clip leaves the pane no width and the track panel the whole width below the
// strip; a movie loaded into the same window brings the pane back at the fraction, and
// each of the document's rebuilt, item-added and lanes-changed events lays it out again.
TEST_F(SnipdeckWndTest, TheLayoutFollowsTheClipFromSoundToPictureAndBack)
{
    CSnipdeckWnd wnd(&root);
    const CRectV r(10, 0, 810, 500);
    wnd.SetPlacement(r);
    const int32_t strip = wnd.GetEditPanel()->GetPreferredHeight();
    EXPECT_GT(strip, 20);
    EXPECT_LT(strip, 200);
    EXPECT_EQ(Text(wnd.GetEditPanel()->GetRect()), Text(CRectV(r.left, r.top, r.right, r.top + strip)));

    ASSERT_EQ(wnd.LoadMedia(Tone("tone.wav", 1.0)), 1);
    EXPECT_EQ(wnd.GetEditPanel()->GetTemplateId(), kSnipdeckEditSound);
    EXPECT_EQ(wnd.GetPanCropPane()->GetRect().Width(), 0);
    EXPECT_EQ(Text(wnd.GetTrackPanel()->GetRect()), Text(CRectV(r.left, strip, r.right, r.bottom)));
    CGrobMouseEvent down = Mouse(CPointV(wnd.GetSplitterRect().left + 1, 200));
    wnd.OnLButtonDown(down);
    EXPECT_FALSE(wnd.IsDraggingSplitter()) << "no splitter without a picture";

    ASSERT_EQ(wnd.LoadMedia(Movie()), 1);
    EXPECT_EQ(wnd.GetEditPanel()->GetTemplateId(), kSnipdeckEditBoth);
    EXPECT_EQ(wnd.GetEditPanel()->GetPreferredHeight(), strip);
    EXPECT_EQ(Text(wnd.GetPanCropPane()->GetRect()), Text(CRectV(r.left, strip, r.left + 160, r.bottom)));
    EXPECT_EQ(Text(wnd.GetSplitterRect()), Text(CRectV(r.left + 160, strip, r.left + 164, r.bottom)));
    EXPECT_EQ(Text(wnd.GetTrackPanel()->GetRect()), Text(CRectV(r.left + 164, strip, r.right, r.bottom)));

    CTimeline* doc = wnd.GetDocument();
    const float fractions[] = {0.5f, 0.25f, 0.75f};
    const int32_t codes[] = {kSpecEvtDocRebuilt, kSpecEvtItemAdded, kSpecEvtLaneRemoved};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(codes[i]);
        wnd.SetSplitterFraction(fractions[i]);
        doc->Notify(codes[i]);
        EXPECT_EQ(wnd.GetPanCropPane()->GetRect().right, r.left + int32_t(800 * fractions[i]));
        EXPECT_EQ(wnd.GetTrackPanel()->GetRect().left, r.left + int32_t(800 * fractions[i]) + 4);
    }
}

TEST(SnipdeckEditTemplates, TheStripsTemplateByWhatTheClipHoldsAndWhereTheWindowLives)
{
    struct Case {
        bool audio, picture, dialog;
        int32_t id;
    } cases[] = {{true, true, false, 15196},  {true, true, true, 15196},   {true, false, false, 15261},
                 {true, false, true, 15260},  {false, true, false, 15262}, {false, true, true, 15259},
                 {false, false, false, 15262}, {false, false, true, 15259}};
    for (const Case& c : cases)
        EXPECT_EQ(SnipdeckEdit_TemplateFor(c.audio, c.picture, c.dialog), c.id) << c.audio << c.picture << c.dialog;
}

// The splitter drags within the window and ends within 0.05..0.95; any stored fraction
// lays the bar inside the window.
TEST_F(SnipdeckWndTest, TheSplitterDragsInsideTheWindowAndEndsWithinItsLimits)
{
    CSnipdeckWnd wnd(&root);
    const CRectV r(10, 0, 810, 400);
    wnd.SetPlacement(r);
    ASSERT_EQ(wnd.LoadMedia(Still()), 1);
    struct Drag {
        int32_t to;
        int32_t barLeft;
        float fraction;
    } drags[] = {{-500, 10, 0.05f}, {5000, 806, 0.95f}, {410, 410, 0.5f}};
    for (const Drag& d : drags) {
        SCOPED_TRACE(d.to);
        CGrobMouseEvent press = Mouse(CPointV(wnd.GetSplitterRect().left + 2, 200));
        wnd.OnLButtonDown(press);
        ASSERT_TRUE(wnd.IsDraggingSplitter());
        CGrobMouseEvent move = Mouse(CPointV(d.to, 200));
        wnd.OnMouseMove(move);
        EXPECT_EQ(wnd.GetSplitterRect().left, d.barLeft);
        EXPECT_EQ(wnd.GetPanCropPane()->GetRect().right, d.barLeft) << "the pane follows live";
        EXPECT_EQ(wnd.GetTrackPanel()->GetRect().left, d.barLeft + 4);
        wnd.OnLButtonUp(move);
        EXPECT_FALSE(wnd.IsDraggingSplitter());
        EXPECT_FLOAT_EQ(wnd.GetSplitterFraction(), d.fraction);
    }
    for (float f : {5.0f, std::nanf(""), -1.0f}) {
        wnd.SetSplitterFraction(f);
        wnd.SetPlacement(r);
        EXPECT_TRUE(wnd.GetSplitterRect().left >= r.left && wnd.GetSplitterRect().right <= r.right) << f;
        if (!std::isnan(f)) {
            EXPECT_EQ(wnd.GetSplitterFraction(), f) << "kept as stored";
        }
    }
    wnd.SetSplitterFraction(std::nanf(""));
    wnd.SetPlacement(r);
    EXPECT_EQ(wnd.GetSplitterRect().left, r.left + 160);
}

// The keys as one table over a 200 s sound clip whose mix starts at 10 s: a page is seconds
// per pixel times the track panel's width, never the mix start as well.
TEST_F(SnipdeckWndTest, TheKeysSeekZoomPlayToggleAndCopyAndPasteTheClip)
{
    CSnipdeckWnd wnd(&root);
    wnd.SetPlacement(CRectV(0, 0, 500, 400));
    const CStr first = Tone("long.wav", 200.0);
    ASSERT_EQ(wnd.LoadMedia(first), 1);
    CTimeline* t = wnd.GetDocument();
    {
        CSpecLock lock(kSpecLockBoth, t);
        t->SetMixRangeRaw(10.0, 200.0);
    }
    ASSERT_DOUBLE_EQ(t->GetMixStart(), 10.0);
    ASSERT_EQ(wnd.GetTrackPanel()->GetRect().Width(), 500);
    auto key = [&](uint32_t vk, int32_t control = 0, int32_t shift = 0, int32_t alt = 0, int32_t repeat = 0) {
        CGrobKeyEvent e;
        e.key = int32_t(vk);
        e.control = control;
        e.shift = shift;
        e.alt = alt;
        e.previousState = repeat;
        return wnd.OnKeyDown(e);
    };
    const double spp = t->GetTimeScale();
    t->SetPlayPosition(100.0);
    struct Seek {
        uint32_t vk;
        int32_t control, shift, repeat;
        double by;
    } seeks[] = {{kVkRight, 0, 0, 0, spp},       {kVkRight, 0, 0, 1, 10 * spp}, {kVkRight, 0, 1, 0, spp},
                 {kVkLeft, 0, 0, 0, -spp},       {kVkBack, 0, 0, 1, -10 * spp}, {kVkUp, 0, 0, 0, spp},
                 {kVkDown, 0, 0, 0, -spp},       {kVkNext, 0, 0, 0, spp * 500}, {kVkPrior, 0, 0, 0, -spp * 500},
                 {kVkNext, 1, 0, 0, spp * 500}};
    for (const Seek& s : seeks) {
        SCOPED_TRACE(testing::Message() << s.vk << " ctrl " << s.control << " repeat " << s.repeat);
        const double before = t->GetPlayPosition();
        EXPECT_TRUE(key(s.vk, s.control, s.shift, 0, s.repeat));
        EXPECT_NEAR(t->GetPlayPosition() - before, s.by, 1e-3);
    }
    EXPECT_TRUE(key(kVkUp, 1));
    EXPECT_LT(t->GetTimeScale(), spp) << "Ctrl+Up zooms in";
    EXPECT_TRUE(key(kVkDown, 1));
    EXPECT_NEAR(t->GetTimeScale(), spp, spp * 1e-3);
    EXPECT_TRUE(key(kVkHome));
    EXPECT_NEAR(t->GetPlayPosition(), 10.0, 1e-6);

    EXPECT_TRUE(key(kVkSpace));
    EXPECT_TRUE(t->IsPlaying());
    EXPECT_TRUE(key(kVkSpace));
    EXPECT_FALSE(t->IsPlaying());

    const int32_t reversed = t->GetClipReversed();
    EXPECT_TRUE(key('R'));
    EXPECT_NE(t->GetClipReversed(), reversed);
    ClipParts parts;
    t->GetClipParts(parts);
    ASSERT_NE(parts.audioItem, nullptr);
    const int32_t pitch = parts.audioItem->GetAudioFlag();
    EXPECT_TRUE(key('P'));
    EXPECT_NE(parts.audioItem->GetAudioFlag(), pitch);

    // Left to the ancestors: Alt with anything, C, V and Insert without their modifiers.
    for (auto [vk, control, shift, alt] : {std::tuple{kVkRight, 0, 0, 1}, {kVkSpace, 1, 0, 1}, {uint32_t('C'), 1, 0, 1},
                                           {uint32_t('C'), 0, 0, 0}, {uint32_t('V'), 0, 1, 0}, {kVkInsert, 0, 0, 0},
                                           {uint32_t('Q'), 0, 0, 0}})
        EXPECT_FALSE(key(vk, control, shift, alt)) << vk << " ctrl " << control << " shift " << shift << " alt " << alt;

    // Copy and paste: each copy key puts the clip on the clipboard, each paste key brings
    // it back over another clip.
    const CStr second = Tone("short.wav", 3.0);
    struct Clip {
        uint32_t copyKey;
        int32_t copyShift;
        uint32_t pasteKey;
        int32_t pasteControl, pasteShift;
    } clips[] = {{kVkInsert, 0, kVkInsert, 0, 1}, {uint32_t('C'), 0, uint32_t('V'), 1, 0}};
    for (const Clip& c : clips) {
        SCOPED_TRACE(c.copyKey);
        ASSERT_EQ(wnd.LoadMedia(first), 1);
        EXPECT_TRUE(key(c.copyKey, 1, c.copyShift));
        EXPECT_TRUE(Clipboard_CanPasteToMix(nullptr));
        ASSERT_EQ(wnd.LoadMedia(second), 1);
        EXPECT_TRUE(key(c.pasteKey, c.pasteControl, c.pasteShift));
        EXPECT_EQ(ClipPath(t), first);
        EXPECT_NEAR(t->GetMixEnd() - t->GetMixStart(), 200.0, 0.05);
    }
}

// Copy cuts the clip to its selection (the model widens one shorter than 0.05 s to 0.05 s);
// without one it copies the whole clip.
TEST_F(SnipdeckWndTest, CopyTakesTheSelectionOrTheWholeClip)
{
    CSnipdeckWnd wnd(&root);
    wnd.SetPlacement(CRectV(0, 0, 500, 400));
    CTimeline* t = wnd.GetDocument();
    const CStr tone = Tone("ten.wav", 10.0);
    for (auto [start, end, length] : {std::tuple{2.0, 6.0, 4.0}, {2.0, 2.0, 10.0}, {2.0, 2.05, 0.05}}) {
        SCOPED_TRACE(end);
        ASSERT_EQ(wnd.LoadMedia(tone), 1);
        t->SetSelectionRange(start, end);
        ASSERT_EQ(wnd.GetTrackPanel()->Copy(false), 1);
        ASSERT_EQ(wnd.GetTrackPanel()->Paste(nullptr), 1);
        ClipParts parts;
        t->GetClipParts(parts);
        EXPECT_NEAR(ClipParts_GetMediaOut(parts) - ClipParts_GetMediaIn(parts), length, 1e-3);
    }
    // An empty clip copies nothing.
    {
        CSpecLock lock(kSpecLockBoth, t);
        t->Reset();
    }
    EXPECT_EQ(wnd.GetTrackPanel()->Copy(false), 0);
}

// Export opens the render dialog through its hook for the clip, named "Snipdeck", with no
// still frame; a key over the video output reaches the window's own keys.
TEST_F(SnipdeckWndTest, ExportGoesToTheRenderDialogAndTheVideoOutputsKeysReachTheWindow)
{
    static CTimeline* asked = nullptr;
    static std::string title;
    static double still = 0.0;
    Timeline_SetRenderDialogHook([](CTimeline* mix, const CStr& name, uintptr_t, double time) {
        asked = mix;
        title = name.ToUtf8();
        still = time;
        return 1;
    });
    CSnipdeckWnd wnd(&root);
    wnd.SetPlacement(CRectV(0, 0, 500, 400));
    ASSERT_EQ(wnd.LoadMedia(Tone("tone.wav", 2.0)), 1);
    wnd.GetEditPanel()->GetParent()->OnChildNotify(wnd.GetEditPanel(), CSnipdeckWnd::kCmdExport, 0);
    Timeline_SetRenderDialogHook(nullptr);
    EXPECT_EQ(asked, wnd.GetDocument());
    EXPECT_EQ(title, "Snipdeck");
    EXPECT_EQ(still, -1.0);

    CTimeline* t = wnd.GetDocument();
    EXPECT_EQ(t->GetOwner(), static_cast<CTimelineOwner*>(&wnd));
    EXPECT_EQ(t->GetCtrl()->OnKey(PlayerKey{kVkSpace, 0, 1}), 1);
    EXPECT_TRUE(t->IsPlaying());
    EXPECT_EQ(t->GetCtrl()->OnKey(PlayerKey{kVkSpace, kPlayerKeyAlt, 1}), 0) << "Alt goes on";
    EXPECT_EQ(t->GetCtrl()->OnKey(PlayerKey{kVkSpace, 0, 1}), 1);
    EXPECT_FALSE(t->IsPlaying());
}

// The chunk: a round trip writes the same bytes; a record of 2.0.108 ends before the pane's
// chunk and leaves the pane's mode alone; a newer writer's extra field is skipped.
TEST_F(SnipdeckWndTest, TheChunkRoundTripsAndTakesOlderAndNewerRecords)
{
    const CStr tone = Tone("tone.wav", 2.0);
    CBinArchive out;
    out.OpenMemoryWrite(0);
    std::string parts;  // the fields after the fraction, without the pane's chunk
    {
        CSnipdeckWnd wnd(&root);
        ASSERT_EQ(wnd.LoadMedia(tone), 1);
        wnd.SetSplitterFraction(5.0f);
        wnd.GetPanCropPane()->SetMouseMode(kPanCropModeZoomIn);
        wnd.Serialize(out);
        CBinArchive inner;
        inner.OpenMemoryWrite(0);
        wnd.GetDocument()->Serialize(inner, nullptr, nullptr, CStr(u"Snipdeck"));
        wnd.GetTrackPanel()->Serialize(inner);
        wnd.GetEditPanel()->Serialize(inner);
        parts = Bytes(inner);
    }
    const std::string bytes = Bytes(out);
    auto load = [&](const std::string& data, CSnipdeckWnd& into) {
        CBinArchive in;
        in.OpenMemoryRead(data.data(), data.size());
        into.Serialize(in);
        return in.ReadInt();  // the sentinel after the record
    };
    {
        CSnipdeckWnd wnd(&root);
        load(bytes + std::string(4, '\0'), wnd);
        EXPECT_EQ(wnd.GetSplitterFraction(), 5.0f) << "kept as stored";
        EXPECT_EQ(ClipPath(wnd.GetDocument()), tone);
        EXPECT_EQ(wnd.GetPanCropPane()->GetMouseMode(), kPanCropModeZoomIn);
        CBinArchive again;
        again.OpenMemoryWrite(0);
        wnd.Serialize(again);
        EXPECT_EQ(Bytes(again), bytes);
    }
    auto record = [&](uint32_t version, const std::string& extra) {
        CBinArchive a;
        a.OpenMemoryWrite(0);
        a.WriteUInt(kChunkMagic);
        a.WriteUInt(version);
        if (version >= kChunkLengthVersion) a.WriteInt64(int64_t(16 + 4 + parts.size() + extra.size()));
        a.WriteFloat(0.3f);
        std::string out = Bytes(a) + parts + extra;
        CBinArchive s;
        s.OpenMemoryWrite(0);
        s.WriteInt(0x5EC0);
        return out + Bytes(s);
    };
    {
        CSnipdeckWnd wnd(&root);
        EXPECT_EQ(load(record(CSnipdeckWnd::kVersionWithoutPane, ""), wnd), 0x5EC0);
        EXPECT_FLOAT_EQ(wnd.GetSplitterFraction(), 0.3f);
        EXPECT_EQ(ClipPath(wnd.GetDocument()), tone);
        EXPECT_EQ(wnd.GetPanCropPane()->GetMouseMode(), kPanCropModeGrab);
    }
    {
        CBinArchive pane;
        pane.OpenMemoryWrite(0);
        CPanCropPane source(&root);
        source.SetMouseMode(kPanCropModeZoomOut);
        source.Serialize(pane);
        CSnipdeckWnd wnd(&root);
        EXPECT_EQ(load(record(GetAppVersion() + 1, Bytes(pane) + std::string(12, '\x7f')), wnd), 0x5EC0);
        EXPECT_EQ(wnd.GetPanCropPane()->GetMouseMode(), kPanCropModeZoomOut);
    }
    CSnipdeckWnd wnd(&root);
    EXPECT_THROW(load(bytes.substr(0, bytes.size() - 3), wnd), CExcptFile);
}

}  // namespace
}  // namespace velmor
