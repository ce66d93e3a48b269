#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FixtureWriter.h"
#include "TestNode.h"
#include "analysis/MediaFile.h"
#include "analysis/MediaSig.h"
#include "analysis/ParseEntry.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/Exceptions.h"
#include "foundation/Log.h"
#include "foundation/SysTimer.h"
#include "mixdoc/MergeProgress.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecFileStore.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecTimeline.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecTrackFx.h"

using namespace velmor;

namespace {

// What the progress dialog was told, and when it answers that Cancel was pressed.
struct ProgressScript {
    std::vector<std::string> calls;
    int32_t cancelAtPos = -1;  // Cancel counts as pressed once the bar reaches this
    int32_t pos = 0;
    int32_t made = 0;
    int32_t deleted = 0;
    CStr title, text;
};
ProgressScript* g_script = nullptr;

class CScriptedProgressDlg : public CMergeProgressDlg {
public:
    ~CScriptedProgressDlg() override { ++g_script->deleted; }
    void SetText(const CStr& text) override { g_script->text = text; }
    bool IsClosing() override { return false; }
    bool IsCancelled() override { return g_script->cancelAtPos >= 0 && g_script->pos >= g_script->cancelAtPos; }
    void SetBarRange(int32_t low, int32_t high) override
    {
        g_script->calls.push_back("range " + std::to_string(low) + ".." + std::to_string(high));
    }
    void SetBarPos(int32_t pos) override
    {
        g_script->pos = pos;
        g_script->calls.push_back("pos " + std::to_string(pos));
    }
    int32_t GetBarPos() override { return g_script->pos; }
};

CMergeProgressDlg* MakeScripted(const CStr& title)
{
    ++g_script->made;
    g_script->title = title;
    return new CScriptedProgressDlg;
}

// Connects the scripted dialog for the life of a test.
struct ScriptedProgress : ProgressScript {
    ScriptedProgress()
    {
        g_script = this;
        MergeProgress_SetDlgMaker(&MakeScripted);
    }
    ~ScriptedProgress()
    {
        MergeProgress_SetDlgMaker(nullptr);
        g_script = nullptr;
    }
};

SpecRef<CSpecTimeline> NewRoot(int32_t docType = kSpecDocMix) { return SpecRef<CSpecTimeline>(CSpecTimeline::New(docType)); }

CSpecTrack* AddItem(CSpecLane* lane, double start, double length)
{
    const int32_t type = lane->IsPictureLane() ? kSpecMediaVideo : kSpecMediaAudio;
    return lane->AddItem(type, CStr(u"/nonexistent/media.wav"), start, 0.0, length, 0.0);
}

CSpecEffect* AddLaneEffect(CSpecLane* lane, double start, double end)
{
    CSpecEffect* effect = lane->AddEffect();
    effect->Init(Guid{0x12345678, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}}, CStr(u"Echo"), lane->IsPictureLane() ? 1 : 0);
    effect->SetTimeRange(end, start);
    return effect;
}

// A mix with two lanes of 3 and 4 items and one lane effect, envelopes, fades and slots.
void BuildMix(CSpecTimeline& root)
{
    root.SetOutputLevel(80.0f);
    root.SetMasterPan(-20.0f);
    root.SetSwitch22(0);
    root.SetTargetFrameSize(3);
    root.SetItemFadeDefault(0);
    root.SetLoopRegion(4.0, 8.0);
    root.SetZoomScale(0.096);
    CSpecLane* audio = root.AddLane(kSpecLaneAudio);
    CSpecLane* video = root.AddLane(kSpecLaneVideo);
    for (int i = 0; i < 3; ++i) AddItem(audio, 2.0 + 5.0 * i, 4.0);
    for (int i = 0; i < 4; ++i) {
        CSpecTrack* item = AddItem(video, 1.0 + 3.0 * i, 3.5);
        item->GetFxPtr()->SetFadeIn(0.5);
        item->GetFxPtr()->CreateSlot(2);
    }
    AddLaneEffect(video, 3.0, 9.0);
    audio->GetVolumeEnvelope()->SetEnabled(true);
    audio->GetVolumeEnvelope()->InsertPointAt(30.0f, 1, 6.0);
    video->SetPan(-40.0f);
}

Bytes Save(CSpecTimeline& root) { return SaveToBytes(root); }

