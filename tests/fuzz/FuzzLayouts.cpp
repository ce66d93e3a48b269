// Targets of the program's own stored records that a damaged settings store or scratch
// file hands back: the main window's layout record (the panes, the Mixing Window's tabs,
// the Snipdeck tabs), the workspace read back after every mix was reloaded (the Mixing
// Window, the Snipdeck tabs, the slide shows), and the settings records that hold sizes
// or counts (the log window's placement, the upload dialog's entries). Each is read by
// the program's own load into a main window on the offscreen platform.
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "FuzzEntry.h"
#include "FuzzSeeds.h"
#include "analysis/ParseEntry.h"
#include "editors/SlideShow.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/FileStream.h"
#include "foundation/SysTimer.h"
#include "mixdoc/files/MixingWnd.h"
#include "platform/resources/ResModule.h"
#include "platform/window/WinMessages.h"
#include "platform/window/Window.h"
#include "shell/LogDlg.h"
#include "shell/appstart/MainApp.h"
#include "shell/appstart/MainFrame.h"
#include "shell/appstart/SnipdeckTabs.h"
#include "shell/appstart/WorkspaceSnapshot.h"
#include "shell/settings/Registry.h"
#include "shell/settings/SerializeCallback.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/MsgLoop.h"
#include "web/YouTubeUploadEntries.h"

namespace velmor {
namespace {

// The layout record's name, as the application object stores it.
constexpr const char16_t* kLayoutRecordName = u"VelmorPC";

// The main window the program opens, once per process: the window layer, the dialog
// templates and the skin of the resource library, the engine with the null audio device
// and the clock held still, so that nothing runs between inputs.
class CMainWindow final : public WinProcedure {
public:
    CMainWindow()
    {
        Fuzz_EngineSetup();
        SysTimer_SetTestMode(true, 9000000);
        if (!WinSys_Start() || !DlgMgr_Init("VelmorPC")) return;
        m_module = Res_LoadModule(VELMOR_WENDRA);
        if (!m_module) return;
        DlgResParser_Kill();
        if (DlgResParser_Init(m_module) != 1 || GIDX_Init(m_module) != 1) return;
        window = Win_Create(this, WinRect{0, 0, 1000, 700});
    }
    intptr_t WindowProc(WindowId, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        return app && app->OnMessage(message, wParam, lParam);
    }
    // A fresh application object and its frame, read from the stored layout as at start.
    bool Start()
    {
        if (!window) return false;
        app = std::make_unique<CMainApp>(window);
        App_Set(app.get());
        app->CreateMainFrame();
        app->GetFrame()->SetPlacement(CRectV(0, 0, 1000, 700));
        return true;
    }
    void Stop()
    {
        App_Set(nullptr);
        app.reset();
        Pump();
    }
    // A second of the program's clock after a load, in the clock's own steps: the tabs the
    // record named open one by one and the selection it kept is made.
    static void Run()
    {
        for (int ms = 0; ms < 1000; ms += 10) {
            SysTimer_TestStep(10);
            Pump();
        }
    }
    // What is queued (a bounded number of messages): the clock stands, so no tick runs.
    static void Pump()
    {
        PostedMessage message;
        for (int i = 0; i < 1000 && WinMsg_Peek(message, true); ++i) WinMsg_Dispatch(message);
    }

