// The update dialog and the hand-over against a loopback HTTPS server: the alerts name a
// newer version signed with a key made by openssl, the bundle is written by GNU tar and
// carries a stand-in controller that reports through the named events.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HttpsTestServer.h"
#include "OpensslKey.h"
#include "ToolRun.h"
#include "WebTestHome.h"
#include "foundation/AppVersion.h"
#include "foundation/CommonDialogs.h"
#include "foundation/FileStream.h"
#include "foundation/SysTimer.h"
#include "platform/post/EndRequest.h"
#include "platform/resources/ResModule.h"
#include "platform/window/Window.h"
#include "shell/appopts/AppOpts.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobComboBox.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/GrobProgress.h"
#include "toolkit/MsgLoop.h"
#include "web/alerts/WebAlerts.h"
#include "web/bundle/UpdateBundle.h"
#include "web/update/AppUpdate.h"
#include "web/update/AppUpdateDlg.h"
#include "web/update/AppUpdateDownload.h"
#include "web/WebSettings.h"
#include "platform/net/NetSession.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

// The path under which every test server publishes its alerts; a server without a file here
// answers 404, which one test relies on.
const char kAlertsPath[] = "/velmorConfig/testMode/AlertsV4.xml";
// The query part is there on purpose: the file saved on disk must be called kBundleName, so both
// the folder "/d/" and "?x=1" have to be dropped from the address.
const char kBundlePath[] = "/d/VelmorPC-next.tar?x=1";
const char kBundleName[] = "VelmorPC-next.tar";
const char kLastModified[] = "Wed, 01 Jan 2025 00:00:00 GMT";
// The same moment as kLastModified, as a count of 100 ns steps since 1601: 1735689600 s since 1970
// plus the 11644473600 s between 1601 and 1970 gives 13380163200 s, times ten million. Change both
// constants together.
constexpr FileTime kLastModifiedTime = FileTime(1735689600ull + 11644473600ull) * 10000000ull;
// Seconds, the unit in which the next-check times are reckoned (a day is 86400).
constexpr int64_t kStartNow = 1800000000;

// Borrowed from the fixture's m_alerts. StartAlerts sets it, and TearDown clears it before the
// object goes, so the webAlerts hook never hands out a dead pointer.
CWebAlerts* g_alerts = nullptr;
// The clock behind the now hook, which moves only when a test moves it. It is separate from
// m_seconds, which drives the dialog's timer, and from the SysTimer clock.
int64_t g_now = kStartNow;
int g_closeRequests = 0;
// The closing questions in the order they were asked, one entry per call of a hook, so that a test
// can check order and repetition alike.
std::vector<std::string> g_questions;

std::string U8(const CStr& text) { return text.ToUtf8(); }

// One above the running version, whatever that is, so the offer stays newer when the program's
// version changes.
uint32_t Offered() { return GetAppVersion() + 1; }
// Unpacks 8 bits of major, 8 of minor and 16 of build into the bracketed form of the alerts file:
// 0x040200AF becomes "[4.2.175]".
std::string VersionTag(uint32_t v)
{
    return "[" + std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 0xFF) + "." + std::to_string(v & 0xFFFF) +
           "]";
}

// Polls every 5 ms and asks the predicate before looking at the deadline, so it runs at least
// once. Many callers let the predicate do work as well, such as ticking the dialog; it must bear
// being called many times.
bool WaitFor(const std::function<bool()>& done, int seconds = 30)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Sets up the whole chain for each test: settings, window system, dialog resources, the update
// module with its hooks, and a loopback server for alerts and bundle. A test normally calls Offer,
// then StartAlerts, then opens the dialog and drives it by hand through RunUntil, as no message
// loop runs here.
class AppUpdateDlgTest : public WebTestHome {
protected:
    // A failed ASSERT here skips the test's body, but TearDown still runs, so TearDown has to cope
    // with a setup that stopped halfway.
    void SetUp() override
    {
        ASSERT_TRUE(m_certs.IsOk());
        // An ASSERT inside a helper only leaves that helper; the wrapper is what makes its failure
        // stop the caller too. The tests use it for StartAlerts and OfferSlowly for the same
        // reason.
        ASSERT_NO_FATAL_FAILURE(StartHome("upd", true));
        ASSERT_TRUE(AppOpts_Init());
        AppOpts_SetMonitorWebSite(1);
        ASSERT_TRUE(WinSys_Start());
        ASSERT_TRUE(DlgMgr_Init("VelmorPC"));
        m_module = Res_LoadModule(VELMOR_WENDRA);
        ASSERT_NE(m_module, nullptr);
        DlgResParser_Kill();
        ASSERT_EQ(DlgResParser_Init(m_module), 1);
        // The key that AppUpdate_Init receives below. Sign must use this one for a bundle to be
        // accepted; a bundle signed with another key is refused.
        m_key = MakeOpensslKey(m_dir, "maker");
        g_now = kStartNow;
        g_closeRequests = 0;
        g_questions.clear();
        AppUpdateHooks hooks;
        hooks.webAlerts = [] { return g_alerts; };
        // Each closing question notes its name and answers yes, so that by default nothing holds
        // up the hand-over. A test that needs a refusal replaces the hook.
        hooks.closeAllMixes = [] { return g_questions.push_back("mixes"), true; };
        hooks.endUploads = [] { return g_questions.push_back("uploads"), true; };
        hooks.endRenders = [] { return g_questions.push_back("renders"), true; };
        hooks.requestClose = [] { ++g_closeRequests; };
        hooks.now = [] { return g_now; };
        AppUpdate_SetHooks(hooks);
        ASSERT_EQ(AppUpdate_Init({m_key.key}), 1);
        m_server.emplace(m_certs.ServerCert(), m_certs.ServerKey());
        ASSERT_TRUE(m_server->IsUp());
        WebTest_UseConfigServer(*m_server, m_certs);
        // The source is a function and not a fixed address, so UseConfigServer can point the
        // checks at another server in the middle of a test.
        WebAlerts_SetSource({&ServerBase, true});
        m_log = m_dir / "controller.log";
        // The controller is a separate process and learns its log file through the environment, so
        // this must be set before any test presses Install.
        setenv("VELMOR_FAKE_CONTROLLER_LOG", m_log.c_str(), 1);
        unsetenv("VELMOR_FAKE_CONTROLLER_MODE");
    }
    void TearDown() override
    {
        // The update module goes first, while its hooks and the alerts still exist; only then are
        // the alerts destroyed and the hooks emptied.
        AppUpdate_Kill();
        g_alerts = nullptr;
        m_alerts.reset();
        WebAlerts_SetSource({});
        AppUpdate_SetHooks({});
        unsetenv("VELMOR_FAKE_CONTROLLER_LOG");
        unsetenv("VELMOR_FAKE_CONTROLLER_MODE");
        AppOpts_Kill();
        DlgMgr_Kill();
        DlgResParser_Kill();
        // Still null when SetUp failed before the module was loaded.
        if (m_module) Res_FreeModule(m_module);
        WinSys_Stop();
        m_server.reset();
        StopHome();
    }
    static CStr ServerBase() { return WebSettings_Get().configServer; }