// A save or load as the document's own serialisation runs it: the caller opens the
// progress under the mix's name and passes it down; the dialog goes at the end.
void BodyWithProgress(CSpecTimeline& root, CBinArchive& archive, const CStr& name)
{
    MergeProgress progress;
    CMergeProgressScope closeDialog(progress);
    MergeProgress_InitBody(&root, archive, name, &progress);
    root.SerializeBody(archive, nullptr, &progress);
}

Bytes SaveWithProgress(CSpecTimeline& root, const CStr& name)
{
    CBinArchive out;
    out.OpenMemoryWrite(0);
    BodyWithProgress(root, out, name);
    return Bytes(out.GetBuffer(), out.GetBuffer() + out.GetLength());
}

// The file error code of a load with progress; -1 for none.
int32_t LoadWithProgress(CSpecTimeline& root, const Bytes& bytes, const CStr& name)
{
    try {
        CBinArchive in;
        in.OpenMemoryRead(bytes.data(), bytes.size());
        BodyWithProgress(root, in, name);
    } catch (const CExcptFile& e) {
        return e.GetCode();
    }
    return -1;
}

void Load(CSpecTimeline& root, const Bytes& bytes)
{
    CBinArchive in;
    in.OpenMemoryRead(bytes.data(), bytes.size());
    root.Serialize(in);
}

int32_t IntAt(const Bytes& bytes, size_t offset)
{
    int32_t v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// Offsets in a body of this version: the base chunk (16-byte header, locked, group),
// the root chunk's header, then the progress chunk's header and its three counts.
constexpr size_t kProgressCounts = 24 + 16 + 16;

// A root body as an older version wrote it, with no lanes: doc type, zoom index 14, snap
// 0, clip load 1, envelopes follow 0, rate 1.5, mix 10..600, loop 20..30, no selection,
// levels 80/150 and 90/180, pan -20, audio muted.
Bytes OldRootFixture(uint32_t v, int32_t docType)
{
    CFixtureWriter w;
    w.BaseChunk(v).BeginChunk(v);
    if (v == 0x0200006C) w.Zeros(32);
    w.Int(docType).Int(14).Int(0).Int(1).Int(0).Float(1.5f);
    w.Double(10.0).Double(600.0).Double(20.0).Double(30.0).Double(0.0).Double(0.0);
    w.Float(80.0f).Float(150.0f).Float(90.0f).Float(180.0f).Float(-20.0f).Int(1).Int(0);
    if (v > 0x0200006C) {
        w.Int(1).Int(0).Int(1).Int(3);
        w.BaseChunk(v).BeginChunk(v).Int(0).EndChunk();  // an empty file store
    }
    w.Int(0);
    w.EndChunk();
    return w.Get();
}

}  // namespace

TEST(MergeProgress, CountsTheRootAndStepsTheBarOncePerUnit)
{
    ScriptedProgress script;
    auto root = NewRoot();
    BuildMix(*root);
    MergeProgress progress;
    MergeProgress_Init(root.get(), CStr(u"Saving mix"), &progress);
    EXPECT_EQ(progress.lanes, 2);
    EXPECT_EQ(progress.items, 7);
    EXPECT_EQ(progress.effects, 1);
    EXPECT_TRUE(script.title == CStr(u"Please Wait..."));
    EXPECT_TRUE(script.text == CStr(u"Saving mix"));
    EXPECT_EQ(script.calls, (std::vector<std::string>{"range 0..10", "pos 0"}));

    MergeProgress_StepEffect(&progress);
    MergeProgress_StepEffect(&progress);  // exhausted: the bar stays
    MergeProgress_StepLane(&progress);
    EXPECT_EQ(script.pos, 2);
    EXPECT_EQ(progress.effects, 0);
    EXPECT_FALSE(MergeProgress_IsCancelled(&progress));
    script.cancelAtPos = 2;
    EXPECT_TRUE(MergeProgress_IsCancelled(&progress));
    MergeProgress_Free(&progress);
    EXPECT_EQ(script.deleted, 1);
    EXPECT_EQ(progress.dialog, nullptr);
    EXPECT_FALSE(MergeProgress_IsCancelled(&progress));
}

