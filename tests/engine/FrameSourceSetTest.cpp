// The compositor's frame-source set over a mix of a clip and a picture made by ffmpeg:
// which items share a source, when sources are made and dropped around the play
// position in either direction, how item events move items between nodes, and that a
// video item's pictures are the high-quality reader's own.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EngineTestEnv.h"
#include "ToolRun.h"
#include "analysis/VideoParseJob.h"
#include "foundation/BinArchive.h"
#include "engine/FrameSourceSet.h"
#include "engine/Timeline.h"
#include "media/VideoBuffer.h"
#include "media/VideoReaderHQ.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecText.h"
#include "mixdoc/SpecTrack.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/draw/DrawSys.h"
#include "toolkit/richtext/TextHost.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

// Lets a unique_ptr give up one counted reference with Release instead of deleting the object,
// which other holders may still keep alive. Whatever goes into such a pointer must therefore come
// with a reference of its own.
struct Releaser {
    void operator()(CRefObject* object) const { object->Release(); }
};
using TimelineRef = std::unique_ptr<CTimeline, Releaser>;
using FrameRef = std::unique_ptr<CVideoBuffer, Releaser>;

// A fatal assertion in SetUp skips the test body, but TearDown still runs. The tests build their
// set as a local, so it is gone before TearDown releases the timeline it was given.
class FrameSources : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DrawSys_Start());
        // A fatal failure inside a helper only returns from that helper, so this wrapper is needed
        // to stop SetUp as well.
        ASSERT_NO_FATAL_FAILURE(EngineTest_Start(&dialogs, "fscache-", cache));
        // The readers' display lookup answers from the media records, as at the program's start.
        ASSERT_TRUE(MediaInfoCache_Init());
        // The running test's name goes into the directory, so each test writes its media apart
        // from the others.
        media = TestHome() / ("fsmedia-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(media);
        clip = CStr((media / "clip.mp4").c_str());
        still = CStr((media / "still.png").c_str());
        ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -t 4 -c:v libx264 -pix_fmt yuv420p '" + clip.ToUtf8() + "'"));
        // At 160x120 the picture is smaller than the 320x240 set, so a later check of the frame
        // size can tell the set's size from the picture's own.
        ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=160x120 -frames:v 1 '" + still.ToUtf8() + "'"));
        for (const CStr& path : {clip, still}) {
            CParseEntry* entry = CParseEntry::GetOrCreate(path, true, nullptr);
            ASSERT_TRUE(entry);
            // Parsing finishes in the background, so this polls for up to 60000 sleeps of at least
            // 1 ms, about a minute or more. A failed job ends the wait early, and the assertion
            // below then reports the path.
            for (int i = 0; i < 60000 && !entry->IsComplete() && !entry->HasFailedJob(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_TRUE(entry->IsComplete()) << path.ToUtf8();
            entry->Release();
        }
        timeline.reset(SpecPool_NewDocument<CTimeline>(kSpecDocMix, false, 320, 240, false, nullptr, nullptr, nullptr));
        lane = timeline->AddLane(kSpecLaneVideo);
        ASSERT_TRUE(lane);
    }
    void TearDown() override
    {
        // Released by hand because members are destroyed only after TearDown returns, which would
        // be after the engine has stopped.
        timeline.reset();
        EngineTest_Stop();
        DrawSys_Stop();  // the window tests of this binary make an application of their own
    }

    CSpecTrack* Add(int32_t type, const CStr& path, double start, double length)
    {
        // ASSERT macros cannot be used in a function that returns a value, so a null item is only
        // recorded here and the callers must check it before use.
        CSpecTrack* item = lane->AddItem(type, path, start, 0.0, length, 0.0);
        EXPECT_TRUE(item);
        return item;
    }

    ScriptedDialogHost dialogs;
    fs::path cache, media;
    CStr clip, still;
    TimelineRef timeline;
    // Borrowed from the timeline and never released here; not to be used once the timeline is
    // reset.
    CSpecLane* lane = nullptr;
};

TEST_F(FrameSources, ItemsShareSourcesByMediaUnlessVideoOverlaps)
{
    CSpecTrack* first = Add(kSpecMediaVideo, clip, 0.0, 1.0);
    CSpecTrack* beside = Add(kSpecMediaVideo, clip, 1.5, 1.0);
    // Covers 0.5 to 2.0, so it overlaps both first (0.0 to 1.0) and beside (1.5 to 2.5). Those two
    // leave each other free and share a node, which makes two nodes in all.
    CSpecTrack* over = Add(kSpecMediaVideo, clip, 0.5, 1.5);
    CSpecTrack* stillA = Add(kSpecMediaStill, still, 0.0, 2.0);
    // Overlaps stillA from 1.0 to 2.0 and still shares its node: overlap separates video items,
    // not stills.
    CSpecTrack* stillB = Add(kSpecMediaStill, still, 1.0, 2.0);
    CSpecTrack* textA = Add(kSpecMediaText, CStr(), 0.0, 2.0);
    CSpecTrack* textB = Add(kSpecMediaText, CStr(), 5.0, 2.0);
    ASSERT_TRUE(first && beside && over && stillA && stillB && textA && textB);
    // Built after the items were added, so the nodes checked first come from construction; the
    // later changes have to reach the set through events.
    CFrameSourceSet set(CPointV(320, 240), timeline.get());
    CFrameSourceGroup* video = set.GetGroup(kSpecMediaVideo);
    CFrameSourceGroup* stills = set.GetGroup(kSpecMediaStill);
    ASSERT_TRUE(video->NodeOf(first));
    EXPECT_EQ(video->NodeOf(first), video->NodeOf(beside));
    EXPECT_NE(video->NodeOf(first), video->NodeOf(over));
    EXPECT_EQ(video->GetNodeCount(), 2u);
    ASSERT_TRUE(stills->NodeOf(stillA));
    EXPECT_EQ(stills->NodeOf(stillA), stills->NodeOf(stillB));
    EXPECT_FALSE(video->NodeOf(stillA));
    // Texts without content have no key; a text given (event 84) finds its node, and
    // items of one text share it.
    CFrameSourceGroup* texts = set.GetGroup(kSpecMediaText);
    EXPECT_FALSE(texts->NodeOf(textA));
    for (CSpecTrack* item : {textA, textB}) {
        // The edit carries only a pointer to this host, so the host has to live until SetText
        // returns.
        CTextHost host;
        RichSetText plain;
        host.TxSendMessage(kEmSetTextEx, reinterpret_cast<uintptr_t>(&plain), reinterpret_cast<intptr_t>(u"Opening titles"));
        CSpecTextEditResult edit;
        edit.apply = 1;
        edit.richText = &host;
        edit.frameSizeId = item->GetText()->GetFrameSizeId();
        item->GetText()->SetText(edit);
    }
    ASSERT_TRUE(texts->NodeOf(textA));
    EXPECT_EQ(texts->NodeOf(textA), texts->NodeOf(textB));
    FrameRef titles(set.GetFrame(textA, 0.5, 0.5));
    ASSERT_TRUE(titles);
    EXPECT_EQ(titles->GetWidth(), 320);

    // 52 detaches, 53 attaches, 56 finds the item its place again.
    lane->RemoveItem(over, false);
    // over was alone in its node, and the node goes with its last item.
    EXPECT_EQ(video->GetNodeCount(), 1u);
    // Runs from 0.2 to 0.7, inside first, so it needs a node of its own.
    CSpecTrack* late = Add(kSpecMediaVideo, clip, 0.2, 0.5);
    ASSERT_TRUE(late);
    EXPECT_NE(video->NodeOf(late), video->NodeOf(first));
    // Now 3.0 to 3.5, clear of first and of beside, which ends at 2.5. It joins their node, and
    // the one it leaves empty disappears.
    late->SetStart(3.0);
    EXPECT_EQ(video->NodeOf(late), video->NodeOf(first));
    EXPECT_EQ(video->GetNodeCount(), 1u);

    // Frames come from the sources near the play position only.
    FrameRef frame(set.GetFrame(stillA, 0.5, 0.5));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetWidth(), 320);
    EXPECT_EQ(frame->GetHeight(), 240);
    EXPECT_TRUE(stills->NodeOf(stillA)->source);
    set.BeginTeardown();
    // Teardown drops the source but keeps the node, so NodeOf can still be followed here. After it
    // GetFrame yields null.
    EXPECT_FALSE(stills->NodeOf(stillA)->source);
    EXPECT_FALSE(video->NodeOf(first)->source);
    EXPECT_FALSE(FrameRef(set.GetFrame(stillA, 0.5, 0.5)));
}