    // The bundle: the stand-in controller as "Kestrane" (with the mode given) and a package.
    fs::path MakeBundle(fs::perms controllerMode = fs::perms(0755), const std::string& name = "bundle.tar")
    {
        const fs::path src = m_dir / "src";
        fs::create_directories(src);
        // One test builds two bundles from the same source folder, so an earlier copy has to be
        // replaced.
        fs::copy_file(VELMOR_FAKE_KESTRANE, src / "Kestrane", fs::copy_options::overwrite_existing);
        // tar records the mode in the archive. With 0644 the unpacked controller is not
        // executable, which is how a failed start is produced.
        fs::permissions(src / "Kestrane", controllerMode);
        WriteBytes(src / "Velmor.msi", std::vector<uint8_t>(5000, 'm'));
        // With -C and bare names the entries carry no folder, so "Kestrane" lands directly in the
        // folder it is unpacked to. EXPECT is used because an ASSERT cannot stand in a function
        // that returns a value.
        EXPECT_TRUE(RunTool("tar --format=ustar -cf " + m_dir.Quoted(name) + " -C " + m_dir.Quoted("src") +
                            " Kestrane Velmor.msi"));
        return m_dir / name;
    }
    std::vector<uint8_t> Sign(const OpensslKey& key, uint32_t version, const fs::path& file)
    {
        // The signature covers the version's text together with the file, so a signature made for
        // one version does not pass for another even over identical bytes.
        return SignWithOpenssl(m_dir, key, U8(FormatVersion(version)), file);
    }
    // The alerts name the version, the bundle's address and the signature; the server
    // serves the bundle with its length and date.
    void Offer(uint32_t version, const fs::path& bundle, const std::vector<uint8_t>& signature,
               HttpsTestServer* files = nullptr)
    {
        // Only the bundle can move to another server; the alerts stay on m_server in either case.
        if (!files) files = &*m_server;
        WriteBytes(m_dir / "sig.bin", signature);
        // Without -w0 base64 would break the text into lines; here the signature stays on one line
        // inside its element.
        const std::string sig = ToolOutput("base64 -w0 " + m_dir.Quoted("sig.bin"));
        m_server->Put(kAlertsPath,
                      HttpsBody(200, "<VelmorPCUserAlerts><LatestVersion><Reactors>PUBLIC</Reactors><URL>" +
                                         files->Base() + kBundlePath + "</URL><Version>" +
                                         VersionTag(version) + "</Version><Description>What is new</Description>"
                                         "<Signature>" + sig + "</Signature></LatestVersion></VelmorPCUserAlerts>"));
        const std::vector<uint8_t> bytes = ReadBytes(bundle);
        HttpsFile file = HttpsBody(200, std::string(bytes.begin(), bytes.end()));
        file.lastModified = kLastModified;
        files->Put(kBundlePath, file);
    }
    // An offer whose download crawls, served by a server of its own so that the alerts
    // check is not held up; the alerts are fetched.
    void OfferSlowly(HttpsTestServer& files)
    {
        // Offer publishes the real bundle first, and the Put below replaces it under the same
        // path. The 400000 bytes do not match the signature, which does not matter because the
        // tests using this stop before verification.
        const fs::path bundle = MakeBundle();
        Offer(Offered(), bundle, Sign(m_key, Offered(), bundle), &files);
        HttpsFile slow = HttpsBody(200, std::string(400000, 'z'));
        // 1000 bytes every 20 ms makes 400 steps, about 8 s for the whole file: long enough to act
        // while the transfer is still running.
        slow.slowBytes = 1000;
        slow.slowPauseMs = 20;
        files.Put(kBundlePath, slow);
        StartAlerts();
    }
    void StartAlerts()
    {
        m_alerts = std::make_unique<CWebAlerts>();
        g_alerts = m_alerts.get();
        // Waits for one finished check, not for a successful one: tests that have put no alerts
        // file on the server yet get past this as well. An offer made after this point needs
        // CheckNow to be seen.
        ASSERT_TRUE(WaitFor([&] { return m_alerts->GetChecksDone() >= 1; }));
    }
    // Runs the dialog's timer until it reaches the state; false after 30 s.
    bool RunUntil(CAppUpdateDlg* dlg, int32_t state)
    {
        // The state is looked at before the tick, so a state already reached is not run past, and
        // again after it, so one that lasts a single tick is still caught. Each round adds 0.1 s
        // of dialog time for about 5 ms of real time.
        const bool ok = WaitFor([&] {
            if (dlg->GetState() == state) return true;
            m_seconds += 0.1;
            dlg->Timer(m_seconds);
            dlg->UpdateButtons();
            return dlg->GetState() == state;
        });
        // Reports the state it hung in without ending the test; callers decide by the returned
        // value, mostly through ASSERT_TRUE.
        if (!ok) ADD_FAILURE() << "stuck in state " << dlg->GetState() << " on the way to " << state;
        return ok;
    }
    // The pointer is borrowed from the update module and is null when no dialog opened, so callers
    // check it before use.
    CAppUpdateDlg* OpenExplicit()
    {
        EXPECT_EQ(AppUpdate_CheckForUpdates(0, 1), 1);
        return AppUpdate_GetOpenDialog();
    }
    // Through the offer and the download to the Install button.
    CAppUpdateDlg* DownloadToInstall()
    {
        // Null as soon as a step fails, so one ASSERT_NE in the test covers the whole way. The
        // alerts must already hold an offer that verifies, or the Install state is never reached.
        CAppUpdateDlg* dlg = OpenExplicit();
        if (!dlg || !RunUntil(dlg, CAppUpdateDlg::kWaitDownload)) return nullptr;
        dlg->OnButtonClick(dlg->GetDownloadButton());
        if (!RunUntil(dlg, CAppUpdateDlg::kWaitInstall)) return nullptr;
        return dlg;
    }
    fs::path Downloaded() const { return fs::path(U8(AppOpts_GetUpdatesFolder())) / kBundleName; }
    // A missing log reads as empty text, so comparing with "" means that no controller wrote
    // anything.
    std::string ControllerLog() const
    {
        const std::vector<uint8_t> bytes = fs::exists(m_log) ? ReadBytes(m_log) : std::vector<uint8_t>();
        return std::string(bytes.begin(), bytes.end());
    }
    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> texts;
        for (const MessageBoxRequest& m : m_dialogs.messages) texts.push_back(m.text);
        return texts;
    }

    TestCertificates m_certs;
    std::optional<HttpsTestServer> m_server;
    std::unique_ptr<CWebAlerts> m_alerts;
    ResModule* m_module = nullptr;
    ToolDir m_dir;
    OpensslKey m_key;
    fs::path m_log;
    // Carries on across all the dialogs of one test, so the time given to Timer never runs
    // backwards.
    double m_seconds = 100.0;
};

}  // namespace