TEST(SpecTimelineBody, SavingWritesTheCountsAndLoadingSetsTheBarBeforeTheLanes)
{
    ScriptedProgress script;
    auto root = NewRoot();
    BuildMix(*root);
    // Without a record of the caller's nothing is shown, and the counts are written all
    // the same.
    const Bytes plain = Save(*root);
    EXPECT_EQ(script.made, 0);
    Bytes bytes = SaveWithProgress(*root, CStr(u"party.mix"));
    EXPECT_EQ(bytes, plain);
    EXPECT_EQ(IntAt(bytes, kProgressCounts), 2);
    EXPECT_EQ(IntAt(bytes, kProgressCounts + 4), 7);
    EXPECT_EQ(IntAt(bytes, kProgressCounts + 8), 1);
    EXPECT_TRUE(script.text == CStr(u"Saving party.mix"));
    EXPECT_EQ(script.pos, 10);
    EXPECT_EQ(script.made, 1);
    EXPECT_EQ(script.made, script.deleted);

    script.calls.clear();
    auto loaded = NewRoot();
    EXPECT_EQ(LoadWithProgress(*loaded, bytes, CStr(u"party.mix")), -1);
    EXPECT_TRUE(script.text == CStr(u"Loading party.mix"));
    // The empty root's count, then the file's, before the first unit.
    ASSERT_GE(script.calls.size(), 5u);
    EXPECT_EQ(script.calls[0], "range 0..0");
    EXPECT_EQ(script.calls[2], "range 0..10");
    EXPECT_EQ(script.calls[3], "pos 0");
    EXPECT_EQ(script.calls[4], "pos 1");
    EXPECT_EQ(script.pos, 10);
}

TEST(SpecTimelineBody, RoundTripKeepsEverySettingAndLane)
{
    auto root = NewRoot();
    BuildMix(*root);
    const CSpecBlobKey blob = root->GetFileStore()->Put("rich text", 9);
    root->GetFileStore()->AddRef(blob);
    const Bytes first = Save(*root);

    CRecorder heard;
    auto loaded = NewRoot();
    loaded->AddLane(kSpecLaneAudio);  // whatever the root held goes
    loaded->Subscribe(kSpecEvtDocRebuilt, &heard);
    Load(*loaded, first);
    EXPECT_EQ(heard.events.size(), 1u);
    EXPECT_FLOAT_EQ(loaded->GetOutputLevel(), 80.0f);
    EXPECT_FLOAT_EQ(loaded->GetMasterPan(), -20.0f);
    EXPECT_EQ(loaded->GetSwitch22(), 0);
    EXPECT_EQ(loaded->GetTargetFrameSize(), 3);
    EXPECT_EQ(loaded->GetItemFadeDefault(), 0);
    EXPECT_FLOAT_EQ(loaded->GetZoomScale(), 0.096f);
    EXPECT_DOUBLE_EQ(loaded->GetLoopStart(), 4.0);
    ASSERT_EQ(loaded->GetLaneCount(), 2);
    EXPECT_EQ(loaded->GetLaneAt(0)->GetItemCount(), 3);
    EXPECT_EQ(loaded->GetLaneAt(1)->GetItemCount(), 4);
    EXPECT_EQ(loaded->GetLaneAt(1)->GetEffectCount(), 1);
    EXPECT_FLOAT_EQ(loaded->GetLaneAt(1)->GetPan(), -40.0f);
    EXPECT_EQ(loaded->GetLaneAt(0)->GetVolumeEnvelope()->GetPointCount(), 1);
    EXPECT_EQ(loaded->GetLaneAt(1)->GetLaneNumber(), 2);
    ASSERT_NE(loaded->GetFileStore()->Find(blob), nullptr);

    // The blob's owner takes its use again, as text items do when they load; then the
    // body saves to the very same bytes.
    loaded->GetFileStore()->AddRef(blob);
    EXPECT_EQ(Save(*loaded), first);
}

