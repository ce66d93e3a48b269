/*
 * Tests the network-scan helper's command reading and its whole run, with the test playing the
 * monitor at the other end of a socket. Time comes from a shared test clock that moves only when a
 * test steps it, while real sleeps merely give the other thread a chance to look. The run tests
 * swap a planted mount table, step the clock and compare the records that arrive. The keep-alive
 * limit of 30 seconds is measured on the test clock, so its edges can be hit exactly.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "TestHome.h"
#include "TestMonitor.h"
#include "foundation/SysTimer.h"
#include "netscan/NetScan.h"

using namespace velmor;

namespace {

// The shared clock stands still unless a test steps it.
class ClockEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        SysTimer_SetTestMode(true, 1000000);
        SysTimer_Init();
    }
    void TearDown() override
    {
        SysTimer_Kill();
        SysTimer_SetTestMode(false);
    }
};
// Registered during static initialisation, before main runs the tests. GoogleTest takes ownership
// of the environment and deletes it.
[[maybe_unused]] const auto* const kClock = ::testing::AddGlobalTestEnvironment(new ClockEnvironment);

// Sets the clock 10 ms early and steps it there, so it ends at ms. The value is unsigned, so ms
// must be at least 10.
void ClockAt(uint64_t ms)
{
    SysTimer_SetTestMode(true, ms - 10);
    SysTimer_TestStep(10);
}

void RealWaitMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A connected pair: the client's end and the end the test writes commands into.
struct CommandPair {
    CLocalPipe monitor;
    CommandPair(NetScanClient& client)
    {
        // Each descriptor passes to a CLocalPipe: the client's end replaces client.pipe, the other
        // stays with the test.
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        client.pipe = CLocalPipe(fds[0]);
        monitor = CLocalPipe(fds[1]);
    }
    void Send(const std::vector<uint8_t>& bytes) { monitor.Send(bytes.data(), bytes.size()); }
};

}  // namespace

TEST(NetScanCommands, KeepAliveStopAndTimeOut)
{
    // stops[i] is the answer expected from the call after reads[i], so both lists have the same
    // length. With peerCloses nothing is sent, and reads only sets the number of calls.
    struct Case {
        const char* name;
        double age;  // seconds since the last keep-alive
        std::vector<std::vector<uint8_t>> reads;
        std::vector<bool> stops;
        bool peerCloses = false;
    };
    // Order within one read matters: 1 1 2 goes on but 2 1 ends. In the second case the keep-alive
    // is at most 5 s old when the empty read ends the run, so the end comes from the earlier stop
    // byte and not from the time limit.
    const Case cases[] = {
        {"a keep-alive goes on", 5, {{1}}, {false}},
        {"1 1 2 goes on this pass and ends at the next read without keep-alive", 5, {{1, 1, 2}, {}}, {false, true}},
        {"a keep-alive after 1 1 2 goes on", 5, {{1, 1, 2}, {1}, {9}}, {false, false, false}},
        {"2 1 ends", 5, {{2, 1}}, {true}},
        {"a stop ends however recent the keep-alive", 0, {{2}}, {true}},
        {"other bytes 29.99 s after the keep-alive go on", 29.99, {{7, 9}}, {false}},
        {"other bytes 30 s after the keep-alive end", 30, {{7, 9}}, {true}},
        {"a closed peer counts as a read without keep-alive", 5, {{}}, {false}, true},
        {"a closed peer 30 s after the keep-alive ends", 30, {{}}, {true}, true},
    };
    ClockAt(1000000);
    for (const Case& c : cases) {
        // A fresh client and socket for each case, so no unread byte or remembered stop carries
        // over.
        NetScanClient client;
        CommandPair pair(client);
        const double now = SysTimer_GetSeconds();
        // The clock stands still until the read, so the age is exact at the 29.99 and 30 second
        // edges.
        client.lastKeepAlive = now - c.age;
        if (c.peerCloses) pair.monitor.Close();
        for (size_t i = 0; i < c.reads.size(); ++i) {
            if (!c.peerCloses) pair.Send(c.reads[i]);
            EXPECT_EQ(NetScan_ReadCommands(client), c.stops[i]) << c.name << ", read " << i;
        }
    }
}

TEST(NetScanCommands, KeepAlivesEveryTwoSecondsHoldForTenMinutes)
{
    ClockAt(2000000);
    NetScanClient client;
    CommandPair pair(client);
    client.lastKeepAlive = SysTimer_GetSeconds();
    // 300 steps of 2 s make 600 s, twenty times the limit, so only renewed keep-alives can hold
    // the client that long.
    for (int i = 0; i < 300; ++i) {
        SysTimer_TestStep(2000);
        pair.Send({1});
        ASSERT_FALSE(NetScan_ReadCommands(client)) << i;
    }
    EXPECT_EQ(client.lastKeepAlive, SysTimer_GetSeconds());
}

TEST(NetScanCommands, ASilentMonitorEndsTheWait30SecondsAfterTheKeepAlive)
{
    ClockAt(3000000);
    NetScanClient client;
    CommandPair pair(client);
    const double keepAlive = SysTimer_GetSeconds();
    client.lastKeepAlive = keepAlive;
    std::atomic<bool> done = false;
    // Nothing is sent, so this call has to wait inside the client while the test moves the clock
    // from outside.
    std::thread reader([&] {
        EXPECT_TRUE(NetScan_ReadCommands(client));
        done = true;
    });
    SysTimer_TestStep(29990);
    // Several wait slices of real time let the reader look at the clock at 29.99 s. Without them
    // an early end could go unseen.
    RealWaitMs(5 * kNetScanWaitSliceMs);
    EXPECT_FALSE(done);
    SysTimer_TestStep(10);
    for (int i = 0; i < 500 && !done; ++i) RealWaitMs(10);
    EXPECT_TRUE(done);
    reader.join();
    EXPECT_NEAR(SysTimer_GetSeconds() - keepAlive, 30.0, 1e-6);
}

namespace {

// Drovik's run in this process against the test monitor, over a planted mount table.
class NetScanRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The socket must be listening before the run connects. The server is this very process,
        // hence getpid().
        ASSERT_TRUE(m_monitor.Listen());
        m_client.pipePath = NetScanPipe_Path();
        m_client.serverPid = getpid();
        m_client.mountTable = (TestHome() / "mountinfo").string();
    }
    void TearDown() override
    {
        // Reached with a live thread when a test stopped early at a failed assertion. The stop
        // byte, the closed socket and 60 s on the clock each push the run to its end; destroying a
        // joinable std::thread would terminate the program.
        if (m_run.joinable()) {
            m_monitor.Send({kNetScanStop});
            m_monitor.Conn().Close();
            SysTimer_TestStep(60000);
            m_run.join();
        }
    }

    // Replaces the table at once, as the kernel's would change.
    void Table(const std::vector<const char*>& lines)
    {
        const std::string temp = m_client.mountTable + ".new";
        {
            // The inner scope closes and flushes the file before the rename, so the helper sees
            // either the old table or the complete new one.
            std::ofstream out(temp);
            // A local disk is in each table and must never show up as a record.
            out << "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
            for (const char* line : lines) out << line << "\n";
        }
        std::filesystem::rename(temp, m_client.mountTable);
    }

    void Start()
    {
        m_run = std::thread([this] {
            NetScan_Run(m_client);
            // The time is stored before m_ended, so a test that sees m_ended reads the final
            // value. The client is closed only after that, which is why tests still join.
            m_endClock = SysTimer_GetSeconds();
            m_ended = true;
            NetScan_Close(m_client);
        });
        ASSERT_TRUE(m_monitor.Accept(5000));
    }

    // Steps the clock while the monitor keeps the helper alive every 2 s, until count
    // records of the next passes have come.
    std::vector<SeenRecord> Passes(size_t count)
    {
        m_monitor.Send({kNetScanKeepAlive});
        for (int ms = 10; ms <= 30000 && m_monitor.Held() < count && !m_ended; ms += 10) {
            SysTimer_TestStep(10);
            // Sent at 2000, 4000 and so on, well inside the 30 s limit.
            if (ms % 2000 == 0) m_monitor.Send({kNetScanKeepAlive});
            // Time for the helper to see the clock, now and then.
            m_monitor.Poll(ms % 100 == 0 ? 5 : 0);
        }
        // Returns what came even if it is too few, so a missing record fails the comparison and
        // does not hang the test.
        return m_monitor.Take();
    }

    CTestMonitor m_monitor;
    NetScanClient m_client;
    std::thread m_run;
    std::atomic<bool> m_ended = false;
    std::atomic<double> m_endClock = 0;
};

// The source becomes the remote name, the mount point the display name and the file system type
// the provider. For kB the source nas:/b is reported as //nas/b.
const char* const kA = "36 21 0:40 / /mnt/a rw - cifs //nas/a rw";
const char* const kB = "37 21 0:41 / /mnt/b rw - nfs4 nas:/b rw";

}  // namespace

TEST_F(NetScanRun, SharesAreReportedAsTheyComeAndGo)
{
    ClockAt(4000000);
    const SeenRecord addA{3, "//nas/a", "/mnt/a", "cifs"}, addB{3, "//nas/b", "/mnt/b", "nfs4"};
    const SeenRecord lostA{4, "//nas/a", "/mnt/a", "cifs"}, lostB{4, "//nas/b", "/mnt/b", "nfs4"};
    Table({kA, kB});
    Start();
    // Wait does not move the clock, so the first pass must come right after the start.
    EXPECT_EQ(m_monitor.Wait(2), (std::vector<SeenRecord>{addA, addB}));

    Table({kA});
    EXPECT_EQ(Passes(1), std::vector<SeenRecord>{lostB});
    // A missing table reads as one without shares, so the remaining share is reported as lost.
    std::filesystem::remove(m_client.mountTable);
    EXPECT_EQ(Passes(1), std::vector<SeenRecord>{lostA});
    Table({kB, kA});
    EXPECT_EQ(Passes(2), (std::vector<SeenRecord>{addB, addA}));
    Table({});
    // Losses come here as A then B, though the last table listed B first.
    EXPECT_EQ(Passes(2), (std::vector<SeenRecord>{lostA, lostB}));
    EXPECT_FALSE(m_ended);

    // A last keep-alive, read by the helper at its next read; then the monitor goes.
    m_monitor.Send({kNetScanKeepAlive});
    // The clock has to move for the helper to reach its next read. The bound keeps a stuck helper
    // from hanging the test.
    for (int ms = 0; ms < 30000 && m_monitor.Unread() != 0; ms += 10) {
        SysTimer_TestStep(10);
        RealWaitMs(1);
    }
    ASSERT_EQ(m_monitor.Unread(), 0);
    const double keepAlive = SysTimer_GetSeconds();
    m_monitor.Conn().Close();
    Table({kA});  // its record goes to a closed socket, which must not raise SIGPIPE
    // Every read fails now; the run ends at the first pass 30 s after the keep-alive.
    for (int ms = 0; ms < 60000 && !m_ended; ms += 100) {
        SysTimer_TestStep(100);
        RealWaitMs(2);
    }
    for (int i = 0; i < 500 && !m_ended; ++i) RealWaitMs(10);
    ASSERT_TRUE(m_ended);
    // The helper may have read the keep-alive a few steps before the test noted the time, hence
    // 29.9. The upper bound leaves room for the wait until the next pass.
    EXPECT_GE(m_endClock - keepAlive, 29.9);
    EXPECT_LT(m_endClock - keepAlive, 40.0);
    m_run.join();
}

TEST_F(NetScanRun, AStopByteEndsTheRunWhateverTheClock)
{
    // Five seconds after boot: a stop must not wait for the 30 seconds.
    ClockAt(5000);
    Table({kA});
    Start();
    EXPECT_EQ(m_monitor.Wait(1).size(), 1u);
    m_monitor.Send({kNetScanStop});
    for (int i = 0; i < 500 && !m_ended; ++i) RealWaitMs(10);
    EXPECT_TRUE(m_ended);
    // The clock was never stepped in this test, so the end owes nothing to passing time.
    EXPECT_NEAR(m_endClock, 5.0, 1e-6);
    m_run.join();
}

TEST_F(NetScanRun, NoServerOfItsOwnNoRun)
{
    // A listener that is not the client's server process is refused.
    m_client.serverPid = getpid() + 1;
    Table({kA});
    // Runs in the test's own thread: a refused server must make it return at once, without a clock
    // step.
    NetScan_Run(m_client);
    EXPECT_FALSE(m_client.pipe.IsOpen());
    // The connection may already be queued when the client checks the process, so accepting can
    // succeed. The read must then give 0, the end of the stream.
    if (m_monitor.Accept(100)) {
        char c;
        EXPECT_EQ(m_monitor.Conn().Read(&c, 1, 1000), 0) << "connection closed without a record";
    }
    NetScan_Close(m_client);
}