TEST(AppUpdateVersions, NewerOnlyAboveTheRunningVersion)
{
    // Packs as the program does, with major in the top byte. Minor therefore outweighs any build:
    // 4.1.999 is below 4.2.1.
    auto v = [](uint32_t major, uint32_t minor, uint32_t build) { return major << 24 | minor << 16 | build; };
    EXPECT_TRUE(AppUpdate_IsNewerThan(v(4, 2, 180), v(4, 2, 175)));
    EXPECT_FALSE(AppUpdate_IsNewerThan(v(4, 1, 999), v(4, 2, 1)));
    EXPECT_FALSE(AppUpdate_IsNewerThan(v(4, 2, 175), v(4, 2, 175)));
    // The "no version" value must not count as newer, or an empty answer would be offered as an
    // update.
    EXPECT_FALSE(AppUpdate_IsNewerThan(kVersionNone, v(4, 2, 175)));
}

TEST_F(AppUpdateDlgTest, VisibilityFollowsTheState)
{
    CAppUpdateDlg* dlg = OpenExplicit();
    ASSERT_NE(dlg, nullptr);
    struct Row {
        int32_t state;
        bool status, busy, download, transfer, install;
    };
    // States 0 to 15, each once, set by hand without any work behind them. The flags follow the
    // order of Row: {6, 0, 0, 0, 1, 0} shows the abort button and the progress bar and hides the
    // status text, the busy sign and the other two buttons.
    const Row rows[] = {
        {0, 1, 0, 0, 0, 0},  {5, 1, 0, 0, 0, 0},  {11, 1, 0, 0, 0, 0}, {12, 1, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0},
        {2, 1, 1, 0, 0, 0},  {4, 1, 0, 1, 0, 0},  {7, 1, 0, 1, 0, 0},  {14, 1, 0, 1, 0, 0}, {6, 0, 0, 0, 1, 0},
        {10, 1, 0, 0, 0, 1}, {3, 0, 0, 0, 0, 0},  {8, 0, 0, 0, 0, 0},  {9, 0, 0, 0, 0, 0},  {13, 0, 0, 0, 0, 0},
        {15, 0, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.state);
        dlg->SetState(r.state);
        dlg->UpdateButtons();
        EXPECT_EQ(dlg->GetStatusLabel()->IsVisible(), r.status);
        EXPECT_EQ(dlg->GetBusy()->IsVisible(), r.busy);
        EXPECT_EQ(dlg->GetDownloadButton()->IsVisible(), r.download);
        EXPECT_EQ(dlg->GetAbortButton()->IsVisible(), r.transfer);
        EXPECT_EQ(dlg->GetProgress()->IsVisible(), r.transfer);
        EXPECT_EQ(dlg->GetInstallButton()->IsVisible(), r.install);
        // Checked in every row: the user can close the dialog whatever it is doing.
        EXPECT_TRUE(dlg->GetCloseButton()->IsVisible());
    }
    // The loop ended in state 15, which has nothing behind it here; a plain waiting state is put
    // back before TearDown takes the dialog down.
    dlg->SetState(CAppUpdateDlg::kWaitDownload);
}

