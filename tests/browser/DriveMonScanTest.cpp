// The drive monitor's end of the network-scan socket, against a helper that plays a
// script over the protocol library, and once against the real Drovik.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ToolRun.h"
#include "browser/drivemon/DriveMon.h"
#include "browser/drivemon/DriveMonScanNW.h"
#include "browser/monitor/NetScanPipe.h"
#include "media/FileTypes.h"
#include "platform/folders/Folders.h"
#include "platform/pipe/LocalPipe.h"

using namespace velmor;

namespace {

std::string Record(uint8_t type, const std::u16string& remote, const char16_t* display = u"d",
                   const char16_t* provider = u"cifs")
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(NetScanPipe_EncodeRecord(type, CStr(remote.c_str()), CStr(display), CStr(provider), bytes));
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

template <typename Done>
bool PollUntil(CDriveMonScanNW& scanner, Done done, int& connectedPolls, int timeoutMs = 10000)
{
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        scanner.Poll();
        if (scanner.IsConnected()) ++connectedPolls;
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::vector<uint8_t> WaitForFile(const std::filesystem::path& path)
{
    for (int waited = 0; waited < 10000 && !std::filesystem::exists(path); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ReadBytes(path);
}

std::set<std::string> PopAll(CDriveMonScanNW& scanner, bool found)
{
    std::set<std::string> names;
    CDriveMonNetNode node;
    while (found ? scanner.PopFound(node) : scanner.PopLost(node)) names.insert(node.remoteName.ToUtf8());
    return names;
}

struct Heard : CDriveMonListener {
    std::vector<std::pair<std::string, int32_t>> notices;
    void OnDriveMonEvent(const CDriveMonNotice& notice) override
    {
        notices.emplace_back(notice.item.GetText().ToUtf8(), notice.code);
    }
};

}  // namespace

TEST(DriveMonScan, ParsesOnlyReceivedBytesKeepsCutRecordsAndRefusesOtherPeers)
{
    ToolDir dir;
    const std::u16string longName = u"//nas/" + std::u16string(988, u'a');  // a 2001-byte record
    const std::vector<std::string> script = {
        (dir / "out").string(),
        // Found, and the loss of a share never found, in one read.
        Record(3, u"//nas/music") + Record(4, u"//other/x", u"x", u"nfs"),
        // The same share again (case ignored), and one named with backslashes.
        Record(3, u"//NAS/Music") + Record(3, u"\\\\nas\\video"),
        // A read that starts with a byte 0: nothing in it counts.
        "00" + Record(3, u"//nas/after-zero"),
        // The second record is cut by the 2048-byte read and completed by the next.
        Record(3, longName) + Record(3, u"//nas/cut"),
        Record(4, u"//nas/music"),
    };
    std::vector<std::string> args(script.begin(), script.end());
    int connectedPolls = 0;
    {
        CDriveMonScanNW scanner(VELMOR_FAKE_HELPER, args, false);
        ASSERT_TRUE(scanner.IsRunning());
        std::set<std::string> found, lost;
        const bool done = PollUntil(
            scanner,
            [&] {
                for (const std::string& name : PopAll(scanner, true)) found.insert(name);
                for (const std::string& name : PopAll(scanner, false)) lost.insert(name);
                return lost.size() == 1;
            },
            connectedPolls);
        ASSERT_TRUE(done);
        const std::string longUtf8 = CStr(longName.c_str()).ToUtf8();
        EXPECT_EQ(found, (std::set<std::string>{"//nas/music", "//nas/video", longUtf8, "//nas/cut"}));
        EXPECT_EQ(lost, (std::set<std::string>{"//nas/music"}));

        // Another process of this user is closed unread: the helper keeps the socket.
        CLocalPipe intruder;
        ASSERT_TRUE(intruder.Connect(NetScanPipe_Path()));
        const uint8_t bytes[] = {3, 0, 0};
        intruder.Send(bytes, sizeof bytes);
        scanner.Poll();
        ++connectedPolls;
        uint8_t reply = 0;
        EXPECT_EQ(intruder.Read(&reply, 1, 2000), 0);  // closed
        EXPECT_TRUE(scanner.IsConnected());
    }
    // One keep-alive per poll while connected, then the stop byte.
    const std::vector<uint8_t> received = WaitForFile(dir / "out");
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back(), kNetScanStop);
    EXPECT_EQ(std::count(received.begin(), received.end(), kNetScanKeepAlive), connectedPolls);
    EXPECT_EQ(received.size(), size_t(connectedPolls) + 1);
}

TEST(DriveMonScan, SharesOfAHelperThatEndedStayAndReachListenersAtTheOneSecondDispatch)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    ToolDir dir;
    auto scanner = std::make_unique<CDriveMonScanNW>(
        VELMOR_FAKE_HELPER, std::vector<std::string>{(dir / "out").string(), Record(3, u"//nas/music"), "exit"}, false);
    int polls = 0;
    // The helper is gone after its record: keep-alives to it fail without ending the test.
    ASSERT_TRUE(PollUntil(*scanner, [&] { return std::filesystem::exists(dir / "out"); }, polls));
    for (int i = 0; i < 3; ++i) {
        scanner->Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    Heard heard;
    DriveMon_AddListener(&heard);
    DriveMon_SetMonitoring(true, false);
    DriveMon_SetScanner(std::move(scanner));
    DriveMon_DispatchEvents(false);
    EXPECT_TRUE(heard.notices.empty());  // shares join once a second
    DriveMon_DispatchEvents(true);
    EXPECT_EQ(heard.notices, (std::vector<std::pair<std::string, int32_t>>{{"//nas/music", kDriveMonDriveAdded}}));
    const CDriveMonDrive* drive = DriveMon_FindDrive(CStr(u"//NAS/music"));  // share names ignore case
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->network, 1);
    EXPECT_EQ(drive->icon, DriveMonIcon::Network);
    EXPECT_EQ(drive->fsKind, kDriveMonFsFat);
    EXPECT_EQ(drive->extra.ToUtf8(), "cifs");
    // No loss was reported: the share stays, also with monitoring of shares off.
    DriveMon_DispatchEvents(true);
    EXPECT_NE(DriveMon_FindDrive(CStr(u"//nas/music")), nullptr);
    DriveMon_SetScanner(nullptr);
    DriveMon_RemoveDrive(CStr(u"//nas/music"));
    DriveMon_RemoveListener(&heard);
}

TEST(DriveMonScan, TheRealHelperConnectsAndEndsOnTheStopByte)
{
    pid_t pid = 0;
    {
        CDriveMonScanNW scanner(VELMOR_DROVIK, {"/NetworkScan"}, false);
        ASSERT_TRUE(scanner.IsRunning());
        pid = scanner.GetHelperPid();
        int polls = 0;
        ASSERT_TRUE(PollUntil(scanner, [&] { return scanner.IsConnected(); }, polls));
    }
    // It reads the stop byte (or the closed socket) and ends within one round.
    bool ended = false;
    for (int waited = 0; waited < 10000 && !ended; waited += 20) {
        ended = kill(pid, 0) != 0 && errno == ESRCH;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(ended);
}
