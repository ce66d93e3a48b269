/*
 * Checks that items of the same content share one reference-counted parse entry, which jobs such
 * an entry gets, and how long it outlives its last release. The first two tests plant made-up
 * facts in the media cache and drive the jobs by hand, while the fixture tests start the module
 * and parse a real sound file. The registry and the media cache are shared by the whole process,
 * so each test has to empty them. Purge times are passed in as arguments, which lets seconds pass
 * without sleeping.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "StreamFacts.h"
#include "TestHome.h"
#include "TestStrings.h"
#include "ToolRun.h"
#include "WaitFor.h"
#include "platform/draw/DrawSys.h"
#include "analysis/AudioParseJob.h"
#include "analysis/ImageParseJob.h"
#include "analysis/MediaFile.h"
#include "analysis/ParseEntry.h"
#include "analysis/SigBatch.h"
#include "analysis/TextParseJob.h"
#include "analysis/VideoParseJob.h"
#include "foundation/FileStream.h"
#include "foundation/SysTimer.h"
#include "media/FileTypes.h"

using namespace velmor;

namespace {

// A file of its own content with the facts of a media reader.
CStr MakeMedia(const std::string& name, bool audio, int32_t stillFrames, bool moving)
{
    const std::filesystem::path path = TestHome() / name;
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 3000; ++i) out.put(char(i * 13));
    // The name at the end falls within the signature's last sample, so files that otherwise hold
    // the same 3000 bytes get different signatures, and with them separate records and entries.
    out << name;
    // The bytes must be on disk before the lookup takes the file's signature.
    out.close();
    const CStr p(path.c_str());
    CMediaFile* media = CMediaFile::Lookup(p);
    EXPECT_NE(media, nullptr);
    CStreamFacts facts;
    CAudioFormat a;
    if (audio) a.Set(16, 2, 44100, 0, 5.0);
    CVideoFormat v;
    if (moving) v.Set(CPointV(320, 240), 25.0f, 0, 24, 1, 5.0);
    // A picture count of 1 stands for a photo and a higher one for an animation. The table in the
    // first test expects an image job for the former and a video job for the latter.
    if (stillFrames) {
        v.SetStill(CPointV(320, 240), 24);
        v.SetPictureCount(stillFrames);
    }
    facts.SetAudioFormat(a);
    facts.SetVideoFormat(v);
    media->FillFromReader(facts);
    // Drops this reference; the facts stay with the cached record, where GetOrCreate finds them
    // later.
    media->Release();
    return p;
}

// As a local object it cleans up even when a failed ASSERT leaves the test early. Entries are
// purged before the media cache is killed.
struct Registry {
    ~Registry()
    {
        ParseRegistry_PurgeExpired(true, 0.0);
        MediaInfoCache_Kill();
    }
};

}  // namespace

TEST(ParseEntry, JobsFollowTheMediaAndEntriesAreShared)
{
    Registry registry;
    struct Case {
        const char* name;
        bool audio;
        int32_t frames;
        bool moving;
        bool audioJob, videoJob, imageJob;
    };
    const Case cases[] = {
        {"song.mp3", true, 0, false, true, false, false},
        {"film.mp4", true, 0, true, true, true, false},
        {"photo.jpg", false, 1, false, false, false, true},
        {"anim.gif", false, 3, false, false, true, false},
    };
    for (const Case& c : cases) {
        const CStr path = MakeMedia(c.name, c.audio, c.frames, c.moving);
        CParseEntry* entry = CParseEntry::GetOrCreate(path, true, nullptr);
        ASSERT_NE(entry, nullptr) << c.name;
        // A second call hands out the same entry with a reference of its own, which is why it is
        // released separately.
        CParseEntry* same = CParseEntry::GetOrCreate(path, true, nullptr);
        EXPECT_EQ(same, entry);
        same->Release();
        // The job getters also hand out references, or null where the entry has no such job.
        CAudioParseJob* audio = entry->GetAudioJob();
        CParseJob* video = entry->GetVideoJob();
        CParseJob* image = entry->GetImageJob();
        EXPECT_EQ(audio != nullptr, c.audioJob) << c.name;
        EXPECT_EQ(video != nullptr, c.videoJob) << c.name;
        EXPECT_EQ(image != nullptr, c.imageJob) << c.name;
        // A still asks for the image job, else the video job.
        CParseJob* still = image ? image : video;
        if (still) {
            EXPECT_FALSE(entry->IsJobComplete(2));
            EXPECT_EQ(entry->GetStatusText(2), u"Pending");
            still->UpdateProgress(0.0, 0, kJobRunning, 42.5f);
            EXPECT_EQ(entry->GetStatusText(2), u"42.50%");
            // UpdateProgress stores the paused flag of 1 even with the complete state, so the text
            // below carries the suffix.
            still->UpdateProgress(0.0, 1, kJobComplete, 100.0f);
            EXPECT_TRUE(entry->IsJobComplete(2));
            EXPECT_EQ(entry->GetStatusText(2), u"Complete (Paused)");
        }
        // The audio job has made no progress, so film.mp4 stays incomplete though its video job is
        // done, while photo.jpg and anim.gif are complete.
        EXPECT_EQ(entry->IsComplete(), !audio);
        for (CParseJob* job : {static_cast<CParseJob*>(audio), video, image})
            if (job) job->Release();
        entry->Release();
    }
    EXPECT_EQ(CParseEntry::GetOrCreate(CStr(u"/missing/song.mp3"), true, nullptr), nullptr);
}

TEST(ParseEntry, UnusedEntriesAreKeptAShortWhile)
{
    Registry registry;
    const CStr path = MakeMedia("kept.wav", true, 0, false);
    CParseEntry* entry = CParseEntry::GetOrCreate(path, true, nullptr);
    CParseJob* job = entry->GetAudioJob();
    job->UpdateProgress(0.0, 0, kJobRunning, 10.0f);
    job->Release();
    entry->Release();

    // Re-added within a second: the same entry with its running job.
    const double now = SysTimer_GetSeconds();
    ParseRegistry_PurgeExpired(false, now);
    ParseRegistry_PurgeExpired(false, now + 0.5);
    entry = CParseEntry::GetOrCreate(path, true, nullptr);
    job = entry->GetAudioJob();
    // The state is compared rather than the pointer, as a new entry could be allocated at the old
    // address. A new job would be pending.
    EXPECT_EQ(job->GetState(), kJobRunning);
    job->Release();
    entry->Release();

    // After a second an unfinished entry goes; a new one starts its jobs anew.
    ParseRegistry_PurgeExpired(false, now + 10.0);
    ParseRegistry_PurgeExpired(false, now + 11.5);
    entry = CParseEntry::GetOrCreate(path, true, nullptr);
    job = entry->GetAudioJob();
    EXPECT_EQ(job->GetState(), kJobPending);
    job->Release();
    entry->Release();
}

TEST(ParseEntry, TextsAreKeyedByTheirTextAndPresentation)
{
    ASSERT_TRUE(DrawSys_Start());  // a text job lays its text out with the system's fonts
    Registry registry;
    CTextDescription text;
    text.textValue = 120;
    text.textId = 0x0123456789ABCDEFull;
    text.frameWidth = 1280;
    text.frameHeight = 720;
    text.area[1] = text.area[3] = 1.0f;
    text.mode = 2;
    const MediaSig key = TextParseKey(text);
    // The 64-bit id is split into its upper and lower halves, the value fills the third CRC and
    // the time stays 0. That leaves the size to tell presentations apart, such as the moved area
    // below.
    EXPECT_EQ(key.crc1, 0x01234567u);
    EXPECT_EQ(key.crc2, 0x89ABCDEFu);
    EXPECT_EQ(key.crc3, 120u);
    EXPECT_EQ(key.time, 0u);
    EXPECT_EQ(key.size >> 63, 0u);

    CParseEntry* entry = CParseEntry::GetOrCreate(CStr(), true, &text);
    ASSERT_NE(entry, nullptr);
    CParseEntry* same = CParseEntry::GetOrCreate(CStr(), true, &text);
    EXPECT_EQ(same, entry);
    CTextDescription moved = text;
    moved.area[0] = 0.25f;
    EXPECT_NE(TextParseKey(moved), key);
    // A preview never shares an entry, even of the same text.
    CTextDescription preview = text;
    preview.doNotKeep = 1;
    CParseEntry* previewEntry = CParseEntry::GetOrCreate(CStr(), true, &preview);
    EXPECT_NE(previewEntry, entry);
    CTextParseJob* job = previewEntry->GetTextJob();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->GetDescription().doNotKeep, 1);
    EXPECT_EQ(entry->GetAudioJob(), nullptr);
    job->Release();
    for (CParseEntry* e : {entry, same, previewEntry}) e->Release();
}

// ---- entries over real media, parsed by the module "Reader" -------------------------------

namespace {

using test::WaitFor;

class ParsedEntries : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysTimer_SetTestMode(true, 3000000);
        ASSERT_TRUE(SysTimer_Init());
        ASSERT_EQ(FileTypes_Init(), 1);
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A folder per test keeps one test from finding the cache files of another, which would
        // complete its job at once.
        folder = TestHome() / ("entries-" + name);
        std::filesystem::create_directories(folder / "cache");
        ASSERT_TRUE(Reader_Init(CStr((folder / "cache").c_str()), CStr((folder / "text").c_str())));
        path = CStr((folder / "song.wav").c_str());
        ASSERT_TRUE(RunTool("sox -n -r 44100 -c 2 -b 16 '" + path.ToUtf8() + "' synth 2 sine 330 vol 0.3 2>/dev/null"));
    }
    void TearDown() override
    {
        // Undoes SetUp from the end: the module stops first, while the media cache and the timer
        // still exist.
        Reader_Kill();
        MediaInfoCache_Kill();
        SysTimer_Kill();
        SysTimer_SetTestMode(false);
    }

    static bool Complete(CParseEntry* entry) { return WaitFor([&] { return entry->IsJobComplete(kParseAudio); }); }

    std::filesystem::path folder;
    CStr path;
};

}  // namespace

TEST_F(ParsedEntries, ItemsOfOneFileShareAnEntryWhoseJobRunsOnce)
{
    CParseEntry* first = CParseEntry::GetOrCreate(path, true, nullptr);
    CParseEntry* second = CParseEntry::GetOrCreate(path, true, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(first->IsStarted());
    EXPECT_TRUE(first->HasJob(kParseAudio));
    EXPECT_FALSE(first->HasJob(kParseVideo));
    ASSERT_TRUE(Complete(first));
    EXPECT_EQ(first->GetJobProgress(kParseAudio), 100.0f);
    EXPECT_FALSE(first->HasFailedJob());
    EXPECT_EQ(ParseRegistry_GetCount(), 1u);
    // One summary and no data file (the source is in the cache's form), no leftovers.
    int files = 0;
    // Each summary adds 1, a progress file 0 and any other file 100. A total of 1 therefore means
    // one summary and nothing foreign; a stray file would make it 101.
    for (const auto& item : std::filesystem::directory_iterator(folder / "cache"))
        files += item.path().extension() == ".~askm" ? 1 : (item.path().extension() == ".~prga" ? 0 : 100);
    EXPECT_EQ(files, 1);
    // Without a video job the time of a picture is the media's own.
    EXPECT_DOUBLE_EQ(first->MapVideoTime(1.25), 1.25);
    EXPECT_EQ(first->GetFrame(1.25, 2.0), nullptr);
    first->Release();
    second->Release();
}

TEST_F(ParsedEntries, ReleasedEntriesAreKeptAWhileThenAFreshOneFindsTheCache)
{
    CParseEntry* entry = CParseEntry::GetOrCreate(path, true, nullptr);
    ASSERT_TRUE(Complete(entry));
    entry->Release();
    EXPECT_EQ(ParseRegistry_GetParkedCount(), 1u);

    // Within the second: the same entry, no longer parked.
    const double released = SysTimer_GetSeconds();
    ParseRegistry_PurgeExpired(false, released + 0.9);
    CParseEntry* again = CParseEntry::GetOrCreate(path, true, nullptr);
    EXPECT_EQ(again, entry);
    EXPECT_EQ(ParseRegistry_GetParkedCount(), 0u);
    // Complete, it is kept 5 s from its latest release.
    SysTimer_TestStep(2000);
    again->Release();
    const double now = SysTimer_GetSeconds();
    ParseRegistry_PurgeExpired(false, now + 4.9);
    EXPECT_EQ(ParseRegistry_GetCount(), 1u);
    // The limit includes its end: at 4.9 s the entry is still there, at 5.0 s it goes.
    ParseRegistry_PurgeExpired(false, now + 5.0);
    EXPECT_EQ(ParseRegistry_GetCount(), 0u);
    // Created with false, the entry starts no jobs, so a complete audio job here has to come from
    // the cache.
    CParseEntry* fresh = CParseEntry::GetOrCreate(path, false, nullptr);
    EXPECT_TRUE(fresh->IsJobComplete(kParseAudio));  // from the cache files, at once
    EXPECT_FALSE(fresh->IsStarted());
    fresh->Release();
}

TEST_F(ParsedEntries, AFileThatCouldNotBeOpenedGetsItsJobsLater)
{
    CSigBatch batch;  // the signature stays known while the file is held elsewhere
    // Asks for the signature while the file can still be read. The batch keeps it for the lookups
    // made during the exclusive open.
    ASSERT_TRUE(MediaSig_ForBinding(path).IsValid());
    auto holder = std::make_unique<CFileStream>();
    ASSERT_TRUE(holder->Open(path, kOpenReadWrite | kOpenShareNone, false));
    CParseEntry* entry = CParseEntry::GetOrCreate(path, true, nullptr);
    // The entry exists without jobs, which also makes it count as complete. HasOpenFailed is what
    // tells it from finished work.
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->HasOpenFailed());
    EXPECT_FALSE(entry->HasJob(kParseAudio));
    EXPECT_TRUE(entry->IsComplete());  // nothing to wait for

    holder.reset();
    // Asking again for the same file retries the open on the existing entry and adds the jobs, so
    // the first holder sees them too.
    CParseEntry* again = CParseEntry::GetOrCreate(path, true, nullptr);
    EXPECT_EQ(again, entry);
    EXPECT_FALSE(entry->HasOpenFailed());
    EXPECT_TRUE(entry->HasJob(kParseAudio));
    EXPECT_TRUE(Complete(entry));
    again->Release();
    entry->Release();
}

TEST_F(ParsedEntries, ForgettingMediaDropsOnlyItsParkedEntry)
{
    CParseEntry* entry = CParseEntry::GetOrCreate(path, true, nullptr);
    ParseRegistry_ForgetMedia(path);
    EXPECT_EQ(ParseRegistry_GetCount(), 1u);  // still held
    ASSERT_TRUE(Complete(entry));
    entry->Release();
    ParseRegistry_ForgetMedia(path);
    EXPECT_EQ(ParseRegistry_GetCount(), 0u);
    EXPECT_EQ(ParseRegistry_GetParkedCount(), 0u);

    // An entry held past the module's end goes with its last release.
    CParseEntry* held = CParseEntry::GetOrCreate(path, true, nullptr);
    // Killing the module empties the registry although held still has a reference. The entry and
    // its job can be used until that reference is released.
    Reader_Kill();
    EXPECT_EQ(ParseRegistry_GetCount(), 0u);
    EXPECT_TRUE(held->IsJobComplete(kParseAudio));
    held->Release();
    // Starts the module again so that TearDown has one to kill.
    ASSERT_TRUE(Reader_Init(CStr((folder / "cache").c_str()), CStr((folder / "text").c_str())));
}
