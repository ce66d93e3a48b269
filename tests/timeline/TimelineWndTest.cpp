// The document window of a mix: a mix built through the factories saved headless and
// opened into a new window saves to the same bytes; the view state it cannot show yet
// goes back out as it came in; undo requests reach the mix's journal.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "MixFixture.h"
#include "effects/tables/AudioFxCatalogue.h"
#include "engine/Timeline.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/files/MixDocFiles.h"
#include "timeline/TimelineWnd.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes StateOf(CTimelineWnd& window)
{
    CBinArchive out;
    out.OpenMemoryWrite(0);
    EXPECT_EQ(window.SerializeState(out, nullptr), 1);
    return Bytes(out.GetBuffer(), out.GetBuffer() + out.GetLength());
}

int32_t LoadState(CTimelineWnd& window, const Bytes& bytes)
{
    CBinArchive in;
    in.OpenMemoryRead(bytes.data(), bytes.size());
    return window.SerializeState(in, nullptr);
}

// The bytes of a state after its mix chunk.
Bytes ViewPart(const Bytes& state)
{
    CBinArchive in;
    in.OpenMemoryRead(state.data(), state.size());
    CArchiveChunk outer(in);
    CArchiveChunk mix(in);
    mix.End();
    const size_t at = size_t(in.GetStream()->GetPosition());
    return Bytes(state.begin() + std::ptrdiff_t(at), state.end());
}

// A mix of two audio items (sox and ffmpeg media), a lane envelope and a lane effect.
void BuildMix(CTimeline* mix, const CStr& a, const CStr& b)
{
    CSpecLane* lane = mix->AddLane(kSpecLaneAudio);
    ASSERT_NE(lane, nullptr);
    ASSERT_NE(lane->AddItem(kSpecMediaAudio, a, 0.0, 0.0, 1.0, 0.0), nullptr);
    ASSERT_NE(lane->AddItem(kSpecMediaAudio, b, 1.0, 0.0, 1.5, 0.0), nullptr);
    lane->GetVolumeEnvelope()->InsertPointAt(40.0f, 0, 0.5);
    lane->GetVolumeEnvelope()->InsertPointAt(80.0f, 1, 0.8);
    ASSERT_NE(mix->AddLaneEffect(lane, kSpecEffectAudio, u"Simple Delay Line", 0.2, 0.8), nullptr);
    mix->SetLoopRegion(0.0, 2.5);
    mix->SetPlayPosition(0.75);
}

// The lane effect is an installed plug-in: a mix loses effects this machine lacks.
class TimelineWndTest : public MixFixture {
protected:
    void SetUp() override
    {
        MixFixture::SetUp();
        AudioFX_Scan({"/usr/lib/ladspa"}, "");
    }
    void TearDown() override
    {
        AudioFX_Term();
        MixFixture::TearDown();
    }
};

}  // namespace

TEST_F(TimelineWndTest, AMixSavedAndOpenedSavesTheSameBytes)
{
    ToolDir dir;
    const CStr a = Tone(dir / "media/a.wav", 440.0, 1.0);
    const CStr b = FlacTone(dir / "media/b.flac", 660.0, 1.5);
    const CStr one = S((dir / "one.vmq").string());
    const CStr two = S((dir / "two.vmq").string());
    {
        CTimelineWnd window(nullptr);
        BuildMix(window.GetDocument(), a, b);
        EXPECT_TRUE(window.IsModified());
        ASSERT_TRUE(MixDoc_Write(window, one, kMixDocTypeMix));
    }
    CTimelineWnd opened(nullptr);
    ASSERT_EQ(MixDoc_Read(opened, one), MixDocRead::Ok);
    EXPECT_FALSE(opened.IsModified());
    EXPECT_FALSE(opened.HasMissingReferences());
    CTimeline* mix = opened.GetDocument();
    ASSERT_EQ(mix->GetLaneCount(), 1);
    CSpecLane* lane = mix->GetLaneAt(0);
    ASSERT_EQ(lane->GetItemCount(), 2);
    EXPECT_EQ(lane->GetItemAt(0)->GetPath(), a);
    EXPECT_EQ(lane->GetItemAt(1)->GetPath(), b);
    EXPECT_EQ(lane->GetVolumeEnvelope()->GetPointCount() >= 2, true);
    EXPECT_EQ(lane->GetEffectCount(), 1);
    EXPECT_NEAR(mix->GetPlayPosition(), 0.75, 1e-9);

    ASSERT_TRUE(MixDoc_Write(opened, two, kMixDocTypeMix));
    EXPECT_EQ(ReadBytes(dir / "two.vmq"), ReadBytes(dir / "one.vmq"));
    EXPECT_TRUE(boxes.texts.empty());

    // A change counts as unsaved until the window is marked saved.
    mix->SetPlayPosition(0.0);
    lane->GetVolumeEnvelope()->InsertPointAt(10.0f, 0, 0.1);
    EXPECT_TRUE(opened.IsModified());
    opened.MarkSaved();
    EXPECT_FALSE(opened.IsModified());
    opened.MarkModified();
    EXPECT_TRUE(opened.IsModified());
}

