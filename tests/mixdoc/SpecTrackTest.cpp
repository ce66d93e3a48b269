/*
 * Checks how an item binds to its media, maps it onto the timeline, reports changes, and survives
 * saving, loading and undo. The media tests share one path: a file and its media record are made
 * first, an item is added for that path, the parse job is marked complete, and RefreshMediaFacts
 * then lets the item take over what the record and grid say. Events gathered by a CRecorder show
 * which steps changed something and which stayed silent. The save tests push an item through a
 * memory archive with or without a packer, while the old-version tests feed it byte images built
 * by a fixture writer. The last test replaces the hand-completed job with the real reader, which
 * has to be started before the item is added and stopped after the document is gone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "FixtureWriter.h"
#include "ItemFixtures.h"
#include "MediaFixture.h"
#include "TestNode.h"
#include "TestStrings.h"
#include "ToolRun.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "media/FileTypes.h"
#include "media/XBuffer.h"
#include "mixdoc/MediaPacker.h"
#include "mixdoc/MergeProgress.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecImageRead.h"
#include "mixdoc/SpecPool.h"
#include "mixdoc/SpecText.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecTrackFx.h"

using namespace velmor;

namespace {

constexpr Guid kEcho{0x5EC0, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};

// A document reduced to a root and one lane. The lane is taken from the root, so the root has to
// be declared first. Tests declare their MediaScope ahead of the Doc, which means the document is
// destroyed before the media scope ends.
struct Doc {
    SpecRef<CTestRoot> root{new CTestRoot};
    CTestNode* lane = root->AddChild(kSpecKindLane);

    // The returned reference is what the test holds on to; Doc itself keeps no list of items. A
    // null result is recorded as a failure but still returned.
    SpecRef<CSpecTrack> Add(const CStr& path, int32_t type, double in, double out)
    {
        // The last argument repeats the in point but is held at zero or above, so an item added
        // with in 2.0 passes 2.0 there and a negative in passes 0.0.
        SpecRef<CSpecTrack> item(SpecTrack_New(lane, path, type, in, out, std::max(in, 0.0)));
        EXPECT_NE(item, nullptr);
        return item;
    }
};

// Reading the codes also empties the recorder, so each check sees just the events since the
// previous call. Comparing the whole vector therefore catches surplus events as well as missing
// ones.
std::vector<int32_t> Codes(CRecorder& r)
{
    std::vector<int32_t> codes;
    for (auto& e : r.events) codes.push_back(e.first);
    r.events.clear();
    return codes;
}

// The job of the item's media type is done, as the parsing workers report it.
void Parsed(CSpecTrack* item)
{
    // Completing the job does not touch the item: it notices at its next RefreshMediaFacts. Each
    // media type has its own job in the entry, and types other than audio and still use the video
    // job. If the entry is null the assertion leaves this helper only, and the calling test runs
    // on.
    CParseEntry* entry = item->GetParseEntry();
    ASSERT_NE(entry, nullptr);
    switch (item->GetMediaType()) {
    case kSpecMediaAudio: CompleteJob(entry->GetAudioJob()); break;
    case kSpecMediaStill: CompleteJob(entry->GetImageJob()); break;
    default: CompleteJob(entry->GetVideoJob()); break;
    }
}

}  // namespace

TEST(SpecTrack, MediaItemsTakeTheirSpanFromTheMediaAndRetakeItWhenParsed)
{
    MediaScope media;
    Doc doc;
    const CStr path = WriteMediaFile("wav");
    SpecRef<CMediaFile> record(MakeAudioMedia(path, 30.0));
    ASSERT_NE(record, nullptr);

    // An out point of -1 asks for everything up to the end of the media, here 30.0. The same
    // request for a file that cannot be read, further down, ends at 0.0.
    SpecRef<CSpecTrack> item = doc.Add(path, kSpecMediaAudio, 0.0, -1.0);
    EXPECT_DOUBLE_EQ(item->GetMediaOut(), 30.0);
    EXPECT_DOUBLE_EQ(item->GetLength(), 30.0);
    EXPECT_EQ(item->IsLengthFromMedia(), 1);
    EXPECT_FALSE(item->IsMediaReady());
    EXPECT_EQ(item->GetFileName(), CStr(path.Mid(path.ReverseFind(u'/') + 1)));
    EXPECT_EQ(item->GetParseStatusText(), u"Pending");
    SpecRef<CMediaFile> bound(item->GetMediaFile());
    EXPECT_EQ(bound.get(), record.get());
    ASSERT_NE(item->GetBeatGrid(), nullptr);

    // The parse measures the audio anew; the item takes it once the job is complete.
    record->SetDetectedBpm(120.0f, 31.5);
    // Two refreshes follow. The first runs while the job is still open and has to leave the item
    // not ready, although the record already says 31.5; the second, after the job, takes the new
    // range. One event for both shows that the first one reported nothing.
    CRecorder events;
    item->Subscribe(kSpecEvtItemMediaRange, &events);
    item->RefreshMediaFacts();
    EXPECT_FALSE(item->IsMediaReady());
    Parsed(item.get());
    item->RefreshMediaFacts();
    EXPECT_TRUE(item->IsMediaReady());
    EXPECT_DOUBLE_EQ(item->GetMediaOut(), 31.5);
    EXPECT_DOUBLE_EQ(item->GetLength(), 31.5);
    EXPECT_EQ(item->IsLengthFromMedia(), 0);
    EXPECT_EQ(Codes(events), std::vector<int32_t>{kSpecEvtItemMediaRange});
    EXPECT_EQ(item->GetParseStatusText(), u"Complete");

    // Two items of one file share the entry; media that cannot be read binds nothing.
    SpecRef<CSpecTrack> twin = doc.Add(path, kSpecMediaAudio, 2.0, 5.0);
    // The entry already has its audio job complete from the first item, so the twin is ready at
    // once, without a refresh of its own.
    EXPECT_EQ(twin->GetParseEntry(), item->GetParseEntry());
    EXPECT_TRUE(twin->IsMediaReady());
    SpecRef<CSpecTrack> lost = doc.Add(CStr(u"/missing/gone.wav"), kSpecMediaAudio, 0.0, -1.0);
    EXPECT_EQ(lost->GetParseEntry(), nullptr);
    // A failed attach returns 0 and leaves the path alone, so the item still knows which file it
    // wants. A refresh in that state has to be harmless and must not make the item ready.
    EXPECT_EQ(lost->AttachMedia(), 0);
    EXPECT_EQ(lost->GetMediaFile(), nullptr);
    EXPECT_DOUBLE_EQ(lost->GetMediaOut(), 0.0);
    lost->RefreshMediaFacts();
    EXPECT_FALSE(lost->IsMediaReady());
    EXPECT_EQ(lost->GetPath(), u"/missing/gone.wav");
}

TEST(SpecTrack, StillsFollowANewPictureDuration)
{
    struct Case {
        double in, out;        // the item's span of a 5 s picture
        double duration;       // the picture's new duration
        double wantIn, wantOut;
    };
    // Row two holds 3 s ending at 4.0, past the new end at 3.0, so the span slides back to 0.0 to
    // 3.0. In row three the 3 s no longer fit, in drops to 0.0 and out stops at the 0.05 minimum,
    // which is longer than the picture's 0.02. Row four ends at 4.0, inside 4.5, and stays.
    const Case cases[] = {
        {0.0, 5.0, 8.0, 0.0, 8.0},   // the whole picture: the whole new one
        {1.0, 4.0, 3.0, 0.0, 3.0},   // a part keeps its length, ending within the picture
        {1.0, 4.0, 0.02, 0.0, 0.05}, // at least 0.05 s
        {1.0, 4.0, 4.5, 1.0, 4.0},
    };
    for (const Case& c : cases) {
        MediaScope media;
        Doc doc;
        const CStr path = WriteMediaFile("jpg");
        SpecRef<CMediaFile> record(MakeStillMedia(path, 5.0));
        SpecRef<CSpecTrack> item = doc.Add(path, kSpecMediaStill, c.in, c.out);
        item->SetTimeMapMode(kSpecMapTempo);
        // The item is laid out to 6.0 s, a length that differs from the media span in every row.
        // The length check below can then show that a new picture duration changes which media is
        // used but not the item's length on the timeline.
        item->RebuildSegments(false, true, c.in, 6.0);
        Parsed(item.get());
        // This first refresh records 5.0 as the duration seen. The next one needs that value to
        // recognise the stored duration as new, so it has to run before the record is changed.
        item->RefreshMediaFacts();
        ASSERT_TRUE(item->IsMediaReady());
        EXPECT_DOUBLE_EQ(item->GetPictureDurationSeen(), 5.0);

        record->SetStoredDuration(c.duration);
        item->RefreshMediaFacts();
        EXPECT_NEAR(item->GetMediaIn(), c.wantIn, 1e-9) << c.in << " " << c.duration;
        EXPECT_NEAR(item->GetMediaOut(), c.wantOut, 1e-9) << c.in << " " << c.duration;
        EXPECT_NEAR(item->GetLength(), 6.0, 1e-9);
        EXPECT_DOUBLE_EQ(item->GetPictureDurationSeen(), c.duration);
    }

    // A new orientation is taken with its event.
    MediaScope media;
    Doc doc;
    const CStr path = WriteMediaFile("png");
    SpecRef<CMediaFile> record(MakeStillMedia(path, 5.0, 3));
    SpecRef<CSpecTrack> item = doc.Add(path, kSpecMediaStill, 0.0, -1.0);
    EXPECT_EQ(item->IsMultiFrame(), 1);
    EXPECT_EQ(item->GetOrientation(), 0);
    EXPECT_DOUBLE_EQ(item->GetMediaOut(), 5.0);
    CRecorder events;
    item->Subscribe(kSpecEvtItemMediaFacts, &events);
    record->SetOrientation(1);
    // Parsed is not called in this part: a changed orientation is picked up by the refresh alone.
    // The second refresh finds the same orientation and has to stay silent.
    item->RefreshMediaFacts();
    EXPECT_EQ(item->GetOrientation(), 1);
    EXPECT_EQ(Codes(events), std::vector<int32_t>{kSpecEvtItemMediaFacts});
    item->RefreshMediaFacts();
    EXPECT_TRUE(events.events.empty());
}

TEST(SpecTrack, AudioItemsFollowTheTempoOfTheirMedia)
{
    MediaScope media;
    Doc doc;
    const CStr path = WriteMediaFile("wav");
    SpecRef<CMediaFile> record(MakeAudioMedia(path, 12.0));
    SpecRef<CSpecTrack> item = doc.Add(path, kSpecMediaAudio, 0.0, 12.0);
    item->SetTimeMapMode(kSpecMapBeatLocked);
    // The grid is published before the job is completed, so the refresh that makes the item ready
    // already finds a tempo to map with.
    PublishGrid(item->GetParseEntry(), 100.0f, 0.0, 20);
    Parsed(item.get());
    item->RefreshMediaFacts();
    ASSERT_TRUE(item->IsMediaReady());
    EXPECT_FLOAT_EQ(item->GetBpmSeen(), 100.0f);
    EXPECT_NEAR(item->GetLength(), 10.0, 1e-6);  // each 0.6 s beat in half a second
    EXPECT_EQ(item->StartsOnBeat(), 1);

    // The user gives the media another tempo; the analysis publishes it.
    PublishGrid(item->GetParseEntry(), 125.0f, 0.0, 25);
    // The record's tempo and the published grid both say 125 here, as they would once an analysis
    // has followed the user's choice.
    record->SetUserBpm(125.0f);
    CRecorder events;
    // Re-mapping to a new tempo is announced with the item-added code rather than the media-range
    // one, so a listener for tempo changes has to subscribe to this.
    item->Subscribe(kSpecEvtItemAdded, &events);
    item->RefreshMediaFacts();
    EXPECT_FLOAT_EQ(item->GetBpmSeen(), 125.0f);
    // At 125 BPM a beat lasts 0.48 s, so the 12 s of media hold 25 beats; at half a second each on
    // the timeline they take 12.5 s. At 100 BPM it was 20 beats and 10 s.
    EXPECT_NEAR(item->GetLength(), 12.5, 1e-6);
    EXPECT_EQ(Codes(events), std::vector<int32_t>{kSpecEvtItemAdded});
    item->RefreshMediaFacts();  // nothing new
    EXPECT_TRUE(events.events.empty());
}

TEST(SpecTrack, SettersClampIgnoreNoiseAndNotify)
{
    MediaScope media;
    Doc doc;
    SpecRef<CSpecTrack> item = doc.Add(CStr(u"/missing/v.mp4"), kSpecMediaVideo, 0.0, 10.0);
    CRecorder events;
    // The loop subscribes to a whole range, so it relies on the item event codes being consecutive
    // from kSpecEvtItemAssigned to kSpecEvtItemRebound. The expected list below is then complete:
    // an event of another kind in that range would show up too.
    for (int32_t code = kSpecEvtItemAssigned; code <= kSpecEvtItemRebound; ++code) item->Subscribe(code, &events);

    const int32_t count = doc.root->GetChangeCount();
    item->SetStart(40000.0);
    EXPECT_DOUBLE_EQ(item->GetStart(), 28800.0);
    // The pitch envelope has its own start, which has to move along with the item and end up at
    // the same clamped value.
    EXPECT_DOUBLE_EQ(item->GetPitchEnvelope()->GetStart(), 28800.0);
    item->SetStart(28799.99995);  // within 0.0001 s
    item->SetRangeLow(250.0f);    // up to the bound
    EXPECT_FLOAT_EQ(item->GetRangeLow(), 200.0f);
    item->SetRangeHigh(120.0f);   // lowers the volume with it
    EXPECT_FLOAT_EQ(item->GetRangeLow(), 120.0f);
    item->SetRangeLow(120.005f);  // within 0.01
    item->SetPan(-300.0f);
    EXPECT_FLOAT_EQ(item->GetPan(), -100.0f);
    item->SetMuted(true);
    item->SetMuted(true);
    item->SetReversed(true);
    item->SetAudioFlag(0);
    item->SetCollageMember(0);
    item->SetOnTop(0);
    SpecPicturePlacement p;
    p.zoomCentreX = 1.5f;
    // Out-of-range angles are clamped, not wrapped: 400 becomes 360 and not 40.
    p.angle = 400.0f;
    p.mirror = 1;
    item->SetPictureProperties(p);
    EXPECT_FLOAT_EQ(item->GetPictureProperties().zoomCentreX, 1.0f);
    EXPECT_FLOAT_EQ(item->GetPictureProperties().angle, 360.0f);
    // Writing back the values just read changes nothing and must not add a placement event. The
    // two placement events expected below come from the first set and the reset.
    item->SetPictureProperties(item->GetPictureProperties());
    item->ResetPictureProperties();
    EXPECT_EQ(item->GetPictureProperties().mirror, 0);
    // Eleven events, in call order. The repeated mute, the start within 0.0001 s, the volume
    // within 0.01 and the placement written back add none. SetRangeHigh(120) also pulls the low
    // value down from 200, yet it reports a single volume event.
    EXPECT_EQ(Codes(events),
              (std::vector<int32_t>{kSpecEvtItemMoved, kSpecEvtItemVolume, kSpecEvtItemVolume, kSpecEvtItemPan,
                                    kSpecEvtItemMuted, kSpecEvtItemReversed, kSpecEvtItemAudio, kSpecEvtItemCollage,
                                    kSpecEvtItemOnTop, kSpecEvtItemPlacement, kSpecEvtItemPlacement}));
    // The bound is a minimum: each reported change has to raise the root's count at least once,
    // but a setter may raise it more than once.
    EXPECT_GE(doc.root->GetChangeCount(), count + 11);
}

namespace {

// Packs a media path as a marked entry and unpacks it into another folder.
class CTestPacker : public CMediaPacker {
public:
    int PackFile(CBinArchive& archive, const CStr& path) override
    {
        // The marker lets UnpackFile notice when it is called at the wrong place in the stream.
        // The path is written after it, so both methods have to keep the same order.
        archive.WriteUInt(0xFACADE);
        archive.WriteString(path);
        ++packed;
        return 1;
    }
    int UnpackFile(CBinArchive& archive, CStr& path) override
    {
        EXPECT_EQ(archive.ReadUInt(), 0xFACADEu);
        archive.ReadString(path);
        // The prefix makes an unpacked path differ from the packed one, which lets a test tell
        // whether the item took its path from the packer.
        path.Prepend(u"/unpacked");
        ++unpacked;
        return 1;
    }
    int packed = 0;
    int unpacked = 0;
};

// A progress dialog whose Cancel is pressed when the test says.
class CCancelDlg : public CMergeProgressDlg {
public:
    explicit CCancelDlg(const bool& cancelled) : m_cancelled(cancelled) {}
    void SetText(const CStr&) override {}
    bool IsClosing() override { return false; }
    bool IsCancelled() override { return m_cancelled; }
    void SetBarRange(int32_t, int32_t) override {}
    void SetBarPos(int32_t) override {}
    int32_t GetBarPos() override { return 0; }

private:
    // Held by reference so that a test can flip its own variable while the dialog is in use. That
    // variable has to outlive the dialog.
    const bool& m_cancelled;
};

// Passing no packer stores the media path itself. The bytes are copied out while the archive that
// holds the buffer still exists.
Bytes SaveBody(CSpecTrack& item, CMediaPacker* packer, MergeProgress* progress = nullptr)
{
    CBinArchive out;
    out.OpenMemoryWrite(0);
    item.SerializeBody(out, packer, progress);
    return Bytes(out.GetBuffer(), out.GetBuffer() + out.GetLength());
}

void LoadBody(CSpecTrack& item, const Bytes& bytes, CMediaPacker* packer, MergeProgress* progress = nullptr)
{
    CBinArchive in;
    in.OpenMemoryRead(bytes.data(), bytes.size());
    item.SerializeBody(in, packer, progress);
    // The load must consume exactly what was saved. A field read too little or too much shows up
    // here even if the values checked later happen to agree. When the load throws, this check is
    // skipped.
    EXPECT_EQ(in.GetStream()->GetPosition(), int64_t(bytes.size()));
}

// Returns -1 when the step finishes without an exception, so the cancel checks can use the same
// comparison for success. Exceptions of other types pass through to the test.
int32_t ErrorOf(const std::function<void()>& step)
{
    try {
        step();
    } catch (const CExcptFile& e) {
        return e.GetCode();
    }
    return -1;
}

}  // namespace

TEST(SpecTrack, ItemsWithFadesCrossfadesEffectsAndTextComeBackFromAFile)
{
    MediaScope media;
    Doc doc;
    const CStr path = WriteMediaFile("wav");
    SpecRef<CMediaFile> record(MakeAudioMedia(path, 20.0));
    SpecRef<CSpecTrack> a = doc.Add(path, kSpecMediaAudio, 0.0, 20.0);
    SpecRef<CSpecTrack> b = doc.Add(path, kSpecMediaAudio, 2.0, 12.0);
    // Both items use the same file and so share one parse entry; publishing the grid through the
    // first serves the second as well.
    PublishGrid(a->GetParseEntry(), 126.0f, 0.0, 40);
    b->SetTimeMapMode(kSpecMapTempo);
    // The start is set before the link, because the link works out the crossfade from the overlap:
    // the first item runs from 0 to 20, so starting at 18 leaves 2 s.
    b->SetStart(18.0);
    b->SetRangeHigh(150.0f);
    b->SetRangeLow(75.0f);
    b->SetPan(30.0f);
    b->SetReversed(true);
    b->GetPitchEnvelope()->InsertPointAt(70.0f, kSpecCurveSlow, 20.0);
    b->GetFxPtr()->LinkPrevious(a.get(), 1);
    b->GetFxPtr()->SetFadeOut(1.25);
    CSpecEffect* echo = b->GetFxPtr()->CreateSlot(2);
    echo->Init(kEcho, CStr(u"Echo"), kSpecEffectAudio);
    b->GetFxPtr()->CreateSlot(1);
    SpecRef<CSpecTrack> text = doc.Add(CStr(), kSpecMediaText, 0.0, 0.0);
    // 13 is the number of characters in the text, without the terminating zero.
    const CSpecBlobKey key = doc.root->m_store->Put("{\\rtf1 Hello}", 13);
    {
        // The key as the editor's hand-over stores it.
        CFixtureWriter w;
        w.BaseChunk(0x04020004).BeginChunk(0x04020004).Int(31).Int(1).Int(0).Float(0.0f).Float(0.0f).Float(1.0f);
        w.Float(1.0f).Int(key.length).Int(key.unused).Put(key.crc).Int(1).EndChunk();
        ASSERT_TRUE(LoadFromBytes(*text->GetText(), w.Get()));
    }

    CTestPacker packer;
    const Bytes savedB = SaveBody(*b, &packer);
    const Bytes savedText = SaveBody(*text, &packer);
    EXPECT_EQ(packer.packed, 1);  // the text item keeps its path

    // The targets start with no path and no media type, so whatever the checks find in them has to
    // come from the saved bytes.
    SpecRef<CSpecTrack> b2 = doc.Add(CStr(), kSpecMediaNone, 0.0, 0.0);
    SpecRef<CSpecTrack> text2 = doc.Add(CStr(), kSpecMediaNone, 0.0, 0.0);
    // A body must be loaded the way it was saved: with a packer, the packer's data stands where
    // the path would be. This one is therefore saved again without a packer. The text item may use
    // the packer both ways, since it never hands it a file.
    LoadBody(*b2, SaveBody(*b, nullptr), nullptr);
    LoadBody(*text2, savedText, &packer);
    EXPECT_EQ(packer.unpacked, 0);

    EXPECT_EQ(b2->GetPath(), path);
    EXPECT_EQ(b2->IsLoaded(), 1);
    EXPECT_EQ(b2->GetMediaType(), kSpecMediaAudio);
    EXPECT_DOUBLE_EQ(b2->GetStart(), 18.0);
    EXPECT_DOUBLE_EQ(b2->GetMediaIn(), b->GetMediaIn());
    EXPECT_DOUBLE_EQ(b2->GetMediaOut(), b->GetMediaOut());
    EXPECT_DOUBLE_EQ(b2->GetLength(), b->GetLength());
    // The sizes are asserted first because the comparison that follows reads as many segments from
    // the loaded table as the original has.
    ASSERT_EQ(b2->GetSegmentTableSize(), b->GetSegmentTableSize());
    EXPECT_EQ(std::memcmp(b2->GetSegments(), b->GetSegments(), sizeof(CSpecSegment) * b->GetSegmentTableSize()), 0);
    EXPECT_TRUE(b2->IsReversed());
    EXPECT_FLOAT_EQ(b2->GetRangeLow(), 75.0f);
    EXPECT_FLOAT_EQ(b2->GetRangeHigh(), 150.0f);
    EXPECT_FLOAT_EQ(b2->GetPan(), 30.0f);
    EXPECT_EQ(b2->GetPitchEnvelope()->GetPointCount(), 1);
    const CSpecTrackFx* fx = b2->GetFxPtr();
    EXPECT_DOUBLE_EQ(fx->GetFadeIn(), b->GetFxPtr()->GetFadeIn());
    EXPECT_DOUBLE_EQ(fx->GetFadeOut(), 1.25);
    EXPECT_EQ(fx->GetCrossfadeFlag(), 1);
    EXPECT_EQ(fx->GetSettled(), 1);
    ASSERT_NE(fx->GetSlot(2), nullptr);
    EXPECT_EQ(fx->GetSlot(2)->GetName(), u"Echo");
    EXPECT_NE(fx->GetSlot(1), nullptr);
    EXPECT_EQ(fx->GetSlot(3), nullptr);
    EXPECT_EQ(b2->GetParseEntry(), b->GetParseEntry());
    // The grid of 126 BPM that the file names is the one in effect: no re-mapping.
    EXPECT_FLOAT_EQ(b2->GetBpmSeen(), -1.0f);

    EXPECT_TRUE(text2->IsText());
    ASSERT_NE(text2->GetText(), nullptr);
    EXPECT_EQ(text2->GetText()->GetTextKey(), key);
    EXPECT_EQ(text2->GetText()->GetFrameSizeId(), 31);
    EXPECT_EQ(text2->GetParseEntry(), text->GetParseEntry());

    // Through a packer the media item's file travels in place of its path.
    SpecRef<CSpecTrack> b3 = doc.Add(CStr(), kSpecMediaNone, 0.0, 0.0);
    LoadBody(*b3, savedB, &packer);
    EXPECT_EQ(packer.unpacked, 1);
    EXPECT_EQ(b3->GetPath(), CStr::ConcatSzStr(u"/unpacked", path));

    // The caller's progress reaches the item: Cancel pressed while the packer copied
    // the media ends the save or load there; the progress alone changes no bytes.
    bool cancelled = false;
    // The flag is declared before the progress and its scope, so it is destroyed after both and
    // the dialog's reference stays valid.
    MergeProgress progress;
    CMergeProgressScope closeDialog(progress);
    progress.dialog = new CCancelDlg(cancelled);
    EXPECT_EQ(SaveBody(*b, &packer, &progress), savedB);
    LoadBody(*b3, savedB, &packer, &progress);
    cancelled = true;
    EXPECT_EQ(ErrorOf([&] { SaveBody(*b, &packer, &progress); }), kFileLoadCancelled);
    EXPECT_EQ(ErrorOf([&] { LoadBody(*b3, savedB, &packer, &progress); }), kFileLoadCancelled);
    // Cancel is still pressed here, yet the save completes: the flag takes effect after the packer
    // has copied a file, and a text item gives it none.
    EXPECT_EQ(ErrorOf([&] { SaveBody(*text, &packer, &progress); }), -1);  // nothing packed
}

TEST(SpecTrack, OldItemBodiesLoadWithTheirGates)
{
    MediaScope media;
    Doc doc;
    ItemFixture f;
    // The second value of a segment is its length: 3 s at 0, then 5 s at 3. The first piece, at
    // 0.00005 s, and the last, at 0, are the empty ends. Versions that drop them load 2 segments,
    // the later ones all 4.
    f.segments = {{0.0, 0.00005, 1.0, 1.0, 1.0f}, {0.0, 3.0, 1.0, 4.0, 1.0f}, {3.0, 5.0, 4.0, 9.0, 1.0f},
                  {8.0, 0.0, 9.0, 9.0, 1.0f}};
    struct Case {
        uint32_t version;
        int32_t segments;
        int32_t collage;
        double fadeIn;
    };
    // Empty end pieces go up to 3.0.177; 2.0.108 has neither slots nor placement.
    for (Case c : {Case{0x0200006C, 2, 0, 0.0}, Case{0x030000B1, 2, 1, 0.5}, Case{0x030000B2, 4, 1, 0.5},
                   Case{0x040000F4, 4, 1, 0.5}, Case{0x040000F5, 4, 1, 0.5}}) {
        SpecRef<CSpecTrack> item = doc.Add(CStr(), kSpecMediaNone, 0.0, 0.0);
        EXPECT_TRUE(LoadFromBytes(*item, WriteItemFixture(c.version, f))) << std::hex << c.version;
        EXPECT_EQ(item->GetSegmentTableSize(), c.segments) << std::hex << c.version;
        EXPECT_EQ(item->GetCollageMember(), c.collage);
        EXPECT_EQ(item->GetOnTop(), 0);
        EXPECT_DOUBLE_EQ(item->GetFxPtr()->GetFadeIn(), c.fadeIn);
        EXPECT_EQ(item->GetMediaType(), kSpecMediaAudio);
        EXPECT_DOUBLE_EQ(item->GetStart(), 4.0);
        EXPECT_EQ(item->GetSpare(), 5);
        EXPECT_FLOAT_EQ(item->GetRangeLow(), 80.0f);
        // The oldest version in the table yields no group even though the fixture is the same; the
        // others bring back group 3.
        EXPECT_EQ(item->GetGroup(), c.version == 0x0200006C ? kSpecNoGroup : 3);
        EXPECT_EQ(item->GetParseEntry(), nullptr);  // its file is missing: it stays unbound
    }

    // The tempo the file was saved with is read from 4.0.160 on; a different tempo of
    // the media now re-maps the item.
    const CStr path = WriteMediaFile("wav");
    f.path = path.GetString();
    f.segments = {{0.0, 8.0, 1.0, 9.0, 1.0f}};
    f.bpm = 128.0f;
    SpecRef<CMediaFile> record(MakeAudioMedia(path, 20.0));
    // The test keeps its own reference to the entry until after the loop, so the grid published on
    // it is there for each item that loads.
    CParseEntry* entry = CParseEntry::GetOrCreate(path, true, nullptr);
    PublishGrid(entry, 126.0f, 0.0, 40);
    struct Tempo {
        uint32_t version;
        float stored;
        float seen;
    };
    // The media's grid says 126. Version 4.0.159 does not read the stored 128, so there is nothing
    // to compare and the seen tempo stays at -1. From 4.0.160 on, 128 differs from 126 and the
    // item is re-mapped, while a stored 126 matches and leaves -1.
    for (Tempo t : {Tempo{0x0400009F, 128.0f, -1.0f}, Tempo{0x040000A0, 128.0f, 126.0f}, Tempo{0x040000A0, 126.0f, -1.0f}}) {
        f.bpm = t.stored;
        SpecRef<CSpecTrack> item = doc.Add(CStr(), kSpecMediaNone, 0.0, 0.0);
        CRecorder events;
        item->Subscribe(kSpecEvtItemAdded, &events);
        EXPECT_TRUE(LoadFromBytes(*item, WriteItemFixture(t.version, f)));
        EXPECT_EQ(item->GetParseEntry(), entry);
        EXPECT_FLOAT_EQ(item->GetBpmSeen(), t.seen) << std::hex << t.version << " " << t.stored;
        EXPECT_FALSE(events.events.empty());
        // A loaded item keeps its stored length when it is re-mapped.
        EXPECT_NEAR(item->GetLength(), 8.0, 1e-6);
    }
    entry->Release();

    // A segment count beyond the bytes present is refused before anything is sized.
    SpecRef<CSpecTrack> item = doc.Add(CStr(), kSpecMediaNone, 0.0, 0.0);
    ItemFixture huge;
    // With no segments the count is the last field before the envelope, which is what allows it to
    // be found by stepping back from the magic.
    huge.segments.clear();
    Bytes raw = WriteItemFixture(0x04020004, huge);
    // The count field follows the length double; the fixture's layout puts it 4 bytes
    // before the envelope's base chunk magic.
    const uint8_t magic[4] = {0x31, 0x4A, 0x9D, 0x58};
    size_t at = 0;
    // The search starts at byte 40 so that an earlier occurrence of the same magic is passed over;
    // the first match after that is taken.
    for (size_t i = 40; i + 4 <= raw.size(); ++i)
        if (std::memcmp(raw.data() + i, magic, 4) == 0) {
            at = i;
            break;
        }
    // If the magic is not found the position stays 0, and subtracting 4 from it would wrap around
    // to a huge offset.
    ASSERT_GT(at, 4u);
    // A positive count of about 268 million segments, far more than the small image can hold. The
    // load has to end in a short-read error, and finishing normally counts as a failure.
    const int32_t huge32 = 0x10000000;
    std::memcpy(raw.data() + at - 4, &huge32, 4);
    try {
        LoadFromBytes(*item, raw);
        ADD_FAILURE() << "a count beyond the bytes was read";
    } catch (const CExcptFile& error) {
        EXPECT_EQ(error.GetCode(), kFileShortRead);
    }
}

namespace {

// A root that owns one item and follows it into a document image on restore.
class CItemRoot : public CSpecObject {
public:
    explicit CItemRoot(CSpecObject* parent) : CSpecObject(parent, kSpecKindRoot) {}
    ~CItemRoot() override
    {
        // The item may outlive the root through another reference, so its parent pointer is
        // cleared before the root gives up its own.
        if (m_item) m_item->SetParent(nullptr);
        RefPtr_Release(m_item);
    }
    int Assign(const CSpecObject* other, const CSpecAddrMap* map) override
    {
        if (!CSpecObject::Assign(other, map)) return 0;
        const auto* copy = static_cast<const CItemRoot*>(other);
        // The item pointer found in the image is an address from the time the image was made, so
        // it has to go through the address map before use. The live item then copies from the
        // image's item and is not replaced, which keeps pointers to it valid. An image without an
        // item fails with 0.
        const CSpecTrack* item = SpecImage_Object(copy->m_item, kSpecKindItem, map);
        return item ? m_item->Assign(item, map) : 0;
    }
    CSpecTrack* m_item = nullptr;
};

}  // namespace

TEST(SpecTrack, UndoImagesBringTheItemBack)
{
    MediaScope media;
    SpecRef<CItemRoot> root(SpecPool_NewDocument<CItemRoot>());
    CSpecPool* pool = root->GetPool();
    CSpecTrack* item = root->m_item = SpecTrack_New(root.get(), CStr(u"/missing/loop.wav"), kSpecMediaAudio, 1.0, 4.0, 1.0);
    ASSERT_NE(item, nullptr);
    item->SetTimeMapMode(kSpecMapTempo);
    // Ten seconds from a 3 s span take three full passes and one of 1 s, hence the 4 segments
    // asserted below, with loop points where a new pass begins.
    item->RebuildSegments(false, true, 1.0, 10.0);  // loops the 3 s of media
    item->SetStart(5.0);
    item->SetPan(-40.0f);
    item->GetFxPtr()->SetFadeIn(1.5);
    CSpecEffect* echo = item->GetFxPtr()->CreateSlot(2);
    echo->Init(kEcho, CStr(u"Echo"), kSpecEffectAudio);
    // A copy, not a pointer: the trim and the restore below both rewrite the item's own table.
    const std::vector<CSpecSegment> segments(item->GetSegments(), item->GetSegments() + item->GetSegmentTableSize());
    ASSERT_EQ(segments.size(), 4u);
    EXPECT_TRUE(item->IsLoopPoint(1));
    EXPECT_EQ(item->NextLoopPoint(1), 2);

    CXBuffer* image = pool->MakeImage();
    ASSERT_NE(image, nullptr);
    item->SetStart(7.0);
    item->SetPan(10.0f);
    // Slots are changed both ways after the image: the used one is emptied and an unused one
    // filled. The restore has to bring the first back and remove the second.
    item->GetFxPtr()->ClearSlot(2);
    item->GetFxPtr()->CreateSlot(1);
    item->Trim(true, 1.0, 4.0);
    // Makes sure the trim really changed the table; otherwise the comparison after the restore
    // would prove nothing.
    ASSERT_NE(item->GetSegmentTableSize(), 4);
    CRecorder events;
    // Subscribed after the edits, so that just the restore is recorded. The subscription itself
    // survives the restore, and the whole item is reported with one event.
    item->Subscribe(kSpecEvtItemAssigned, &events);

    EXPECT_EQ(pool->RestoreImage(image, root.get()), 1);
    image->Release();
    EXPECT_DOUBLE_EQ(item->GetStart(), 5.0);
    EXPECT_FLOAT_EQ(item->GetPan(), -40.0f);
    EXPECT_DOUBLE_EQ(item->GetMediaIn(), 1.0);
    EXPECT_DOUBLE_EQ(item->GetMediaOut(), 4.0);
    EXPECT_EQ(item->GetPath(), u"/missing/loop.wav");
    ASSERT_EQ(item->GetSegmentTableSize(), 4);
    EXPECT_EQ(std::memcmp(item->GetSegments(), segments.data(), sizeof(CSpecSegment) * 4), 0);
    EXPECT_DOUBLE_EQ(item->GetFxPtr()->GetFadeIn(), 1.5);
    EXPECT_EQ(item->GetFxPtr()->GetSlot(1), nullptr);
    ASSERT_NE(item->GetFxPtr()->GetSlot(2), nullptr);
    EXPECT_EQ(item->GetFxPtr()->GetSlot(2)->GetName(), u"Echo");
    EXPECT_EQ(Codes(events), std::vector<int32_t>{kSpecEvtItemAssigned});
}

TEST(SpecTrack, AnItemBecomesReadyOnceTheParsingManagerHasParsedItsMedia)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    const std::filesystem::path folder = TestHome() / "parsed-item";
    std::filesystem::create_directories(folder / "cache");
    const CStr path((folder / "beat.wav").c_str());
    // Needs the sox tool on the machine. It writes a 3 s stereo tone, the length the parsed item
    // is expected to report at the end.
    ASSERT_TRUE(RunTool("sox -n -r 48000 -c 2 -b 16 '" + path.ToUtf8() + "' synth 3 sine 220 vol 0.3 2>/dev/null"));
    ASSERT_TRUE(Reader_Init(CStr((folder / "cache").c_str()), CStr((folder / "text").c_str())));
    {
        MediaScope media;
        Doc doc;
        SpecRef<CSpecTrack> item = doc.Add(path, kSpecMediaAudio, 0.0, -1.0);
        CRecorder events;
        item->Subscribe(kSpecEvtItemMediaRange, &events);
        // The document's refresh, as the timeline runs it, until the job is done.
        bool ready = false;
        // The parse runs in the background and the item learns of its result only by asking, so
        // the refresh is repeated. With a pause of 1 ms per round the loop waits at least a minute
        // before giving up.
        for (int i = 0; i < 60000 && !ready; ++i) {
            item->RefreshMediaFacts();
            ready = item->IsMediaReady();
            if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(ready);
        // However many refreshes it took, the range was reported once, when the finished job was
        // taken over.
        EXPECT_EQ(Codes(events), std::vector<int32_t>{kSpecEvtItemMediaRange});
        EXPECT_EQ(item->GetParseStatusText(), u"Complete");
        EXPECT_NEAR(item->GetMediaOut(), 3.0, 0.001);
    }
    Reader_Kill();
}