TEST_F(FrameSources, ALoadedMixJoinsTheGroupsWithItsOneEvent)
{
    Add(kSpecMediaVideo, clip, 0.0, 1.0);
    Add(kSpecMediaStill, still, 2.0, 1.0);
    CBinArchive out;
    out.OpenMemoryWrite(0);
    // The qualified name calls the base class's version even if CTimeline overrides it. Writing
    // and reading must use the same one for the bytes to match.
    timeline->CSpecTimeline::Serialize(out);
    const std::vector<uint8_t> body(out.GetBuffer(), out.GetBuffer() + out.GetLength());

    TimelineRef loaded(SpecPool_NewDocument<CTimeline>(kSpecDocMix, false, 320, 240, false, nullptr, nullptr, nullptr));
    // Made while the document is still empty, so the nodes checked below can come only from the
    // load. Declared after loaded, it is also destroyed before it.
    CFrameSourceSet set(CPointV(320, 240), loaded.get());
    CBinArchive in;
    in.OpenMemoryRead(body.data(), body.size());
    loaded->CSpecTimeline::Serialize(in);
    ASSERT_EQ(loaded->GetLaneCount(), 1);
    CSpecLane* lane = loaded->GetLaneAt(0);
    ASSERT_EQ(lane->GetItemCount(), 2);
    EXPECT_TRUE(set.GetGroup(kSpecMediaVideo)->NodeOf(lane->GetItemAt(0)));
    EXPECT_TRUE(set.GetGroup(kSpecMediaStill)->NodeOf(lane->GetItemAt(1)));
}

