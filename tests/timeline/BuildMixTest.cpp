// Mixes built from media files made by sox and ffmpeg: placement on the lanes of the two
// sets, overlaps and crossfades, stills, videos with sound, single clips, drops, copies
// through the clipboard and the conversions between clips and mixes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "MixFixture.h"
#include "browser/drivemon/RecentUses.h"
#include "foundation/UniqueId.h"
#include "mixdoc/Clipboard.h"
#include "mixdoc/PasteDialogs.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecPlacement.h"
#include "mixdoc/SpecTimeline.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecTrackFx.h"
#include "mixdoc/files/WaitParseDlg.h"

namespace velmor {
namespace {

// Holds one reference to a new root for the length of a scope, so that an ASSERT that returns
// early still releases it. Hand on the inner pointer, never a copy of the struct: each copy would
// release the same root again.
struct RootRef {
    explicit RootRef(int32_t docType) : root(CSpecTimeline::New(docType)) {}
    ~RootRef() { root->Release(); }
    CSpecTimeline* operator->() const { return root; }
    CSpecTimeline* root;
};

// The length in seconds that ffprobe reads from the file, a measure independent of the mix code.
// atof gives 0 for empty output, so a failed probe shows up as a length mismatch in the caller.
// The path stands in single quotes and must contain none itself.
double ProbeDuration(const CStr& path)
{
    const std::string out =
        ToolOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path.ToUtf8() + "'");
    return std::atof(out.c_str());
}

// Gives each test its own folder of generated media and a short way to lay files out on a root.
class BuildMix : public MixFixture {
protected:
    void SetUp() override
    {
        MixFixture::SetUp();
        // The folder carries the test's name because the tests reuse file names such as a.wav with
        // other lengths.
        folder = TestHome() / ("build-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A home folder given from outside can still hold the files of an earlier run, so the
        // folder is emptied before it is made.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    CStr Wav(const std::string& name, double seconds) { return Tone(folder / name, 440, seconds); }
    // One blue frame of 64x48 written as a picture. When ffmpeg fails, the EXPECT records it and
    // the path is returned all the same, so later checks on that path fail too.
    CStr Png(const std::string& name)
    {
        const std::filesystem::path path = folder / name;
        EXPECT_TRUE(Ffmpeg("-f lavfi -i color=c=blue:s=64x48 -frames:v 1 '" + path.string() + "'"));
        return CStr(path.c_str());
    }
    CStr Movie(const std::string& name, double seconds) { return MixTest_Movie(folder / name, seconds); }
    // Fills the file list as the paste dialog would leave it and returns what the root reports: 1
    // when built, 0 when nothing was. A negative overlap lets neighbours overlap by that many
    // seconds, and 0 puts them end to end. With alternate 1 the files take turns on two lanes,
    // with 0 they share one. The fade shape is fixed at 2, which the crossfade test looks for.
    static int32_t Build(CSpecTimeline* root, const std::vector<CStr>& paths, double overlap, int32_t alternate,
                         double still = 5.0)
    {
        SpecFileList list;
        for (const CStr& path : paths) list.paths.Add(path);
        list.overlap = overlap;
        list.alternate = alternate;
        list.stillLength = still;
        list.fadeShape = 2;
        return root->BuildFromMediaFiles(list);
    }
    std::filesystem::path folder;
};

// Three files taking turns: a and c land on the first lane, b on the second, yet each starts where
// the file before it ends, whichever lane that is on.
TEST_F(BuildMix, AudioFilesAlternateBetweenTheSetsAndFollowInTime)
{
    const CStr a = Wav("a.wav", 2), b = Wav("b.wav", 3), c = Wav("c.wav", 4);
    RootRef root(kSpecDocMix);
    ASSERT_EQ(Build(root.root, {a, b, c}, 0.0, 1), 1);
    ASSERT_EQ(root->GetLaneCount(), 2);
    CSpecLane* laneA = root->GetLaneAt(0);
    CSpecLane* laneB = root->GetLaneAt(1);
    ASSERT_EQ(laneA->GetItemCount(), 2);
    ASSERT_EQ(laneB->GetItemCount(), 1);
    EXPECT_EQ(laneA->GetStretchMode(), 0) << "several files: no stretch mode";
    struct Expect {
        CSpecTrack* item;
        const CStr& path;
        double start;
    };
    const Expect expected[] = {{laneA->GetItemAt(0), a, 0.0}, {laneB->GetItemAt(0), b, 0.0}, {laneA->GetItemAt(1), c, 0.0}};
    // Adds up the items' own lengths instead of the nominal 2, 3 and 4 s. The starts come to about
    // 0, 2 and 5, and a file slightly off its nominal length does not upset the tight 1e-6 check.
    double start = 0.0;
    for (const Expect& e : expected) {
        EXPECT_EQ(e.item->GetPath(), e.path);
        EXPECT_NEAR(e.item->GetStart(), start, 1e-6) << e.path.ToUtf8();
        EXPECT_NEAR(e.item->GetLength(), ProbeDuration(e.path), 0.001) << e.path.ToUtf8();
        start += e.item->GetLength();
    }
}

TEST_F(BuildMix, OverlapsAreLimitedToHalfAnItemAndCrossfade)
{
    const CStr a = Wav("a.wav", 6), b = Wav("b.wav", 6), c = Wav("c.wav", 2);
    RootRef root(kSpecDocMix);
    // The wish for 4 s of overlap is cut at each join to half of the shorter item: 3 s between the
    // two 6 s files, 1 s before the 2 s file. So the second item runs from 3 to 9, and the third
    // starts at 9 - 1 = 8.
    ASSERT_EQ(Build(root.root, {a, b, c}, -4.0, 0), 1);
    ASSERT_EQ(root->GetLaneCount(), 1);
    CSpecLane* lane = root->GetLaneAt(0);
    ASSERT_EQ(lane->GetItemCount(), 3);
    CSpecTrack* first = lane->GetItemAt(0);
    CSpecTrack* second = lane->GetItemAt(1);
    CSpecTrack* third = lane->GetItemAt(2);
    // -4 s over 6 s items is held to -3 s.
    EXPECT_NEAR(second->GetStart(), 3.0, 0.001);
    // Both sides of a join carry the same fade length, here the 3 s that the two items share.
    EXPECT_NEAR(first->GetFxPtr()->GetFadeOut(), 3.0, 0.001);
    EXPECT_NEAR(second->GetFxPtr()->GetFadeIn(), 3.0, 0.001);
    EXPECT_EQ(second->GetFxPtr()->GetCrossfadeFlag(), 1);
    EXPECT_EQ(second->GetFxPtr()->GetSettled(), 1);
    EXPECT_EQ(second->GetFxPtr()->GetFadeInShape(), 2);
    // The 2 s item overlaps by 1 s only: it starts 2 s later than the chain's end of 6.
    EXPECT_NEAR(third->GetStart(), 8.0, 0.001);
    EXPECT_NEAR(third->GetFxPtr()->GetFadeIn(), 1.0, 0.001);
    // The middle item fades in over 3 s and out over 1 s: each of its ends follows its own join.
    EXPECT_NEAR(second->GetFxPtr()->GetFadeOut(), 1.0, 0.001);
}

TEST_F(BuildMix, StillsVideosAndSingleFiles)
{
    const CStr p1 = Png("p1.png"), p2 = Png("p2.png");
    const CStr movie = Movie("m.mp4", 2);
    const CStr tone = Wav("t.wav", 2);

    RootRef stills(kSpecDocMix);
    // A still length of 3 s differs from Build's default of 5, so the checks below show that the
    // value passed in is the one used.
    ASSERT_EQ(Build(stills.root, {p1, p2}, 0.0, 0, 3.0), 1);
    ASSERT_EQ(stills->GetLaneCount(), 1);
    ASSERT_EQ(stills->GetLaneAt(0)->GetItemCount(), 2);
    EXPECT_NEAR(stills->GetLaneAt(0)->GetItemAt(1)->GetLength(), 3.0, 0.001);
    EXPECT_NEAR(stills->GetLaneAt(0)->GetItemAt(1)->GetStart(), 3.0, 0.001);

    RootRef one(kSpecDocMix);
    ASSERT_EQ(Build(one.root, {p1}, 0.0, 0, 3.0), 1);
    // Only a difference from 3 s is checked, not the length itself: the list's still length must
    // not reach a picture that comes alone.
    EXPECT_GT(std::fabs(one->GetLaneAt(0)->GetItemAt(0)->GetLength() - 3.0), 0.01) << "a single still keeps its length";

    RootRef video(kSpecDocMix);
    ASSERT_EQ(Build(video.root, {movie}, 0.0, 0), 1);
    // One movie fills two lanes although alternate is 0: its sound goes on the first, its picture
    // on the second.
    ASSERT_EQ(video->GetLaneCount(), 2);
    CSpecTrack* sound = video->GetLaneAt(0)->GetItemAt(0);
    CSpecTrack* picture = video->GetLaneAt(1)->GetItemAt(0);
    ASSERT_TRUE(sound && picture);
    EXPECT_TRUE(sound->IsAudio());
    EXPECT_TRUE(picture->IsVideo());
    EXPECT_EQ(sound->GetPath(), picture->GetPath());
    // The two sides must match almost exactly, while the comparison with ffprobe is looser, since
    // a container's duration can differ a little from that of its streams.
    EXPECT_NEAR(sound->GetLength(), picture->GetLength(), 0.0001);
    EXPECT_NEAR(sound->GetLength(), ProbeDuration(movie), 0.05);

    RootRef single(kSpecDocMix);
    ASSERT_EQ(Build(single.root, {tone}, 0.0, 0), 1);
    EXPECT_EQ(single->GetLaneAt(0)->GetStretchMode(), 1) << "a single audio file gets stretch mode";

    RootRef empty(kSpecDocMix);
    // An empty list builds nothing and reports 0.
    EXPECT_EQ(Build(empty.root, {}, 0.0, 0), 0);
}

TEST_F(BuildMix, SingleClipsAndConversions)
{
    const CStr tone = Wav("t.wav", 3);
    RootRef clip(kSpecDocClip);
    ASSERT_EQ(clip->LoadSingleMedia(tone, false, false), 1);
    EXPECT_EQ(clip->GetDocType(), kSpecDocClip);
    EXPECT_EQ(clip->GetClipLoadFlag(), 1);
    EXPECT_EQ(clip->GetSnapToGridFlag(), 1);
    ASSERT_EQ(clip->GetLaneCount(), 1);

    RootRef text(kSpecDocClip);
    // The word text in place of a media path gives an item of text, still on a single lane.
    ASSERT_EQ(text->LoadSingleMedia(CStr(u"text"), false, false), 1);
    ASSERT_EQ(text->GetLaneCount(), 1);
    EXPECT_TRUE(text->GetLaneAt(0)->GetItemAt(0)->IsText());

    // An item loaded as a clip and converted back keeps its reversed flag.
    RootRef mix(kSpecDocMix);
    ASSERT_EQ(Build(mix.root, {tone}, 0.0, 0), 1);
    CSpecTrack* item = mix->GetLaneAt(0)->GetItemAt(0);
    // The flag is set on the source item and stays set to the end of the test, so the last
    // conversion, from the whole mix, sees it too.
    item->SetReversed(true);
    RootRef fromItem(kSpecDocClip);
    fromItem->LoadClipFromItem(item);
    // On the way into a clip the flag moves from the item to the document: the clip reports
    // reversed and its item does not. Converting back puts it on the item again.
    EXPECT_EQ(fromItem->GetClipReversed(), 1);
    ASSERT_NE(fromItem->GetLaneAt(0), nullptr);
    EXPECT_FALSE(fromItem->GetLaneAt(0)->GetItemAt(0)->IsReversed());
    RootRef back(kSpecDocMix);
    fromItem->ConvertClipToMix(back.root);
    EXPECT_EQ(back->GetDocType(), kSpecDocMix);
    ASSERT_EQ(back->GetLaneCount(), 1);
    CSpecTrack* backItem = back->GetLaneAt(0)->GetItemAt(0);
    EXPECT_TRUE(backItem->IsReversed());
    // An audio clip alone goes back to a beat-synced lane: beat-locked, every beat half a
    // second, so its length is the 3 s of media at the tone's tempo, as the mix had it.
    EXPECT_EQ(back->GetLaneAt(0)->GetStretchMode(), 1);
    EXPECT_EQ(backItem->GetTimeMapMode(), 1);
    EXPECT_NEAR(backItem->GetMediaOut() - backItem->GetMediaIn(), 3.0, 0.01);
    // 3 s at B beats a minute are 3 * B / 60 beats, and at half a second each they last 3 * B /
    // 120 s. A tempo of 100 would give 5 beats and 2.5 s.
    EXPECT_NEAR(backItem->GetLength(), 3.0 * backItem->GetBpm() / 120.0, 0.01);
    // The source item came from a single audio file, which also gets stretch mode, so the round
    // trip must arrive at the same length.
    EXPECT_NEAR(backItem->GetLength(), item->GetLength(), 0.001);

    // A mix whose first lane is empty leaves an empty single clip, not a read of nothing.
    RootRef gap(kSpecDocMix);
    gap->AddLane(kSpecLaneAudio);
    CSpecLane* videoLane = gap->AddLane(kSpecLaneVideo);
    ASSERT_NE(videoLane, nullptr);
    RootRef fromGap(kSpecDocClip);
    fromGap->LoadClipFromMix(gap.root);
    EXPECT_EQ(fromGap->GetDocType(), kSpecDocClip);
    // The document type still becomes that of a clip, but no lane is made for it.
    EXPECT_EQ(fromGap->GetLaneCount(), 0);

    RootRef fromMix(kSpecDocClip);
    fromMix->LoadClipFromMix(mix.root);
    ASSERT_EQ(fromMix->GetLaneCount(), 1);
    // Reversed because the mix's item was marked so above; the conversion from a whole mix carries
    // the flag as the one from an item does.
    EXPECT_EQ(fromMix->GetClipReversed(), 1);
    EXPECT_NEAR(fromMix->GetMixEnd() - fromMix->GetMixStart(), 3.0, 0.01);
}

// A movie's clip goes back with both sides at the clip's length L, tempo-scaled; the
// sound keeps beat sync only when it is not linked to the picture.
TEST_F(BuildMix, MovieClipsGoBackAtTheClipLength)
{
    const CStr movie = Movie("m.mp4", 2);
    struct Case {
        const char* name;
        bool trim;          // both sides trimmed to the same span: the items are linked
        int32_t soundMode;  // the sound's time mapping back in the mix
    };
    // Runs the same movie twice: trimmed alike on both sides, where the sound follows the picture
    // in mode 2, and untrimmed, where the sound stays beat-synced in mode 1.
    for (const Case& c : {Case{"linked", true, 2}, Case{"apart", false, 1}}) {
        SCOPED_TRACE(c.name);
        RootRef clip(kSpecDocClip);
        ASSERT_EQ(clip->LoadSingleMedia(movie, false, false), 1);
        ASSERT_EQ(clip->GetLaneCount(), 2);
        CSpecTrack* sound = clip->GetLaneAt(0)->GetItemAt(0);
        CSpecTrack* picture = clip->GetLaneAt(1)->GetItemAt(0);
        ASSERT_TRUE(sound && picture);
        // Both sides keep 0.25 to 1.75, which is 1.5 s of media. The spans must be equal for the
        // two items to count as linked.
        if (c.trim) {
            ASSERT_TRUE(sound->Trim(true, 0.25, 1.75));
            ASSERT_TRUE(picture->Trim(true, 0.25, 1.75));
        }
        // L: the media span of the sound, the clip's first side.
        const double length = sound->GetMediaOut() - sound->GetMediaIn();
        // The target may have been a single clip: its new lanes are a mix's.
        RootRef mix(kSpecDocClip);
        clip->ConvertClipToMix(mix.root);
        EXPECT_EQ(mix->GetDocType(), kSpecDocMix);
        ASSERT_EQ(mix->GetLaneCount(), 2);
        EXPECT_EQ(mix->GetLaneAt(0)->GetInMix(), 1);
        EXPECT_EQ(mix->GetLaneAt(1)->GetInMix(), 1);
        CSpecTrack* mixSound = mix->GetLaneAt(0)->GetItemAt(0);
        CSpecTrack* mixPicture = mix->GetLaneAt(1)->GetItemAt(0);
        ASSERT_TRUE(mixSound && mixPicture);
        // The stretch mode of the sound's lane goes with the link: 0 when the sound is tied to the
        // picture, 1 when it keeps its beats. The picture's lane has 0 either way.
        EXPECT_EQ(mix->GetLaneAt(0)->GetStretchMode(), c.trim ? 0 : 1);
        EXPECT_EQ(mix->GetLaneAt(1)->GetStretchMode(), 0);
        EXPECT_EQ(mixSound->GetTimeMapMode(), c.soundMode);
        EXPECT_EQ(mixPicture->GetTimeMapMode(), 2);
        EXPECT_NEAR(mixPicture->GetLength(), length, 0.001);
        // Linked sound has the plain clip length of 1.75 - 0.25 = 1.5 s. Unlinked sound is scaled
        // by its tempo over 120, as an audio clip alone is.
        if (c.trim) EXPECT_NEAR(mixSound->GetLength(), 1.5, 0.001);
        else EXPECT_NEAR(mixSound->GetLength(), length * mixSound->GetBpm() / 120.0, 0.01);
    }
}

TEST_F(BuildMix, SelectionGoesToTheClipboardAndDropsBuildMixes)
{
    const CStr a = Wav("a.wav", 2), b = Wav("b.wav", 3);
    RootRef mix(kSpecDocMix);
    ASSERT_EQ(Build(mix.root, {a, b}, 0.0, 1), 1);
    // The id names the document the data comes from. A receiver compares it with its own id to
    // recognise its own data.
    CUniqueId source;
    source.Generate();
    EXPECT_EQ(mix->CopySelectionToClipboard(source, false), 0) << "nothing selected";
    // Alternating placement put b on the second lane, so the pasted root must hold just that lane
    // with that one item.
    mix->GetLaneAt(1)->GetItemAt(0)->SetSelected(true);
    ASSERT_EQ(mix->CopySelectionToClipboard(source, false), 1);
    RootRef pasted(kSpecDocMix);
    CStrArray paths;
    CUniqueId from;
    ASSERT_TRUE(Clipboard_GetData(from, pasted.root, nullptr, paths, false));
    ASSERT_EQ(pasted->GetLaneCount(), 1);
    ASSERT_EQ(pasted->GetLaneAt(0)->GetItemCount(), 1);
    EXPECT_EQ(pasted->GetLaneAt(0)->GetItemAt(0)->GetPath(), b);

    // The list of recent uses outlives a single test, so it is cleared for the count of exactly
    // one entry below to hold.
    RecentUses_ClearKept();
    CStrArray files;
    files.Add(a);
    ASSERT_TRUE(Clipboard_CopyFiles(source, files, false));
    RootRef dropped(kSpecDocMix);
    // The default id differs from the generated source id, so the drop counts as data from
    // elsewhere.
    ASSERT_EQ(dropped->DropFiles(CUniqueId(), nullptr), 1);
    ASSERT_EQ(dropped->GetLaneCount(), 1);
    EXPECT_EQ(dropped->GetLaneAt(0)->GetItemAt(0)->GetPath(), a);
    const auto recent = RecentUses_GetKept();
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].path, a);
    EXPECT_GT(recent[0].time, 0);
}

// The mix, one lane effect and one item go to the clipboard through scratch roots; each
// pasted into another document is what was copied, without the selection state.
TEST_F(BuildMix, MixEffectAndItemCopiesPasteAsCopied)
{
    const CStr a = Wav("a.wav", 2), b = Wav("b.wav", 3);
    RootRef mix(kSpecDocMix);
    ASSERT_EQ(Build(mix.root, {a, b}, 0.0, 1), 1);
    // The time range, the lanes' outside-selection flags and the selected item are set so that the
    // checks on the pasted roots can show that the range and the flags stay behind.
    mix->SetSelectionRange(0.5, 1.5);
    CSpecLane* laneA = mix->GetLaneAt(0);
    CSpecLane* laneB = mix->GetLaneAt(1);
    laneA->SetOutsideSelection(1);
    laneB->SetOutsideSelection(1);
    // A volume set by hand marks the second lane, so a pasted lane that merely has default
    // settings would be noticed.
    laneB->SetVolume(40.0f);
    CSpecEffect* effect = laneA->AddEffect();
    ASSERT_NE(effect, nullptr);
    effect->Init(Guid{0x5eed0001, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, CStr(u"Echo"), kSpecEffectAudio);
    const uint8_t params[] = {7, 1, 2, 3};
    effect->SetParams(params, sizeof(params));
    // The ends are given in reverse order; the pasted effect is expected to start at 0.25 and end
    // at 1.75.
    effect->SetTimeRange(1.75, 0.25);
    CSpecTrack* itemB = laneB->GetItemAt(0);
    itemB->SetReversed(true);
    itemB->SetSelected(true);

    CUniqueId source;
    source.Generate();
    enum What { kMix, kEffect, kItem };
    struct Case {
        const char* name;
        What what;
        int32_t lanes;
        int32_t items;    // on the first pasted lane
        int32_t effects;  // on the first pasted lane
    };
    // The counts tell the copies apart: the mix brings both lanes, the effect comes on a lane
    // without items, and the item comes on a lane without effects.
    for (const Case& c : {Case{"mix", kMix, 2, 1, 1}, Case{"effect", kEffect, 1, 0, 1}, Case{"item", kItem, 1, 1, 0}}) {
        SCOPED_TRACE(c.name);
        int32_t copied = 0;
        switch (c.what) {
        case kMix: copied = mix->CopyMixToClipboard(source, false); break;
        case kEffect: copied = mix->CopyEffectToClipboard(laneA, effect, source, false); break;
        case kItem: copied = mix->CopyItemToClipboard(laneB, itemB, source, false); break;
        }
        ASSERT_EQ(copied, 1);
        RootRef pasted(kSpecDocMix);
        CStrArray paths;
        CUniqueId from;
        ASSERT_TRUE(Clipboard_GetData(from, pasted.root, nullptr, paths, false));
        // The source id travels with the data, and a payload of this kind brings no file paths.
        EXPECT_TRUE(from.Equals(source));
        EXPECT_TRUE(paths.IsEmpty());
        ASSERT_EQ(pasted->GetLaneCount(), c.lanes);
        EXPECT_DOUBLE_EQ(pasted->GetSelectionEnd() - pasted->GetSelectionStart(), 0.0);
        for (int32_t i = 0; i < pasted->GetLaneCount(); ++i) EXPECT_EQ(pasted->GetLaneAt(i)->GetOutsideSelection(), 0);
        CSpecLane* lane = pasted->GetLaneAt(0);
        EXPECT_EQ(lane->GetItemCount(), c.items);
        EXPECT_EQ(lane->GetEffectCount(), c.effects);
        if (c.effects) {
            const CSpecEffect* got = lane->GetEffectAt(0);
            EXPECT_EQ(got->GetName(), effect->GetName());
            EXPECT_EQ(got->GetCrc(), effect->GetCrc());
            ASSERT_EQ(got->GetParamsSize(), int32_t(sizeof(params)));
            EXPECT_EQ(got->GetParams()[0], 7);
            EXPECT_NEAR(got->GetStart(), 0.25, 1e-6);
            EXPECT_NEAR(got->GetEnd(), 1.75, 1e-6);
        }
        // The item's lane settings and the item itself as they were.
        CSpecLane* withB = c.what == kItem ? lane : c.what == kMix ? pasted->GetLaneAt(1) : nullptr;
        // A copied item arrives on the first pasted lane, a copied mix has it on the second, and a
        // copied effect has no such lane, so the pointer is null and the block is skipped.
        if (withB) {
            EXPECT_NEAR(withB->GetVolume(), 40.0f, 0.01f);
            CSpecTrack* got = withB->GetItemAt(0);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->GetPath(), b);
            EXPECT_TRUE(got->IsReversed());
            // The item keeps its place in time, about 2 s in after file a, instead of moving to 0.
            EXPECT_NEAR(got->GetStart(), itemB->GetStart(), 1e-6);
            EXPECT_NEAR(got->GetLength(), itemB->GetLength(), 1e-6);
            EXPECT_NEAR(got->GetMediaOut(), itemB->GetMediaOut(), 1e-6);
        }
    }

    // Nothing to copy gives 0 and leaves the clipboard as it was.
    CStrArray files;
    files.Add(a);
    // A known file list goes on the clipboard first; if one of the refused copies below wrote
    // anything, the final read would no longer find this one path.
    ASSERT_TRUE(Clipboard_CopyFiles(source, files, false));
    RootRef empty(kSpecDocMix);
    EXPECT_EQ(empty->CopyMixToClipboard(source, false), 0);
    empty->AddLane(kSpecLaneAudio);
    // Lanes alone do not make a mix worth copying: without an item or an effect the result is
    // still 0.
    EXPECT_EQ(empty->CopyMixToClipboard(source, false), 0) << "lanes without items or effects";
    EXPECT_EQ(mix->CopyEffectToClipboard(laneA, nullptr, source, false), 0);
    EXPECT_EQ(mix->CopyItemToClipboard(laneB, nullptr, source, false), 0);
    EXPECT_EQ(mix->CopyItemToClipboard(nullptr, itemB, source, false), 0);
    CStrArray paths;
    CUniqueId from;
    ASSERT_TRUE(Clipboard_GetData(from, nullptr, nullptr, paths, false));
    ASSERT_EQ(paths.GetCount(), 1);
    EXPECT_EQ(paths[0], a);
}

// What the scripted wait counts and the answer it gives: 1 goes on, 0 aborts.
struct WaitScript {
    int questions = 0;
    int pending = 0;   // questions with files still to wait for: the dialog would show
    int32_t answer = 1;
};
// Global because the hook is a plain function pointer and can carry no state of its own.
WaitScript g_wait;
// Takes the place of the question to the user. It builds the dialog without showing it, only to
// ask whether any file is still pending, then returns the scripted answer.
int32_t ScriptedWait(const CStrArray& paths, const CStr& message)
{
    ++g_wait.questions;
    // The first 46 characters are exactly this sentence; the rest of the message is left free.
    EXPECT_EQ(message.Left(46).ToUtf8(), "One or more audio/video files require parsing.");
    CWaitParseDlg dlg(0, paths, message);
    if (dlg.HasPending()) ++g_wait.pending;
    return g_wait.answer;
}

// The wait for parsing is asked about for several audio files or two videos; parsed
// files leave it nothing to show, and Abort leaves the root as it was.
TEST_F(BuildMix, TheWaitForParsingIsAskedOnlyForSeveralTimedFiles)
{
    const CStr a = Wav("a.wav", 1), b = Wav("b.wav", 1);
    const CStr movie = Movie("m.mp4", 1), movie2 = Movie("n.mp4", 1);
    const CStr still = Png("p.png");
    struct Case {
        const char* name;
        std::vector<CStr> paths;
        int32_t answer;
        int questions;
        int32_t built;
    };
    // Audio files and videos are counted apart, so one of each asks nothing, and stills do not
    // count. Two of the same timed kind ask once, even when all are parsed already.
    const Case cases[] = {
        {"two parsed audio files", {a, b}, 1, 1, 1},
        {"one video and one still", {movie, still}, 1, 0, 1},
        {"two videos", {movie, movie2}, 1, 1, 1},
        {"one audio file and one video", {a, movie}, 1, 0, 1},
        {"abort", {a, b}, 0, 1, 0},
    };
    PasteDialogs_Connect(&ScriptedWait, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, since the counts are compared per case and not as a running total.
        g_wait = WaitScript();
        g_wait.answer = c.answer;
        RootRef root(kSpecDocMix);
        // Gives the root a content that an abort must preserve. A single still raises no question,
        // so it adds nothing to the count.
        ASSERT_EQ(Build(root.root, {still}, 0.0, 0), 1);
        // Taken after the first build, so any change the aborted build made to the root would show
        // as a higher count.
        const int32_t before = root->GetChangeCount();
        EXPECT_EQ(Build(root.root, c.paths, 0.0, 0), c.built);
        EXPECT_EQ(g_wait.questions, c.questions);
        EXPECT_EQ(g_wait.pending, 0) << "everything is parsed: no dialog shows";
        if (!c.built) {
            EXPECT_EQ(root->GetChangeCount(), before) << "aborted: the root is untouched";
            ASSERT_EQ(root->GetLaneCount(), 1);
            EXPECT_EQ(root->GetLaneAt(0)->GetItemAt(0)->GetPath(), still);
        }
    }
    // Disconnects the scripted wait so that tests running later in the same process do not get its
    // answers.
    PasteDialogs_Connect(nullptr, nullptr);
}

int g_pasteQuestions = 0;
// Stands for the layout dialog: it edits the list in place, asking for 1 s of overlap on a single
// lane, and returns 1 to go on.
int32_t ScriptedPaste(SpecFileList& list)
{
    ++g_pasteQuestions;
    list.overlap = -1.0;
    list.alternate = 0;
    return 1;
}

TEST_F(BuildMix, DropsAskForTheLayoutOfSeveralFilesAndClipsIgnoreTheirOwnData)
{
    const CStr a = Wav("a.wav", 4), b = Wav("b.wav", 4);
    CUniqueId source;
    source.Generate();
    CStrArray files;
    files.Add(a);
    files.Add(b);
    ASSERT_TRUE(Clipboard_CopyFiles(source, files, false));

    g_pasteQuestions = 0;
    PasteDialogs_Connect(nullptr, &ScriptedPaste);
    RootRef mix(kSpecDocMix);
    const int32_t dropped = mix->DropFiles(CUniqueId(), nullptr);
    // The hook is removed before the first ASSERT on the result, because a failing ASSERT leaves
    // the test at once and would keep it connected.
    PasteDialogs_Connect(nullptr, nullptr);
    ASSERT_EQ(dropped, 1);
    EXPECT_EQ(g_pasteQuestions, 1);
    ASSERT_EQ(mix->GetLaneCount(), 1);
    ASSERT_EQ(mix->GetLaneAt(0)->GetItemCount(), 2);
    // The first file is 4 s long and the overlap 1 s, so the second starts at 3.
    EXPECT_NEAR(mix->GetLaneAt(0)->GetItemAt(1)->GetStart(), 3.0, 0.001) << "the scripted answer's overlap";

    // A single-clip document loads the first path, unless the data is its own.
    RootRef clip(kSpecDocClip);
    // The id passed in is the one the files were copied under, so the clip takes them for its own
    // data and loads nothing.
    EXPECT_EQ(clip->DropFiles(source, nullptr), 0);
    EXPECT_EQ(clip->GetLaneCount(), 0);
    // Under another id the same files are accepted: the clip loads a and leaves b out.
    ASSERT_EQ(clip->DropFiles(CUniqueId(), nullptr), 1);
    ASSERT_EQ(clip->GetLaneCount(), 1);
    EXPECT_EQ(clip->GetLaneAt(0)->GetItemAt(0)->GetPath(), a);
    EXPECT_EQ(clip->GetDocType(), kSpecDocClip);

    // A mix payload: a mix takes it as it stands, a single clip takes nothing from it.
    ASSERT_TRUE(Clipboard_CopyObject(mix.root, source, false));
    RootRef pasted(kSpecDocMix);
    ASSERT_EQ(pasted->DropFiles(CUniqueId(), nullptr), 1);
    ASSERT_EQ(pasted->GetLaneCount(), 1);
    EXPECT_EQ(pasted->GetLaneAt(0)->GetItemCount(), 2);
    // The id is foreign here, so it is the kind of payload and not its origin that makes the clip
    // refuse.
    EXPECT_EQ(clip->DropFiles(CUniqueId(), nullptr), 0);
    EXPECT_EQ(clip->GetLaneCount(), 1) << "the clip is left as it was";
    EXPECT_EQ(clip->GetDocType(), kSpecDocClip);
}

}  // namespace
}  // namespace velmor