TEST_F(AppUpdateDlgTest, NewerSignedVersionDownloadsVerifiesAndHandsOver)
{
    const fs::path bundle = MakeBundle();
    Offer(Offered(), bundle, Sign(m_key, Offered(), bundle));
    ASSERT_NO_FATAL_FAILURE(StartAlerts());
    CAppUpdateDlg* dlg = OpenExplicit();
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(RunUntil(dlg, CAppUpdateDlg::kWaitDownload));
    EXPECT_NE(U8(dlg->GetMessageLabel()->GetText()).find("[" + U8(FormatVersion(Offered())) + "]"), std::string::npos);
    EXPECT_EQ(U8(dlg->GetDescriptionText()), "What is new");
    EXPECT_EQ(U8(dlg->GetStatusLabel()->GetText()), "Press the \"Download\" button to start downloading the update.");

    dlg->OnButtonClick(dlg->GetDownloadButton());
    ASSERT_TRUE(RunUntil(dlg, CAppUpdateDlg::kWaitInstall));
    EXPECT_TRUE(dlg->GetInstallButton()->IsVisible());
    EXPECT_EQ(ReadBytes(Downloaded()), ReadBytes(bundle));
    CFileStream file;
    ASSERT_TRUE(file.Open(CStr(Downloaded().c_str()), kOpenReadOnly, false));
    // The saved file takes the server's date instead of the time of writing. That date, with the
    // length, is what lets a later download recognise the file and reuse it.
    EXPECT_EQ(file.GetWriteTime(), kLastModifiedTime);
    file.Close();
    // Only the owner may enter the updates folder, so other accounts cannot swap the bundle
    // between download and installation.
    EXPECT_EQ(fs::status(Downloaded().parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

    // The click runs the whole hand-over before it returns: verification, the three questions,
    // unpacking, starting the controller and waiting for its signal. The checks below therefore
    // need no waiting.
    dlg->OnButtonClick(dlg->GetInstallButton());
    EXPECT_EQ(dlg->GetState(), CAppUpdateDlg::kInstalling);
    EXPECT_EQ(g_closeRequests, 1);
    EXPECT_EQ(g_questions, (std::vector<std::string>{"mixes", "uploads", "renders"}));
    // An argc of 1 is the program's own name, so the controller was started without arguments.
    EXPECT_EQ(ControllerLog(), "update=1\nargc=1\n");
    EXPECT_TRUE(Boxes().empty());
    // The controller ran from a new folder of ours inside the updates folder.
    int unpacked = 0;
    for (const auto& entry : fs::directory_iterator(Downloaded().parent_path())) {
        // The downloaded bundle lies in the same folder; only directories count as unpacked.
        if (!entry.is_directory()) continue;
        ++unpacked;
        EXPECT_EQ(entry.status().permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_TRUE(fs::exists(entry.path() / "Kestrane"));
    }
    EXPECT_EQ(unpacked, 1);
}

TEST_F(AppUpdateDlgTest, ABundleFailingVerificationIsDeletedAndNeverStarted)
{
    // A well-formed key that was never given to AppUpdate_Init.
    const OpensslKey stranger = MakeOpensslKey(m_dir, "stranger");
    const fs::path bundle = MakeBundle();
    std::vector<uint8_t> bytes = ReadBytes(bundle);
    bytes[bytes.size() - 2000] ^= 1;  // inside the package's bytes
    const fs::path changed = m_dir / "changed.tar";
    WriteBytes(changed, bytes);
    struct Case {
        const char* name;
        fs::path served;
        std::vector<uint8_t> signature;
    };
    // Each case spoils one of the three things a signature ties together (the bytes, the version,
    // the key) and leaves the other two right, so each check has to work by itself.
    const Case cases[] = {
        {"one byte changed", changed, Sign(m_key, Offered(), bundle)},
        {"another version's statement", bundle, Sign(m_key, Offered() + 1, bundle)},
        {"another key", bundle, Sign(stranger, Offered(), bundle)},
    };
    ASSERT_NO_FATAL_FAILURE(StartAlerts());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Offer(Offered(), c.served, c.signature);
        // The alerts object lives through all cases, so it must fetch the new offer, or the dialog
        // would work with the signature of the case before.
        m_alerts->CheckNow();
        CAppUpdateDlg* dlg = OpenExplicit();
        ASSERT_NE(dlg, nullptr);
        ASSERT_TRUE(RunUntil(dlg, CAppUpdateDlg::kWaitDownload));
        dlg->OnButtonClick(dlg->GetDownloadButton());
        // Waiting for kDownloaded first matters: RunUntil returns at once when the state already
        // fits, so waiting for kWaitDownload alone could succeed before anything was downloaded.
        ASSERT_TRUE(RunUntil(dlg, CAppUpdateDlg::kDownloaded));
        ASSERT_TRUE(RunUntil(dlg, CAppUpdateDlg::kWaitDownload));
        EXPECT_EQ(dlg->GetStatusLabel()->GetText(), CStr(kAppUpdateUnverifiedText));
        EXPECT_FALSE(fs::exists(Downloaded()));
        EXPECT_TRUE(dlg->GetDownloadButton()->IsVisible());
        // A dialog left open would only be brought forward by the next command, and the next case
        // would start in the middle of this one.
        dlg->Close(0);
        EXPECT_EQ(AppUpdate_GetOpenDialog(), nullptr);
    }
    EXPECT_EQ(ControllerLog(), "");
    EXPECT_EQ(g_closeRequests, 0);
}

TEST_F(AppUpdateDlgTest, APresentFileOfTheRightLengthAndDateIsReusedOnlyWhenItVerifies)
{
    const fs::path bundle = MakeBundle();
    Offer(Offered(), bundle, Sign(m_key, Offered(), bundle));
    ASSERT_NO_FATAL_FAILURE(StartAlerts());
    // No download has run yet to create the folder, and the test has to put a file into it.
    ASSERT_TRUE(AppUpdate_PrepareUpdatesFolder(AppOpts_GetUpdatesFolder()));
    // Both rounds leave a file of the right length and date. With one byte altered it must be
    // transferred again; with the same bytes the Install state must come without any transfer.
    for (bool planted : {true, false}) {
        SCOPED_TRACE(planted ? "other bytes" : "the same bytes");
        std::vector<uint8_t> present = ReadBytes(bundle);
        if (planted) present[present.size() / 2] ^= 0x5A;
        WriteBytes(Downloaded(), present);
        {
            // The date is set after the bytes are written, since writing would change it. The
            // block ends the stream's life before the dialog looks at the file.
            CFileStream file;
            ASSERT_TRUE(file.Open(CStr(Downloaded().c_str()), kOpenReadWrite, false));
            ASSERT_TRUE(file.SetWriteTime(kLastModifiedTime));
        }
        CAppUpdateDlg* dlg = OpenExplicit();
        ASSERT_NE(dlg, nullptr);
        ASSERT_TRUE(RunUntil(dlg, CAppUpdateDlg::kWaitDownload));
        dlg->OnButtonClick(dlg->GetDownloadButton());
        bool transferred = false;
        // A loop of its own instead of RunUntil, because the question is whether kTransfer was
        // passed on the way; the state is noted after every tick.
        ASSERT_TRUE(WaitFor([&] {
            m_seconds += 0.1;
            dlg->Timer(m_seconds);
            transferred = transferred || dlg->GetState() == CAppUpdateDlg::kTransfer;
            return dlg->GetState() == CAppUpdateDlg::kWaitInstall;
        }));
        EXPECT_EQ(transferred, planted);
        EXPECT_EQ(ReadBytes(Downloaded()), ReadBytes(bundle));
        dlg->Close(0);
    }
}

TEST_F(AppUpdateDlgTest, InstallVerifiesAgainAndRefusesABundleReplacedSinceTheDownload)
{
    const fs::path bundle = MakeBundle();
    Offer(Offered(), bundle, Sign(m_key, Offered(), bundle));
    ASSERT_NO_FATAL_FAILURE(StartAlerts());
    CAppUpdateDlg* dlg = DownloadToInstall();
    ASSERT_NE(dlg, nullptr);
    std::vector<uint8_t> bytes = ReadBytes(Downloaded());
    // The file verified a moment ago and now differs by one bit, with its length unchanged. The
    // result of the first verification must not be relied on.
    bytes[bytes.size() - 600] ^= 1;
    WriteBytes(Downloaded(), bytes);
    dlg->OnButtonClick(dlg->GetInstallButton());
    EXPECT_EQ(AppUpdate_GetOpenDialog(), nullptr) << "a refused Install closes the dialog";
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].find("could not be verified"), std::string::npos);
    EXPECT_FALSE(fs::exists(Downloaded()));
    // No question was asked, so the bundle is verified before the user is bothered with closing
    // anything.
    EXPECT_TRUE(g_questions.empty());
    EXPECT_EQ(ControllerLog(), "");
    EXPECT_EQ(g_closeRequests, 0);
}

