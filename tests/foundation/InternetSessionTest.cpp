#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <chrono>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LoopbackServer.h"
#include "TestStrings.h"
#include "foundation/FileStream.h"
#include "foundation/Log.h"
#include "foundation/SysInfo.h"
#include "foundation/SysTimer.h"
#include "foundation/TransferRate.h"
#include "foundation/net/InternetSession.h"
#include "platform/folders/Folders.h"

using namespace velmor;

namespace {

struct Progress : CInternetSessionCB {
    std::vector<std::pair<int64_t, int64_t>> reports;
    size_t cancelAt = SIZE_MAX;  // the report that answers no

    bool InternetSessionCB_Progress(int64_t done, int64_t total) override
    {
        reports.emplace_back(done, total);
        return reports.size() < cancelAt;
    }
};

std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

std::string StreamBytes(CFileStream& stream)
{
    std::string bytes(size_t(stream.GetLength()), '\0');
    stream.Rewind();
    bytes.resize(stream.Read(bytes.data(), bytes.size()));
    return bytes;
}

// A fresh temporary folder per test.
class InternetSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = Folder_Get(FolderKind::Temp) + "/net.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    CStr MakeFile(const char* name, const std::string& bytes) const
    {
        std::string path = m_dir + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return CStr(path.c_str());
    }

    std::string m_dir;
};

}  // namespace