TEST_F(FrameSources, SourcesFollowThePlayPositionEachSecond)
{
    CSpecTrack* item = Add(kSpecMediaVideo, clip, 5.0, 1.0);
    ASSERT_TRUE(item);
    {
        CFrameSourceSet set(CPointV(320, 240), timeline.get());
        CFrameSourceGroup* video = set.GetGroup(kSpecMediaVideo);
        set.Update(2.5);  // 2.5 s ahead
        EXPECT_FALSE(video->NodeOf(item)->source);
        set.Update(3.0);  // 2.0 s ahead, before the next update
        EXPECT_FALSE(video->NodeOf(item)->source);
        // 1.1 s after the update at 2.5 and 1.4 s before the item starts. The test never sleeps,
        // so the spacing comes from the positions passed in.
        set.Update(3.6);  // the next update, a second after the first
        EXPECT_TRUE(video->NodeOf(item)->source);
        // 3.0 s past the item's end at 6.0, so the source is dropped again.
        set.Update(9.0);
        EXPECT_FALSE(video->NodeOf(item)->source);
    }
    timeline->SetClipReversed(1);
    // A new set carries over no earlier update time, so its first Update is not held back.
    CFrameSourceSet set(CPointV(320, 240), timeline.get());
    CFrameSourceGroup* video = set.GetGroup(kSpecMediaVideo);
    set.Update(8.5);  // 2.5 s past the end, playing backwards
    EXPECT_FALSE(video->NodeOf(item)->source);
    // 2.0 s past the end, but only 0.5 s from the last update, so nothing is made yet.
    set.Update(8.0);
    EXPECT_FALSE(video->NodeOf(item)->source);
    // 1.1 s from the first update and 1.4 s from the item's end, the mirror of the forward case.
    set.Update(7.4);
    EXPECT_TRUE(video->NodeOf(item)->source);
}

TEST_F(FrameSources, VideoFramesAreTheReadersOwn)
{
    CSpecTrack* item = Add(kSpecMediaVideo, clip, 0.0, 4.0);
    ASSERT_TRUE(item);
    CFrameSourceSet set(CPointV(320, 240), timeline.get());
    bool ok = false;
    CVideoReaderHQ reader(clip, CPointV(320, 240), ok);
    ASSERT_TRUE(ok);
    // The item starts at 0, so mix time and clip time agree. At 25 frames a second these are
    // frames 0, 25 and 63.
    for (double t : {0.0, 1.0, 2.52}) {
        FrameRef ours(set.GetFrame(item, t, t));
        FrameRef theirs(reader.GetFrame(t, 0, 1, 4.0));
        ASSERT_TRUE(ours && theirs) << t;
        FrameRef rgb(theirs->GetRGB32());
        // The loops below index both buffers by our size, so a mismatch must end the test first.
        ASSERT_EQ(ours->GetWidth(), rgb->GetWidth());
        ASSERT_EQ(ours->GetHeight(), rgb->GetHeight());
        double diff = 0;
        // Each buffer is stepped by its own pitch, as rows may be padded differently. The sum
        // covers 320 * 240 * 4 = 307200 bytes, so the limit of 0.5 allows a total difference just
        // under 153600.
        for (int32_t y = 0; y < ours->GetHeight(); ++y)
            for (int32_t x = 0; x < ours->GetWidth() * 4; ++x)
                diff += std::abs(int(ours->GetPlane(0)[y * ours->GetPitch(0) + x]) - int(rgb->GetPlane(0)[y * rgb->GetPitch(0) + x]));
        EXPECT_LT(diff / (ours->GetWidth() * ours->GetHeight() * 4.0), 0.5) << t;
    }
}

}  // namespace