TEST_F(AppUpdateDlgTest, ControllerThatNeverSignalsOrCannotStart)
{
    // Silent: a minute of the program's clock passes, the program stays, state 12.
    {
        const fs::path bundle = MakeBundle();
        Offer(Offered(), bundle, Sign(m_key, Offered(), bundle));
        ASSERT_NO_FATAL_FAILURE(StartAlerts());
        CAppUpdateDlg* dlg = DownloadToInstall();
        ASSERT_NE(dlg, nullptr);
        // Set after the download and before the click, as the click is what starts the controller
        // and passes the environment on.
        setenv("VELMOR_FAKE_CONTROLLER_MODE", "silent", 1);
        const double before = SysTimer_GetSeconds();
        std::atomic<bool> stop{false};
        // The Install click blocks this thread while it waits for the signal, so a second thread
        // has to move the program's clock; the minute then passes without being waited out in real
        // time. Use no ASSERT between here and join: returning early would destroy a running
        // std::thread, which ends the whole process.
        std::thread clock([&] {
            while (!stop) {
                SysTimer_TestStep(1000, true);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        dlg->OnButtonClick(dlg->GetInstallButton());
        stop = true;
        clock.join();
        EXPECT_GE(SysTimer_GetSeconds() - before, 60.0);
        EXPECT_EQ(AppUpdate_GetOpenDialog(), dlg);
        EXPECT_EQ(dlg->GetState(), CAppUpdateDlg::kInstalling);
        EXPECT_EQ(g_closeRequests, 0);
        // The log is written by another process, which may be slower than the stepped clock, hence
        // the wait.
        EXPECT_TRUE(WaitFor([&] { return ControllerLog() == "update=1\nargc=1\n"; })) << ControllerLog();
        EXPECT_TRUE(Boxes().empty());
        dlg->Close(0);
        unsetenv("VELMOR_FAKE_CONTROLLER_MODE");
    }
    // Not executable: it cannot start; the dialog says so and closes.
    {
        // The first half left a log and a bundle behind; without removing the log the check for an
        // empty one below would fail.
        fs::remove(m_log);
        fs::remove(Downloaded());
        const fs::path bundle = MakeBundle(fs::perms(0644), "noexec.tar");
        Offer(Offered(), bundle, Sign(m_key, Offered(), bundle));
        m_alerts->CheckNow();
        CAppUpdateDlg* dlg = DownloadToInstall();
        ASSERT_NE(dlg, nullptr);
        dlg->OnButtonClick(dlg->GetInstallButton());
        EXPECT_EQ(AppUpdate_GetOpenDialog(), nullptr);
        // Comparing the whole list works because the silent controller above raised no box.
        EXPECT_EQ(Boxes(), (std::vector<std::string>{"Failed to launch the installer."}));
        EXPECT_EQ(ControllerLog(), "");
        EXPECT_EQ(g_closeRequests, 0);
    }
}

// A request to end the program (a signal) while the closing questions are refused: the
// hand-over is given up instead of asking forever, and no controller starts.
TEST_F(AppUpdateDlgTest, AnEndRequestGivesUpTheHandOverInsteadOfAskingAgain)
{
    const fs::path bundle = MakeBundle();
    Offer(Offered(), bundle, Sign(m_key, Offered(), bundle));
    ASSERT_NO_FATAL_FAILURE(StartAlerts());
    CAppUpdateDlg* dlg = DownloadToInstall();
    ASSERT_NE(dlg, nullptr);
    // Starts from the hooks of SetUp and changes one question only, so the others still record
    // whether they were asked.
    AppUpdateHooks hooks = AppUpdate_GetHooks();
    hooks.closeAllMixes = [] {
        g_questions.push_back("mixes");
        // The first refusal makes the hand-over ask again. The end request arrives during the
        // second asking, so a third entry would mean that it was ignored.
        if (g_questions.size() == 2) Post_RequestEnd();  // the signal, with the save box up
        return false;                                    // answered Cancel
    };
    AppUpdate_SetHooks(hooks);
    dlg->OnButtonClick(dlg->GetInstallButton());
    // The request would otherwise outlast this test and reach whatever runs next in the same
    // process.
    Post_ClearEndRequest();
    // "uploads" and "renders" are missing because a refused first question keeps the later ones
    // from being asked.
    EXPECT_EQ(g_questions, (std::vector<std::string>{"mixes", "mixes"}));
    EXPECT_EQ(g_closeRequests, 0);
    EXPECT_EQ(ControllerLog(), "");
    for (const auto& entry : fs::directory_iterator(Downloaded().parent_path()))
        EXPECT_FALSE(entry.is_directory()) << entry.path() << " left unpacked";
    // The test leaves open whether the dialog survives a hand-over that was given up, and closes
    // it only if it did.
    if (CAppUpdateDlg* open = AppUpdate_GetOpenDialog()) open->Close(0);
}

TEST_F(AppUpdateDlgTest, ReminderIntervalAndRecords)
{
    ASSERT_NO_FATAL_FAILURE(StartAlerts());
    struct Case {
        int32_t selection;
        int64_t days;
    };
    // The list starts at one day, so the days are the index plus one: index 6 gives 7 days, or
    // 604800 s. No selection (-1) counts as one day.
    for (const Case& c : {Case{6, 7}, Case{-1, 1}, Case{0, 1}, Case{2, 3}}) {
        SCOPED_TRACE(c.selection);
        CAppUpdateDlg* dlg = OpenExplicit();
        ASSERT_NE(dlg, nullptr);
        ASSERT_EQ(dlg->GetIntervalList()->GetCount(), 7);
        EXPECT_EQ(U8(dlg->GetIntervalList()->GetItemText(6)), "Every Week");
        dlg->GetIntervalList()->SetCurSel(c.selection);
        // Time moves while the dialog is open, which shows that the interval is counted from
        // closing and not from opening.
        g_now += 1000;
        dlg->Close(0);
        EXPECT_EQ(AppUpdate_GetNextCheck(), g_now + c.days * 86400);
    }
    // The last selection comes back with the next dialog.
    CAppUpdateDlg* dlg = OpenExplicit();
    ASSERT_NE(dlg, nullptr);
    // Index 2 is the selection of the last case above; the order of the cases matters here.
    EXPECT_EQ(dlg->GetIntervalList()->GetCurSel(), 2);
    dlg->Close(0);
    // "AppUpdate" keeps the next-check time across runs.
    AppUpdate_SetNextCheck(1234567890123);
    ASSERT_EQ(AppUpdate_Kill(), 1);
    // Kill has stored the value by now. Overwriting it in memory proves that Init reads it back
    // from the store; the number needs more than 32 bits, so a shortened one would show.
    AppUpdate_SetNextCheck(0);
    ASSERT_EQ(AppUpdate_Init({m_key.key}), 1);
    EXPECT_EQ(AppUpdate_GetNextCheck(), 1234567890123);
}

TEST_F(AppUpdateDlgTest, MenuCommandAndAutomaticCheck)
{
    // The option off: the box, and nothing opens; the automatic check stays silent.
    AppOpts_SetMonitorWebSite(0);
    EXPECT_EQ(AppUpdate_CheckForUpdates(0, 1), 0);
    EXPECT_EQ(AppUpdate_GetOpenDialog(), nullptr);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], "Cannot check for updates as the \"Monitor Web Site\" option is disabled. \r\n\r\nThis may "
                          "be changed from the main menu using :- [Options]->[Preferences].");
    AppOpts_SetMonitorWebSite(1);
    // The later comparison takes in the whole list of boxes, so the one just checked has to go.
    m_dialogs.messages.clear();

    // The running version offered: the explicit dialog says so and closes; the automatic
    // check opens nothing.
    const fs::path bundle = MakeBundle();
    Offer(GetAppVersion(), bundle, Sign(m_key, GetAppVersion(), bundle));
    ASSERT_NO_FATAL_FAILURE(StartAlerts());
    AppUpdate_AutoCheck(0, m_alerts.get());
    EXPECT_EQ(AppUpdate_GetOpenDialog(), nullptr);
    // With nothing newer to offer, the automatic check puts itself off by an hour.
    EXPECT_EQ(AppUpdate_GetNextCheck(), g_now + 3600);
    CAppUpdateDlg* dlg = OpenExplicit();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(AppUpdate_CheckForUpdates(0, 1), 1) << "a second command brings the first forward";
    EXPECT_EQ(AppUpdate_GetOpenDialog(), dlg);
    // The dialog closes itself in this loop, so it is ticked only while the module still reports
    // it open, and dlg is not used afterwards.
    ASSERT_TRUE(WaitFor([&] {
        m_seconds += 0.1;
        if (AppUpdate_GetOpenDialog()) dlg->Timer(m_seconds);
        return AppUpdate_GetOpenDialog() == nullptr;
    }));
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"You are using the latest version of the application - Version " +
                                                 U8(FormatVersion(GetAppVersion()))}));

    // A newer signed version: the automatic check opens once the hour has passed.
    Offer(Offered(), bundle, Sign(m_key, Offered(), bundle));
    m_alerts->CheckNow();
    // AutoCheck decides in a single call and does not wait for an answer, so the new version has
    // to be there first; -1 stands for no version yet.
    ASSERT_TRUE(WaitFor([&] {
        WebLatestVersion latest;
        m_alerts->GetLatestVersion(latest);
        return latest.version != -1;
    }));
    AppUpdate_SetNextCheck(g_now + 10);
    AppUpdate_AutoCheck(0, m_alerts.get());
    EXPECT_EQ(AppUpdate_GetOpenDialog(), nullptr) << "not before the next-check time";
    // The clock now equals the next-check time exactly, and the check is already due: the limit
    // itself counts.
    g_now += 10;
    AppUpdate_AutoCheck(0, m_alerts.get());
    ASSERT_NE(AppUpdate_GetOpenDialog(), nullptr);
    // Marks the dialog as opened by the program and not by the menu command.
    EXPECT_EQ(AppUpdate_GetOpenDialog()->IsExplicit(), 0);
}