TEST(InternetSessionUrl, LowerCasesOnlySchemeAndHost)
{
    struct Case {
        const char16_t* url;
        bool ok;
        const char16_t* host;
        const char16_t* path;
        bool https;
        int32_t port;
    } cases[] = {
        {u"WWW.Example.COM/Path/File.TXT?Sig=AbC%2Fd&Q=Yes", true, u"www.example.com", u"/Path/File.TXT?Sig=AbC%2Fd&Q=Yes", false, 0},
        {u"HTTPS://Host.Example:8443/A/B?X=Y#Fragment", true, u"host.example", u"/A/B?X=Y", true, 8443},
        {u"http://User:Secret@Example.com/x", true, u"example.com", u"/x", false, 0},
        {u"http://example.com", true, u"example.com", u"/", false, 0},
        {u"http://example.com/a b/./c/../D\u00e9/100%?q=\u00e9 1", true, u"example.com", u"/a%20b/D%C3%A9/100%25?q=%C3%A9%201", false, 0},
        {u"http://[::1]:8080/x", true, u"[::1]", u"/x", false, 8080},
        {u"ftp://example.com/x", false, u"", u"", false, 0},
        {u"example.com/x", false, u"", u"", false, 0},
        {u"http://exa mple.com/", false, u"", u"", false, 0},
        {u"http://example.com:99999/", false, u"", u"", false, 0},
        {u"", false, u"", u"", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CStr(c.url).ToUtf8());
        CStr host, path;
        UrlEndpoint endpoint;
        ASSERT_EQ(CInternetSession::CrackUrl(c.url, host, path, &endpoint), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(host, CStr(c.host));
        EXPECT_EQ(path, CStr(c.path));
        EXPECT_EQ(endpoint.https, c.https);
        EXPECT_EQ(endpoint.port, c.port);
    }
}

TEST(InternetSessionUrl, UrlEncodeEncodesUtf8Bytes)
{
    struct Case {
        const char16_t* text;
        const char16_t* encoded;
    } cases[] = {
        {u"Az09", u"Az09"},
        {u"a b", u"a%20b"},
        {u"\u00e9", u"%C3%A9"},
        {u"\u20ac", u"%E2%82%AC"},
        {u"\U0001F600", u"%F0%9F%98%80"},
        {u"a+b&c=d-_.~", u"a%2Bb%26c%3Dd%2D%5F%2E%7E"},
        {u"", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(CInternetSession::UrlEncode(c.text), CStr(c.encoded)) << CStr(c.text).ToUtf8();
}

TEST_F(InternetSessionTest, GetReadsTheWholeAnswerAndItsHeaders)
{
    std::string text;
    for (int i = 0; i < 6000; ++i) text += "\xC3\xA9";  // é, 12000 bytes
    text += "end";
    LoopbackServer server([&](const Exchange&) {
        return Reply{200, text, false, -1, "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n"};
    });
    ASSERT_TRUE(server.IsUp());

    CInternetSession session(false);
    ASSERT_TRUE(session.OpenRequest(false, server.Url("/Files/Report.TXT?Sig=AbC%2Fd&X=Y")));
    EXPECT_EQ(session.GetStatusCode(), 200);
    int64_t length = 0;
    FileTime modified = 0;
    ASSERT_TRUE(session.GetContentInfo(length, modified));
    EXPECT_EQ(length, int64_t(text.size()));
    EXPECT_EQ(modified, FileTime(784111777 + 11644473600LL) * 10000000u);
    CStr answer = session.ReadResponseText();
    EXPECT_EQ(answer.GetLength(), 6003);
    EXPECT_EQ(answer.ToUtf8(), text);
    session.Close();

    // An answer is taken up to 16 MiB; one byte more and the whole answer is refused.
    EXPECT_EQ(CInternetSession::kMaxResponseText, size_t(16) << 20);
    text.assign(CInternetSession::kMaxResponseText + 1, 'x');
    CInternetSession big(false);
    ASSERT_TRUE(big.OpenRequest(false, server.Url("/big")));
    EXPECT_TRUE(big.ReadResponseText().IsEmpty());
    big.Close();

    std::vector<Exchange> seen = server.Stop();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/Files/Report.TXT?Sig=AbC%2Fd&X=Y");
    EXPECT_EQ(seen[0].Header("user-agent"), "VelmorPC");
}

TEST_F(InternetSessionTest, OnlyStatus200IsASuccessAndTextGoesAsUtf8)
{
    LoopbackServer server([](const Exchange& request) {
        if (request.target == "/missing") return Reply{404, "no such file"};
        if (request.target == "/broken") return Reply{500, "oops"};
        return Reply{200, "ok"};
    });
    ASSERT_TRUE(server.IsUp());

    CInternetSession session(false);
    EXPECT_FALSE(session.OpenRequest(false, server.Url("/missing")));
    EXPECT_EQ(session.GetStatusCode(), 404);
    EXPECT_EQ(session.ReadResponseText(), CStr(u"no such file"));

    ASSERT_TRUE(session.OpenRequest(true, server.Url("/broken")));
    EXPECT_FALSE(session.SendRequestText(u"x=1", u""));
    EXPECT_EQ(session.GetStatusCode(), 500);

    ASSERT_TRUE(session.OpenRequest(true, server.Url("/form")));
    EXPECT_TRUE(session.SendRequestText(u"name=\u00e9&x=1", u"Content-Type: application/x-www-form-urlencoded\r\nX-Client: t"));
    EXPECT_EQ(session.ReadResponseText(), CStr(u"ok"));
    EXPECT_FALSE(session.AddHeaders(u"no colon here"));

    session.Close();
    EXPECT_FALSE(session.OpenRequest(false, server.Url("/form")));
    uint8_t chunk[16];
    EXPECT_EQ(session.ReadChunk(chunk), 0u);
    EXPECT_EQ(session.GetStatusCode(), -1);
    EXPECT_EQ(session.GetContentLength(), -1);

    std::vector<Exchange> seen = server.Stop();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[2].body, "name=\xC3\xA9&x=1");
    EXPECT_EQ(seen[2].Header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[2].Header("x-client"), "t");
    EXPECT_EQ(seen[2].headers.count("expect"), 0u);
}

TEST_F(InternetSessionTest, DownloadReadsInBlocksSizedByContentLength)
{
    struct Case {
        size_t size;
        bool chunked;  // no Content-Length: blocks of 1000 and a total of 0
        std::vector<int64_t> reports;
    } cases[] = {
        {500, false, {500}},
        {2500, false, {2500}},
        {25000, false, {10000, 20000, 25000}},
        {2500, true, {1000, 2000, 2500}},
    };
    LoopbackServer server([](const Exchange& request) {
        size_t size = std::strtoul(request.target.c_str() + 3, nullptr, 10);
        return Reply{200, Pattern(size), request.target.starts_with("/c/")};
    });
    ASSERT_TRUE(server.IsUp());

    CInternetSession session(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + (c.chunked ? " chunked" : ""));
        std::string path = std::string(c.chunked ? "/c/" : "/l/") + std::to_string(c.size);
        ASSERT_TRUE(session.OpenRequest(false, server.Url(path)));
        CFileStream target;
        target.InitInMemory(100);
        Progress progress;
        ASSERT_TRUE(session.DownloadToFile(target, &progress));
        std::vector<int64_t> done;
        for (auto [bytes, total] : progress.reports) {
            done.push_back(bytes);
            EXPECT_EQ(total, c.chunked ? 0 : int64_t(c.size));
        }
        EXPECT_EQ(done, c.reports);
        EXPECT_EQ(StreamBytes(target), Pattern(c.size));
    }

    // A big answer into a file that held more before: blocks of 10000, the file cut to the answer.
    ASSERT_TRUE(session.OpenRequest(false, server.Url("/l/5000000")));
    CStr path = MakeFile("download.bin", std::string(6000000, 'x'));
    CFileStream file;
    ASSERT_TRUE(file.Open(path, kOpenReadWrite, false));
    Progress progress;
    ASSERT_TRUE(session.DownloadToFile(file, &progress));
    ASSERT_EQ(progress.reports.size(), 500u);
    for (size_t i = 0; i < progress.reports.size(); ++i) ASSERT_EQ(progress.reports[i].first, int64_t(i + 1) * 10000);
    EXPECT_EQ(StreamBytes(file), Pattern(5000000));
}

TEST_F(InternetSessionTest, DownloadFailsWhenCancelledOrCut)
{
    LoopbackServer server([](const Exchange& request) {
        if (request.target == "/cut") return Reply{200, Pattern(15000), false, 20000};
        return Reply{200, Pattern(200000)};
    });
    ASSERT_TRUE(server.IsUp());

    CInternetSession session(false);
    ASSERT_TRUE(session.OpenRequest(false, server.Url("/big")));
    CFileStream target;
    target.InitInMemory(100);
    Progress cancel;
    cancel.cancelAt = 1;
    EXPECT_FALSE(session.DownloadToFile(target, &cancel));
    EXPECT_EQ(cancel.reports, (std::vector<std::pair<int64_t, int64_t>>{{10000, 200000}}));
    EXPECT_EQ(target.GetLength(), 10000);

    ASSERT_TRUE(session.OpenRequest(false, server.Url("/cut")));
    Progress progress;
    EXPECT_FALSE(session.DownloadToFile(target, &progress));
    EXPECT_EQ(progress.reports.back().first, 15000);
}

TEST_F(InternetSessionTest, UploadSucceedsOnlyOn201)
{
    LoopbackServer server([](const Exchange& request) {
        return Reply{request.target == "/created" ? 201 : 200, "stored"};
    });
    ASSERT_TRUE(server.IsUp());
    // Two and a half pieces of 1 MiB: the last piece is short.
    const int64_t size = (int64_t(5) << 20) / 2;
    std::string bytes = Pattern(size_t(size));
    CStr path = MakeFile("clip.bin", bytes);
    std::string prefix = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"\xC3\xA9.bin\"\r\n\r\n";
    std::string suffix = "\r\n--b--\r\n";
    CStr headers(("Content-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
                  std::to_string(prefix.size() + bytes.size() + suffix.size()))
                     .c_str());

    CInternetSession session(false);
    Progress progress;
    ASSERT_TRUE(session.OpenRequest(true, server.Url("/created")));
    ASSERT_TRUE(session.AddHeaders(headers));
    EXPECT_TRUE(session.UploadFile(CStr(prefix.c_str()), path, CStr(suffix.c_str()), &progress));
    EXPECT_EQ(progress.reports,
              (std::vector<std::pair<int64_t, int64_t>>{{1 << 20, size}, {2 << 20, size}, {size, size}}));

    ASSERT_TRUE(session.OpenRequest(true, server.Url("/ok")));
    ASSERT_TRUE(session.AddHeaders(headers));
    EXPECT_FALSE(session.UploadFile(CStr(prefix.c_str()), path, CStr(suffix.c_str()), nullptr));
    EXPECT_EQ(session.GetStatusCode(), 200);

    // Neither a missing nor an empty file is sent.
    ASSERT_TRUE(session.OpenRequest(true, server.Url("/created")));
    EXPECT_FALSE(session.UploadFile(u"", CStr((m_dir + "/missing.bin").c_str()), u"", nullptr));
    EXPECT_FALSE(session.UploadFile(u"", MakeFile("empty.bin", ""), u"", nullptr));
    session.Close();

    std::vector<Exchange> seen = server.Stop();
    ASSERT_EQ(seen.size(), 2u);
    for (const Exchange& e : seen) {
        EXPECT_EQ(e.method, "POST");
        EXPECT_TRUE(e.complete);
        EXPECT_EQ(e.body, prefix + bytes + suffix);
        EXPECT_EQ(e.headers.count("transfer-encoding"), 0u);
    }
}

TEST_F(InternetSessionTest, UploadCancelsAfterTheFirstBlock)
{
    LoopbackServer server([](const Exchange&) { return Reply{201}; });
    ASSERT_TRUE(server.IsUp());
    const int64_t size = (int64_t(5) << 20) / 2;
    CStr path = MakeFile("clip.bin", Pattern(size_t(size)));

    CInternetSession session(false);
    ASSERT_TRUE(session.OpenRequest(true, server.Url("/upload")));
    ASSERT_TRUE(session.AddHeaders(CStr(("Content-Length: " + std::to_string(size + 4)).c_str())));
    Progress progress;
    progress.cancelAt = 1;
    EXPECT_FALSE(session.UploadFile(u"head", path, u"", &progress));
    EXPECT_EQ(progress.reports, (std::vector<std::pair<int64_t, int64_t>>{{1 << 20, size}}));
    session.Close();

    std::vector<Exchange> seen = server.Stop();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].complete);
}

