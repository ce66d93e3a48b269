/*
 * Downloads the program's YouTube configuration from a local HTTPS server and checks what was
 * applied and what was requested. The server offers a limits document, and that document names the
 * address of a categories document, so one full check makes two requests in that order. Tests call
 * CheckDownloadCfgFiles directly or go through YouTubeDownload_RunAndWait, then compare the
 * YouTube_ getters with the server's request counts. The interval between checks is driven by
 * SysTimer_TestStep, while the tests about waiting measure real time with steady_clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HttpsTestServer.h"
#include "WebTestHome.h"
#include "foundation/AppVersion.h"
#include "foundation/SysTimer.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/post/WindowPost.h"
#include "platform/window/WinMessages.h"
#include "platform/window/Window.h"
#include "shell/settings/Registry.h"
#include "web/CYouTubeDownloadConfigFiles.h"
#include "web/WebCategories.h"
#include "web/WebSettings.h"
#include "web/YouTube.h"

using namespace velmor;

namespace {

const char kTestSpec[] = "/velmorConfig/testMode/YouTubeSpecs.xml";
const char kLiveSpec[] = "/velmorConfig/live/YouTubeSpecs.xml";

// The title limit of 77 differs from the 100 that holds when no document was applied, so
// titleMaxChars alone tells the two states apart. The comma in the file size must be skipped on
// reading.
std::string Spec(const std::string& categoriesUrl)
{
    return "<YouTubeSpecs><FieldLimits><Title><MaxNumChars>77</MaxNumChars></Title></FieldLimits>"
           "<FileLimits><FileSize>1,000</FileSize><PlayLength>00:01:40</PlayLength></FileLimits>"
           "<Categories><Url>" +
           categoriesUrl + "</Url></Categories><UserAdvice>Fresh advice</UserAdvice></YouTubeSpecs>";
}

std::string Categories()
{
    // Labels are the term plus " label", so index 3 reads "Four label" and a mix-up of term and
    // label would show.
    std::string xml = "<app:categories xmlns:app='a' xmlns:atom='b' xmlns:yt='c'>";
    for (const char* term : {"One", "Two", "Three", "Four"})
        xml += std::string("<atom:category term='") + term + "' label='" + term + " label'><yt:assignable/>"
               "</atom:category>";
    return xml + "</app:categories>";
}

class YouTubeDownloadTest : public WebTestHome {
protected:
    // StartHome makes its own fatal assertions, which by themselves would only leave StartHome;
    // the wrapper stops the setup too. Test mode is switched on before YouTube_Init.
    void SetUp() override
    {
        ASSERT_TRUE(m_certs.IsOk());
        ASSERT_NO_FATAL_FAILURE(StartHome("ytdl", true));
        YouTube_SetTestMode(true);
        ASSERT_EQ(YouTube_Init(), 1);
    }
    void TearDown() override
    {
        YouTube_SetTestMode(false);
        StopHome();
    }

    TestCertificates m_certs;
};

}  // namespace

TEST_F(YouTubeDownloadTest, FetchesOverVerifiedHttpsAtMostOncePerInterval)
{
    HttpsTestServer server(m_certs.ServerCert(), m_certs.ServerKey());
    ASSERT_TRUE(server.IsUp());
    server.Put(kTestSpec, HttpsBody(200, Spec(server.Base() + "/cats.xml")));
    HttpsFile cats = HttpsBody(200, Categories());
    // This answer goes out without its length and with a modification date, unlike the limits
    // document, and must be accepted all the same.
    cats.sendLength = false;
    cats.lastModified = "Wed, 01 Jan 2025 00:00:00 GMT";
    server.Put("/cats.xml", cats);
    WebTest_UseConfigServer(server, m_certs);

    // the server is real HTTPS: curl takes it with the test CA and refuses it without
    std::string curl = "curl -s -o /dev/null --max-time 20 ";
    EXPECT_TRUE(RunTool(curl + "--cacert '" + m_certs.CaFile() + "' " + server.Base() + "/cats.xml"));
    EXPECT_FALSE(RunTool(curl + server.Base() + "/cats.xml"));
    // The successful curl run has already been counted, so the later totals are compared with this
    // base instead of zero.
    int before = server.Count();

    CheckDownloadCfgFiles();
    EXPECT_EQ(server.Count(kTestSpec), 1);
    EXPECT_EQ(server.Count("/cats.xml"), 2);  // curl's and ours
    EXPECT_EQ(server.Count(kLiveSpec), 0);
    YouTubeConfig c = YouTube_GetConfig();
    EXPECT_EQ(c.titleMaxChars, 77);
    EXPECT_EQ(c.fileSizeLimit, 1000);
    // 00:01:40 is one minute and 40 seconds, hence 100.
    EXPECT_EQ(c.playLengthLimit, 100.0);
    EXPECT_EQ(YouTube_GetUserAdvice().ToUtf8(), "Fresh advice");
    ASSERT_EQ(YouTube_GetCategoryCount(), 4);
    EXPECT_EQ(YouTube_GetCategoryLabel(3).ToUtf8(), "Four label");
    std::vector<std::string> raw = server.Requests();
    ASSERT_FALSE(raw.empty());
    // The categories request comes last because its address is known only once the limits document
    // has been read.
    EXPECT_EQ(raw.back().rfind("GET /cats.xml HTTP/1.1\r\n", 0), 0u) << raw.back();

    // within the minute of test mode nothing is sent; after it, a new download
    int after = server.Count();
    EXPECT_EQ(after - before, 2);
    // Exactly 60 s after the check still lies within the interval. The further second makes 61 s,
    // and then both documents are requested again, hence the + 2.
    SysTimer_TestStep(60000);
    CheckDownloadCfgFiles();
    EXPECT_EQ(server.Count(), after);
    SysTimer_TestStep(1000);
    CheckDownloadCfgFiles();
    EXPECT_EQ(server.Count(), after + 2);

    // the configuration persists across a restart
    ASSERT_EQ(YouTube_Kill(), 1);
    // CheckDownloadCfgFiles is not called again after the restart, so the 77 and the 4 have to
    // come from what was stored.
    ASSERT_EQ(YouTube_Init(), 1);
    EXPECT_EQ(YouTube_GetConfig().titleMaxChars, 77);
    EXPECT_EQ(YouTube_GetCategoryCount(), 4);
}

TEST_F(YouTubeDownloadTest, LiveModeFetchesTheLivePath)
{
    // The fixture has already run YouTube_Init in test mode, so this also shows that the path is
    // chosen when the download runs and not at initialisation.
    YouTube_SetTestMode(false);
    HttpsTestServer server(m_certs.ServerCert(), m_certs.ServerKey());
    server.Put(kLiveSpec, HttpsBody(200, Spec(server.Base() + "/cats.xml")));
    server.Put("/cats.xml", HttpsBody(200, Categories()));
    WebTest_UseConfigServer(server, m_certs);
    CheckDownloadCfgFiles();
    EXPECT_EQ(server.Count(kLiveSpec), 1);
    EXPECT_EQ(server.Count(kTestSpec), 0);
    EXPECT_EQ(YouTube_GetCategoryCount(), 4);
}

TEST_F(YouTubeDownloadTest, RefusedDocumentsLeaveTheConfigurationUnchanged)
{
    struct Case {
        const char* what;
        bool selfSigned;
        std::string spec;   // empty: made with the categories address below
        std::string categoriesScheme;
        // The two documents are judged separately: an http address for the categories stops the
        // categories, yet the limits that came over https still apply.
        bool specApplied;
    };
    // The 2 MiB row is a well-formed document followed by 2 << 20 = 2097152 blanks, so its size is
    // what gets it refused. A spec of "-" means that no limits document is put on the server.
    const Case cases[] = {
        {"self-signed server", true, "", "https", false},
        {"http categories address", false, "", "http", true},
        {"2 MiB limits document", false, Spec("https://127.0.0.1:1/x") + std::string(2 << 20, ' '), "https", false},
        {"not found", false, "-", "https", false},
    };
    for (const Case& c : cases) {
        // The second row leaves titleMaxChars at 77 while the third expects 100, so each row has
        // to begin with a fresh YouTube_Init.
        ASSERT_EQ(YouTube_Init(), 1);
        HttpsTestServer server(c.selfSigned ? m_certs.SelfSignedCert() : m_certs.ServerCert(),
                               c.selfSigned ? m_certs.SelfSignedKey() : m_certs.ServerKey());
        ASSERT_TRUE(server.IsUp());
        std::string cats = c.categoriesScheme + "://127.0.0.1:" + std::to_string(server.Port()) + "/cats.xml";
        if (c.spec != "-") server.Put(kTestSpec, HttpsBody(200, c.spec.empty() ? Spec(cats) : c.spec));
        server.Put("/cats.xml", HttpsBody(200, Categories()));
        WebTest_UseConfigServer(server, m_certs);
        // 61 s is past the one-minute interval; without the step, the check made by the row before
        // would hold this one back.
        SysTimer_TestStep(61000);
        double start = SysTimer_GetSeconds();
        CheckDownloadCfgFiles();
        EXPECT_EQ(YouTube_GetLastDownloadTime(), start) << c.what;  // a failure counts as the check
        EXPECT_EQ(YouTube_GetCategoryCount(), kWebCategoryCount) << c.what;
        EXPECT_EQ(server.Count("/cats.xml"), 0) << c.what;
        EXPECT_EQ(YouTube_GetConfig().titleMaxChars, c.specApplied ? 77 : 100) << c.what;
        // The failed handshake shows that a connection was tried and turned down, not that nothing
        // was attempted.
        if (c.selfSigned) {
            EXPECT_GE(server.FailedHandshakes(), 1);
        }
    }
}

TEST_F(YouTubeDownloadTest, AStalledServerEndsTheWaitWithinItsBound)
{
    HttpsTestServer server(m_certs.ServerCert(), m_certs.ServerKey());
    HttpsFile stalled = HttpsBody(200, Spec(server.Base() + "/cats.xml"));
    stalled.stallMs = 20000;
    server.Put(kTestSpec, stalled);
    WebTest_UseConfigServer(server, m_certs);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(YouTubeDownload_RunAndWait(1.0));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The bound is 1 s and the server stalls for 20 s. Anything under 5 s therefore means that the
    // bound ended the wait, with slack for a busy machine.
    EXPECT_LT(took, 5.0);
    EXPECT_EQ(server.Count(kTestSpec), 1);
    EXPECT_EQ(YouTube_GetConfig().titleMaxChars, 100);
}

namespace {

// A window that notes how long each posted message waited to be handled.
class LatencyWindow final : public WinProcedure {
public:
    static constexpr uint32_t kMsgStamp = kMsgUser + 0x3A7;
    // By the time the constructor body runs, the lock and the vector are built, so WindowProc may
    // already be called during creation.
    LatencyWindow() { window = Win_Create(this, WinRect{0, 0, 100, 100}); }
    ~LatencyWindow() { Win_Destroy(window); }
    intptr_t WindowProc(WindowId w, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        if (message != kMsgStamp) return Win_DefWindowProc(w, message, wParam, lParam);
        // lParam carries the clock's tick count at posting. The poster and this line use the same
        // steady_clock in one process, so the difference is the time spent in the queue.
        const auto posted = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lParam));
        std::lock_guard<std::mutex> guard(lock);
        waits.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - posted).count());
        return 0;
    }
    WindowId window = 0;
    std::mutex lock;
    std::vector<double> waits;
};

}  // namespace

TEST_F(YouTubeDownloadTest, TheWaitForASlowServerKeepsTheMessageLoopRunning)
{
    // The window and the server live in the inner scope so that both are destroyed before
    // WinSys_Stop.
    ASSERT_TRUE(WinSys_Start());
    {
        HttpsTestServer server(m_certs.ServerCert(), m_certs.ServerKey());
        HttpsFile slow = HttpsBody(200, Spec(server.Base() + "/cats.xml"));
        slow.stallMs = 5000;
        server.Put(kTestSpec, slow);
        WebTest_UseConfigServer(server, m_certs);
        LatencyWindow target;
        ASSERT_NE(target.window, WindowId(0));
        std::atomic<bool> waiting{true};
        std::thread poster([&] {
            while (waiting) {
                // One post each 250 ms gives about eight in the 2 s wait, so asking for five
                // leaves room for slow scheduling.
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
                Post_Message(target.window, LatencyWindow::kMsgStamp, 0, intptr_t(now));
            }
        });
        // The wait ends on its bound before the server answers.
        EXPECT_FALSE(YouTubeDownload_RunAndWait(2.0));
        waiting = false;
        // The thread uses target and waiting by reference, so it has to end before either leaves
        // the scope.
        poster.join();
        std::lock_guard<std::mutex> guard(target.lock);
        ASSERT_GE(target.waits.size(), 5u);
        // If the wait blocked the loop, early messages would sit for well over a second; 0.1 s can
        // only be met if they are handled while waiting.
        EXPECT_LT(*std::max_element(target.waits.begin(), target.waits.end()), 0.1);
    }
    WinSys_Stop();
}

TEST_F(YouTubeDownloadTest, AWaitStartedFromAMessageHandledDuringAWaitReturnsAtOnce)
{
    HttpsTestServer server(m_certs.ServerCert(), m_certs.ServerKey());
    HttpsFile slow = HttpsBody(200, Spec(server.Base() + "/cats.xml"));
    slow.stallMs = 3000;
    server.Put(kTestSpec, slow);
    WebTest_UseConfigServer(server, m_certs);
    // The hooks capture nothing, so they can reach only static variables. Both are reset below
    // because they keep their values when the test is run again in one process.
    static std::atomic<int> nested{-1};
    static std::atomic<int> cancelAsked{0};
    nested = -1;
    cancelAsked = 0;
    // The wait window's hooks stand in for a person: the first look at Cancel starts a
    // second wait (as a second click would), the next one presses Cancel.
    YouTube_SetWaitDialogHooks([](const CStr&, const CStr&) -> void* { return &nested; }, [](void*) {},
                               [](void*) {
                                   // The counter goes up before the nested call, so a further look
                                   // cannot start another wait. The looks return false at 1 and 2
                                   // and true from 3 on.
                                   if (++cancelAsked == 1) nested = YouTubeDownload_RunAndWait(5.0) ? 1 : 0;
                                   return cancelAsked >= 3;
                               });
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(YouTubeDownload_RunAndWait(10.0));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    YouTube_SetWaitDialogHooks(nullptr, nullptr, nullptr);
    // 0 means that the nested wait returned false; -1 would mean that the hook was never asked.
    EXPECT_EQ(nested, 0);
    EXPECT_GE(cancelAsked, 3);
    EXPECT_LT(took, 2.5) << "Cancel ends the wait before the server answers";
}
