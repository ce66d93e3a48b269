/*
 * Carries the open documents across a stop and restart of the parsing manager by writing them to a
 * temporary stream and reading them back. MainFrame_ReloadAll fills the snapshot, and
 * MainFrame_RestoreWorkspace loads from the stream it finds there, so the same snapshot object has
 * to live from one call to the other. Both halves handle the mixes, the tabs and the slide shows
 * in that order, because the archive holds them one after the other.
 */
#include "shell/appstart/WorkspaceSnapshot.h"

#include "analysis/ParseEntry.h"
#include "editors/SlideShow.h"
#include "foundation/BinArchive.h"
#include "foundation/CommonDialogs.h"
#include "foundation/FileStream.h"
#include "foundation/FileSys.h"
#include "foundation/Log.h"
#include "mixdoc/files/MixingWnd.h"
#include "platform/window/Window.h"
#include "shell/ProgressDlg.h"
#include "shell/appopts/AppOpts.h"
#include "shell/appstart/AppFacade.h"
#include "shell/appstart/SnipdeckTabs.h"

namespace velmor {
namespace {

const char16_t kReloadQuestion[] =
    u"You will be prompted to save any changes that you may have made.\r\n\r\n"
    u"After the operation completes all mixes will be reloaded.\r\n\r\nContinue?";

const char16_t kCacheMessage[] =
    u"The media cache could not be opened at:\r\n\r\n%s\r\n\r\n"
    u"Media files will not be analysed until the application is restarted.";

}  // namespace

CWorkspaceSnapshot::CWorkspaceSnapshot() = default;

CWorkspaceSnapshot::~CWorkspaceSnapshot()
{
    // The stream is null when MainFrame_ReloadAll ended before making one or dropped it after a
    // failed write.
    progress.reset();
    if (stream) stream->Close();
}

int32_t MainFrame_ReloadAll(CWorkspaceSnapshot& snapshot, const CStr& reason)
{
    const WindowId owner = App_GetMainWnd();
    CMixingWnd* mixing = App_GetMixingWnd();
    CSnipdeckTabs* tabs = App_GetSnipdeckTabs();
    // Both windows are needed for storing, so this is settled before the user is asked anything.
    if (!mixing || !tabs) return 0;
    const CStr question = reason + u"\r\n\r\n" + kReloadQuestion;
    if (AppMessageBox(owner, question, kMbOkCancel | kMbIconInformation) != kIdOk) return 0;
    // A cancelled save question only starts the round again.
    while (!mixing->CloseAllMixes()) {
    }

    snapshot.progress = std::make_unique<CProgressDlg>(owner, CStr(u"Reloading"), true, false, false);
    snapshot.progress->SetText(CStr(u"Please wait..."));
    try {
        snapshot.stream = std::make_unique<CFileStream>();
        snapshot.stream->Open(CStr(), kOpenTemporary);
        CBinArchive archive;
        archive.Attach(CBinArchive::kStore, true, snapshot.stream.get());
        // Everything is written before anything is closed: a failed write leaves every
        // document open.
        mixing->Serialize(archive);
        // This order is the file's layout: MainFrame_RestoreWorkspace reads in the same order, and
        // a change here needs the same change there.
        tabs->Serialize(archive);
        SlideShow_SaveWorkspace(archive);
        if (!snapshot.stream->Flush()) return 0;
    } catch (...) {
        if (Log_IsOn()) Log_Write(1, "MainFrame_ReloadAll", __LINE__, u"The open documents could not be stored");
        snapshot.stream.reset();
        snapshot.progress.reset();
        return 0;
    }
    mixing->CloseAll(false);
    tabs->CloseAllTabs();
    // The parsing manager stops only after the documents are closed; the restore starts it again
    // before it reads them back.
    Reader_Kill();
    return 1;
}

int32_t MainFrame_RestoreWorkspace(CWorkspaceSnapshot& snapshot, WindowId window)
{
    // With nothing stored there is nothing to read back, and leaving before the window is hidden
    // means it needs no showing again.
    if (!snapshot.stream || snapshot.stream->GetLength() == 0) return 0;
    if (window) Win_Show(window, false);
    const WindowId owner = App_GetMainWnd();
    // The parsing manager takes any folder; one where no file can be made would leave
    // every analysis failing without a word.
    const CStr& cache = AppOpts_GetCacheFolder();
    const bool usable = !cache.IsEmpty() && File_CanCreateNew(cache + u"/~~test.~~test");
    // Reader_Init is not even tried on an unusable folder. Either failure only brings a warning,
    // and the documents are still read back, though without analysis of their media.
    if (!usable || !Reader_Init(cache, AppOpts_GetDefaultCacheFolder())) {
        CStr text;
        text.Format(kCacheMessage, cache.GetString());
        if (Log_IsOn()) Log_Write(1, "MainFrame_RestoreWorkspace", __LINE__, u"Reader_Init failed on %s",
                                  cache.GetString());
        AppMessageBox(owner, text, kMbIconWarning);
    }
    // What is read back in order; a failure leaves the archive's place unknown, so the
    // failed part and every later one stay closed.
    static const char16_t* const kParts[] = {u"the mixes of the Mixing Window", u"the Snipdeck tabs",
                                            u"the slide shows"};
    // Counts the parts read back completely, so after an exception it is the index in kParts of
    // the one that failed.
    int32_t part = 0;
    try {
        CBinArchive archive;
        archive.Attach(CBinArchive::kLoad, true, snapshot.stream.get());
        if (CMixingWnd* mixing = App_GetMixingWnd()) mixing->Serialize(archive);
        part = 1;
        if (CSnipdeckTabs* tabs = App_GetSnipdeckTabs()) tabs->Serialize(archive);
        part = 2;
        SlideShow_LoadWorkspace(archive);
        part = 3;
    } catch (...) {
    }
    if (part < 3) {
        CStr text(u"These could not be reopened:\r\n");
        // If the tabs throw, part is still 1, and the message names the Snipdeck tabs and the
        // slide shows but not the mixes.
        for (int32_t i = part; i < 3; ++i) text += CStr(u"\r\n    ") + kParts[i];
        if (Log_IsOn()) Log_Write(1, "MainFrame_RestoreWorkspace", __LINE__, u"%s", text.GetString());
        AppMessageBox(owner, text, kMbIconWarning);
    }
    if (window) Win_ShowNoActivate(window);
    return 0;
}

}  // namespace velmor