TEST_F(InternetSessionTest, SecureSessionRefusesAnUntrustedCertificate)
{
    SelfSignedTls tls;
    LoopbackServer server([](const Exchange&) { return Reply{}; }, 1, tls.Context());
    ASSERT_TRUE(server.IsUp());

    CInternetSession session(true);
    EXPECT_FALSE(session.OpenRequest(false, server.Url("/")));
    session.Close();

    std::vector<Exchange> seen = server.Stop();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].complete);
    EXPECT_EQ(ERR_GET_REASON(seen[0].tlsError), SSL_R_TLSV1_ALERT_UNKNOWN_CA);
}

TEST_F(InternetSessionTest, LogErrMasksSecretsAndNeverLogsTheRequest)
{
    SysTimer_SetTestMode(true, 1000000);
    ASSERT_TRUE(SysTimer_Init());
    ASSERT_TRUE(SysInfo_Init());
    ASSERT_TRUE(Log_Init(true, 1, u"Corvelund", u"VelmorPC", u"", false));

    std::string answer = "{\"error\":\"quota exceeded\",\"access_token\":\"tok123\",\"password\": \"pw456\"}\n"
                         "Authorization: Bearer brr789; api_key=k1&sid=ZXhhbXBsZTEyMzQ1Njc4OTBhYmNkZWY0 " +
                         std::string(5000, 'z');
    LoopbackServer server([&](const Exchange&) { return Reply{403, answer}; });
    ASSERT_TRUE(server.IsUp());
    CStr path = MakeFile("clip.bin", "user=me&password=hunter2secret");
    CInternetSession session(false);
    ASSERT_TRUE(session.OpenRequest(true, server.Url("/upload")));
    EXPECT_FALSE(session.UploadFile(u"token=prefixsecret&", path, u"", nullptr));
    session.Close();
    server.Stop();

    CStr all;
    Log_ReadText(all, 2, Log_GetSize());
    std::string log = all.ToUtf8();
    size_t line = log.find("CInternetSession::LogErr");
    ASSERT_NE(line, std::string::npos) << log;
    std::string logged = log.substr(line);
    EXPECT_NE(logged.find("Status 403: {\"error\":\"quota exceeded\",\"access_token\":\"***\",\"password\": \"***\"}"),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find("Authorization: Bearer ***; api_key=***&sid=***"), std::string::npos) << logged;
    for (const char* secret : {"tok123", "pw456", "brr789", "k1", "ZXhh", "hunter2", "prefixsecret"})
        EXPECT_EQ(logged.find(secret), std::string::npos) << secret;
    EXPECT_LT(logged.size(), 1200u);  // a bounded start of the answer

    Log_Kill();
    SysTimer_Kill();
    SysTimer_SetTestMode(false);
}