TEST(SpecTimelineBody, ALoadIsOneChangeHeardOnceAlsoWhenItFails)
{
    auto root = NewRoot();
    BuildMix(*root);
    root->GetLaneAt(0)->SetSolo(1);
    const Bytes bytes = Save(*root);

    CRecorder heard;
    auto loaded = NewRoot();
    CSpecLane* old = loaded->AddLane(kSpecLaneAudio);
    for (int32_t code = 0; code < kSpecEventCount; ++code) loaded->Subscribe(code, &heard);
    const int32_t before = loaded->GetChangeCount();
    Load(*loaded, bytes);
    // The old lane's removal, then the new tree at once: no event of a lane, item or
    // effect built by the load.
    ASSERT_EQ(heard.events.size(), 2u);
    EXPECT_EQ(heard.events[0], std::make_pair(int32_t(kSpecEvtLaneRemoved), static_cast<CSpecObject*>(old)));
    EXPECT_EQ(heard.events[1], std::make_pair(int32_t(kSpecEvtDocRebuilt), static_cast<CSpecObject*>(loaded.get())));
    EXPECT_GT(loaded->GetChangeCount(), before);
    // What the lanes' events did for the root as they came in is done all the same.
    ASSERT_EQ(loaded->GetLaneCount(), 2);
    EXPECT_EQ(loaded->GetLaneAt(1)->GetLaneNumber(), 2);
    EXPECT_EQ(loaded->GetLaneAt(0)->GetSoloSilenced(), 0);
    EXPECT_EQ(loaded->GetLaneAt(1)->GetSoloSilenced(), 1);
    EXPECT_EQ(Save(*loaded), bytes);

    // Once loaded, edits are heard again.
    heard.events.clear();
    loaded->GetLaneAt(1)->SetPan(10.0f);
    EXPECT_EQ(heard.events, (std::vector<std::pair<int32_t, CSpecObject*>>{{kSpecEvtLanePan, loaded->GetLaneAt(1)}}));

    // A load that fails half-way (the last chunk's magic damaged) announces what it
    // built before the failure.
    Bytes damaged = bytes;
    uint8_t magic[4];
    std::memcpy(magic, &kChunkMagic, sizeof magic);
    const auto last = std::find_end(damaged.begin(), damaged.end(), std::begin(magic), std::end(magic));
    ASSERT_NE(last, damaged.end());
    *last ^= 0xFF;
    heard.events.clear();
    EXPECT_EQ(LoadError(*loaded, damaged), kFileBadMagic);
    ASSERT_FALSE(heard.events.empty());
    EXPECT_EQ(heard.events.back().first, kSpecEvtDocRebuilt);
    for (const auto& [code, source] : heard.events) EXPECT_TRUE(code == kSpecEvtLaneRemoved || code == kSpecEvtDocRebuilt);
    heard.events.clear();
    loaded->SetOutputLevel(10.0f);
    EXPECT_EQ(heard.events.size(), 1u);
}

TEST(SpecTimelineBody, OldVersionsReadTheirLayouts)
{
    // 2.0.108: a leading block, the zoom as a table index, no switches, no file store.
    auto root = NewRoot();
    root->SetSwitch22(0);
    root->SetItemFadeDefault(0);
    root->GetFileStore()->AddRef(root->GetFileStore()->Put("x", 1));
    Load(*root, OldRootFixture(0x0200006C, kSpecDocMix));
    EXPECT_FLOAT_EQ(root->GetZoomScale(), 0.032f);
    EXPECT_EQ(root->GetSnapToGrid(), 0);
    EXPECT_EQ(root->GetClipLoadFlag(), 1);
    EXPECT_EQ(root->GetEnvelopesFollowItems(), 0);
    EXPECT_FLOAT_EQ(root->GetRateFactor(), 1.5f);
    EXPECT_DOUBLE_EQ(root->GetMixStart(), 10.0);
    EXPECT_DOUBLE_EQ(root->GetMixEnd(), 28800.0);  // a mix always ends at 28800
    EXPECT_DOUBLE_EQ(root->GetLoopEnd(), 30.0);
    EXPECT_FLOAT_EQ(root->GetOutputLevelBound(), 150.0f);
    EXPECT_FLOAT_EQ(root->GetSecondLevel(), 90.0f);
    EXPECT_EQ(root->GetAudioMuted(), 1);
    EXPECT_EQ(root->GetItemFadeDefault(), 1);
    EXPECT_EQ(root->GetClipReversed(), 0);
    EXPECT_EQ(root->GetSwitch22(), 1);
    EXPECT_EQ(root->GetTargetFrameSize(), 200);
    EXPECT_TRUE(root->GetFileStore()->GetExtents().IsEmpty());

    // 3.50.63: still the index, now with the switches and the file store. A single-clip
    // document keeps its stored end.
    auto clip = NewRoot(kSpecDocClip);
    Load(*clip, OldRootFixture(0x0332003F, kSpecDocClip));
    EXPECT_EQ(clip->GetDocType(), kSpecDocClip);
    EXPECT_FLOAT_EQ(clip->GetZoomScale(), 0.032f);
    EXPECT_DOUBLE_EQ(clip->GetMixEnd(), 600.0);
    EXPECT_EQ(clip->GetClipReversed(), 1);
    EXPECT_EQ(clip->GetSwitch22(), 1);
    EXPECT_EQ(clip->GetTargetFrameSize(), 3);
}