TEST_F(AppUpdateDlgTest, ClosingTheProgramDuringADownloadAsks)
{
    HttpsTestServer files(m_certs.ServerCert(), m_certs.ServerKey());
    ASSERT_NO_FATAL_FAILURE(OfferSlowly(files));
    CAppUpdateDlg* dlg = OpenExplicit();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(AppUpdate_CanClose(), 1) << "nothing downloads yet";
    ASSERT_TRUE(RunUntil(dlg, CAppUpdateDlg::kWaitDownload));
    dlg->OnButtonClick(dlg->GetDownloadButton());
    ASSERT_TRUE(RunUntil(dlg, CAppUpdateDlg::kTransfer));
    // Waits for real bytes, so that the question below meets a transfer that is under way and not
    // one still connecting.
    ASSERT_TRUE(WaitFor([&] { return dlg->GetJob()->GetBytesDone() > 0; }));

    // The answer is set before the box appears, because AppUpdate_CanClose asks and returns within
    // one call.
    m_dialogs.AnswerMessage(kIdCancel);
    EXPECT_EQ(AppUpdate_CanClose(), 0);
    EXPECT_EQ(AppUpdate_GetOpenDialog(), dlg);
    const int64_t before = dlg->GetJob()->GetBytesDone();
    // The predicate only reads the counter and does not tick the dialog, so the transfer moves on
    // without the dialog's timer.
    ASSERT_TRUE(WaitFor([&] { return dlg->GetJob()->GetBytesDone() > before; })) << "the download goes on";

    m_dialogs.AnswerMessage(kIdOk);
    EXPECT_EQ(AppUpdate_CanClose(), 1);
    EXPECT_EQ(AppUpdate_GetOpenDialog(), nullptr);
    // One box for each of the two calls made during the transfer; the call before the download
    // asked nothing.
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[1], "The application is currently downloading an update. \r\nClick Ok to abort this download.");
    // The transfer stopped with the dialog: the file grows no more.
    AppUpdate_FreeClosedDialog();
    const auto size = fs::file_size(Downloaded());
    // Some seven pauses of the slow server: a transfer still running would have added about 7000
    // bytes.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(fs::file_size(Downloaded()), size);
}