namespace {

// The estimator on the clock in test mode.
class TransferRateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SysTimer_SetTestMode(true, 1000000);
        ASSERT_TRUE(SysTimer_Init());
    }
    void TearDown() override
    {
        SysTimer_Kill();
        SysTimer_SetTestMode(false);
    }
};

}  // namespace

TEST_F(TransferRateTest, SamplesOnceASecondOverTheLast30Seconds)
{
    CTransferRate rate;
    // Reports every 250 ms: 1 % and 1000 bytes a second for 2 s, then 3 % and 5000 bytes.
    auto percentAt = [](double t) { return t <= 2 ? t : 2 + 3 * (t - 2); };
    auto bytesAt = [](double t) { return t <= 2 ? 1000 * t : 2000 + 5000 * (t - 2); };
    for (int ms = 250; ms <= 4000; ms += 250) {
        SysTimer_TestStep(250);
        rate.Update(float(percentAt(ms / 1000.0)), int64_t(bytesAt(ms / 1000.0)));
        if (ms == 750) {  // nothing in the first second
            EXPECT_EQ(rate.GetElapsed(), 0);
            EXPECT_EQ(rate.GetRate(), 0);
        }
    }
    // The samples of seconds 1 to 4: 7 % and 11000 bytes in 3 s.
    EXPECT_DOUBLE_EQ(rate.GetElapsed(), 4.0);
    EXPECT_EQ(rate.GetRate(), 3666);
    EXPECT_NEAR(rate.GetRemaining(), 3.0 / 7 * 92, 1e-3);
    EXPECT_EQ(rate.GetRateText(), CStr(u"3 KB/s"));
    EXPECT_EQ(rate.GetElapsedText(), CStr(u"00:00:04"));
    EXPECT_EQ(rate.GetRemainingText(), CStr(u"00:00:39"));

    // 40 s later the old samples are gone: the single one left gives the whole average.
    SysTimer_TestStep(40000);
    rate.Update(50, 110000);
    EXPECT_DOUBLE_EQ(rate.GetElapsed(), 44.0);
    EXPECT_NEAR(rate.GetRemaining(), 44.0, 1e-3);
    EXPECT_EQ(rate.GetRate(), 2500);

    // Percent 0 starts over at the current time.
    rate.Update(0, 0);
    EXPECT_EQ(rate.GetElapsed(), 0);
    EXPECT_EQ(rate.GetRemaining(), 0);
    SysTimer_TestStep(2000);
    rate.Update(10, 4000);
    EXPECT_DOUBLE_EQ(rate.GetElapsed(), 2.0);
    EXPECT_EQ(rate.GetRate(), 2000);
}

