/*
 * Checks an event that processes share through a file in a private folder. It is manual-reset: Set
 * stays visible until Reset, or until an open finds that no holder is left. Forked peers hold or
 * set the event and report through a pipe, so the parent knows how far they are before it checks.
 * Folders and files that the user does not own alone are refused.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/instance/NamedEvent.h"

using namespace velmor;

namespace {

// A folder of the test's own, 0700 like the runtime folder.
class NamedEventTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = std::string(std::getenv("VELMOR_HOME")) + "/events-XXXXXX";
        // mkdtemp writes the real name over the X's in pattern, so the folder is taken from it
        // after the call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }

    bool Open(PlatNamedEvent& event, const char* name = "Test::Event")
    {
        return event.CreateOrOpenIn(m_folder, geteuid(), name);
    }

    // A peer process: opens the event, optionally sets it after delayMs, then tells the
    // parent through the pipe and waits to be killed.
    pid_t StartPeer(bool set, int delayMs = 0)
    {
        int ready[2];
        if (pipe(ready) != 0) return -1;
        const pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            PlatNamedEvent event;
            const bool opened = Open(event);
            char ok = opened ? 'y' : 'n';
            // _exit leaves the forked copy without running the test program's exit handlers or
            // flushing its copied output buffers.
            if (write(ready[1], &ok, 1) != 1) _exit(2);
            if (set) {
                usleep(static_cast<useconds_t>(delayMs) * 1000);
                event.Set();
                if (write(ready[1], &ok, 1) != 1) _exit(2);
            }
            // Staying alive keeps the event held until Kill.
            for (;;) pause();
        }
        // With the parent's write end closed, a peer that exits early ends the read below with 0
        // instead of leaving it waiting.
        close(ready[1]);
        char ok = 0;
        EXPECT_EQ(read(ready[0], &ok, 1), 1);
        EXPECT_EQ(ok, 'y');
        // Without a delay the second byte is awaited, so the event is already set on return. With
        // a delay the caller does the waiting itself.
        if (set && delayMs == 0) {
            EXPECT_EQ(read(ready[0], &ok, 1), 1);
        }
        m_peerPipe = ready[0];
        return pid;
    }

    // SIGKILL gives the peer no chance to close the event, which is the case of a crashed holder.
    // waitpid returns once the process has ended, so a later open cannot still find it alive.
    void Kill(pid_t pid)
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(m_peerPipe);
    }

    std::string m_folder;
    int m_peerPipe = -1;
};

}  // namespace

TEST_F(NamedEventTest, ManualResetStateAndFileName)
{
    PlatNamedEvent event;
    ASSERT_TRUE(Open(event));
    EXPECT_FALSE(event.IsSet());
    EXPECT_TRUE(event.Set());
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0)) << "manual reset: a wait does not take the state";
    EXPECT_TRUE(event.Reset());
    EXPECT_FALSE(event.Wait(30));
    event.Close();
    EXPECT_FALSE(event.Set());
    EXPECT_FALSE(event.IsSet());
    // The colons, slashes and the space turn into underscores while the dots stay, so the name
    // cannot lead out of the folder.
    EXPECT_EQ(PlatNamedEvent::FileName("VelmorPC::A/../b c"), "event-VelmorPC__A_.._b_c");
    PlatNamedEvent unnamed;
    EXPECT_FALSE(Open(unnamed, ""));
}

TEST_F(NamedEventTest, StateOfALivingHolderIsKeptAndAStaleOneCleared)
{
    pid_t peer = StartPeer(true);
    PlatNamedEvent event;
    ASSERT_TRUE(Open(event));
    EXPECT_TRUE(event.IsSet()) << "set by a peer that still holds it";
    // Closed before the second peer starts: a holder left on this side would keep the flag that is
    // expected to be cleared.
    event.Close();
    Kill(peer);

    // The peer set it and died: nobody holds it, so the flag is gone.
    peer = StartPeer(true);
    Kill(peer);
    ASSERT_TRUE(Open(event));
    EXPECT_FALSE(event.IsSet());
    // This side holding it keeps a later set by another holder.
    PlatNamedEvent second;
    // The first event is still open here, so closing the second does not leave the state without a
    // holder.
    ASSERT_TRUE(Open(second));
    second.Set();
    second.Close();
    PlatNamedEvent third;
    ASSERT_TRUE(Open(third));
    EXPECT_TRUE(third.IsSet());
}

TEST_F(NamedEventTest, TimedWaitWakesOnAnotherProcessesSet)
{
    PlatNamedEvent event;
    ASSERT_TRUE(Open(event));
    // The peer reports that it is open and sets the event 150 ms later, which normally finds the
    // parent inside its wait. The 30 seconds only bound a failure.
    const pid_t peer = StartPeer(true, 150);
    EXPECT_TRUE(event.Wait(30000));
    Kill(peer);
    event.Reset();
    EXPECT_FALSE(event.Wait(100));
}

TEST_F(NamedEventTest, RefusesLinksForeignFilesAndOpenFolders)
{
    const std::string target = m_folder + "/target";
    ASSERT_EQ(symlink(target.c_str(), (m_folder + "/" + PlatNamedEvent::FileName("Linked")).c_str()), 0);
    PlatNamedEvent event;
    EXPECT_FALSE(Open(event, "Linked"));
    EXPECT_FALSE(event.IsOpen());
    struct stat st {};
    // The link's target does not exist, so an open that followed the link would have created it.
    EXPECT_NE(lstat(target.c_str(), &st), 0) << "nothing made through the link";

    EXPECT_FALSE(event.CreateOrOpenIn(m_folder, geteuid() + 1, "Test::Event")) << "folder of another user";
    ASSERT_EQ(chmod(m_folder.c_str(), 0755), 0);
    EXPECT_FALSE(Open(event)) << "folder others can read";
    ASSERT_EQ(chmod(m_folder.c_str(), 0700), 0);
    EXPECT_FALSE(event.CreateOrOpenIn(m_folder + "/missing", geteuid(), "Test::Event"));

    // Giving a file to another user needs root, so other users skip this part.
    if (geteuid() == 0) {
        // Only root can plant another user's file here.
        const std::string foreign = m_folder + "/" + PlatNamedEvent::FileName("Foreign");
        FILE* f = fopen(foreign.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(Open(event, "Foreign"));
    }
}

TEST_F(NamedEventTest, RuntimeFolderIsMadeForTheUser)
{
    PlatNamedEvent event;
    ASSERT_TRUE(event.CreateOrOpen("Test::Runtime"));
    struct stat st {};
    ASSERT_EQ(stat((std::string(std::getenv("VELMOR_HOME")) + "/run").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
}
