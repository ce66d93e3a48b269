/*
 * Drives the parsing manager with CWorkJob jobs whose hold, holdPrepare and fail flags let a test
 * freeze a job at a chosen point or make it fail. Worker threads are real, so a test polls with
 * WaitFor until the expected state is reached, while the manager's notion of time is the SysTimer
 * test clock, moved by SysTimer_TestStep. The fixture owns one reference to each job and the
 * manager adds its own while the job is queued, which is what the reference count checks rely on.
 * Managers are destroyed inside the test body, before TearDown releases the jobs and shuts the
 * timer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "analysis/FileSigDb.h"
#include "analysis/ParseJob.h"
#include "analysis/ParsingMgr.h"
#include "analysis/ParsingMonitor.h"
#include "browser/drivemon/DriveMon.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/SysInfo.h"
#include "foundation/SysTimer.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "shell/settings/Registry.h"
#include "ToolRun.h"
#include "WorkJob.h"

using namespace velmor;
using velmor::test::CWorkJob;

namespace {

// Records events in arrival order. Events may come from worker threads while the test thread
// reads, so both sides take the mutex. The job pointers are kept without a reference and serve for
// comparison.
struct EventLog : CParsingListener {
    void OnParseJobEvent(CParseJob* job, int32_t type) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.emplace_back(job, type);
    }
    int Count(int32_t type)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.second == type; }));
    }
    // Returns one entry per event whatever its type, so a job that was reported twice appears
    // twice.
    std::vector<CParseJob*> Jobs()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<CParseJob*> jobs;
        for (const auto& e : events) jobs.push_back(e.first);
        return jobs;
    }
    std::mutex mutex;
    std::vector<std::pair<CParseJob*, int32_t>> events;
};

// Waits for the workers (real threads, a few ms at most per tick).
bool WaitFor(const std::function<bool()>& done)
{
    // The limit runs on real time, not on the test clock: 5000 sleeps of at least 1 ms give a
    // stuck worker five seconds or more before the test fails.
    for (int i = 0; i < 5000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One more look after the last sleep, so a condition that came true during it still counts.
    return done();
}

class ParsingMgrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Test mode goes on before the timer is initialised, and TearDown leaves it again after
        // the timer is killed.
        SysTimer_SetTestMode(true, 7000000);
        ASSERT_TRUE(SysTimer_Init());
        Dialogs_SetHost(&dialogs);
        std::filesystem::create_directory(dir / "cache");
        cache = CStr((dir / "cache").string().c_str());
    }
    void TearDown() override
    {
        // By now the test's managers are gone, so this normally drops the last reference to each
        // job.
        for (CWorkJob* job : jobs) job->Release();
        Dialogs_SetHost(nullptr);
        SysTimer_Kill();
        SysTimer_SetTestMode(false);
    }
    CWorkJob* Add(CWorkJob* job)
    {
        jobs.push_back(job);
        return job;
    }
    // Sets hold before the job is handed to the test, so no worker can pick the job up while it is
    // still free to run through.
    std::vector<CWorkJob*> AddHeld(int n)
    {
        std::vector<CWorkJob*> held;
        for (int i = 0; i < n; ++i) {
            held.push_back(Add(new CWorkJob));
            held.back()->hold = true;
        }
        return held;
    }
    static int CountState(const std::vector<CWorkJob*>& list, int32_t state)
    {
        // Reads the states one after another while workers may be changing them. The count is
        // exact once things have settled, which is why callers wrap it in WaitFor or hold the
        // jobs.
        return int(std::count_if(list.begin(), list.end(), [&](CWorkJob* j) { return j->GetState() == state; }));
    }
    static bool AllComplete(const std::vector<CWorkJob*>& list)
    {
        return std::all_of(list.begin(), list.end(), [](CWorkJob* j) { return j->IsComplete(); });
    }

    ToolDir dir;
    CStr cache;
    // TearDown takes this host out of use before the fixture's members are destroyed, so no dialog
    // call can reach a dead object.
    ScriptedDialogHost dialogs;
    std::vector<CWorkJob*> jobs;
};

}  // namespace

TEST_F(ParsingMgrTest, QueueRefusesCompleteJobsAndListsAJobOnce)
{
    CParsingMgr mgr(cache);
    EventLog log;
    mgr.AddListener(&log);
    mgr.SetPaused(true);
    CWorkJob* done = Add(new CWorkJob);
    done->SetState(kJobComplete);
    EXPECT_FALSE(mgr.QueueJob(done));
    CWorkJob* job = Add(new CWorkJob);
    EXPECT_TRUE(mgr.QueueJob(job));
    // Queueing a job that is already listed also returns true, yet it adds no second entry, event
    // or reference.
    EXPECT_TRUE(mgr.QueueJob(job));
    EXPECT_EQ(mgr.GetStats().jobs, 1);
    EXPECT_EQ(log.Count(kParseJobQueued), 1);
    // The qualified call reaches the base class's number of threads; the manager's own
    // GetThreadCount gives the configured limit, which is at least 1 even when nothing runs.
    EXPECT_EQ(mgr.CThreadBase::GetThreadCount(), 0);  // paused: no worker starts
    // One reference belongs to the fixture and one to the queue; RemoveJob below gives the second
    // one back.
    EXPECT_EQ(job->GetRefCount(), 2);

    mgr.RemoveJob(job);
    EXPECT_EQ(job->GetRefCount(), 1);
    EXPECT_EQ(log.Count(kParseJobLeft), 1);
    // The log is declared after the manager and so dies first. Left registered, it would be called
    // by the manager's destructor, which still notifies its listeners.
    mgr.RemoveListener(&log);
}

TEST_F(ParsingMgrTest, ThreadCountLimits)
{
    SysInfo_Init();
    CParsingMgr mgr(cache);
    const int32_t processors = SysInfo_GetProcessorCount();
    EXPECT_EQ(mgr.GetDefaultThreadCount(), processors);
    // The ceiling never falls below 8: with 4 processors a request for 100 is kept as 8, with 16
    // processors as 16. Zero and negative requests become 1.
    EXPECT_EQ(mgr.GetMaxThreadCount(), std::max(processors, 8));
    const struct {
        int32_t given, kept;
    } rows[] = {{0, 1}, {-3, 1}, {2, 2}, {100, std::max(processors, 8)}};
    for (const auto& row : rows) {
        mgr.SetThreadCount(row.given);
        EXPECT_EQ(mgr.GetThreadCount(), row.kept) << row.given;
    }
    // Priorities are bounded to 1 to 5, so 0 becomes 1 and 9 becomes 5.
    const struct {
        int32_t given, kept;
    } levels[] = {{0, 1}, {4, 4}, {9, 5}};
    for (const auto& row : levels) {
        mgr.SetPriority(row.given);
        EXPECT_EQ(mgr.GetPriority(), row.kept);
    }
}

TEST_F(ParsingMgrTest, WorkersFollowTheThreadCount)
{
    CParsingMgr mgr(cache);
    mgr.SetThreadCount(2);
    // The queue is filled while paused so that all five jobs are there when the workers start: two
    // run and three stay pending.
    mgr.SetPaused(true);
    std::vector<CWorkJob*> held = AddHeld(5);
    for (CWorkJob* job : held) mgr.QueueJob(job);
    mgr.SetPaused(false);
    // Checked without waiting: the workers are already counted when SetPaused returns, and the
    // held jobs keep them from leaving.
    EXPECT_EQ(mgr.GetWorkerCount(), 2);
    ASSERT_TRUE(WaitFor([&] { return CountState(held, kJobRunning) == 2; }));
    EXPECT_EQ(CountState(held, kJobPending), 3);

    for (CWorkJob* job : held) job->hold = false;
    // A worker ends when the queue has nothing left for it, so the count falls to 0 without the
    // manager being stopped.
    ASSERT_TRUE(WaitFor([&] { return AllComplete(held) && mgr.GetWorkerCount() == 0; }));
    for (CWorkJob* job : held) EXPECT_EQ(job->GetStatusText(), u"Complete");
    const ParseStats stats = mgr.GetStats();
    EXPECT_EQ(stats.jobs, 0);
    EXPECT_EQ(stats.progress, 0.0f);  // the batch is over: the total starts again

    // Lowered from 4 to 1 while four run: they finish, one thread goes on alone.
    mgr.SetThreadCount(4);
    std::vector<CWorkJob*> batch = AddHeld(6);
    mgr.SetPaused(true);
    for (CWorkJob* job : batch) mgr.QueueJob(job);
    mgr.SetPaused(false);
    ASSERT_TRUE(WaitFor([&] { return CountState(batch, kJobRunning) == 4; }));
    mgr.SetThreadCount(1);
    // Jobs are taken in queue order, so the first four are the ones running. Freeing just these
    // leaves two held jobs for the single remaining thread: one running, one pending.
    for (int i = 0; i < 4; ++i) batch[size_t(i)]->hold = false;
    ASSERT_TRUE(WaitFor([&] { return mgr.GetWorkerCount() == 1 && CountState(batch, kJobComplete) == 4; }));
    ASSERT_TRUE(WaitFor([&] { return CountState(batch, kJobRunning) == 1; }));
    EXPECT_EQ(CountState(batch, kJobPending), 1);
    for (CWorkJob* job : batch) job->hold = false;
    ASSERT_TRUE(WaitFor([&] { return AllComplete(batch) && mgr.GetWorkerCount() == 0; }));
}

TEST_F(ParsingMgrTest, StatsAndPause)
{
    CParsingMgr mgr(cache);
    mgr.SetThreadCount(2);
    mgr.SetPaused(true);
    std::vector<CWorkJob*> held = AddHeld(4);
    const float start[] = {50, 25, 10, 20};
    for (size_t i = 0; i < held.size(); ++i) {
        // Gives each job its own progress before it is queued, so the sums below show which jobs
        // were counted.
        held[i]->UpdateProgress(0, 0, kJobPending, start[i]);
        mgr.QueueJob(held[i]);
    }
    struct Row {
        int32_t jobs, paused;
        float progress;
    };
    auto check = [&](const Row& row) {
        const ParseStats stats = mgr.GetStats();
        EXPECT_EQ(stats.jobs, row.jobs);
        EXPECT_EQ(stats.paused, row.paused);
        EXPECT_EQ(stats.diskLow, 0);
        EXPECT_FLOAT_EQ(stats.progress, row.progress);
    };
    // While everything is pending the total is 0, although the jobs already carry 50, 25, 10 and
    // 20.
    check({4, 1, 0.0f});
    mgr.SetPaused(false);
    ASSERT_TRUE(WaitFor([&] { return CountState(held, kJobRunning) == 2; }));
    // Each job queued in the batch is worth 100, here 400. The two pending jobs take off 200, the
    // two running ones another 200 and give back 50 + 25, which leaves 75 / 400 = 18.75 %.
    check({4, 0, (200.0f - 200.0f + 75.0f) / 400.0f * 100.0f});

    // Paused: the jobs see the flag, do no work, and show it.
    mgr.SetPaused(true);
    // The job must have seen the pause before its hold is lifted, or it could do a step first and
    // spoil the check for zero steps.
    ASSERT_TRUE(WaitFor([&] { return held[0]->GetPaused() == 1; }));
    held[0]->hold = false;
    ASSERT_TRUE(WaitFor([&] { return held[1]->GetPaused() == 1; }));
    EXPECT_EQ(held[0]->GetStatusText(), u"50.00% (Paused)");
    EXPECT_EQ(held[0]->steps, 0);
    mgr.SetPaused(false);
    held[1]->hold = false;
    ASSERT_TRUE(WaitFor([&] { return CountState(held, kJobComplete) == 2 && CountState(held, kJobRunning) == 2; }));
    // Two jobs are finished and none is pending, so 400 - 200 for the running pair plus their 10 +
    // 20 gives 230 / 400 = 57.5 %.
    check({2, 0, (400.0f - 200.0f + 30.0f) / 400.0f * 100.0f});
    for (CWorkJob* job : held) job->hold = false;
    ASSERT_TRUE(WaitFor([&] { return mgr.GetWorkerCount() == 0; }));
    check({0, 0, 0.0f});
}

TEST_F(ParsingMgrTest, AJobBeingPreparedCountsAsRunningAtZero)
{
    // Out of the queue and not yet running: without being counted the job would vanish
    // from the statistics, and the indicator with it, while its work is still to come.
    CParsingMgr mgr(cache);
    mgr.SetThreadCount(1);
    CWorkJob* job = Add(new CWorkJob);
    job->holdPrepare = true;
    mgr.QueueJob(job);
    // The job counts its preparation before it blocks on holdPrepare, so this returns while the
    // worker is still inside that stage.
    ASSERT_TRUE(WaitFor([&] { return job->prepared == 1; }));
    ParseStats stats = mgr.GetStats();
    EXPECT_EQ(stats.jobs, 1);
    EXPECT_FLOAT_EQ(stats.progress, 0.0f);
    job->holdPrepare = false;
    ASSERT_TRUE(WaitFor([&] { return mgr.GetWorkerCount() == 0; }));
    EXPECT_EQ(job->GetState(), kJobComplete);
    stats = mgr.GetStats();
    EXPECT_EQ(stats.jobs, 0);
}

TEST_F(ParsingMgrTest, FailingJobIsRetriedTenTimesThirtySecondsApart)
{
    CParsingMgr mgr(cache);
    mgr.SetThreadCount(1);
    CWorkJob* job = Add(new CWorkJob);
    job->fail = true;
    mgr.QueueJob(job);
    for (int retry = 1; retry <= 10; ++retry) {
        // Waiting for the worker to leave as well makes sure the failed run is over before the
        // clock is moved.
        ASSERT_TRUE(WaitFor([&] { return job->GetRetryCount() == retry && mgr.GetWorkerCount() == 0; })) << retry;
        CStr text;
        text.Format(u"Failure - Retry %d", retry);
        EXPECT_EQ(job->GetStatusText(), text);
        SysTimer_TestStep(29990);
        // Besides looking at the drive, this call puts failed jobs back in the queue once their
        // delay has passed. At 29990 ms nothing happens; the 10 ms below complete the 30 seconds.
        mgr.CheckDiskSpace(SysTimer_GetSeconds());
        EXPECT_EQ(mgr.GetStats().jobs, 0);  // not due yet
        EXPECT_EQ(job->prepared, retry);
        SysTimer_TestStep(10);
        mgr.CheckDiskSpace(SysTimer_GetSeconds());
        ASSERT_TRUE(WaitFor([&] { return job->prepared == retry + 1; }));
    }
    // A retry count of -1 marks a job that is given up. The first run and ten retries make 11
    // preparations, and a further minute brings no twelfth.
    ASSERT_TRUE(WaitFor([&] { return job->GetRetryCount() == -1 && mgr.GetWorkerCount() == 0; }));
    EXPECT_EQ(job->GetStatusText(), u"Failed");
    EXPECT_EQ(job->prepared, 11);
    SysTimer_TestStep(60000);
    mgr.CheckDiskSpace(SysTimer_GetSeconds());
    EXPECT_EQ(mgr.GetStats().jobs, 0);
    // The manager keeps no reference to a job it has given up.
    EXPECT_EQ(job->GetRefCount(), 1);
}

TEST_F(ParsingMgrTest, ListenersSeeTheQueueInOrder)
{
    CParsingMgr* mgr = new CParsingMgr(cache);
    mgr->SetPaused(true);
    CWorkJob* a = Add(new CWorkJob);
    CWorkJob* b = Add(new CWorkJob);
    CWorkJob* c = Add(new CWorkJob);
    CWorkJob* other = Add(new CWorkJob);
    for (CWorkJob* job : {a, b, c}) mgr->QueueJob(job);
    // A new listener is told of the jobs already queued, in queue order, so adding and removing a
    // fresh log reads the order without changing it.
    auto order = [&] {
        EventLog log;
        mgr->AddListener(&log);
        mgr->RemoveListener(&log);
        return log.Jobs();
    };
    mgr->PromoteJob(c);
    mgr->PromoteJob(other);  // not pending: nothing
    EXPECT_EQ(order(), (std::vector<CParseJob*>{c, a, b}));
    // A job that is not pending is skipped, the second b is ignored, and a, which the list leaves
    // out, follows the named ones: b, c, a.
    mgr->ReorderPending({b, other, c, b});
    EXPECT_EQ(order(), (std::vector<CParseJob*>{b, c, a}));
    // Reordering neither drops nor doubles the queue's references.
    EXPECT_EQ(a->GetRefCount(), 2);
    EXPECT_EQ(b->GetRefCount(), 2);

    EventLog log;
    mgr->AddListener(&log);
    // The log is left registered on purpose, to receive the notice of destruction; the queue's
    // references to a, b and c go with the manager.
    mgr->Release();  // the last reference: destroyed
    EXPECT_EQ(log.Count(kParseMgrDestroyed), 1);
    for (CWorkJob* job : {a, b, c}) EXPECT_EQ(job->GetRefCount(), 1);
}

TEST_F(ParsingMgrTest, TheStoredPausedFlagIsIgnoredAndOddValuesAreBounded)
{
    {
        CParsingMgr mgr(cache);
        mgr.SetThreadCount(3);
        mgr.SetPriority(2);
        mgr.SetPaused(true);
    }  // saved on destruction
    {
        CParsingMgr mgr(cache);
        // The first manager was paused when it saved, while its thread count and priority do come
        // back.
        EXPECT_FALSE(mgr.IsPaused());
        EXPECT_EQ(mgr.GetThreadCount(), 3);
        EXPECT_EQ(mgr.GetPriority(), 2);
    }
    struct Odd : CSerializeCallback {
        int Invoke(CBinArchive& archive) override
        {
            CArchiveChunk chunk(archive);
            archive.WriteUInt(7);
            archive.WriteUInt(100000);
            archive.WriteUInt(0xFFFFFFFF);
            chunk.End();
            return 1;
        }
    } odd;
    // The manager reads its settings when it is constructed, so the odd values have to be stored
    // before the next one is made.
    ASSERT_EQ(Registry_SaveObject(odd, u"Parsing Manager"), 1);
    CParsingMgr mgr(cache);
    EXPECT_FALSE(mgr.IsPaused());
    EXPECT_EQ(mgr.GetThreadCount(), mgr.GetMaxThreadCount());
    EXPECT_EQ(mgr.GetPriority(), 5);
}

TEST_F(ParsingMgrTest, LowDiskPausesOnceWithItsMessage)
{
    // statvfs of /proc tells no space at all.
    EXPECT_TRUE(DriveMon_IsDiskSpaceLow(CStr(u"/proc")));
    EXPECT_FALSE(DriveMon_IsDiskSpaceLow(CStr((dir / "missing").string().c_str())));

    // The cache folder decides which drive is watched, so this manager sees a full disk from the
    // start.
    CParsingMgr mgr(CStr(u"/proc"));
    double now = SysTimer_GetSeconds();
    mgr.CheckDiskSpace(now);  // no work: the drive is not looked at
    EXPECT_EQ(mgr.GetStats().diskLow, 0);
    EXPECT_FALSE(mgr.IsPaused());

    std::vector<CWorkJob*> held = AddHeld(2);
    for (CWorkJob* job : held) mgr.QueueJob(job);
    // The time is passed in, so the spacing comes from these arguments: this call is 2 s after the
    // first, the next one 6 s after it and due for a look at the drive.
    mgr.CheckDiskSpace(now += 2);  // within 5 s of the last check
    EXPECT_FALSE(mgr.IsPaused());
    mgr.CheckDiskSpace(now += 4);
    EXPECT_TRUE(mgr.IsPaused());
    EXPECT_EQ(mgr.GetStats().diskLow, 1);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Parsing has been halted because available free space on drive /proc is running low");
    EXPECT_EQ(dialogs.messages[0].caption, "VelmorPC");
    EXPECT_EQ(dialogs.messages[0].style & kMbIconMask, kMbIconInformation);
    // Another 25 seconds of due checks; without the pause holding them back, each could raise its
    // own message.
    for (int i = 0; i < 5; ++i) mgr.CheckDiskSpace(now += 5);
    EXPECT_EQ(dialogs.messages.size(), 1u);  // paused until the user resumes
    EXPECT_TRUE(mgr.IsPaused());
    for (CWorkJob* job : held) job->hold = false;
    mgr.SetPaused(false);
    ASSERT_TRUE(WaitFor([&] { return mgr.GetWorkerCount() == 0; }));
}

TEST_F(ParsingMgrTest, RemoteJobsArePolledBesideOneLocalJob)
{
    const std::string media = (dir / "take.wav").string();
    WriteBytes(media, std::vector<uint8_t>(2048, 3));
    // This test is the other instance: it owns the progress file.
    CParseJob* owner = new CParseJob(CStr(media.c_str()), kParseAudio);
    // Preparing first makes this job the owner. The job queued below has the same media, type and
    // cache folder, so it finds the progress file taken and becomes remote.
    owner->Prepare(cache);
    ASSERT_TRUE(owner->IsLocal());

    CParsingMgr mgr(cache);
    mgr.SetThreadCount(1);
    mgr.SetPaused(true);
    CWorkJob* remote = Add(new CWorkJob(CStr(media.c_str()), kParseAudio));
    CWorkJob* local = Add(new CWorkJob);
    local->hold = true;
    CWorkJob* later = Add(new CWorkJob);
    for (CWorkJob* job : {remote, local, later}) mgr.QueueJob(job);
    mgr.SetPaused(false);
    ASSERT_TRUE(WaitFor([&] { return remote->IsRemote() && local->GetState() == kJobRunning; }));
    // The remote job was queued first, yet the single worker also runs the local one: following
    // another instance's work does not use up the thread's local job.
    EXPECT_EQ(mgr.GetWorkerCount(), 1);
    EXPECT_EQ(later->GetState(), kJobPending);  // one local job per thread

    double now = SysTimer_GetSeconds();
    owner->UpdateProgress(now, 0, kJobRunning, 60);
    // Polling the progress file follows the test clock, so the clock has to be stepped before the
    // worker looks again.
    SysTimer_TestStep(1100);
    ASSERT_TRUE(WaitFor([&] { return remote->GetProgress() == 60.0f; }));
    EXPECT_EQ(remote->GetStatusText(), u"60.00% (R)");
    owner->UpdateProgress(now + 2, 0, kJobComplete, 100);
    SysTimer_TestStep(1100);
    ASSERT_TRUE(WaitFor([&] { return remote->IsComplete(); }));
    local->hold = false;
    ASSERT_TRUE(WaitFor([&] { return mgr.GetWorkerCount() == 0; }));
    EXPECT_TRUE(later->IsComplete());
    // Polling did not prepare the remote job a second time.
    EXPECT_EQ(remote->prepared, 1);
    // The owner is not in the fixture's list, so its reference is dropped here.
    owner->Release();
}

TEST_F(ParsingMgrTest, GlobalManagerIsHandedOutWithAReference)
{
    EXPECT_EQ(CParsingMgr::Get(), nullptr);
    CParsingMgr* mgr = new CParsingMgr(cache);
    EXPECT_EQ(CParsingMgr::Install(mgr), nullptr);
    CParsingMgr* got = CParsingMgr::Get();
    EXPECT_EQ(got, mgr);
    // One reference from creation and one from Get: Install adds none and takes over the
    // creator's.
    EXPECT_EQ(mgr->GetRefCount(), 2);
    got->Release();
    // Taking the manager out returns it with the reference Install was given, which the caller
    // must release. It also leaves the global empty, as the first check of this test expects to
    // find it.
    EXPECT_EQ(CParsingMgr::Install(nullptr), mgr);
    mgr->Release();
}
