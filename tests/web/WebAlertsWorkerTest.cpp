// The alerts worker against a loopback HTTPS server: a verified file reaches the queue
// and the latest version, a check asked for again forgets and relearns the version, and
// an unverified server, the option off, a file beyond the cap and a stalled transfer at
// the close leave everything as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "HttpsTestServer.h"
#include "WebTestHome.h"
#include "foundation/AppVersion.h"
#include "shell/appopts/AppOpts.h"
#include "web/WebSettings.h"
#include "web/alerts/WebAlerts.h"

using namespace velmor;

namespace {

// The worker builds this path itself, so the server must offer the file under exactly this name.
// The request counts below are kept by the same path.
const char kAlertsPath[] = "/velmorConfig/testMode/AlertsV4.xml";

// Builds a file with one alert and one version record that passes the record rules: our channel,
// three version parts, and 88 base64 characters that decode to 64 bytes. A shorter signature would
// drop the record and the version checks would fail.
std::string AlertsFile(const std::string& alertUrl, const std::string& version)
{
    return "<VelmorPCUserAlerts><Alert><URL>" + alertUrl + "</URL><Date>3/4/2011</Date></Alert>"
           "<LatestVersion><Reactors>PUBLIC</Reactors><URL>https://dl.example/setup</URL><Version>" + version +
           "</Version><Signature>" + std::string(86, 'A') + "==</Signature></LatestVersion></VelmorPCUserAlerts>";
}

// Reads the setting at the time of the call. The source is installed in SetUp, before a test has
// started its server, so an address stored there would be too early.
CStr ServerBase()
{
    return WebSettings_Get().configServer;
}

// Waits, in short steps, until the worker finished n checks; false after 20 s.
bool WaitChecks(const CWebAlerts& alerts, int32_t n)
{
    // The counter runs from the creation of the object, so a test waits for 1 first and then for
    // 2, not for 1 again. The time limit turns a worker that hangs into a failed test.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (alerts.GetChecksDone() < n) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class WebAlertsWorkerTest : public WebTestHome {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_certs.IsOk());
        ASSERT_NO_FATAL_FAILURE(StartHome("alerts", false));
        // Must come before a test makes its CWebAlerts, because that object starts its first check
        // without being asked.
        WebAlerts_SetSource({&ServerBase, true});
    }
    void TearDown() override
    {
        // The source and the option are shared by the whole process, and one test switches the
        // option off. Both are put back so that later tests start from the usual state.
        WebAlerts_SetSource({});
        AppOpts_SetMonitorWebSite(1);
        StopHome();
    }
    TestCertificates m_certs;
};

}  // namespace

TEST_F(WebAlertsWorkerTest, VerifiedFileFillsTheQueueAndCheckNowRelearnsTheVersion)
{
    HttpsTestServer server(m_certs.ServerCert(), m_certs.ServerKey());
    server.Put(kAlertsPath, HttpsBody(200, AlertsFile("https://news.example/a", "[9.1.5]")));
    // The server address has to be in place before the object below exists, or its first check
    // would go elsewhere.
    WebTest_UseConfigServer(server, m_certs);
    CWebAlerts alerts;
    ASSERT_TRUE(WaitChecks(alerts, 1));
    CStr url;
    ASSERT_TRUE(alerts.PopAlertUrl(url));
    EXPECT_EQ(url, CStr(u"https://news.example/a"));
    WebLatestVersion latest;
    alerts.GetLatestVersion(latest);
    // 9.1.5 packs to 0x09010005. The field is signed because -1 stands for no known version, hence
    // the cast.
    EXPECT_EQ(uint32_t(latest.version), (9u << 24) | (1u << 16) | 5u);
    EXPECT_EQ(latest.downloadUrl, CStr(u"https://dl.example/setup"));

    alerts.CheckNow();
    alerts.GetLatestVersion(latest);
    // The version is forgotten by the request itself, not when the new answer arrives, so callers
    // can see none for a while.
    EXPECT_EQ(latest.version, -1) << "a requested check starts from none";
    ASSERT_TRUE(WaitChecks(alerts, 2));
    alerts.GetLatestVersion(latest);
    EXPECT_EQ(uint32_t(latest.version), (9u << 24) | (1u << 16) | 5u);
    // The second check read the same file, but the address and date were already known, so only
    // the version was learned again.
    EXPECT_FALSE(alerts.PopAlertUrl(url)) << "the same alert is queued once";
    EXPECT_EQ(server.Count(kAlertsPath), 2);
}

TEST_F(WebAlertsWorkerTest, NothingIsTakenFromAnUnverifiedServerABigFileOrWithTheOptionOff)
{
    // A request count of -1 means the number is not compared. With the option off it must be 0:
    // the check ends without contacting the server.
    struct Case {
        const char* name;
        bool selfSigned;
        bool monitor;
        size_t padding;  // bytes added inside the file
        int requests;
    };
    const Case cases[] = {
        {"self-signed server", true, true, 0, -1},
        {"option off", false, false, 0, 0},
        {"beyond 1 MiB", false, true, size_t(kWebAlertsMaxFile), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpsTestServer server(c.selfSigned ? m_certs.SelfSignedCert() : m_certs.ServerCert(),
                               c.selfSigned ? m_certs.SelfSignedKey() : m_certs.ServerKey());
        std::string body = AlertsFile("https://news.example/b", "[9.1.5]");
        // The padding goes into an XML comment ahead of the closing root tag, so the file stays
        // well formed and only its size can cause the refusal. The padding alone equals the cap,
        // so the whole body is beyond it.
        body.insert(body.size() - std::string("</VelmorPCUserAlerts>").size(), "<!--" + std::string(c.padding, 'x') + "-->");
        server.Put(kAlertsPath, HttpsBody(200, body));
        WebTest_UseConfigServer(server, m_certs);
        AppOpts_SetMonitorWebSite(c.monitor ? 1 : 0);
        CWebAlerts alerts;
        // A check counts as done even if it failed or was skipped. Without that, these cases would
        // run into the time limit.
        ASSERT_TRUE(WaitChecks(alerts, 1));
        CStr url;
        EXPECT_FALSE(alerts.PopAlertUrl(url));
        WebLatestVersion latest;
        alerts.GetLatestVersion(latest);
        EXPECT_EQ(latest.version, -1);
        if (c.requests >= 0) {
            EXPECT_EQ(server.Count(kAlertsPath), c.requests);
        }
        if (c.selfSigned) {
            // The server notes the refused handshake on its own thread.
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (server.FailedHandshakes() < 1 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_GE(server.FailedHandshakes(), 1);
        }
    }
}

TEST_F(WebAlertsWorkerTest, ClosingEndsAStalledTransfer)
{
    HttpsTestServer server(m_certs.ServerCert(), m_certs.ServerKey());
    HttpsFile stalled = HttpsBody(200, AlertsFile("https://news.example/c", "[9.1.5]"));
    // The stall is as long as the longest wait in this test, so the transfer cannot end by itself
    // soon enough to pass the time check below.
    stalled.stallMs = 20000;
    server.Put(kAlertsPath, stalled);
    WebTest_UseConfigServer(server, m_certs);
    auto start = std::chrono::steady_clock::now();
    {
        CWebAlerts alerts;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Waits until the server has seen the request, so that the object is destroyed during a
        // transfer and not before one began.
        while (server.Count(kAlertsPath) < 1 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(server.Count(kAlertsPath), 1);
    }
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The clock started before the object was made. A close that sat out the 20 second stall would
    // exceed this bound by far, so staying under 10 seconds shows the transfer was broken off.
    EXPECT_LT(took, 10.0);
}