TEST(SpecTimelineBody, ALaneStoredWithAnotherRateTakesTheRootsOnLoad)
{
    auto root = NewRoot();
    CSpecLane* lane = root->AddLane(kSpecLaneVideo);
    AddItem(lane, 0.0, 2.0);
    lane->SetRate(2.0f);
    const Bytes bytes = Save(*root);

    auto loaded = NewRoot();
    Load(*loaded, bytes);
    CSpecLane* back = loaded->GetLaneAt(0);
    EXPECT_FLOAT_EQ(back->GetRate(), 1.0f);
    EXPECT_FLOAT_EQ(back->GetItemAt(0)->GetTempoFactor(), 1.0f);
    EXPECT_GT(back->GetChangeCount(), 0);
}

TEST(SpecTimelineBody, DamagedBodiesGiveFileErrors)
{
    auto root = NewRoot();
    BuildMix(*root);
    const Bytes bytes = Save(*root);
    auto loaded = NewRoot();
    EXPECT_EQ(LoadError(*loaded, Bytes(bytes.begin(), bytes.begin() + 200)), kFileShortRead);
    Bytes wrongMagic = bytes;
    wrongMagic[0] ^= 0xFF;
    EXPECT_EQ(LoadError(*loaded, wrongMagic), kFileBadMagic);

    // A lane count beyond the bytes present is refused before anything is made of it.
    Bytes fixture = OldRootFixture(0x0332003F, kSpecDocMix);
    std::memset(fixture.data() + fixture.size() - 4, 0x7F, 4);
    EXPECT_EQ(LoadError(*loaded, fixture), kFileShortRead);
    EXPECT_EQ(loaded->GetLaneCount(), 0);
}

TEST(SpecTimelineBody, CancellingEndsSavingAndLoadingWithTheCancelCode)
{
    ScriptedProgress script;
    auto root = NewRoot();
    BuildMix(*root);
    script.cancelAtPos = 4;
    CBinArchive out;
    out.OpenMemoryWrite(0);
    try {
        BodyWithProgress(*root, out, CStr(u"party.mix"));
        FAIL() << "saving was not cancelled";
    } catch (const CExcptFile& e) {
        EXPECT_EQ(e.GetCode(), kFileLoadCancelled);
    }
    EXPECT_EQ(script.made, script.deleted);

    script.cancelAtPos = -1;
    const Bytes bytes = Save(*root);
    script.cancelAtPos = 5;
    auto loaded = NewRoot();
    EXPECT_EQ(LoadWithProgress(*loaded, bytes, CStr(u"party.mix")), kFileLoadCancelled);
    EXPECT_LT(loaded->GetLaneAt(1) ? loaded->GetLaneAt(1)->GetItemCount() : 0, 4);
    EXPECT_EQ(script.made, script.deleted);
    // Without a dialog nothing can be cancelled.
    auto quiet = NewRoot();
    EXPECT_EQ(LoadError(*quiet, bytes), -1);
    EXPECT_EQ(quiet->GetLaneAt(1)->GetItemCount(), 4);
}

