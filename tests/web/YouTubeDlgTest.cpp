/*
 * Drives the YouTube upload dialog from opening to self-closing, using generated media files,
 * scripted message-box answers and a clock that the tests advance by hand. A test opens a dialog,
 * takes it from the end of the shared dialog list and calls its timer until a wanted state
 * appears. Where the service is needed, a loopback HTTPS server plays both configuration host and
 * upload service, and an answer has to be in place before the step that requests it. Web settings,
 * login tokens, hooks and the dialog list outlive a single dialog, so fixtures and tests reset
 * what they touch. A second fixture adds the render engine, for timelines that are rendered before
 * they are sent.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EngineTestEnv.h"
#include "HttpsTestServer.h"
#include "ToolRun.h"
#include "WebTestHome.h"
#include "analysis/FileSigDb.h"
#include "analysis/MediaFile.h"
#include "analysis/SapStore.h"
#include "engine/RenderFile.h"
#include "engine/RenderJobChain.h"
#include "engine/Timeline.h"
#include "engine/TimelineHooks.h"
#include "foundation/Log.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecLane.h"
#include "media/FileTypes.h"
#include "platform/folders/Folders.h"
#include "platform/resources/ResModule.h"
#include "platform/window/Window.h"
#include "shell/settings/Registry.h"
#include "shell/settings/SerializeCallback.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobComboBox.h"
#include "toolkit/GrobEvents.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/GrobProgress.h"
#include "toolkit/MsgLoop.h"
#include "web/WebSettings.h"
#include "web/YouTube.h"
#include "web/YouTubeDlg.h"
#include "web/YouTubeUpload.h"
#include "web/YouTubeUploadEntries.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

const char kLoginPath[] = "/accounts/ClientLogin";
const char kUploadPath[] = "/feeds/api/users/default/uploads";
// The dialog builds this path itself from the configServer base, so the constant has to match what
// it requests. The login and upload paths, by contrast, are handed over as complete URLs.
const char kSpecPath[] = "/velmorConfig/live/YouTubeSpecs.xml";
const char kCatsPath[] = "/cats.xml";

std::string U8(const CStr& text) { return text.ToUtf8(); }

// Timelines are reference counted, so the smart pointer must drop its reference instead of
// deleting the object.
struct Releaser {
    void operator()(CRefObject* object) const { object->Release(); }
};
using TimelineRef = std::unique_ptr<CTimeline, Releaser>;

// Serves for saving and for loading, since the same call handles the archive in both directions.
// It keeps only a reference, so the entries must outlive it.
class EntriesSerializer : public CSerializeCallback {
public:
    explicit EntriesSerializer(CYouTubeUploadEntries& entries) : m_entries(entries) {}
    int Invoke(CBinArchive& archive) override { return YouTube_SerializeUploadEntries(archive, m_entries); }

private:
    CYouTubeUploadEntries& m_entries;
};

class YouTubeDlgTest : public WebTestHome {
protected:
    // Runs in two modes. With m_engine set, the engine's test environment is started and the
    // function returns early; otherwise the file type, store, signature and media info services
    // are started one by one. TearDown branches on the same flag, so a service added to one branch
    // needs its counterpart there.
    void SetUp() override
    {
        ASSERT_TRUE(m_certs.IsOk());
        // A fatal assertion inside a helper leaves only that helper. The wrapper makes SetUp stop
        // as well.
        ASSERT_NO_FATAL_FAILURE(StartHome("ytdlg", !m_engine));
        ASSERT_TRUE(Log_Init(true, 9, u"Corvelund", u"VelmorPC", u"Build for tests", true));
        ASSERT_EQ(YouTube_Init(), 1);
        // A token left by an earlier test could spare a login request and upset the login counts.
        YouTube_AuthTokenCache().Clear();
        ASSERT_TRUE(WinSys_Start());
        ASSERT_TRUE(DlgMgr_Init("VelmorPC"));
        m_module = Res_LoadModule(VELMOR_WENDRA);
        ASSERT_NE(m_module, nullptr);
        DlgResParser_Kill();
        ASSERT_EQ(DlgResParser_Init(m_module), 1);
        if (m_engine) {
            ASSERT_NO_FATAL_FAILURE(EngineTest_Start(&m_dialogs, "ytmix-", m_cache));
            ASSERT_TRUE(RenderJobChain_Init());
            return;
        }
        ASSERT_EQ(FileTypes_Init(), 1);
        const fs::path store = m_dir / "store";
        fs::create_directories(store);
        ASSERT_TRUE(Sap_Init(CStr(store.c_str()), CStr()));
        ASSERT_TRUE(FileSig_Init(CStr(store.c_str())));
        ASSERT_TRUE(MediaInfoCache_Init());
    }
    void TearDown() override
    {
        // Closes the dialogs a test left open while the window system, the resources and the
        // engine are still up. The result is ignored.
        YouTube_CanClose();
        CStr text;
        // Must come before Log_Kill. Passwords used with accepted logins start with "Pa55", so one
        // search shows whether such a password reached the log.
        Log_ReadText(text, 2, Log_GetSize());
        EXPECT_EQ(U8(text).find("Pa55"), std::string::npos);
        Log_Kill();
        if (m_engine) {
            RenderJobChain_Kill();
            EngineTest_Stop();
            Dialogs_SetHost(&m_dialogs);
        } else {
            MediaInfoCache_Kill();
            FileSig_Kill();
            Sap_Kill();
        }
        DlgMgr_Kill();
        DlgResParser_Kill();
        // TearDown also runs after SetUp has failed, when the module may not have been loaded yet.
        if (m_module) Res_FreeModule(m_module);
        WinSys_Stop();
        YouTube_AuthTokenCache().Clear();
        StopHome();
    }

    // The configuration server and the service on one loopback server.
    void Serve(HttpsTestServer& server, const std::vector<std::string>& categories)
    {
        // The limits are known values: a title of 1 to 100 characters without < or >, and at most
        // 15 minutes of play length. The category URL points back at the same server, so that
        // second download stays on the loopback too. The advice text becomes the status line once
        // the dialog is idle.
        std::string spec = "<YouTubeSpecs><FieldLimits><Title><MinNumChars>1</MinNumChars><MaxNumChars>100</MaxNumChars>"
                           "<InvalidChars>&lt;&gt;</InvalidChars></Title><Description><MinNumChars>1</MinNumChars>"
                           "<MaxNumChars>5000</MaxNumChars><InvalidChars>&lt;&gt;</InvalidChars></Description>"
                           "<Keywords><MaxNumChars>500</MaxNumChars><MinNumKeywords>1</MinNumKeywords><InvalidChars>"
                           "&lt;&gt;</InvalidChars><MinNumKeywordChars>2</MinNumKeywordChars><MaxNumKeywordChars>30"
                           "</MaxNumKeywordChars></Keywords></FieldLimits><FileLimits><FileSize>100000000</FileSize><PlayLength>00:15:00</PlayLength>"
                           "</FileLimits><Categories><URL>" + server.Base() + kCatsPath +
                           "</URL></Categories><UserAdvice>Advice from the server</UserAdvice></YouTubeSpecs>";
        server.Put(kSpecPath, HttpsBody(200, spec));
        // The name serves as both term and label, so tests can compare list texts directly with
        // the names they passed in.
        std::string cats = "<app:categories xmlns:app='a' xmlns:atom='b' xmlns:yt='c'>";
        for (const std::string& c : categories)
            cats += "<atom:category term='" + c + "' label='" + c + "'><yt:assignable/></atom:category>";
        server.Put(kCatsPath, HttpsBody(200, cats + "</app:categories>"));
        server.Put(kLoginPath, HttpsBody(200, "SID=a\nAuth=tok-42\n"));
        server.Put(kUploadPath, HttpsBody(201, "<entry><app:control><yt:state name='processing'/></app:control></entry>"));
        // Changes a copy of the current settings, so fields not named here keep their values. Call
        // this before opening a dialog, because the configuration download starts from these
        // addresses.
        WebSettings s = WebSettings_Get();
        s.configServer = CStr(server.Base().c_str());
        s.serviceServer = CStr(server.Base().c_str());
        s.loginUrl = CStr((server.Base() + kLoginPath).c_str());
        s.uploadUrl = CStr((server.Base() + kUploadPath).c_str());
        // The server presents a certificate from the test's own set, so the client has to be given
        // the matching authority file.
        s.caFile = CStr(m_certs.CaFile().c_str());
        s.developerKey = u"dev-key-0123";
        s.clientId = u"ytapi-CorvelundLimited-VelmorPC-abcd1234-0";
        WebSettings_Set(s);
    }

    // Makes one second of test picture, 25 frames of 160x120. Failure is reported with EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    CStr Clip(const std::string& name)
    {
        const fs::path path = m_dir / name;
        EXPECT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -pix_fmt yuv420p '" + path.string() + "'"));
        return CStr(path.c_str());
    }

    // Ticks on the dialog's own clock until done() holds (or a generous bound).
    bool StepUntil(CYouTubeDlg* dlg, const std::function<bool()>& done)
    {
        // done() is tested before dlg is used, so a wait for an empty dialog list ends without
        // touching a dialog that closed itself in the previous tick. At most 200000 ticks of 0.01
        // pass, which is 2000 on the dialog's clock.
        for (int i = 0; i < 200000; ++i) {
            if (done()) return true;
            m_time += 0.01;
            m_tick.Advance(m_time, CPointV(), CPointV());
            dlg->Timer(m_tick);
            // The dialog's clock runs ahead of real time. This short sleep after every tenth tick
            // gives the server and the worker threads time to progress; over a full wait the 20000
            // sleeps add up to at least 4 seconds.
            if (i % 10 == 9) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return done();
    }
    // The counter rises with each check, not each tick. For 10 ticks the checks see 0 to 9 and go
    // on, and the eleventh check ends the wait.
    void Step(CYouTubeDlg* dlg, int ticks)
    {
        int n = 0;
        StepUntil(dlg, [&] { return n++ >= ticks; });
    }

    // New dialogs are appended, so the last entry is the one just opened. Returns null when none
    // is open.
    static CYouTubeDlg* Last() { return YouTube_UploadDlgList().empty() ? nullptr : YouTube_UploadDlgList().back().dialog; }

    TestCertificates m_certs;
    ToolDir m_dir;
    // Read by SetUp, so a derived fixture has to set it in its constructor.
    bool m_engine = false;
    fs::path m_cache;
    ResModule* m_module = nullptr;
    CGrobTickInfo m_tick;
    // Carries on across all dialogs of a test, so the time handed to them does not run backwards.
    double m_time = 0.0;
};

TEST_F(YouTubeDlgTest, AFileIsUploadedWithTheStoredEntriesAndTheDialogClosesItself)
{
    HttpsTestServer server(m_certs.ServerCert(), m_certs.ServerKey());
    ASSERT_TRUE(server.IsUp());
    Serve(server, {"Zeta", "Music", "Alpha"});
    CYouTubeUploadEntries stored;
    stored.userName = u"surfer";
    stored.password = u"Pa55-word";
    stored.title = u"Waves";
    stored.description = u"Big waves";
    stored.keywords = u"surf sea";
    stored.isPublic = 0;
    // The server offers "Music". The lookup ignores case, and the list then shows the server's
    // spelling.
    stored.category = u"music";
    EntriesSerializer save(stored);
    // The record must exist before the dialog opens, since the fields are checked right after
    // opening, before the first tick.
    ASSERT_EQ(Registry_SaveObject(save, kYouTubeUploadRecord), 1);

    const CStr clip = Clip("clip.mp4");
    ASSERT_EQ(YouTube_OpenUploadDlg(nullptr, clip, 0, 0), 1);
    CYouTubeDlg* dlg = Last();
    ASSERT_NE(dlg, nullptr);
    // A dialog counts as uploading from the moment it opens, while it still fetches its
    // configuration, until it becomes idle.
    EXPECT_TRUE(YouTube_IsUploading());
    EXPECT_EQ(U8(dlg->GetQualityText()), "Upload video : " + U8(clip));
    EXPECT_EQ(U8(dlg->GetEditText(CYouTubeDlg::kUserNameId)), "surfer");
    EXPECT_EQ(U8(dlg->GetEditText(CYouTubeDlg::kPasswordId)), "Pa55-word");
    EXPECT_FALSE(dlg->GetPublicToggle()->IsChecked());

    ASSERT_TRUE(StepUntil(dlg, [&] { return dlg->GetState() == CYouTubeDlg::kIdle; }));
    EXPECT_FALSE(YouTube_IsUploading());
    EXPECT_EQ(server.Count(kSpecPath), 1);
    CGrobComboBox* list = dlg->GetCategoryList();
    // The server sent Zeta, Music, Alpha; the list is sorted, so index 0 is Alpha and index 2 is
    // Zeta.
    ASSERT_EQ(list->GetCount(), 3);
    EXPECT_EQ(U8(list->GetItemText(0)), "Alpha");
    EXPECT_EQ(U8(list->GetItemText(2)), "Zeta");
    EXPECT_EQ(U8(list->GetSelectedText()), "Music");
    EXPECT_EQ(U8(dlg->GetStatusText()), "Advice from the server");
    EXPECT_TRUE(dlg->GetUploadButton()->IsEnabled());

    // The service reads slowly, so the running upload can be seen.
    HttpsFile slow = HttpsBody(201, "<entry><app:control><yt:state name='processing'/></app:control></entry>");
    // Reading 2048 bytes and then pausing 20 ms limits the transfer to about 100 KB a second.
    slow.readBytes = 2048;
    slow.readPauseMs = 20;
    server.Put(kUploadPath, slow);
    dlg->OnUploadClicked();
    // A file upload enters this state at once. A mix goes through the login check and the render
    // first.
    EXPECT_EQ(dlg->GetState(), CYouTubeDlg::kUploading);
    Step(dlg, 10);
    // The transfer may already be finished and the dialog gone, in which case there is no button
    // to look at.
    if (!YouTube_UploadDlgList().empty()) {
        EXPECT_EQ(dlg->GetUploadButton()->GetIcon(), kYouTubeIconAbort);
        EXPECT_EQ(U8(dlg->GetUploadButton()->GetText()), "Abort Upload");
    }
    // The streamed text is evaluated only when the assertion fails, and then the dialog is still
    // in the list and can be read.
    ASSERT_TRUE(StepUntil(dlg, [&] { return YouTube_UploadDlgList().empty(); }))
        << dlg->GetState() << " " << U8(dlg->GetStatusText());

    std::vector<HttpsSeen> seen = server.Seen();
    // The request body holds more than the media, so the whole file is searched for as one
    // unbroken run of bytes inside it.
    std::vector<uint8_t> bytes = ReadBytes(clip.ToUtf8());
    bool found = false;
    for (const HttpsSeen& s : seen)
        if (s.path == kUploadPath)
            found = s.body.find(std::string(bytes.begin(), bytes.end())) != std::string::npos;
    EXPECT_TRUE(found);

    // The entries came back into the record, the password only in protected form.
    CYouTubeUploadEntries loaded;
    // Loads into a fresh object, so the values can come only from the record.
    EntriesSerializer load(loaded);
    ASSERT_GT(Registry_LoadObject(kYouTubeUploadRecord, load), 0);
    EXPECT_EQ(U8(loaded.password), "Pa55-word");
    // Saved above as "music". The changed spelling shows that the dialog wrote the record again.
    EXPECT_EQ(U8(loaded.category), "Music");
    std::string dump = ToolOutput("sqlite3 '" + Folder_RegistryFile() + "' .dump");
    EXPECT_EQ(dump.find("Pa55"), std::string::npos);
}

TEST_F(YouTubeDlgTest, AWrongPasswordEndsWithTheServicesAuthenticationError)
{
    HttpsTestServer server(m_certs.ServerCert(), m_certs.ServerKey());
    ASSERT_TRUE(server.IsUp());
    Serve(server, {"Music"});
    // Replaces the good login answer from Serve, and so has to follow that call.
    server.Put(kLoginPath, HttpsBody(403, "Error=BadAuthentication\n"));
    ASSERT_EQ(YouTube_OpenUploadDlg(nullptr, Clip("clip.mp4"), 0, 0), 1);
    CYouTubeDlg* dlg = Last();
    ASSERT_TRUE(StepUntil(dlg, [&] { return dlg->GetState() == CYouTubeDlg::kIdle; }));
    dlg->SetEditText(CYouTubeDlg::kUserNameId, CStr(u"surfer"));
    dlg->SetEditText(CYouTubeDlg::kPasswordId, CStr(u"wrong"));
    dlg->OnUploadClicked();
    // Works only because the click leaves kIdle before it returns; otherwise this wait would end
    // on its first check.
    ASSERT_TRUE(StepUntil(dlg, [&] { return dlg->GetState() == CYouTubeDlg::kIdle; }));
    // rfind from position 0 tests for a prefix. The rest of the message is not compared.
    EXPECT_EQ(U8(dlg->GetStatusText()).rfind("Authentication error - ", 0), 0u) << U8(dlg->GetStatusText());
    // The refused login stops the process before the media is sent, and the dialog stays open for
    // another try.
    EXPECT_EQ(server.Count(kUploadPath), 0);
    EXPECT_EQ(YouTube_UploadDlgList().size(), 1u);
}

TEST_F(YouTubeDlgTest, TheUploadButtonNeedsEveryEntry)
{
    ASSERT_EQ(YouTube_OpenUploadDlg(nullptr, Clip("clip.mp4"), 0, 0), 1);
    CYouTubeDlg* dlg = Last();
    // No configuration server: the download fails and the built-in set stays.
    ASSERT_TRUE(StepUntil(dlg, [&] { return dlg->GetState() == CYouTubeDlg::kIdle; }));
    // The closing 0 matches no field and stands for the round in which nothing is left blank: five
    // rounds expect a disabled button, the sixth an enabled one.
    const int32_t fields[] = {CYouTubeDlg::kUserNameId, CYouTubeDlg::kPasswordId, CYouTubeDlg::kTitleId,
                              CYouTubeDlg::kDescriptionId, CYouTubeDlg::kKeywordsId, 0};
    for (int32_t empty : fields) {
        SCOPED_TRACE(empty);
        // All fields are written again in every round, which also refills the one blanked in the
        // round before.
        for (int32_t id : fields)
            if (id) dlg->SetEditText(id, CStr(id == empty ? u"" : u"x"));
        Step(dlg, 10);
        EXPECT_EQ(dlg->GetUploadButton()->IsEnabled(), empty == 0);
    }
    // The output file does not count for a file upload.
    dlg->SetEditText(CYouTubeDlg::kOutputFileId, CStr());
    Step(dlg, 10);
    EXPECT_TRUE(dlg->GetUploadButton()->IsEnabled());
}

TEST_F(YouTubeDlgTest, DialogsShareEntriesAndCloseTogether)
{
    const CStr a = Clip("a.mp4"), b = Clip("b.mp4");
    // No ticks are run in this test, so its dialogs stay in their initialising state and count as
    // busy at the end.
    ASSERT_EQ(YouTube_OpenUploadDlg(nullptr, a, 0, 0), 1);
    CYouTubeDlg* first = Last();
    first->SetEditText(CYouTubeDlg::kUserNameId, CStr(u"surfer"));
    first->SetEditText(CYouTubeDlg::kPasswordId, CStr(u"Pa55-one"));
    first->SetEditText(CYouTubeDlg::kTitleId, CStr(u"First"));
    first->GetPublicToggle()->SetChecked(false);

    ASSERT_EQ(YouTube_OpenUploadDlg(nullptr, b, 0, 0), 1);
    CYouTubeDlg* second = Last();
    ASSERT_NE(second, first);
    // The second dialog takes over what was typed into the first, although no upload has taken
    // place in between.
    EXPECT_EQ(U8(second->GetEditText(CYouTubeDlg::kUserNameId)), "surfer");
    EXPECT_EQ(U8(second->GetEditText(CYouTubeDlg::kPasswordId)), "Pa55-one");
    EXPECT_EQ(U8(second->GetEditText(CYouTubeDlg::kTitleId)), "First");
    EXPECT_FALSE(second->GetPublicToggle()->IsChecked());

    // The same file and target (whatever the case) bring the first forward.
    ASSERT_EQ(YouTube_OpenUploadDlg(nullptr, CStr(U8(a).c_str()), 0, 0), 1);
    EXPECT_EQ(YouTube_UploadDlgList().size(), 2u);
    // File and target together identify a dialog. The same file with target 201 instead of 0
    // therefore gets one of its own.
    ASSERT_EQ(YouTube_OpenUploadDlg(nullptr, a, 201, 0), 1);
    EXPECT_EQ(YouTube_UploadDlgList().size(), 3u);

    // Both are still initialising: busy. Cancel keeps them, OK closes them all.
    ASSERT_TRUE(YouTube_IsUploading());
    // The answer has to be set before the call that asks, since that call does not return until
    // the question is answered.
    m_dialogs.AnswerMessage(kIdCancel);
    EXPECT_EQ(YouTube_CanClose(), 0);
    EXPECT_EQ(YouTube_UploadDlgList().size(), 3u);
    // One question covers all three busy dialogs.
    ASSERT_EQ(m_dialogs.messages.size(), 1u);
    m_dialogs.AnswerMessage(kIdOk);
    EXPECT_EQ(YouTube_CanClose(), 1);
    EXPECT_TRUE(YouTube_UploadDlgList().empty());
    EXPECT_FALSE(YouTube_IsUploading());
}

TEST_F(YouTubeDlgTest, ClosingTheProgramDuringAnUploadAsksOnceAndOkStopsTheTransfer)
{
    HttpsTestServer server(m_certs.ServerCert(), m_certs.ServerKey());
    ASSERT_TRUE(server.IsUp());
    Serve(server, {"Music"});
    HttpsFile slow = HttpsBody(201, "<entry><app:control><yt:state name='processing'/></app:control></entry>");
    // 65536 bytes every 20 ms is about 3 MB a second, so the transfer is still running when the
    // program is asked to close.
    slow.readBytes = 65536;
    slow.readPauseMs = 20;
    slow.keepBody = false;
    server.Put(kUploadPath, slow);
    // Noise pictures: a file far larger than what the sockets can hold in flight.
    const fs::path big = m_dir / "noise.mp4";
    // Random grey pictures hardly compress. Three seconds at 25 frames of 640x480 bytes feed about
    // 23 MB into the encoder.
    ASSERT_TRUE(Ffmpeg("-f rawvideo -pix_fmt gray -s 640x480 -r 25 -i /dev/urandom -t 3 -c:v mpeg4 -q:v 1 "
                       "-pix_fmt yuv420p '" + big.string() + "'"));
    ASSERT_EQ(YouTube_OpenUploadDlg(nullptr, CStr(big.c_str()), 0, 0), 1);
    CYouTubeDlg* dlg = Last();
    ASSERT_TRUE(StepUntil(dlg, [&] { return dlg->GetState() == CYouTubeDlg::kIdle; }));
    dlg->SetEditText(CYouTubeDlg::kUserNameId, CStr(u"surfer"));
    dlg->SetEditText(CYouTubeDlg::kPasswordId, CStr(u"Pa55-word"));
    dlg->OnUploadClicked();
    ASSERT_EQ(dlg->GetState(), CYouTubeDlg::kUploading);
    // Waits until the server has registered the upload request, so that closing hits the transfer
    // itself and not the login before it.
    ASSERT_TRUE(StepUntil(dlg, [&] { return server.Count(kUploadPath) == 1; }));

    m_dialogs.AnswerMessage(kIdCancel);
    EXPECT_EQ(YouTube_CanClose(), 0);
    ASSERT_EQ(m_dialogs.messages.size(), 1u);
    EXPECT_NE(m_dialogs.messages[0].text.find("One or more YouTube uploads are currently in progress."),
              std::string::npos);
    // Cancel must leave the running transfer and its job untouched.
    EXPECT_EQ(dlg->GetState(), CYouTubeDlg::kUploading);
    ASSERT_NE(dlg->GetUploadJob(), nullptr);

    m_dialogs.AnswerMessage(kIdOk);
    EXPECT_EQ(YouTube_CanClose(), 1);
    EXPECT_TRUE(YouTube_UploadDlgList().empty());
    std::vector<HttpsSeen> seen = server.Seen();
    int uploads = 0;
    for (const HttpsSeen& s : seen) {
        if (s.path != kUploadPath) continue;
        ++uploads;
        // Fewer bytes arrived than the request announced, which proves that the transfer was cut
        // off and did not simply finish.
        EXPECT_LT(s.bodyBytes, s.announced);
    }
    EXPECT_EQ(uploads, 1);
}

// Filled by a hook that captures nothing, hence a global. It is emptied before each case.
std::vector<std::string> g_opened;

TEST_F(YouTubeDlgTest, AccountLinksOpenOnlyHttpsPagesOfTheServiceAddress)
{
    YouTube_SetOpenWebPageHook([](const CStr& url) { g_opened.push_back(url.ToUtf8()); });
    const struct {
        const char* server;
        bool enabled;
    } cases[] = {
        {"https://video.example:8443", true}, {"https://video.example/", true}, {"", false},
        {"http://video.example", false},      {"https://", false},               {"https://a@evil.example", false},
        {"https://evil.example/x?", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        WebSettings s = WebSettings_Get();
        s.serviceServer = CStr(c.server);
        WebSettings_Set(s);
        g_opened.clear();
        ASSERT_EQ(YouTube_OpenUploadDlg(nullptr, Clip("clip.mp4"), 0, 0), 1);
        CYouTubeDlg* dlg = Last();
        ASSERT_TRUE(StepUntil(dlg, [&] { return dlg->GetState() == CYouTubeDlg::kIdle; }));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(dlg->GetLinkButton(i)->IsEnabled(), c.enabled);
            // Sends the click straight to the listener even when the button is disabled, so the
            // handler's own check is tested too.
            static_cast<CGrobButtonListener*>(dlg)->OnButtonClick(dlg->GetLinkButton(i));
        }
        if (c.enabled) {
            std::string base = std::string(c.server);
            if (base.back() == '/') base.pop_back();
            EXPECT_EQ(g_opened, (std::vector<std::string>{base + "/signup", base + "/forgot_username", base + "/forgot"}));
        } else {
            EXPECT_TRUE(g_opened.empty());
        }
        // Without closing, the next case would open the same file and target, and the old dialog
        // with the old address would come forward.
        YouTube_CanClose();
    }
    YouTube_SetOpenWebPageHook(nullptr);
}

// A mix rendered to an upload target: the parse cache, the render chain and the null
// audio device of the engine's tests.
class YouTubeMixDlgTest : public YouTubeDlgTest {
protected:
    YouTubeMixDlgTest() { m_engine = true; }

    // Builds a mix with a single audio lane and no picture, so a render of it holds only sound.
    TimelineRef ToneMix(double seconds = 2.0)
    {
        const CStr tone = EngineTest_SoxTone(m_dir / "tone.wav", 440.0, seconds, 0.4);
        TimelineRef mix(SpecPool_NewDocument<CTimeline>(kSpecDocMix, false, 320, 240, false, nullptr, nullptr, nullptr));
        CSpecLane* lane = mix->AddLane(kSpecLaneAudio);
        lane->SetStretchMode(0);
        EXPECT_NE(lane->AddItem(kSpecMediaAudio, tone, 0.0, 0.0, seconds, 0.0), nullptr);
        return mix;
    }

    // Opens the dialog for a mix: a timeline and an empty file name, the reverse of a file upload.
    // Waits for idle before filling in the entries, and leaves the click to the caller.
    CYouTubeDlg* OpenMix(CTimeline* mix, const fs::path& output, const char16_t* password)
    {
        EXPECT_EQ(YouTube_OpenUploadDlg(mix, CStr(), 200, 0), 1);
        CYouTubeDlg* dlg = Last();
        EXPECT_TRUE(StepUntil(dlg, [&] { return dlg->GetState() == CYouTubeDlg::kIdle; }));
        dlg->SetEditText(CYouTubeDlg::kUserNameId, CStr(u"surfer"));
        dlg->SetEditText(CYouTubeDlg::kPasswordId, CStr(password));
        dlg->SetEditText(CYouTubeDlg::kOutputFileId, CStr(output.c_str()));
        return dlg;
    }
};

TEST_F(YouTubeMixDlgTest, AMixIsRenderedOnlyAfterTheCredentialsAreCheckedThenUploaded)
{
    HttpsTestServer server(m_certs.ServerCert(), m_certs.ServerKey());
    ASSERT_TRUE(server.IsUp());
    Serve(server, {"Music"});
    TimelineRef mix = ToneMix();
    CYouTubeDlg* dlg = OpenMix(mix.get(), m_dir / "upload.out", u"Pa55-word");
    ASSERT_TRUE(dlg->IsMixUpload());
    EXPECT_EQ(U8(dlg->GetQualityText()).rfind("Upload Quality : ", 0), 0u);

    dlg->OnUploadClicked();
    EXPECT_EQ(dlg->GetState(), CYouTubeDlg::kCheckingLogin);
    const fs::path mp4 = m_dir / "upload.mp4";
    // The click has already replaced the extension: upload.out becomes upload.mp4 before any tick.
    EXPECT_EQ(U8(dlg->GetEditText(CYouTubeDlg::kOutputFileId)), mp4.string());
    // Waits for the state to be left, not for the next one to come, so the assertion after it
    // catches a jump to an unexpected state.
    ASSERT_TRUE(StepUntil(dlg, [&] { return dlg->GetState() != CYouTubeDlg::kCheckingLogin; }));
    ASSERT_EQ(dlg->GetState(), CYouTubeDlg::kRendering) << U8(dlg->GetStatusText());
    EXPECT_EQ(server.Count(kLoginPath), 1);
    EXPECT_EQ(server.Count(kUploadPath), 0);
    ASSERT_TRUE(StepUntil(dlg, [&] { return dlg->GetState() != CYouTubeDlg::kRendering; }));
    EXPECT_EQ(dlg->GetState(), CYouTubeDlg::kUploading);
    ASSERT_TRUE(StepUntil(dlg, [&] { return YouTube_UploadDlgList().empty(); }));
    EXPECT_EQ(server.Count(kUploadPath), 1);
    // ffprobe prints one line per stream. The single "aac" shows that no video stream was written.
    EXPECT_EQ(ToolOutput("ffprobe -v error -of default=nw=1:nk=1 -show_entries stream=codec_name '" + mp4.string() +
                         "'"),
              "aac\n");
}

TEST_F(YouTubeMixDlgTest, RefusedCredentialsAbortsAndAnUnchangedRenderIsNotRepeated)
{
    HttpsTestServer server(m_certs.ServerCert(), m_certs.ServerKey());
    ASSERT_TRUE(server.IsUp());
    Serve(server, {"Music"});
    TimelineRef mix = ToneMix();
    const fs::path mp4 = m_dir / "again.mp4";

    // A refused login: no render and no file.
    server.Put(kLoginPath, HttpsBody(403, "Error=BadAuthentication\n"));
    CYouTubeDlg* dlg = OpenMix(mix.get(), mp4, u"wrong");
    dlg->OnUploadClicked();
    ASSERT_TRUE(StepUntil(dlg, [&] { return dlg->GetState() == CYouTubeDlg::kIdle; }));
    EXPECT_EQ(U8(dlg->GetStatusText()).rfind("Authentication error - ", 0), 0u) << U8(dlg->GetStatusText());
    // The login is checked before a render is started, so a refusal leaves neither a job nor an
    // output file.
    EXPECT_EQ(dlg->GetRenderJob(), nullptr);
    EXPECT_FALSE(fs::exists(mp4));

    // Abort while the login is under way.
    server.Put(kLoginPath, HttpsFile{200, "SID=a\nAuth=tok-42\n", true, "", 5000});
    dlg->OnUploadClicked();
    Step(dlg, 10);
    dlg->AbortUpload();
    // An abort is carried through in later ticks, so the status is read only after some have run.
    Step(dlg, 10);
    EXPECT_EQ(U8(dlg->GetStatusText()), "Upload aborted by user");

    // Abort during the render.
    server.Put(kLoginPath, HttpsBody(200, "SID=a\nAuth=tok-42\n"));
    // The password field still says "wrong"; the server's prepared answer alone decides how the
    // login ends.
    dlg->OnUploadClicked();
    ASSERT_TRUE(StepUntil(dlg, [&] { return dlg->GetState() != CYouTubeDlg::kCheckingLogin; }));
    ASSERT_EQ(dlg->GetState(), CYouTubeDlg::kRendering);
    dlg->AbortRender();
    Step(dlg, 10);
    EXPECT_EQ(U8(dlg->GetStatusText()), "Render aborted by user");
    EXPECT_EQ(dlg->GetRenderJob(), nullptr);

    // A render whose upload the service refuses; the dialog stays open.
    server.Put(kUploadPath, HttpsBody(500, "no"));
    // The answer is prepared only if the replace question is due, which this test expects for an
    // existing file of at least 3 bytes.
    if (fs::exists(mp4) && fs::file_size(mp4) >= 3) m_dialogs.AnswerMessage(kIdYes);  // left by the aborted render
    dlg->OnUploadClicked();
    ASSERT_TRUE(StepUntil(dlg, [&] { return dlg->GetState() == CYouTubeDlg::kIdle; }));
    ASSERT_TRUE(fs::exists(mp4));
    // Messages and requests add up over the whole test, so the next part compares against the
    // counts taken here.
    const size_t asked = m_dialogs.messages.size();
    const int logins = server.Count(kLoginPath);

    // The same output again: no render, no question, straight to the upload.
    server.Put(kUploadPath, HttpsBody(201, "<entry><app:control><yt:state name='processing'/></app:control></entry>"));
    dlg->OnUploadClicked();
    EXPECT_EQ(dlg->GetState(), CYouTubeDlg::kUploading);
    EXPECT_EQ(m_dialogs.messages.size(), asked);
    EXPECT_EQ(server.Count(kLoginPath), logins);
    // A completed upload would close the dialog, which is still needed for the last part.
    dlg->AbortUpload();
    Step(dlg, 10);

    // Once the file has changed the replace question comes, and No stops there.
    {
        // Appending 7 bytes makes the file differ from the finished render. The block closes the
        // stream, so the change is on disk before the click.
        std::ofstream touch(mp4, std::ios::app | std::ios::binary);
        touch << "changed";
    }
    m_dialogs.AnswerMessage(kIdNo);
    dlg->OnUploadClicked();
    ASSERT_EQ(m_dialogs.messages.size(), asked + 1);
    EXPECT_NE(m_dialogs.messages.back().text.find("already exists"), std::string::npos);
    EXPECT_EQ(dlg->GetState(), CYouTubeDlg::kIdle);
    EXPECT_EQ(dlg->GetUploadJob(), nullptr);
}

TEST_F(YouTubeMixDlgTest, ARenderPausesWhileItsDriveIsLowOnSpace)
{
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small drive needs root";
    const fs::path small = m_dir / "small";
    fs::create_directories(small);
    if (!RunTool("mount -t tmpfs -o size=60m tmpfs '" + small.string() + "'")) GTEST_SKIP() << "no tmpfs mount";
    // Unmounts on every way out of the test, failed assertions included. The lazy form works even
    // while a dialog still has a file open there.
    struct Unmount {
        fs::path path;
        ~Unmount() { RunTool("umount -l '" + path.string() + "'"); }
    } unmount{small};
    HttpsTestServer server(m_certs.ServerCert(), m_certs.ServerKey());
    ASSERT_TRUE(server.IsUp());
    Serve(server, {"Music"});
    TimelineRef mix = ToneMix(20.0);
    // Takes 20 of the 60 MB. About 40 MB free has to count as low, and the full 60 MB has to be
    // enough to go on.
    ASSERT_TRUE(RunTool("dd if=/dev/zero of='" + (small / "fill").string() + "' bs=1M count=20 status=none"));

    CYouTubeDlg* dlg = OpenMix(mix.get(), small / "low", u"Pa55-word");
    dlg->OnUploadClicked();
    ASSERT_TRUE(StepUntil(dlg, [&] { return dlg->GetState() != CYouTubeDlg::kCheckingLogin; }));
    ASSERT_EQ(dlg->GetState(), CYouTubeDlg::kRendering);
    int ticks = 0;
    // Ticks are counted only while rendering. After 300 of them the wait gives up, and the next
    // assertion reports the missing pause.
    ASSERT_TRUE(StepUntil(dlg, [&] { return dlg->GetState() != CYouTubeDlg::kRendering || ++ticks > 300; }));
    ASSERT_EQ(dlg->GetState(), CYouTubeDlg::kRenderPaused);
    ASSERT_NE(dlg->GetRenderJob(), nullptr);
    EXPECT_TRUE(dlg->GetRenderJob()->IsPaused());
    const std::string label = U8(dlg->GetProgress()->GetMessageLabel().GetText());
    EXPECT_NE(label.find("available space on drive " + small.string() + " is running low"), std::string::npos) << label;
    // The pause has to hold for as long as the space is short.
    Step(dlg, 50);
    EXPECT_EQ(dlg->GetState(), CYouTubeDlg::kRenderPaused);

    // Freeing the space is the only action taken: the render resumes and the upload follows
    // without another click.
    fs::remove(small / "fill");
    ASSERT_TRUE(StepUntil(dlg, [&] { return dlg->GetState() != CYouTubeDlg::kRenderPaused; }));
    ASSERT_TRUE(StepUntil(dlg, [&] { return YouTube_UploadDlgList().empty(); }));
    EXPECT_EQ(server.Count(kUploadPath), 1);
}

TEST_F(YouTubeMixDlgTest, TheTimelinesLengthCheckOpensTheDialogOrRefuses)
{
    // The timeline reaches the dialog only through these hooks, so they must be connected before
    // the length check.
    YouTube_ConnectTimelineHooks();
    TimelineRef mix = ToneMix(10.0);
    EXPECT_EQ(mix->CheckUploadLength(0), 1);
    EXPECT_EQ(YouTube_UploadDlgList().size(), 1u);
    // Empties the list, so that the later check can show that no dialog was opened. The dialog is
    // still initialising, so closing may ask a question; messages are counted only from after this
    // point.
    YouTube_CanClose();

    // The same tone ending at 20 minutes: over the default limit, refused with both lengths.
    CSpecLane* lane = mix->AddLane(kSpecLaneAudio);
    lane->SetStretchMode(0);
    // Starts at 1190 seconds and lasts 10, so the mix ends at 1200 seconds, the 00:20:00 in the
    // message.
    ASSERT_NE(lane->AddItem(kSpecMediaAudio, CStr((m_dir / "tone.wav").c_str()), 1190.0, 0.0, 10.0, 0.0), nullptr);
    const size_t asked = m_dialogs.messages.size();
    EXPECT_EQ(mix->CheckUploadLength(0), 0);
    EXPECT_TRUE(YouTube_UploadDlgList().empty());
    ASSERT_EQ(m_dialogs.messages.size(), asked + 1);
    const std::string text = m_dialogs.messages.back().text;
    EXPECT_NE(text.find("( 00:20:00 ) is too long"), std::string::npos) << text;
    EXPECT_NE(text.find("The maximum allowed is 00:15:00 ( hh:mm:ss )"), std::string::npos) << text;
    TimelineUploadHooks none;
    // The hooks are shared by the whole process; empty ones disconnect the dialog for the tests
    // that follow.
    Timeline_SetUploadHooks(none);
}

}  // namespace
