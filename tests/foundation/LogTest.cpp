/*
 * Opens real log files and checks them as UTF-16 text, as raw bytes and through iconv. The fixture
 * puts the timer into test mode, so the times in the expected lines are exact. A test opens the
 * log, writes to it, moves the test clock on where time matters, and then compares the part behind
 * the header or the decoded file. The tests share one log path, so they depend on a new start
 * emptying the file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestStrings.h"
#include "foundation/AppVersion.h"
#include "foundation/Log.h"
#include "foundation/SysInfo.h"
#include "foundation/SysTimer.h"
#include "platform/folders/Folders.h"

using namespace velmor;

namespace {

// The two directories in the middle are the names that Open passes to Log_Init; change them on
// both sides, or the tests look at a file the log never wrote.
std::string LogPath()
{
    return Folder_Get(FolderKind::Documents) + "/Corvelund/VelmorPC/LogFiles/LogFile.txt";
}

bool Open(int32_t level, bool testMode = false)
{
    return Log_Init(true, level, u"Corvelund", u"VelmorPC", u"Build for tests", testMode);
}

// The log lines, behind the header, as Log_ReadText gives them.
std::u16string Lines()
{
    // Reading starts at byte 2 to leave out the byte-order mark; the range is given in bytes, not
    // characters.
    CStr all;
    Log_ReadText(all, 2, Log_GetSize());
    std::u16string text(all.GetString(), size_t(all.GetLength()));
    size_t body = text.find(u"\r\n\r\n\r\n");  // the end of the header
    // Six characters are the three line ends: the one of the closing rule and two empty lines. The
    // first match counts, so a blank line written before the first entry stays in the result.
    // Without a header the result is empty, and the comparison with the expected lines fails.
    return body == std::u16string::npos ? std::u16string() : text.substr(body + 6);
}

// The file as an outside decoder reads it: iconv honours the byte-order mark.
std::string DecodeWithIconv(const std::string& path)
{
    std::string command = "iconv -f UTF-16 -t UTF-8 '" + path + "'";
    // The pointer closes the pipe on return. If popen fails, it is null, pclose is not called and
    // the text stays empty.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string text;
    char buf[4096];
    size_t n;
    while (pipe && (n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0) text.append(buf, n);
    return text;
}

// Text behind the last line end is dropped, and empty lines are kept: "a\r\n\r\nb" gives "a" and
// "".
std::vector<std::string> SplitCrLf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t i = 0;
    for (size_t end; (end = text.find("\r\n", i)) != std::string::npos; i = end + 2) lines.push_back(text.substr(i, end - i));
    return lines;
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The second argument is the clock's time in milliseconds. It is set before SysTimer_Init,
        // and the clock then moves only when a test steps it or sets it anew.
        SysTimer_SetTestMode(true, 1000000);
        ASSERT_TRUE(SysTimer_Init());
        ASSERT_TRUE(SysInfo_Init());
    }
    void TearDown() override
    {
        // The log goes first because closing it writes a last line with a time, which needs the
        // timer. Some tests have closed the log already, so a second Log_Kill must do no harm.
        Log_Kill();
        SysTimer_Kill();
        SysTimer_SetTestMode(false);
    }
};

}  // namespace

TEST_F(LogTest, OffWritesNoFile)
{
    // A file left by an earlier test would make the final stat succeed.
    std::remove(LogPath().c_str());
    // Level 9 would let every line written here through, so only the off switch can hold them
    // back.
    ASSERT_TRUE(Log_Init(false, 9, u"Corvelund", u"VelmorPC", u"", false));
    EXPECT_FALSE(Log_IsOn());
    Log_Write(1, "LogTest", __LINE__, u"nowhere");
    Log_Append(u"nowhere");
    EXPECT_EQ(Log_GetSize(), 0);
    CStr text(u"old");
    Log_ReadText(text, 0, 100);
    EXPECT_TRUE(text.IsEmpty());
    Log_Kill();
    struct stat st;
    EXPECT_NE(stat(LogPath().c_str(), &st), 0);
}

TEST_F(LogTest, ALinkInPlaceOfTheLogIsRefusedAndANewLogIsUserOnly)
{
    const std::string path = LogPath();
    const std::string target = Folder_Get(FolderKind::Documents) + "/precious.txt";
    // The link needs its directory, which may not exist yet if no log has been opened before this
    // test.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::remove(path.c_str());
    std::ofstream(target) << "keep me";
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    EXPECT_FALSE(Open(3));
    Log_Kill();
    std::ifstream kept(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");

    std::remove(path.c_str());
    ASSERT_TRUE(Open(3));
    struct stat st;
    // lstat looks at the entry itself, where stat would follow a link and report on its target.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::remove(target.c_str());
}

TEST_F(LogTest, HeaderAsAnOutsideDecoderReadsIt)
{
    ASSERT_TRUE(Open(3, true));
    EXPECT_TRUE(Log_IsOn());
    Log_Write(1, "InitAppModules", 120, u"Initialising DlgMgr \r\n");
    // Closing comes before reading, because the closing lines are checked as well.
    ASSERT_TRUE(Log_Kill());

    std::ifstream raw(LogPath(), std::ios::binary);
    char bom[2] = {};
    raw.read(bom, 2);
    EXPECT_EQ(uint8_t(bom[0]), 0xFF);
    EXPECT_EQ(uint8_t(bom[1]), 0xFE);

    const std::vector<std::string> lines = SplitCrLf(DecodeWithIconv(LogPath()));
    ASSERT_GT(lines.size(), 30u);
    const std::string stars(80, '*'), blank = "**" + std::string(78, ' ');
    const std::string version = FormatVersion(GetAppVersion()).ToUtf8();
    EXPECT_EQ(lines[0], stars);
    EXPECT_EQ(lines[1], stars);
    EXPECT_EQ(lines[2], blank);
    EXPECT_EQ(lines[3], "** Log file for VelmorPC Version " + version + " Build for tests" + std::string(48, ' '));
    EXPECT_EQ(lines[6].substr(0, 11), "** Started ");
    EXPECT_EQ(lines[8], "** Log Level 3     ** TESTMODE **" + std::string(58, ' '));
    EXPECT_EQ(lines[10], stars);
    EXPECT_EQ(lines[11], stars);
    EXPECT_EQ(lines[12], "");

    // The system block: 15 lines (14 without video BIOS), the texts padded as their 52-character templates were;
    // the video BIOS line only where the machine tells something of it.
    auto item = [](const CStr& text) { return "-- " + text.ToUtf8() + std::string(47, ' '); };
    const std::string rule(52, '-'), gap = "--" + std::string(50, ' ');
    std::vector<std::string> block = {rule, gap, "-- SYSTEM INFO" + std::string(38, ' '), gap,
                                      item(SysInfo_GetOsText()), gap, item(SysInfo_GetProcessorText()), gap,
                                      item(SysInfo_GetProcessorIdText()), gap, item(SysInfo_GetBiosText())};
    if (!SysInfo_GetVideoBiosText().IsEmpty()) block.push_back(item(SysInfo_GetVideoBiosText()));
    for (const std::string& line : {gap, item(SysInfo_GetMemoryText()), gap}) block.push_back(line);
    for (size_t i = 0; i < block.size(); ++i) EXPECT_EQ(lines[13 + i], block[i]) << i;

    size_t i = 13 + block.size();
    EXPECT_EQ(lines[i++], "-- " + SysInfo_GetDriveText(u'c').ToUtf8());  // the root file system
    while (i < lines.size() && lines[i].substr(0, 3) == "-- ") ++i;
    ASSERT_LT(i + 3, lines.size());
    EXPECT_EQ(lines[i], rule);
    EXPECT_EQ(lines[i + 1], "");
    EXPECT_EQ(lines[i + 2], "");
    // The message brings its own line end, so the space and line end that the log adds to an entry
    // fall on a line of their own, the single " " below.
    EXPECT_EQ(lines[i + 3], "(1)[00:00:000] (L1) :InitAppModules\t Line: 120\t Initialising DlgMgr ");
    EXPECT_EQ(lines[i + 4], " ");
    EXPECT_EQ(lines[i + 5], "(2)[00:00:000] (L1) :Log_Kill\t Line: 211\t " + std::string(40, ' '));
    EXPECT_EQ(lines[i + 7], "********      Closing log       ********");
}

TEST_F(LogTest, LevelFilterAndClamp)
{
    // The configured level is held between 1 and 9: 0 and -3 act as 1, and 12 acts as 9, so a line
    // of level 10 is never written. Filtered lines use up no number: with 5, the levels 1, 4 and 5
    // are numbered 1 to 3.
    const struct {
        int32_t configured;
        std::vector<int32_t> written;
    } cases[] = {{5, {1, 4, 5}}, {0, {1}}, {-3, {1}}, {12, {1, 4, 5, 8, 9}}, {9, {1, 4, 5, 8, 9}}};
    for (const auto& c : cases) {
        // The log of the previous case is still open here, so Log_Init must be able to start over
        // without Log_Kill.
        ASSERT_TRUE(Open(c.configured));
        for (int32_t level : {1, 4, 5, 8, 9, 10}) Log_Write(level, "LogTest", 7, u"level %d", level);
        std::u16string expected;
        int number = 0;
        for (int32_t level : c.written) {
            CStr line;
            line.Format(u"(%d)[00:00:000] (L%d) :LogTest\t Line: 7\t level %d \r\n", ++number, level, level);
            expected += line.GetString();
        }
        EXPECT_EQ(CStr(Lines().c_str()), CStr(expected.c_str())) << c.configured;
    }
}

TEST_F(LogTest, EmptyLineAfterSilenceAndElapsedTime)
{
    ASSERT_TRUE(Open(9));
    Log_Write(2, "CInternetSession::LogErr", 42, u"status %d from %s", 404, u"server");
    // The steps add up to the printed times: 1000, 2500, 4010 and 6010 ms. A blank line goes
    // before an entry only after more than 1.5 s of silence, so 1500 gives none and 1510 does.
    SysTimer_TestStep(1000);
    Log_Write(2, "A", 1, u"one second later");
    SysTimer_TestStep(1500);
    Log_Write(2, "A", 2, u"1.5 s later");
    SysTimer_TestStep(1510);
    Log_Write(2, "A", 3, u"1.51 s later");
    SysTimer_TestStep(2000);
    Log_Write(2, "A", 4, u"2 s later");
    EXPECT_EQ(CStr(Lines().c_str()),
              CStr(u"(1)[00:00:000] (L2) :CInternetSession::LogErr\t Line: 42\t status 404 from server \r\n"
                   u"(2)[00:01:000] (L2) :A\t Line: 1\t one second later \r\n"
                   u"(3)[00:02:500] (L2) :A\t Line: 2\t 1.5 s later \r\n"
                   u"\r\n(4)[00:04:010] (L2) :A\t Line: 3\t 1.51 s later \r\n"
                   u"\r\n(5)[00:06:010] (L2) :A\t Line: 4\t 2 s later \r\n"));

    // Minutes run past 59; the time is rounded to the millisecond.
    SysTimer_SetTestMode(true, 3);
    // The log opens at 3 ms and the entry comes at 3725460, so 3725457 ms have passed: 62 minutes,
    // 5 seconds and 457 ms.
    ASSERT_TRUE(SysTimer_Init());
    ASSERT_TRUE(Open(9));
    SysTimer_SetTestMode(true, 3725460);
    ASSERT_TRUE(SysTimer_Init());
    Log_Write(1, "A", 5, u"late");
    EXPECT_EQ(CStr(Lines().c_str()), CStr(u"\r\n(1)[62:05:457] (L1) :A\t Line: 5\t late \r\n"));
}

TEST_F(LogTest, LongMessageIsCutAndNamesConvert)
{
    ASSERT_TRUE(Open(1));
    // Only the message is cut, from 3000 to 2048 characters; the prefix and the line end are still
    // written whole. The function name is taken as UTF-8, so the bytes C3 A9 become one character.
    const std::u16string longText(3000, u'x');
    Log_Write(1, "CCaf\xC3\xA9::Run", 9, u"%s", longText.c_str());
    EXPECT_EQ(CStr(Lines().c_str()),
              CStr((u"(1)[00:00:000] (L1) :CCaf\u00E9::Run\t Line: 9\t " + std::u16string(2048, u'x') + u" \r\n").c_str()));
}

TEST_F(LogTest, ReadTextRanges)
{
    ASSERT_TRUE(Open(1));
    const int64_t size = Log_GetSize();
    CStr text;
    // Offsets count bytes and the end is exclusive: 0 to 4 holds the byte-order mark and one star,
    // and 2 to 7 has five bytes, enough for two characters.
    Log_ReadText(text, 0, 4);
    EXPECT_EQ(text, CStr(u"\uFEFF*"));
    Log_ReadText(text, 2, 7);  // an odd count reads whole characters only
    EXPECT_EQ(text, CStr(u"**"));
    Log_ReadText(text, size - 4, size + 1000);  // cut to the file
    EXPECT_EQ(text, CStr(u"\r\n"));
    Log_ReadText(text, 10, 10);
    EXPECT_TRUE(text.IsEmpty());
    Log_ReadText(text, 2, size);
    EXPECT_EQ(text.GetLength(), (size - 2) / 2);
    EXPECT_EQ(text.Left(80), CStr(std::u16string(80, u'*').c_str()));

    // A new start empties the file.
    Log_Append(u"extra");
    ASSERT_TRUE(Open(1));
    EXPECT_EQ(Log_GetSize(), size);
}

TEST_F(LogTest, LinesFromManyThreadsKeepTheirNumbersInOrder)
{
    ASSERT_TRUE(Open(1));
    constexpr int kThreads = 4, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) Log_Write(1, "Worker", t, u"line %d", i);
        });
    for (std::thread& t : threads) t.join();

    const std::u16string lines = Lines();
    int expected = 1;
    // Each line must start with the next number, so a number taken in one order and written in
    // another fails here. The test clock stands still, so no blank lines come between the entries.
    // After 800 lines the counter stands at 801.
    for (size_t at = 0; at < lines.size(); ++expected) {
        CStr head;
        head.Format(u"(%d)[", expected);
        ASSERT_EQ(lines.compare(at, size_t(head.GetLength()), head.GetString()), 0) << expected;
        at = lines.find(u"\r\n", at) + 2;
    }
    EXPECT_EQ(expected, kThreads * kLines + 1);
}