TEST(SpecTimelineMerge, TheSourceContentStartsAtTheDropTimeOnTheBeatGrid)
{
    auto target = NewRoot();
    CSpecLane* existing = target->AddLane(kSpecLaneVideo);
    AddItem(existing, 0.0, 5.0);
    const int32_t existingCount = existing->GetChangeCount();

    // Beat-synchronised audio from 12 s, video from 12.5 s.
    auto source = NewRoot();
    AddItem(source->AddLane(kSpecLaneAudio), 12.0, 4.0);
    AddItem(source->AddLane(kSpecLaneVideo), 12.5, 2.0);

    // At 0.032 s per pixel the grid is one second: a drop at 30.3 s lands on 30 s.
    double offset = 99.0;
    EXPECT_EQ(target->MergeFrom(source.get(), &offset, SpecMergeOptions{}, 30.3), 1);
    EXPECT_NEAR(offset, -0.3, 1e-9);
    ASSERT_EQ(target->GetLaneCount(), 3);
    EXPECT_EQ(target->GetLaneAt(0), existing);
    EXPECT_EQ(existing->GetChangeCount(), existingCount);
    EXPECT_EQ(target->GetLaneAt(1)->GetLaneType(), kSpecLaneAudio);
    EXPECT_NEAR(target->GetLaneAt(1)->GetItemAt(0)->GetStart(), 30.0, 1e-9);
    EXPECT_NEAR(target->GetLaneAt(2)->GetItemAt(0)->GetStart(), 30.5, 1e-9);
    EXPECT_EQ(target->GetLaneAt(2)->GetLaneNumber(), 3);

    // Without beat-synchronised audio the content lands on the drop time itself.
    auto pictures = NewRoot();
    AddItem(pictures->AddLane(kSpecLaneVideo), 12.0, 2.0);
    EXPECT_DOUBLE_EQ(CSpecTimeline::GetMergeBeatOffset(pictures.get(), target.get()), 0.0);
    target->MergeFrom(pictures.get(), &offset, SpecMergeOptions{}, 30.3);
    EXPECT_DOUBLE_EQ(offset, 0.0);
    EXPECT_NEAR(target->GetLaneAt(3)->GetItemAt(0)->GetStart(), 30.3, 1e-9);
}

TEST(SpecTimelineMerge, OptionsChangeTheMergedObjects)
{
    auto target = NewRoot();
    auto source = NewRoot();
    CSpecLane* lane = source->AddLane(kSpecLaneVideo);
    AddItem(lane, 1.0, 2.0);
    CSpecEffect* effect = AddLaneEffect(lane, 1.0, 3.0);
    effect->SetLockedWithEnvelope(true);
    SpecMergeOptions options;
    options.clearEffectSwitch = 1;
    options.unlockEffects = 1;
    options.crossfadeItems = 1;
    double offset = 0.0;
    target->MergeFrom(source.get(), &offset, options, 0.0);
    CSpecLane* merged = target->GetLaneAt(0);
    CSpecEffect* copy = merged->GetEffectAt(0);
    EXPECT_FALSE(copy->GetSwitch());
    EXPECT_FALSE(copy->IsLocked());
    EXPECT_FALSE(copy->GetEnvelope()->IsLocked());
    EXPECT_EQ(merged->GetItemAt(0)->GetFxPtr()->GetCrossfadeFlag(), 1);
    EXPECT_EQ(merged->GetItemAt(0)->GetFxPtr()->GetSettled(), 1);
}

TEST(SpecTimelineMerge, CancellingLeavesTheTargetAsItWas)
{
    ScriptedProgress script;
    auto target = NewRoot();
    AddItem(target->AddLane(kSpecLaneVideo), 0.0, 5.0);
    auto source = NewRoot();
    for (int lane = 0; lane < 3; ++lane) {
        CSpecLane* l = source->AddLane(kSpecLaneVideo);
        for (int i = 0; i < 4; ++i) AddItem(l, 2.0 * i, 1.5);
    }
    script.cancelAtPos = 6;
    double offset = 0.0;
    try {
        target->MergeFrom(source.get(), &offset, SpecMergeOptions{}, 10.0);
        FAIL() << "the merge was not cancelled";
    } catch (const CExcptFile& e) {
        EXPECT_EQ(e.GetCode(), kFileLoadCancelled);
    }
    EXPECT_TRUE(script.text == CStr(u"Merging"));
    EXPECT_EQ(script.made, script.deleted);
    ASSERT_EQ(target->GetLaneCount(), 1);
    EXPECT_EQ(target->GetLaneAt(0)->GetItemCount(), 1);
    EXPECT_EQ(target->GetLaneAt(0)->GetLaneNumber(), 1);
}