TEST_F(TransferRateTest, PausedTimeIsLeftOut)
{
    CTransferRate rate;
    SysTimer_TestStep(1000);
    rate.Update(10, 1000);
    rate.GetPauseStopwatch().Start();
    SysTimer_TestStep(5000);
    rate.Update(30, 3000);  // ignored while paused
    EXPECT_DOUBLE_EQ(rate.GetElapsed(), 1.0);
    rate.GetPauseStopwatch().Stop();
    SysTimer_TestStep(1000);
    rate.Update(20, 2000);
    EXPECT_DOUBLE_EQ(rate.GetElapsed(), 2.0);
    EXPECT_DOUBLE_EQ(rate.GetPauseStopwatch().GetTotal(), 5.0);
}

TEST_F(TransferRateTest, StallsAndExtremesStayFinite)
{
    CTransferRate rate;
    SysTimer_TestStep(1000);
    rate.Update(40, 1000);
    SysTimer_TestStep(1000);
    rate.Update(40, 1000);  // no progress inside the window: the whole average
    EXPECT_NEAR(rate.GetRemaining(), 3.0, 1e-6);
    EXPECT_EQ(rate.GetRate(), 500);

    SysTimer_TestStep(1000);
    rate.Update(250, 1000000000000LL);  // held to 100 %, and the rate to what an int32 holds
    EXPECT_EQ(rate.GetRemaining(), 0);
    EXPECT_EQ(rate.GetRate(), INT32_MAX);
}