TEST_F(AppUpdateDlgTest, AbortDownloadStopsTheTransfer)
{
    HttpsTestServer files(m_certs.ServerCert(), m_certs.ServerKey());
    ASSERT_NO_FATAL_FAILURE(OfferSlowly(files));
    CAppUpdateDlg* dlg = OpenExplicit();
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(RunUntil(dlg, CAppUpdateDlg::kWaitDownload));
    dlg->OnButtonClick(dlg->GetDownloadButton());
    ASSERT_TRUE(RunUntil(dlg, CAppUpdateDlg::kTransfer));
    EXPECT_TRUE(dlg->GetAbortButton()->IsVisible());
    dlg->OnButtonClick(dlg->GetAbortButton());
    // The job is gone as soon as the click returns, before the timer has run again.
    EXPECT_EQ(dlg->GetJob(), nullptr);
    ASSERT_TRUE(RunUntil(dlg, CAppUpdateDlg::kWaitDownload));
    EXPECT_EQ(U8(dlg->GetStatusLabel()->GetText()),
              "The download was aborted by the user. \r\n\r\nPress the \"Download\" button to retry.");
}

namespace {

// A loopback port that nothing listens on: bound, read and closed again.
int ClosedLoopbackPort()
{
    // The address leaves the port at 0, so the system picks a free one and getsockname tells
    // which. The result is -1 if any step fails, which the caller tests for.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    close(fd);
    return ntohs(address.sin_port);
}

// A loopback listener that takes connections into its queue and never answers them.
class SilentListener {
public:
    SilentListener()
    {
        // The system completes a connection for a listening socket even though accept is never
        // called. The client therefore connects and then waits in vain for the TLS answer. The
        // port stays -1 unless every step succeeded.
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            listen(m_fd, 8) == 0 && getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~SilentListener()
    {
        if (m_fd >= 0) close(m_fd);
    }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = -1;
};

// Changes the address in a copy of the current settings and keeps the rest as the fixture set it.
void UseConfigServer(const std::string& base)
{
    WebSettings s = WebSettings_Get();
    s.configServer = CStr(base.c_str());
    WebSettings_Set(s);
}

}  // namespace

// A server that cannot be reached ends the check with the reason, in seconds of the wall
// clock, whether the dialog learns the offer or refreshes it for the download. One that
// takes the connection and stays silent ends it at the session's time-out, shortened here;
// one whose file names no version says so.
TEST_F(AppUpdateDlgTest, AnUnreachableServerEndsTheCheckWithTheReason)
{
    const int port = ClosedLoopbackPort();
    ASSERT_GT(port, 0);
    SilentListener silent;
    ASSERT_GT(silent.Port(), 0);
    HttpsTestServer empty(m_certs.ServerCert(), m_certs.ServerKey());
    ASSERT_TRUE(empty.IsUp());
    HttpsTestServer bare(m_certs.ServerCert(), m_certs.ServerKey());
    ASSERT_TRUE(bare.IsUp());
    bare.Put(kAlertsPath, HttpsBody(200, "<VelmorPCUserAlerts></VelmorPCUserAlerts>"));
    // Two seconds lets the silent server run into its time-out well inside the 5 s that the test
    // allows.
    Net_SetTimeLimits(2, 2);
    // The limits outlive the test, so they are put back by a destructor, which also runs when an
    // ASSERT leaves the function early.
    struct Restore {
        ~Restore() { Net_SetTimeLimits(60, 60); }
    } restore;
    const std::string unreachable = "Unable to connect to the update server.";
    struct Case {
        std::string server;
        std::string heading;
        const char* reason;
    };
    // One way of failing per row: a refused connection, a name under the reserved ".invalid"
    // domain that cannot resolve, a connection without an answer, a 404 from a server with no
    // files, and an alerts file without a version. Only the last one did reach a usable answer,
    // hence its other heading.
    const Case cases[] = {
        {"https://127.0.0.1:" + std::to_string(port), unreachable, "could not be reached or refused the connection"},
        {"https://velmor-update.invalid", unreachable, "name could not be found"},
        {"https://127.0.0.1:" + std::to_string(silent.Port()), unreachable, "did not answer in time"},
        {empty.Base(), unreachable, "The server answered with status 404."},
        {bare.Base(), "The update server named no version to offer.", "names no version of this program"},
    };
    const fs::path bundle = MakeBundle();
    Offer(Offered(), bundle, Sign(m_key, Offered(), bundle));
    ASSERT_NO_FATAL_FAILURE(StartAlerts());
    // Kept so that each case can go back to the good server for its second half.
    const std::string reachable = U8(WebSettings_Get().configServer);
    // Runs the dialog's timer until the label's text starts with the heading; the
    // wall-clock seconds taken.
    auto secondsUntil = [&](CAppUpdateDlg* dlg, CGrobLabel* label, const std::string& heading) {
        const auto start = std::chrono::steady_clock::now();
        WaitFor([&] {
            m_seconds += 0.1;
            dlg->Timer(m_seconds);
            dlg->UpdateButtons();
            return U8(label->GetText()).starts_with(heading);
        }, 20);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        UseConfigServer(c.server);
        CAppUpdateDlg* dlg = OpenExplicit();
        ASSERT_NE(dlg, nullptr);
        EXPECT_LT(secondsUntil(dlg, dlg->GetMessageLabel(), c.heading), 5.0);
        const std::string text = U8(dlg->GetMessageLabel()->GetText());
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        // Without a known offer there is nothing to retry, so closing is all that is left; a
        // failure during the refresh further down returns to kWaitDownload instead.
        EXPECT_EQ(dlg->GetState(), CAppUpdateDlg::kWaitClose);
        EXPECT_FALSE(dlg->GetBusy()->IsVisible());
        EXPECT_FALSE(dlg->GetDownloadButton()->IsVisible());
        dlg->Close(0);

        // The offer is known; the server goes away before the download's refresh.
        UseConfigServer(reachable);
        // The check before this one failed, so the offer has to be fetched again before the dialog
        // can present it.
        m_alerts->CheckNow();
        dlg = OpenExplicit();
        ASSERT_NE(dlg, nullptr);
        ASSERT_TRUE(RunUntil(dlg, CAppUpdateDlg::kWaitDownload));
        // The switch comes after the offer is shown and before the click, so that the refresh made
        // for the download is what fails.
        UseConfigServer(c.server);
        dlg->OnButtonClick(dlg->GetDownloadButton());
        EXPECT_LT(secondsUntil(dlg, dlg->GetStatusLabel(), c.heading), 5.0);
        EXPECT_NE(U8(dlg->GetStatusLabel()->GetText()).find(c.reason), std::string::npos);
        EXPECT_EQ(dlg->GetState(), CAppUpdateDlg::kWaitDownload);
        EXPECT_TRUE(dlg->GetDownloadButton()->IsVisible()) << "the download may be tried again";
        EXPECT_EQ(dlg->GetJob(), nullptr);
        dlg->Close(0);
        UseConfigServer(reachable);
    }
    // The reasons appear in the dialog's labels alone; no case raises a message box.
    EXPECT_TRUE(Boxes().empty());
}