TEST(SpecTimelineMerge, AMixIsBuiltSavedLoadedAndMergedIntoAnother)
{
    auto mix = NewRoot();
    BuildMix(*mix);
    const Bytes body = Save(*mix);

    auto scratch = NewRoot();
    Load(*scratch, body);
    auto target = NewRoot();
    AddItem(target->AddLane(kSpecLaneAudio), 0.0, 3.0);
    double offset = 0.0;
    target->MergeFrom(scratch.get(), &offset, SpecMergeOptions{}, 100.0);

    ASSERT_EQ(target->GetLaneCount(), 3);
    CSpecLane* audio = target->GetLaneAt(1);
    CSpecLane* video = target->GetLaneAt(2);
    EXPECT_EQ(audio->GetItemCount(), 3);
    EXPECT_EQ(video->GetItemCount(), 4);
    EXPECT_EQ(video->GetEffectCount(), 1);
    // The mix's content started at 1 s (video) and 2 s (audio): it now starts at 100 s,
    // the audio on the beat grid.
    EXPECT_NEAR(video->GetItemAt(0)->GetStart(), 100.0 + offset, 1e-9);
    EXPECT_NEAR(audio->GetItemAt(0)->GetStart(), 101.0 + offset, 1e-9);
    EXPECT_NEAR(video->GetEffectAt(0)->GetStart(), 102.0 + offset, 1e-9);
    EXPECT_EQ(audio->GetVolumeEnvelope()->GetPointCount(), 1);
    EXPECT_NEAR(target->GetContentStart(), 0.0, 1e-9);
}

TEST(SpecTimelineBody, AMissingFileIsTriedOnceASecondAndLoggedOncePerItem)
{
    SysTimer_SetTestMode(true, 7000000);
    SysTimer_Init();
    ASSERT_TRUE(Log_Init(true, 1, u"Corvelund", u"VelmorPC", u"Build for tests", true));
    const char* home = std::getenv("VELMOR_HOME");
    const std::filesystem::path folder = std::filesystem::path(home ? home : "/tmp") / "comeback";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "take.wav";
    std::filesystem::remove(file);
    const CStr path(file.c_str());
    auto failures = [](int64_t from) {
        CStr text;
        Log_ReadText(text, from, Log_GetSize());
        const std::string log = text.ToUtf8();
        const std::string line = "Failed to generate a media signature for file";
        size_t count = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
        return count;
    };

    constexpr int kItems = 1000;
    Bytes body;
    {
        auto saved = NewRoot();
        CSpecLane* lane = saved->AddLane(kSpecLaneAudio);
        for (int i = 0; i < kItems; ++i) lane->AddItem(kSpecMediaAudio, path, 3.0 * i, 0.0, 2.0, 0.0);
        body = Save(*saved);
    }
    SysTimer_TestStep(1000);

    // Loading tries the file once and reports every item once.
    auto root = NewRoot();
    uint64_t reads = MediaSig_GetFileReads();
    int64_t logged = Log_GetSize();
    Load(*root, body);
    ASSERT_EQ(root->GetLaneCount(), 1);
    CSpecLane* lane = root->GetLaneAt(0);
    ASSERT_EQ(lane->GetItemCount(), kItems);
    EXPECT_EQ(MediaSig_GetFileReads() - reads, 1u);
    EXPECT_EQ(failures(logged), size_t(kItems));

    // The file comes back; within the second nobody looks, and nothing is logged again.
    {
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < 4000; ++i) out.put(char(i * 11));
    }
    reads = MediaSig_GetFileReads();
    logged = Log_GetSize();
    SysTimer_TestStep(990);
    lane->RefreshItems();
    EXPECT_EQ(MediaSig_GetFileReads(), reads);
    EXPECT_EQ(lane->GetItemAt(0)->GetParseEntry(), nullptr);

    // A second after the try every item binds, to one entry, with one reading.
    SysTimer_TestStep(20);
    lane->RefreshItems();
    EXPECT_EQ(MediaSig_GetFileReads() - reads, 1u);
    CParseEntry* entry = lane->GetItemAt(0)->GetParseEntry();
    ASSERT_NE(entry, nullptr);
    for (int i = 0; i < kItems; ++i) EXPECT_EQ(lane->GetItemAt(i)->GetParseEntry(), entry);
    EXPECT_EQ(failures(logged), 0u);

    root.reset();
    Log_Kill();
    SysTimer_Kill();
    SysTimer_SetTestMode(false);
    ParseRegistry_PurgeExpired(true, 0.0);
    MediaInfoCache_Kill();
    std::filesystem::remove(file);
}
