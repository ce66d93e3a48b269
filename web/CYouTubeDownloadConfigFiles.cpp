/*
 * Fetches two configuration documents on a worker thread while the waiting thread keeps handling
 * its window messages. YouTubeDownload_RunAndWait creates the job, whose constructor starts the
 * worker, and polls IsDone until the job ends, the user cancels or time runs out. Tick does the
 * work in one pass, limits document first, because parsing it sets the address of the second. The
 * stop, done and result flags are shared under m_lock, which Download gives up for the length of
 * the transfer.
 */
#include "web/CYouTubeDownloadConfigFiles.h"

#include <chrono>
#include <memory>

#include "foundation/FileStream.h"
#include "foundation/Log.h"
#include "foundation/ThreadSleep.h"
#include "platform/window/Window.h"
#include "web/WebSettings.h"
#include "web/YouTube.h"

namespace velmor {

namespace {

YouTubeWaitShowFn g_showWait = nullptr;
YouTubeWaitCloseFn g_closeWait = nullptr;
YouTubeWaitCancelledFn g_waitCancelled = nullptr;
bool g_waiting = false;  // UI thread only

bool IsHttps(const CStr& url)
{
    CStr scheme = url.Left(8);
    return scheme.CompareNoCase(u"https://") == 0;
}

}  // namespace

void YouTube_SetWaitDialogHooks(YouTubeWaitShowFn show, YouTubeWaitCloseFn close, YouTubeWaitCancelledFn cancelled)
{
    g_showWait = show;
    g_closeWait = close;
    g_waitCancelled = cancelled;
}

CYouTubeDownloadConfigFiles::CYouTubeDownloadConfigFiles() : CThreadBase(u"CYouTubeDownloadConfigFiles", false)
{
    Start(3);
}

CYouTubeDownloadConfigFiles::~CYouTubeDownloadConfigFiles()
{
    {
        // Setting m_stop makes the next progress call return false and keeps Tick from starting
        // the second document.
        CCritLock lock(m_lock);
        m_stop = 1;
    }
    m_cancel = true;
    StopAll();
}

bool CYouTubeDownloadConfigFiles::IsDone()
{
    CCritLock lock(m_lock);
    return m_done != 0;
}

bool CYouTubeDownloadConfigFiles::GetResult()
{
    CCritLock lock(m_lock);
    return m_result != 0;
}

bool CYouTubeDownloadConfigFiles::InternetSessionCB_Progress(int64_t done, int64_t total)
{
    // The documents are a few kilobytes: anything much larger is not one of them.
    if (done > kYouTubeMaxDocument || total > kYouTubeMaxDocument) return false;
    CCritLock lock(m_lock);
    return m_stop == 0;
}

bool CYouTubeDownloadConfigFiles::Download(const CStr& url, bool (*parse)(CFileStream*))
{
    // Both documents steer what the program does next (limits, the next address):
    // they are only taken from a server whose certificate verifies.
    if (!IsHttps(url)) {
        Log_Write(1, "CYouTubeDownloadConfigFiles::Download", __LINE__, u"Refusing an address that is not https: %s",
                  url.GetString());
        return false;
    }
    CInternetSession session(true);
    session.SetCancelFlag(&m_cancel);
    CFileStream stream;
    stream.InitInMemory(10000);
    // Tick's guard holds the lock here. Keeping it would block IsDone, and with it the message
    // loop of the waiting thread, until the transfer ends. It is taken again before returning
    // because Tick goes on to use the flags and its guard releases the lock.
    m_lock.Leave();
    bool ok = session.OpenRequest(false, url) && session.DownloadToFile(stream, this);
    // Checks the finished size as well as the reported progress: 1048576 bytes pass, 1048577 fail.
    if (ok && stream.GetLength() > kYouTubeMaxDocument) ok = false;
    if (!ok) session.LogErr();
    session.Close();
    m_lock.Enter();
    if (!ok) return false;
    Log_Write(1, "CYouTubeDownloadConfigFiles::Download", __LINE__, u"Download completed successfuly");
    // A document that does not parse is logged but still counts as downloaded; the result speaks
    // of the transfer only.
    if (!parse(&stream)) Log_Write(1, "CYouTubeDownloadConfigFiles::Download", __LINE__, u"Parse failed");
    return true;
}

void CYouTubeDownloadConfigFiles::Tick(ThreadTickCtx& ctx)
{
    CCritLock lock(m_lock);
    if (m_done) return;
    Log_Write(1, "CYouTubeDownloadConfigFiles::WorkerThreadProc", __LINE__, u"Starting download of Spec xml file");
    CStr specUrl = CStr::ConcatStrSz(WebSettings_Get().configServer, YouTube_IsTestMode()
                                                                         ? u"/velmorConfig/testMode/YouTubeSpecs.xml"
                                                                         : u"/velmorConfig/live/YouTubeSpecs.xml");
    bool ok = m_stop == 0 && Download(specUrl, &ParseSpecXml);
    if (ok && m_stop == 0) {
        Log_Write(1, "CYouTubeDownloadConfigFiles::WorkerThreadProc", __LINE__,
                  u"Starting download of categories xml file");
        // Read only now, after ParseSpecXml had its chance to replace the address; if that parse
        // failed, the earlier address is used.
        ok = Download(YouTube_GetConfig().categoriesUrl, &ParseCategoriesXml);
    }
    m_result = ok ? 1 : 0;
    // Set on success and failure alike, since the waiting loop ends early only on this flag or a
    // cancel.
    m_done = 1;
    Stop(ctx.thread);
}

bool YouTubeDownload_RunAndWait(double maxSeconds)
{
    // Messages handled during the wait may ask for the configuration again.
    if (g_waiting) return false;
    g_waiting = true;
    void* window = g_showWait ? g_showWait(CStr(u"Please Wait..."), CStr(u"Acquiring YouTube Parameters")) : nullptr;
    auto job = std::make_unique<CYouTubeDownloadConfigFiles>();
    auto start = std::chrono::steady_clock::now();
    while (!job->IsDone()) {
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= maxSeconds) {
            Log_Write(1, "CheckDownloadCfgFiles", __LINE__, u"Download took too long, cancelled");
            break;
        }
        // The program's windows go on painting and answering while the transfer runs.
        PostedMessage message;
        // At most 1000 messages are handled per round, so a steady stream of them cannot keep the
        // loop from reaching the time limit and the cancel test.
        for (int n = 0; n < 1000 && WinMsg_Peek(message, true); ++n) WinMsg_Dispatch(message);
        if (window && g_waitCancelled && g_waitCancelled(window)) {
            Log_Write(1, "CheckDownloadCfgFiles", __LINE__, u"Download cancelled");
            break;
        }
        Thread_Sleep(10);
    }
    // Asked once more after the loop, and before the job is deleted: a job that finished just as
    // the time ran out still counts.
    bool result = job->IsDone() && job->GetResult();
    if (g_closeWait && window) g_closeWait(window);
    job.reset();
    g_waiting = false;
    return result;
}

}  // namespace velmor
