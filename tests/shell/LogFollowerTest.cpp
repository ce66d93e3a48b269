/*
 * Drives the log follower over a log kept in memory. Each test appends UTF-16 text to a shared
 * string and then calls the follower, which reads it back by byte offset through two source
 * functions. The fixture resets the string to its byte-order mark before each test. The checks
 * cover the polling pace, the size of a single read and the cut at the character cap.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "shell/LogFollower.h"

namespace velmor {
namespace {

// A log file's bytes: the byte-order mark, then UTF-16 text.
std::u16string g_file;
int64_t g_largestRead = 0;

int64_t FileSize() { return int64_t(g_file.size() * 2); }

void ReadFile(CStr& text, int64_t first, int64_t end)
{
    // Recorded before the end is clamped, so it measures what the follower asked for and not what
    // it received.
    g_largestRead = std::max(g_largestRead, end - first);
    end = std::min(end, FileSize());
    text.Empty();
    if (end <= first) return;
    text.SetString(g_file.data() + first / 2, int((end - first) / 2));
}

class LogFollower : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_file = u"\uFEFF";
        g_largestRead = 0;
    }
    static constexpr CLogFollower::Source kSource{&FileSize, &ReadFile};
};

TEST_F(LogFollower, TheFirstPollShowsTheWholeLogThenOnlyWhatWasAddedEveryTwentySecondCall)
{
    g_file += u"Initialising String Module\r\nInitialising Log\r\n";
    CLogFollower follower(kSource, kLogViewCharsMax);
    // Counting from 1 makes one call fewer than a full round, and none of these may report new
    // text.
    for (int call = 1; call < kLogPollEvery; ++call) EXPECT_FALSE(follower.OnTimer());
    EXPECT_TRUE(follower.OnTimer());
    EXPECT_EQ(follower.GetText(), u"Initialising String Module\r\nInitialising Log\r\n");
    g_file += u"Closing log\r\n";
    for (int call = 1; call < kLogPollEvery; ++call) EXPECT_FALSE(follower.OnTimer());
    EXPECT_TRUE(follower.OnTimer());
    EXPECT_EQ(follower.GetText(), u"Initialising String Module\r\nInitialising Log\r\nClosing log\r\n");
    EXPECT_FALSE(follower.Poll());  // nothing new
}

TEST_F(LogFollower, ALargeLogArrivesOverSeveralCallsNoneReadingMoreThanTheBound)
{
    std::u16string body;
    // Each line is 47 characters or 94 bytes, added until the text reaches 5 MiB.
    for (int i = 0; body.size() * 2 < size_t(5) << 20; ++i) body += u"line " + std::u16string(40, char16_t(u'a' + i % 26)) + u"\r\n";
    g_file += body;
    CLogFollower follower(kSource, kLogViewCharsMax);
    int polls = 0;
    while (follower.Poll()) ++polls;
    EXPECT_GE(polls, 5);
    EXPECT_LE(g_largestRead, kLogReadBytesMax);
    EXPECT_EQ(follower.GetText(), body);
}

TEST_F(LogFollower, PastTheCapTheOldestLinesGoBehindOneNotice)
{
    for (int i = 0; i < 100; ++i) g_file += u"line " + std::u16string(1, char16_t(u'0' + i % 10)) + u" of the log\r\n";
    CLogFollower follower(kSource, 200);
    while (follower.Poll()) {
    }
    const std::u16string& text = follower.GetText();
    EXPECT_LE(text.size(), 200u);
    EXPECT_EQ(text.rfind(u"[earlier lines dropped]\r\nline ", 0), 0u);
    // What follows the notice's line break must be an unbroken tail of the log, with nothing lost
    // in between.
    EXPECT_TRUE(g_file.ends_with(text.substr(text.find(u"\r\n") + 2)));
    EXPECT_TRUE(text.ends_with(u"line 9 of the log\r\n"));
}

}  // namespace
}  // namespace velmor
