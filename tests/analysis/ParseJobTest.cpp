/*
 * Exercises the parse job and the progress file through which several instances share one job. The
 * instance that gets the file's lock is the owner and writes a record with a CRC and a beacon that
 * grows by one per write; others become remote and poll it. A reader that sees no new beacon for
 * too long fails its job, and a retry can then take the file over. Peer runs a second process for
 * the case of a killed owner. Times go in as arguments, so long waits take no real time.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "analysis/FileSigDb.h"
#include "analysis/ParseJob.h"
#include "analysis/ParsingMonitor.h"
#include "foundation/AppVersion.h"
#include "foundation/SysTimer.h"
#include "ToolRun.h"

// POSIX leaves it to the program to declare environ. posix_spawn is given it so that the peer
// inherits this environment.
extern char** environ;

using namespace velmor;

namespace {

// A cache folder with one media file in it; the clock in test mode.
class ProgressFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysTimer_SetTestMode(true, 5000000);
        ASSERT_TRUE(SysTimer_Init());
        media = (dir / "song.wav").string();
        WriteBytes(media, std::vector<uint8_t>(4096, 7));
        folder = CStr((dir / "cache").string().c_str());
        std::filesystem::create_directory(dir / "cache");
        // The name comes from the media's signature, so the media file must be written first and
        // left unchanged for this path to hold.
        progressFile = ParsingMonitor_PathOf(FileSig_Get(CStr(media.c_str())), folder, kParseAudio).ToUtf8();
    }
    void TearDown() override
    {
        SysTimer_Kill();
        SysTimer_SetTestMode(false);
    }
    double Now() const { return SysTimer_GetSeconds(); }
    // The caller holds the first reference. Giving it up with Release destroys the job, which also
    // ends its hold on the progress file.
    CParseJob* NewJob() { return new CParseJob(CStr(media.c_str()), kParseAudio); }
    ProgressRecord FileRecord()
    {
        ProgressRecord record;
        const std::vector<uint8_t> bytes = ReadBytes(progressFile);
        EXPECT_TRUE(ProgressRecord_Decode(bytes.data(), bytes.size(), record));
        return record;
    }
    void WriteRecord(int32_t state, uint32_t version, bool badCrc)
    {
        ProgressRecord record;
        record.version = version;
        record.state = state;
        record.progress = 40.0f;
        record.beacon = 9;
        uint8_t bytes[kProgressRecordSize];
        ProgressRecord_Encode(record, bytes);
        // Bytes 24 to 27 hold the CRC, so flipping one bit there makes the check fail while the
        // other fields stay as they were.
        if (badCrc) bytes[24] ^= 1;
        WriteBytes(progressFile, std::vector<uint8_t>(bytes, bytes + sizeof bytes));
        chmod(progressFile.c_str(), 0600);
    }

    ToolDir dir;
    std::string media;
    CStr folder;
    std::string progressFile;
};

// The second instance: a program of its own, talked to through its standard streams.
class Peer {
public:
    // The in pipe carries commands to the child's standard input and the out pipe brings its
    // replies back. If a pipe or the spawn fails, m_pid ends up as -1 and Line returns an empty
    // string.
    Peer(const std::string& media, const CStr& folder)
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // The child drops the test's ends. If it kept the write end of its own input, it would not
        // see end of file when the test closes the pipe.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string folderText = folder.ToUtf8();
        const char* argv[] = {VELMOR_PROGRESS_PEER, media.c_str(), folderText.c_str(), nullptr};
        if (posix_spawn(&m_pid, VELMOR_PROGRESS_PEER, &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The test drops the child's ends. With out[1] still open here, a read would block instead
        // of ending once the child is gone.
        close(in[0]);
        close(out[1]);
        m_in = fdopen(in[1], "w");
        m_out = fdopen(out[0], "r");
    }
    ~Peer()
    {
        if (m_in) fclose(m_in);
        if (m_out) fclose(m_out);
        // Kill resets m_pid, so a peer already killed within a test is not signalled again under a
        // number the system may have reused.
        if (m_pid > 0) Kill();
    }
    std::string Line()
    {
        char buffer[128] = {};
        if (!m_out || !fgets(buffer, sizeof buffer, m_out)) return {};
        buffer[strcspn(buffer, "\n")] = 0;
        return buffer;
    }
    std::string Publish(double now, int32_t state, float progress, uint32_t paused)
    {
        std::fprintf(m_in, "u %.3f %d %f %u\n", now, state, double(progress), paused);
        // A pipe stream is fully buffered, so without the flush the command would stay here.
        // Reading the reply then holds the test until the peer has answered.
        std::fflush(m_in);
        return Line();
    }
    void Kill()
    {
        // SIGKILL gives the peer no chance to update its record or close the file in order. Once
        // waitpid returns, the process is gone and its lock with it.
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    FILE* m_in = nullptr;
    FILE* m_out = nullptr;
};

}  // namespace

// The two mappings are not inverse: a pending job is published as 1, which reads back as failed.
// Running, finalising and complete survive the round trip as 2, 3 and 5. Record values outside 0
// to 5 read as failed.
TEST(ParseJobTables, StatesMapBothWays)
{
    const struct {
        int32_t job, record;
    } published[] = {{kJobPending, 1}, {kJobFailed, 1}, {kJobRunning, 2}, {kJobFinalising, 3}, {kJobResumedComplete, 1}, {kJobComplete, 5}};
    for (const auto& row : published) EXPECT_EQ(ParseJob_RecordStateOf(row.job), row.record) << row.job;
    const struct {
        int32_t record, job;
    } read[] = {{0, kJobFailed}, {1, kJobFailed}, {2, kJobRunning}, {3, kJobFinalising}, {4, kJobResumedComplete}, {5, kJobComplete}, {6, kJobFailed}, {-1, kJobFailed}};
    for (const auto& row : read) EXPECT_EQ(ParseJob_JobStateOf(row.record), row.job) << row.record;
}

// For a failed job the retry count picks the text: 0 gives no number, 3 is appended, and -1 turns
// it into a plain "Failed". A percentage appears for running and resumed-complete jobs. The jobs
// are not prepared, so no progress file is involved.
TEST(ParseJobTables, StatusTexts)
{
    const struct {
        int32_t state, retries;
        float progress;
        uint32_t paused;
        const char16_t* text;
    } rows[] = {
        {kJobPending, 0, 0, 0, u"Pending"},
        {kJobComplete, 0, 100, 0, u"Complete"},
        {kJobFinalising, 0, 100, 0, u"Finalising"},
        {kJobFailed, 0, 0, 0, u"Failure - Retry"},
        {kJobFailed, 3, 0, 0, u"Failure - Retry 3"},
        {kJobFailed, -1, 0, 0, u"Failed"},
        {kJobRunning, 0, 12.5f, 0, u"12.50%"},
        {kJobRunning, 0, 12.5f, 1, u"12.50% (Paused)"},
        {kJobResumedComplete, 0, 100, 0, u"100.00%"},
    };
    for (const auto& row : rows) {
        CParseJob* job = new CParseJob(CStr(u"/media/x.mp3"), kParseImage);
        job->UpdateProgress(0, row.paused, row.state, row.progress);
        job->SetRetryCount(row.retries);
        EXPECT_EQ(job->GetStatusText(), CStr(row.text));
        job->Release();
    }
    CParseJob job(CStr(u"/media/x.mp3"), kParseImage);
    job.UpdateProgress(0, 1, kJobRunning, 50);
    // Setting a state directly also resets other fields: complete forces 100 and clears the paused
    // flag, and pending returns the progress to 0.
    job.SetState(kJobComplete);
    EXPECT_EQ(job.GetProgress(), 100.0f);
    EXPECT_EQ(job.GetPaused(), 0u);
    job.SetState(kJobPending);
    EXPECT_EQ(job.GetProgress(), 0.0f);
    job.AddRef();  // a stack object is never deleted by its count
}

TEST(ProgressRecordBytes, LayoutAndChecks)
{
    ProgressRecord record;
    record.version = 0x04020004;
    record.state = kRecordRunning;
    record.progress = 12.5f;
    record.value = 1;
    record.beacon = 77;
    uint8_t bytes[kProgressRecordSize];
    ProgressRecord_Encode(record, bytes);
    // Fields are little-endian words: the magic, version 0x04020004, state 2, 12.5f = 0x41480000,
    // the value 1 and beacon 77. That makes 24 bytes, and the CRC over them follows.
    const uint8_t head[] = {0x31, 0x4A, 0x9D, 0x58, 0x04, 0x00, 0x02, 0x04, 2, 0, 0, 0, 0, 0, 0x48, 0x41, 1, 0, 0, 0, 77, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, head, sizeof head), 0);
    uint32_t crc;
    std::memcpy(&crc, bytes + 24, 4);
    EXPECT_EQ(crc, uint32_t(crc32(0, bytes, 24)));  // zlib's CRC-32

    ProgressRecord read;
    EXPECT_TRUE(ProgressRecord_Decode(bytes, sizeof bytes, read));
    EXPECT_EQ(read.beacon, 77u);
    EXPECT_FALSE(ProgressRecord_Decode(bytes, sizeof bytes - 1, read));
    EXPECT_FALSE(ProgressRecord_Decode(nullptr, 0, read));
    // Encoding again gives each altered record a valid CRC, so the version alone decides here. The
    // oldest version itself is still accepted.
    record.version = kProgressOldestVersion - 1;
    ProgressRecord_Encode(record, bytes);
    EXPECT_FALSE(ProgressRecord_Decode(bytes, sizeof bytes, read));
    record.version = kProgressOldestVersion;
    ProgressRecord_Encode(record, bytes);
    EXPECT_TRUE(ProgressRecord_Decode(bytes, sizeof bytes, read));
    bytes[3] ^= 0xFF;  // the magic is not compared, but the CRC covers it
    EXPECT_FALSE(ProgressRecord_Decode(bytes, sizeof bytes, read));

    MediaSig sig;
    sig.crc1 = 1;
    sig.size = 10;
    const std::string base = "/cache/" + SigToFileName(sig).ToUtf8();
    EXPECT_EQ(ParsingMonitor_PathOf(sig, CStr(u"/cache"), kParseAudio).ToUtf8(), base + ".~prga");
    EXPECT_EQ(ParsingMonitor_PathOf(sig, CStr(u"/cache"), kParseVideo).ToUtf8(), base + ".~prgv");
}

TEST_F(ProgressFileTest, OwnerMakesAUserOnlyRecordAndWritesAtMostOnceASecond)
{
    CParseJob* job = NewJob();
    job->Prepare(folder);
    EXPECT_TRUE(job->IsLocal());
    EXPECT_EQ(job->GetState(), kJobRunning);
    struct stat st;
    ASSERT_EQ(stat(progressFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 28);
    ProgressRecord record = FileRecord();
    EXPECT_EQ(record.state, kRecordRunning);
    EXPECT_EQ(record.version, GetAppVersion());
    // Each write adds one to the beacon, so differences from this value count the writes.
    const uint32_t first = record.beacon;

    // 31 updates over 3 s: one write at the first, then one a second; a state change
    // writes at once.
    const double t0 = Now();
    for (int i = 0; i <= 30; ++i) job->UpdateProgress(t0 + i * 0.1, 0, kJobRunning, float(i));
    EXPECT_EQ(FileRecord().beacon - first, 3u);
    job->UpdateProgress(t0 + 3.05, 0, kJobFinalising, 100);
    record = FileRecord();
    EXPECT_EQ(record.beacon - first, 4u);
    EXPECT_EQ(record.state, kRecordFinalising);

    // Out-of-range progress is stored clamped.
    const struct {
        float given, stored;
    } clamps[] = {{-5, 0}, {150, 100}, {42.5f, 42.5f}};
    // Steps of 2 s keep clear of the once-a-second limit, so each row reaches the file.
    double t = t0 + 10;
    for (const auto& row : clamps) {
        job->UpdateProgress(t += 2, 0, kJobRunning, row.given);
        EXPECT_EQ(FileRecord().progress, row.stored);
    }
    job->Release();
}

TEST_F(ProgressFileTest, DamagedOrOldRecordsAreAbsentCompleteOnesAreKept)
{
    const struct {
        uint32_t version;
        bool badCrc;
        int32_t state;
        int32_t ownerState;  // job state of the owner that opens it
    } rows[] = {
        {kProgressOldestVersion - 1, false, kRecordComplete, kJobRunning},  // reset
        {GetAppVersion(), true, kRecordComplete, kJobRunning},              // reset
        {GetAppVersion(), false, kRecordRunning, kJobRunning},              // reset
        {GetAppVersion(), false, kRecordComplete, kJobResumedComplete},     // kept
        {kProgressOldestVersion, false, kRecordFoundComplete, kJobResumedComplete},
    };
    for (const auto& row : rows) {
        WriteRecord(row.state, row.version, row.badCrc);
        const std::vector<uint8_t> before = ReadBytes(progressFile);
        CParseJob* job = NewJob();
        job->Prepare(folder);
        EXPECT_EQ(job->GetState(), row.ownerState);
        // A complete record must survive byte for byte, since it tells later jobs that the work is
        // done. The running one is reset, because a free lock means that its owner is gone.
        EXPECT_EQ(ReadBytes(progressFile) == before, row.ownerState == kJobResumedComplete);
        job->Release();
    }

    // A reader (the file's lock held by an owner) fails on a damaged record.
    for (const bool badCrc : {true, false}) {
        CParseJob* owner = NewJob();
        owner->Prepare(folder);
        // Written after the owner's Prepare, which would otherwise have reset the record. The lock
        // stays with the owner, so the second job cannot reset it either and fails.
        WriteRecord(kRecordRunning, badCrc ? GetAppVersion() : kProgressOldestVersion - 1, badCrc);
        CParseJob* reader = NewJob();
        reader->Prepare(folder);
        EXPECT_EQ(reader->GetState(), kJobFailed);
        reader->Release();
        owner->Release();
    }
}

TEST_F(ProgressFileTest, FinalisingJobLeavesACompleteRecord)
{
    CParseJob* job = NewJob();
    job->Prepare(folder);
    job->UpdateProgress(Now(), 0, kJobFinalising, 100);
    EXPECT_EQ(FileRecord().state, kRecordFinalising);
    job->Release();  // destroyed before Finish
    // Once finalising, the work counts as done: destroying the job leaves a complete record, which
    // the next job picks up.
    EXPECT_EQ(FileRecord().state, kRecordComplete);

    CParseJob* again = NewJob();
    again->Prepare(folder);
    EXPECT_TRUE(again->IsResumedComplete());
    again->Release();

    // Finish completes the job and closes the file with the same record.
    std::filesystem::remove(progressFile);
    job = NewJob();
    job->Prepare(folder);
    job->UpdateProgress(Now(), 0, kJobFinalising, 100);
    job->Finish();
    EXPECT_TRUE(job->IsComplete());
    EXPECT_EQ(FileRecord().state, kRecordComplete);
    job->Release();
}

TEST_F(ProgressFileTest, LinksAndOtherUsersFilesAreRefused)
{
    // The link points at a file that does not exist. Creating through it would make that file, so
    // its absence shows that the link was not followed.
    std::filesystem::create_symlink(dir / "elsewhere", progressFile);
    CParseJob* job = NewJob();
    job->Prepare(folder);
    EXPECT_EQ(job->GetState(), kJobFailed);
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
    job->Release();
    std::filesystem::remove(progressFile);

    // A file others may write is taken back to user-only.
    WriteRecord(kRecordRunning, GetAppVersion(), false);
    chmod(progressFile.c_str(), 0666);
    job = NewJob();
    job->Prepare(folder);
    EXPECT_EQ(job->GetState(), kJobRunning);
    struct stat st;
    ASSERT_EQ(stat(progressFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    job->Release();

    // Unreadable media has no progress file of its own.
    CParseJob* missing = new CParseJob(CStr((dir / "none.wav").string().c_str()), kParseAudio);
    missing->Prepare(folder);
    EXPECT_EQ(missing->GetState(), kJobFailed);
    EXPECT_TRUE(missing->IsLocal());
    missing->Release();
}

TEST_F(ProgressFileTest, ReaderFollowsOwnerAndFailsWhenItsBeaconStops)
{
    CParseJob* owner = NewJob();
    owner->Prepare(folder);
    CParseJob* reader = NewJob();
    reader->Prepare(folder);
    // The lock also holds between two jobs of one process, so the second one here is remote just
    // as in another instance.
    ASSERT_TRUE(reader->IsRemote());
    EXPECT_EQ(reader->GetState(), kJobRunning);

    double t = Now();
    owner->UpdateProgress(t, 1, kJobRunning, 12.5f);
    reader->Step(t + 1.5, 0);
    EXPECT_EQ(reader->GetStatusText(), u"12.50% (R) (Paused)");

    // A poll at most once a second.
    owner->UpdateProgress(t + 2, 0, kJobRunning, 30);
    // The last poll was at t + 1.5. At t + 2.0 the reader still shows 12.5, and at t + 2.6, 1.1 s
    // after that poll, it reads 30.
    reader->Step(t + 2.0, 0);
    EXPECT_EQ(reader->GetProgress(), 12.5f);
    reader->Step(t + 2.6, 0);
    EXPECT_EQ(reader->GetProgress(), 30.0f);

    // The owner goes quiet with its paused flag up: polled every second, the reader
    // fails once 20 s pass without a beacon change.
    owner->UpdateProgress(t + 3.7, 1, kJobRunning, 31);
    reader->Step(t + 3.8, 0);
    const double quiet = t + 3.8;
    // Steps of 1.01 s let each call poll, and the cap of 40 s ends the loop if the job does not
    // fail.
    double at = quiet;
    while (reader->GetState() != kJobFailed && at < quiet + 40) reader->Step(at += 1.01, 0);
    EXPECT_GT(at - quiet, 20.0);
    EXPECT_LT(at - quiet, 22.5);
    reader->SetRetryCount(3);
    EXPECT_EQ(reader->GetStatusText(), u"Failure - Retry 3 (R) (Paused)");
    reader->Release();
    owner->Release();
}

TEST_F(ProgressFileTest, ALongPollGapIsNoTimeout)
{
    CParseJob* owner = NewJob();
    owner->Prepare(folder);
    CParseJob* reader = NewJob();
    reader->Prepare(folder);
    const double t = Now();
    reader->Step(t + 2, 0);
    // Asleep for a minute: the first poll after it only looks.
    reader->Step(t + 62, 0);
    EXPECT_EQ(reader->GetState(), kJobRunning);
    // The beacon has not changed since before t + 2, far beyond the limit of 20 s. The long gap
    // between polls held the failure back at t + 62; this poll, a normal 1.5 s later, brings it.
    reader->Step(t + 63.5, 0);
    EXPECT_EQ(reader->GetState(), kJobFailed);

    // A finalising owner is given 180 s.
    owner->UpdateProgress(t + 64, 0, kJobFinalising, 100);
    CParseJob* second = NewJob();
    second->Prepare(folder);
    double at = t + 65;
    second->Step(at, 0);
    while (second->GetState() != kJobFailed && at < t + 400) second->Step(at += 1.5, 0);
    EXPECT_GT(at - (t + 65), 180.0);
    second->Release();
    reader->Release();
    owner->Release();
}

TEST_F(ProgressFileTest, TwoProcessesShareOneJob)
{
    Peer peer(media, folder);
    // Reading the peer's first line before preparing a job here makes sure that the peer has the
    // lock first.
    ASSERT_EQ(peer.Line(), "owner 3");
    ASSERT_EQ(peer.Publish(Now(), kJobRunning, 12.5f, 0), "done");

    CParseJob* job = NewJob();
    job->Prepare(folder);
    ASSERT_TRUE(job->IsRemote());
    double t = Now();
    job->Step(t += 1.5, 0);
    EXPECT_EQ(job->GetStatusText(), u"12.50% (R)");

    // The reader never writes: its polls leave the file's bytes and time alone.
    struct stat before, after;
    ASSERT_EQ(stat(progressFile.c_str(), &before), 0);
    const std::vector<uint8_t> bytes = ReadBytes(progressFile);
    for (int i = 0; i < 5; ++i) job->Step(t += 1.1, 0);
    ASSERT_EQ(stat(progressFile.c_str(), &after), 0);
    EXPECT_EQ(ReadBytes(progressFile), bytes);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_TRUE(job->ResetMonitor() == false && job->IsRemote());  // the owner's lock holds

    ASSERT_EQ(peer.Publish(t, kJobRunning, 40.0f, 0), "done");
    job->Step(t += 1.1, 0);
    EXPECT_EQ(job->GetStatusText(), u"40.00% (R)");

    // Killed: the kernel drops its lock; the reader fails after 20 s without a beacon.
    peer.Kill();
    // The poll just above saw the peer's last beacon, so the 20 s run from this time.
    const double killed = t;
    while (!job->IsFailed() && t < killed + 30) job->Step(t += 1.0, 0);
    EXPECT_GT(t - killed, 20.0);
    EXPECT_LE(t - killed, 22.0);

    // The retry prepares the job again: this instance takes the file over.
    job->Finish();
    job->Prepare(folder);
    EXPECT_TRUE(job->IsLocal());
    EXPECT_EQ(job->GetState(), kJobRunning);
    // Read after Prepare, so that the update below alone accounts for the step of one.
    const uint32_t beacon = FileRecord().beacon;
    job->UpdateProgress(t + 2, 0, kJobRunning, 5);
    EXPECT_EQ(FileRecord().beacon, beacon + 1);
    EXPECT_EQ(FileRecord().progress, 5.0f);

    // A second instance now finds this one the owner.
    Peer follower(media, folder);
    EXPECT_EQ(follower.Line(), "remote 3");
    job->Release();
}