    WindowId window = 0;
    std::unique_ptr<CMainApp> app;

private:
    ResModule* m_module = nullptr;
};

CMainWindow& MainWindow()
{
    static CMainWindow* window = new CMainWindow;  // lives to the process's end, as the program's does
    return *window;
}

// The first byte: odd writes the rest as the stored value as it is (its last four bytes
// must then be the CRC), even writes it as a record with its CRC.
void WriteRecord(const char16_t* name, const uint8_t* data, size_t size)
{
    std::span<const uint8_t> rest(data + 1, size - 1);
    if (data[0] & 1) Registry_WriteCurrent(CStr(name), rest);
    else Registry_WriteBlob(CStr(name), rest);
}

std::string Framed(CBinArchive& archive) { return std::string(1, '\0') + StoredBytes(archive); }

// ---- the main window's layout ---------------------------------------------------------------

void RunMainLayout(const uint8_t* data, size_t size)
{
    if (size < 1) return;
    CMainWindow& w = MainWindow();
    WriteRecord(kLayoutRecordName, data, size);
    try {
        if (!w.Start()) return;
        CMainWindow::Run();
        // What was read is what the program stores at its end.
        CBinArchive out;
        out.OpenMemoryWrite(0);
        w.app->SerializeLayout(out);
    } catch (const std::bad_alloc&) {
    }
    w.Stop();
}

// The default arrangement, then one with tabs in the Mixing Window and the Snipdeck.
void MainLayoutSeeds(std::vector<std::string>& out)
{
    CMainWindow& w = MainWindow();
    Registry_WriteBlob(CStr(kLayoutRecordName), {});
    if (!w.Start()) return;
    CBinArchive plain;
    plain.OpenMemoryWrite(0);
    w.app->SerializeLayout(plain);
    out.push_back(Framed(plain));
    if (CMixingWnd* mixing = w.app->GetFrame()->GetMixingWnd()) {
        mixing->NewMix(true);
        mixing->NewMix(true);
    }
    if (CSnipdeckTabs* tabs = w.app->GetFrame()->GetSnipdeckTabs()) tabs->RefreshTabs();
    CBinArchive tabbed;
    tabbed.OpenMemoryWrite(0);
    w.app->SerializeLayout(tabbed);
    out.push_back(Framed(tabbed));
    w.Stop();
}

// ---- the workspace after a reload of every mix ---------------------------------------------

// The input is the scratch file as the reload wrote it.
void RunWorkspace(const uint8_t* data, size_t size)
{
    CMainWindow& w = MainWindow();
    Registry_WriteBlob(CStr(kLayoutRecordName), {});
    try {
        if (!w.Start()) return;
        CWorkspaceSnapshot snapshot;
        snapshot.stream = std::make_unique<CFileStream>();
        snapshot.stream->InitInMemory(int64_t(size) + 1);
        if (size > 0 && snapshot.stream->Write(data, size) != size) return;
        snapshot.stream->Rewind();
        MainFrame_RestoreWorkspace(snapshot, 0);
        CMainWindow::Run();
        // The parsing manager the restore started stops with the next reload.
        Reader_Kill();
    } catch (const std::bad_alloc&) {
    }
    w.Stop();
}

// What the reload stores: the Mixing Window, the Snipdeck tabs and the slide shows.
void WorkspaceSeeds(std::vector<std::string>& out)
{
    CMainWindow& w = MainWindow();
    Registry_WriteBlob(CStr(kLayoutRecordName), {});
    if (!w.Start()) return;
    CMainFrame& frame = *w.app->GetFrame();
    for (int tabs = 0; tabs < 2; ++tabs) {
        if (tabs == 1 && frame.GetSnipdeckTabs()) frame.GetSnipdeckTabs()->RefreshTabs();
        if (tabs == 1 && frame.GetMixingWnd()) frame.GetMixingWnd()->NewMix(true);
        CBinArchive archive;
        archive.OpenMemoryWrite(0);
        if (frame.GetMixingWnd()) frame.GetMixingWnd()->Serialize(archive);
        if (frame.GetSnipdeckTabs()) frame.GetSnipdeckTabs()->Serialize(archive);
        SlideShow_SaveWorkspace(archive);
        out.push_back(StoredBytes(archive));
    }
    w.Stop();
}

// ---- settings records that hold sizes or counts ------------------------------------------

// The log window's placement comes from this source: a log of one line.
int64_t LogSize() { return 6; }
void LogText(CStr& text, int64_t, int64_t) { text = u"Start\n"; }

class CUploadEntriesRecord final : public CSerializeCallback {
public:
    int Invoke(CBinArchive& archive) override { return YouTube_SerializeUploadEntries(archive, entries); }
    CYouTubeUploadEntries entries;
};

// The second byte picks the record: even the log window's placement, read as the window
// opens; odd the upload dialog's entries. The rest is framed as in WriteRecord.
void RunRecords(const uint8_t* data, size_t size)
{
    if (size < 2) return;
    CMainWindow& w = MainWindow();
    if (!w.window) return;
    const bool placement = data[1] % 2 == 0;
    std::string framed(1, char(data[0]));
    framed.append(reinterpret_cast<const char*>(data + 2), size - 2);
    WriteRecord(placement ? kLogDlgRecord : kYouTubeUploadRecord, reinterpret_cast<const uint8_t*>(framed.data()),
                framed.size());
    try {
        if (placement) {
            CLogDlg dialog(CLogFollower::Source{&LogSize, &LogText}, 1024);
            CMainWindow::Pump();
        } else {
            CUploadEntriesRecord record;
            Registry_LoadObject(CStr(kYouTubeUploadRecord), record);
            CBinArchive out;
            out.OpenMemoryWrite(0);
            record.Invoke(out);
        }
    } catch (const std::bad_alloc&) {
    }
    CMainWindow::Pump();
}

void RecordsSeeds(std::vector<std::string>& out)
{
    CMainWindow& w = MainWindow();
    if (!w.window) return;
    {
        CLogDlg dialog(CLogFollower::Source{&LogSize, &LogText}, 1024);
        CLogDlg::CPlacementRecord record(dialog);
        CBinArchive archive;
        archive.OpenMemoryWrite(0);
        record.Invoke(archive);
        out.push_back(std::string("\0\0", 2) + StoredBytes(archive));
    }
    CMainWindow::Pump();
    CUploadEntriesRecord record;
    record.entries.userName = u"ann";
    record.entries.title = u"A title \u00e9";
    record.entries.keywords = u"rock jazz";
    record.entries.category = u"Music";
    record.entries.outputFile = u"/home/ann/Party.mp4";
    CBinArchive archive;
    archive.OpenMemoryWrite(0);
    record.Invoke(archive);
    out.push_back(std::string("\0\1", 2) + StoredBytes(archive));
}

}  // namespace

// The font library keeps what it looks up for the process's life; the leak check takes the
// first lookup of a font during an input for a leak.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

const FuzzTarget kFuzzMainLayoutTarget{"mainlayout", RunMainLayout, MainLayoutSeeds};
const FuzzTarget kFuzzWorkspaceTarget{"workspace", RunWorkspace, WorkspaceSeeds};
const FuzzTarget kFuzzRecordsTarget{"records", RunRecords, RecordsSeeds};

}  // namespace velmor
