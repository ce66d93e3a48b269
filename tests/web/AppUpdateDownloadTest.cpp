/*
 * Runs an update download job against a local HTTPS server and checks what a caller can observe
 * from the outside. A job begins fetching when it is constructed; the caller polls until the
 * headers are there, then calls Start with a target path, and only then are body bytes counted and
 * a file written. The job works in the background, so the tests poll with a time limit and slow
 * the server down to catch states in between. The fixture gives each test its own server and
 * target path, while the last test checks the file name derived from an address and needs neither.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "HttpsTestServer.h"
#include "ToolRun.h"
#include "WebTestHome.h"
#include "web/update/AppUpdateDownload.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

// 2025-01-01 00:00:00 UTC as a file time.
constexpr FileTime kNewYear = FileTime(1735689600ull + 11644473600ull) * 10000000ull;
// The same instant as kNewYear in HTTP date form; change both together, since one is sent and the
// other is expected back.
const char kNewYearText[] = "Wed, 01 Jan 2025 00:00:00 GMT";

// Builds a repeatable pattern: 7, 138, 13 and so on. As 131 is odd, each run of 256 bytes holds
// every value once, zero included, so shifted or swapped data shows up and the body must be
// handled by size, not as a C string.
std::string Body(size_t n)
{
    std::string body(n, '\0');
    for (size_t i = 0; i < n; ++i) body[i] = char((i * 131 + 7) & 0xFF);
    return body;
}

// Tests the condition before the clock, so it runs at least once. It is called again about every 5
// ms, so a lambda that counts things counts polls, not events.
bool WaitUntil(const std::function<bool()>& done, int seconds = 20)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class AppUpdateDownloadTest : public WebTestHome {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_certs.IsOk());
        // A fatal assertion inside a helper only leaves that helper; the wrapper makes SetUp stop
        // as well.
        ASSERT_NO_FATAL_FAILURE(StartHome("updl", false));
        m_server.emplace(m_certs.ServerCert(), m_certs.ServerKey());
        ASSERT_TRUE(m_server->IsUp());
        WebTest_UseConfigServer(*m_server, m_certs);
        // VELMOR_HOME must be set by now, because a path cannot be built from the null that getenv
        // returns otherwise.
        m_file = fs::path(std::getenv("VELMOR_HOME")) / "VelmorPC-4.2.180.tar";
    }
    void TearDown() override
    {
        // Resetting an empty optional does nothing, so this also holds when a test has already
        // ended the server or SetUp stopped early.
        m_server.reset();
        StopHome();
    }
    CStr Url(const std::string& path) const { return CStr((m_server->Base() + path).c_str()); }
    CStr FilePath() const { return CStr(m_file.c_str()); }

    TestCertificates m_certs;
    // Optional because it is built from m_certs during SetUp and may be destroyed in the middle of
    // a test.
    std::optional<HttpsTestServer> m_server;
    fs::path m_file;
};

}  // namespace

TEST_F(AppUpdateDownloadTest, HeadersFirstThenTheBodyAfterStart)
{
    struct Case {
        const char* name;
        bool sendLength;
        const char* lastModified;
        int64_t expectLength;
        FileTime expectModified;
    };
    const Case cases[] = {
        {"length and date", true, kNewYearText, 150000, kNewYear},
        {"no length, no date", false, "", 0, 0},
    };
    const std::string body = Body(150000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left its file here, which would break the check that no file exists
        // before Start.
        fs::remove(m_file);
        HttpsFile file = HttpsBody(200, body);
        file.sendLength = c.sendLength;
        file.lastModified = c.lastModified;
        // 150000 bytes in pieces of 2000 with 10 ms between them take about 750 ms, long enough
        // for 5 ms polls to see a partial count.
        file.slowBytes = 2000;
        file.slowPauseMs = 10;
        m_server->Put("/d/update.tar", file);
        CAppUpdateDownload job(Url("/d/update.tar"));
        // Start values that no case expects, so the zeros of the second case prove that the call
        // wrote them.
        int64_t length = -7;
        FileTime modified = 7;
        ASSERT_TRUE(WaitUntil([&] { return job.GetRemoteInfo(length, modified) != 0; }));
        EXPECT_EQ(length, c.expectLength);
        EXPECT_EQ(modified, c.expectModified);
        // nothing is read before Start
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        EXPECT_EQ(job.GetBytesDone(), 0);
        EXPECT_FALSE(job.IsFinished());
        EXPECT_FALSE(fs::exists(m_file));

        EXPECT_EQ(job.Start(FilePath()), 1);
        // Counts the polls that saw a partial body, and notes whether the percentage stayed at
        // zero in all of them. Both matter only without a length, where no share can be worked
        // out.
        int midway = 0;
        bool allZero = true;
        ASSERT_TRUE(WaitUntil([&] {
            const int64_t done = job.GetBytesDone();
            const float percent = job.GetPercent();
            if (done > 0 && done < int64_t(body.size())) {
                ++midway;
                allZero = allZero && percent == 0.0f;
            }
            return job.IsFinished() != 0;
        }));
        EXPECT_EQ(job.Succeeded(), 1);
        EXPECT_EQ(job.GetBytesDone(), int64_t(body.size()));
        // Without an announced length the percentage is still 0 after success, so completion has
        // to be read from IsFinished and Succeeded.
        EXPECT_FLOAT_EQ(job.GetPercent(), c.sendLength ? 100.0f : 0.0f);
        if (!c.sendLength) {
            EXPECT_GT(midway, 0);
            EXPECT_TRUE(allZero);
        }
        const std::vector<uint8_t> got = ReadBytes(m_file);
        EXPECT_EQ(std::string(got.begin(), got.end()), body);
        // The finished file is readable and writable by its owner alone, mode 0600.
        EXPECT_EQ(fs::status(m_file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
}

TEST_F(AppUpdateDownloadTest, FailuresEndTheJobWithoutHeaders)
{
    struct Case {
        const char* name;
        std::string url;
        // Requests that should reach the server: the 404 needs one, while the other two addresses
        // must be refused before anything is sent.
        int requests;
    };
    m_server->Put("/gone.tar", HttpsBody(404, "no"));
    const std::string plain = "http://127.0.0.1:" + std::to_string(m_server->Port()) + "/d/update.tar";
    const Case cases[] = {
        {"status 404", m_server->Base() + "/gone.tar", 1},
        {"plain http", plain, 0},
        {"no scheme", "127.0.0.1/d/update.tar", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server is shared by the cases, so only the difference in its count belongs to this
        // one.
        const int before = m_server->Count();
        CAppUpdateDownload job(CStr(c.url.c_str()));
        ASSERT_TRUE(WaitUntil([&] { return job.IsFinished() != 0; }));
        int64_t length = -7;
        FileTime modified = 7;
        EXPECT_EQ(job.GetRemoteInfo(length, modified), 0);
        // A failed call leaves both outputs as they were.
        EXPECT_EQ(length, -7);
        EXPECT_EQ(modified, 7u);
        EXPECT_EQ(job.Succeeded(), 0);
        EXPECT_EQ(m_server->Count() - before, c.requests);
    }
}

TEST_F(AppUpdateDownloadTest, DeletedBeforeTheHeadersLeavesNoFile)
{
    HttpsFile file = HttpsBody(200, Body(1000));
    // Holds the answer back for 3 seconds, so the job is destroyed after its request has arrived
    // but before any headers.
    file.stallMs = 3000;
    m_server->Put("/d/update.tar", file);
    {
        CAppUpdateDownload job(Url("/d/update.tar"));
        ASSERT_TRUE(WaitUntil([&] { return m_server->Count("/d/update.tar") == 1; }));
        int64_t length = -7;
        FileTime modified = 7;
        EXPECT_EQ(job.GetRemoteInfo(length, modified), 0);
        EXPECT_EQ(length, -7);
        EXPECT_EQ(modified, 7u);
        job.Start(FilePath());  // a path given early is no start before the headers
    }
    // Checked after the scope has closed, so the job's destructor has already run.
    EXPECT_FALSE(fs::exists(m_file));
}

TEST_F(AppUpdateDownloadTest, DeletedWhileTransferringOrWaitingEndsPromptly)
{
    HttpsFile file = HttpsBody(200, Body(400000));
    // At 1000 bytes per 50 ms the whole body needs about 20 seconds. A destructor that waited for
    // the rest would therefore miss the 5 second limit below.
    file.slowBytes = 1000;
    file.slowPauseMs = 50;
    m_server->Put("/d/update.tar", file);
    for (bool started : {false, true}) {
        SCOPED_TRACE(started ? "transferring" : "waiting for start");
        // Held by pointer so that the destruction alone can be timed.
        auto job = std::make_unique<CAppUpdateDownload>(Url("/d/update.tar"));
        int64_t length = 0;
        FileTime modified = 0;
        ASSERT_TRUE(WaitUntil([&] { return job->GetRemoteInfo(length, modified) != 0; }));
        if (started) {
            job->Start(FilePath());
            ASSERT_TRUE(WaitUntil([&] { return job->GetBytesDone() > 0; }));
        }
        const auto t0 = std::chrono::steady_clock::now();
        job.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    }
}

TEST_F(AppUpdateDownloadTest, ABodyCutShortFails)
{
    HttpsFile file = HttpsBody(200, Body(400000));
    file.slowBytes = 1000;
    file.slowPauseMs = 20;
    m_server->Put("/d/update.tar", file);
    CAppUpdateDownload job(Url("/d/update.tar"));
    int64_t length = 0;
    FileTime modified = 0;
    ASSERT_TRUE(WaitUntil([&] { return job.GetRemoteInfo(length, modified) != 0; }));
    job.Start(FilePath());
    ASSERT_TRUE(WaitUntil([&] { return job.GetBytesDone() > 0; }));
    // At 1000 bytes per 20 ms the body needs about 8 seconds, so the first counted bytes leave
    // most of it unsent.
    m_server.reset();  // the connection ends long before the announced length
    ASSERT_TRUE(WaitUntil([&] { return job.IsFinished() != 0; }));
    EXPECT_EQ(job.Succeeded(), 0);
    // length came from the headers, so this also fails if none was announced and it stayed 0.
    EXPECT_LT(job.GetBytesDone(), length);
}

TEST(AppUpdateFileName, LastPartOfTheAddressOrTheFixedName)
{
    // Query and fragment are not part of the name, and a backslash separates like a slash:
    // d\..\evil?x gives evil. An empty last part, a leading dot, a space or a percent sign gives
    // the fixed name; %2F is not decoded into a separator.
    const struct {
        const char16_t* url;
        const char16_t* name;
    } cases[] = {
        {u"https://h/a/b/d/VelmorPC-4.2.180.tar?x=1", u"VelmorPC-4.2.180.tar"},
        {u"https://h/d/VelmorPC_4-2.tar#frag", u"VelmorPC_4-2.tar"},
        {u"https://h/d/", u"VelmorPC-update.tar"},
        {u"https://h/d/..", u"VelmorPC-update.tar"},
        {u"https://h/d/.x", u"VelmorPC-update.tar"},
        {u"https://h/d/a b", u"VelmorPC-update.tar"},
        {u"https://h/d/a%2Fb", u"VelmorPC-update.tar"},
        {u"https://h/d\\..\\evil?x", u"evil"},
        {u"", u"VelmorPC-update.tar"},
    };
    for (const auto& c : cases) EXPECT_EQ(AppUpdate_FileNameOf(CStr(c.url)).ToUtf8(), CStr(c.name).ToUtf8()) << CStr(c.url).ToUtf8();
}