TEST_F(TimelineWndTest, TheViewStateGoesBackOutAsItCameIn)
{
    CTimelineWnd fresh(nullptr);
    const Bytes state = StateOf(fresh);
    // A fresh view: the toolbar's display (seek bar 350 × 44), the panel's splitter share
    // 0.3 with the time ruler, no scrolling, not playing.
    {
        const Bytes view = ViewPart(state);
        CBinArchive in;
        in.OpenMemoryRead(view.data(), view.size());
        CArchiveChunk toolbar(in);
        CArchiveChunk display(in);
        EXPECT_EQ(in.ReadInt(), 350);
        EXPECT_EQ(in.ReadInt(), 44);
        display.End();
        toolbar.End();
        CArchiveChunk panel(in);
        EXPECT_EQ(in.ReadFloat(), 0.3f);
        CArchiveChunk ruler(in);
        EXPECT_EQ(in.ReadInt(), 0);
        ruler.End();
        panel.End();
        EXPECT_EQ(in.ReadInt(), 0);
        EXPECT_EQ(in.ReadInt(), 0);
        EXPECT_EQ(in.ReadInt(), 0);
        EXPECT_EQ(in.GetStream()->GetPosition(), int64_t(view.size()) - 0);
    }

    // A mix saved while playing, with an old toolbar chunk (no length, no display),
    // another splitter, the beat ruler, and scrolled.
    ToolDir dir;
    const CStr a = Tone(dir / "media/a.wav", 440.0, 3.0);
    fresh.GetDocument()->AddLane(kSpecLaneAudio)->AddItem(kSpecMediaAudio, a, 0.0, 0.0, 3.0, 0.0);
    CBinArchive out;
    out.OpenMemoryWrite(0);
    {
        CArchiveChunk outer(out);
        fresh.GetDocument()->Serialize(out, nullptr, nullptr, CStr());
        out.WriteUInt(kChunkMagic);
        out.WriteUInt(0x04000070);
        CArchiveChunk panel(out);
        out.WriteFloat(0.55f);
        CArchiveChunk ruler(out);
        out.WriteInt(1);
        ruler.End();
        panel.End();
        out.WriteInt(120);
        out.WriteInt(40);
        out.WriteInt(1);
        outer.End();
    }
    const Bytes custom(out.GetBuffer(), out.GetBuffer() + out.GetLength());
    CTimelineWnd window(nullptr);
    ASSERT_EQ(LoadState(window, custom), 1);
    EXPECT_TRUE(window.GetDocument()->IsPlaying());
    EXPECT_EQ(ViewPart(StateOf(window)), ViewPart(custom));
    window.GetDocument()->Stop();

    // A cut inside the view state throws; the window's own state stays as it was.
    for (size_t cut : {ViewPart(custom).size() - 2, size_t(20)}) {
        const Bytes shorter(custom.begin(), custom.end() - std::ptrdiff_t(cut));
        EXPECT_ANY_THROW(LoadState(window, shorter)) << cut;
    }
    EXPECT_EQ(ViewPart(StateOf(window)).size(), ViewPart(custom).size());
}

TEST_F(TimelineWndTest, AMixTheMissingFilesAnswerRefusesKeepsTheView)
{
    ToolDir dir;
    const CStr a = Tone(dir / "media/a.wav", 440.0, 1.0);
    CTimelineWnd source(nullptr);
    source.GetDocument()->AddLane(kSpecLaneAudio)->AddItem(kSpecMediaAudio, a, 0.0, 0.0, 1.0, 0.0);
    const Bytes state = StateOf(source);

    Timeline_SetMissingFilesHook([](CTimeline*, const CStr&, int32_t* listed) {
        *listed = 1;
        return 0;
    });
    CTimelineWnd window(nullptr);
    const Bytes before = ViewPart(StateOf(window));
    EXPECT_EQ(LoadState(window, state), 0);
    Timeline_SetMissingFilesHook(nullptr);
    EXPECT_EQ(ViewPart(StateOf(window)), before);
    EXPECT_TRUE(window.HasMissingReferences());
}

TEST_F(TimelineWndTest, UndoRequestsReachTheJournal)
{
    CTimelineWnd window(nullptr);
    window.ResetUndo();
    EXPECT_FALSE(window.CanUndo());
    EXPECT_FALSE(window.CanRedo());
    window.Undo();  // nothing to undo: no request is left behind
    window.GetDocument()->AddLane(kSpecLaneAudio);
    auto waitFor = [](const std::function<bool()>& done) {
        for (int i = 0; i < 5000 && !done(); ++i) {
            SysTimer_TestStep(100);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    ASSERT_TRUE(waitFor([&] { return window.CanUndo(); }));
    window.Undo();
    ASSERT_TRUE(waitFor([&] { return window.GetDocument()->GetLaneCount() == 0 && window.CanRedo(); }));
    window.Redo();
    ASSERT_TRUE(waitFor([&] { return window.GetDocument()->GetLaneCount() == 1; }));
    // The window closes with its journal's thread running.
}

}  // namespace velmor
