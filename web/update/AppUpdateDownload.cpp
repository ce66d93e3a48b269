/*
 * Fetches one bundle on a thread of its own that starts with the object. The worker opens the
 * request, publishes the length and date, and then waits until Start names the local file before
 * it reads the body. The dialog polls the results through getters that share one lock with the
 * worker. Deleting the object aborts the work at whichever stage it is.
 */
#include "web/update/AppUpdateDownload.h"

#include "foundation/FileStream.h"
#include "foundation/Log.h"
#include "foundation/ThreadSleep.h"

namespace velmor {

namespace {

constexpr uint32_t kWaitStepMs = 50;
constexpr const char16_t kFallbackName[] = u"VelmorPC-update.tar";

bool IsHttps(const CStr& url) { return url.Left(8).CompareNoCase(u"https://") == 0; }

bool IsPlainNameChar(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
           c == u'-' || c == u'_';
}

}  // namespace

// The query and fragment are cut first, so a slash inside them is not taken for a folder:
// "/rel/app.tar?k=a/b" gives "app.tar". A name that is empty, begins with a dot or holds any
// character beyond letters, digits, dot, dash and underscore is replaced by the fallback.
CStr AppUpdate_FileNameOf(const CStr& url)
{
    int end = url.GetLength();
    for (int i = 0; i < end; ++i) {
        const char16_t c = url.GetAt(i);
        // Moving end also ends the loop.
        if (c == u'?' || c == u'#') end = i;
    }
    int start = 0;
    for (int i = 0; i < end; ++i) {
        const char16_t c = url.GetAt(i);
        if (c == u'/' || c == u'\\') start = i + 1;
    }
    const CStr name = url.Mid(start, end - start);
    bool plain = !name.IsEmpty() && name.GetAt(0) != u'.';
    for (int i = 0; plain && i < name.GetLength(); ++i) plain = IsPlainNameChar(name.GetAt(i));
    return plain ? name : CStr(kFallbackName);
}

CAppUpdateDownload::CAppUpdateDownload(const CStr& url) : CThreadBase(u"CAppUpdateDownload", false), m_url(url)
{
    // The base class must be named, since this class has its own Start that takes a path.
    CThreadBase::Start(3);
}

CAppUpdateDownload::~CAppUpdateDownload()
{
    {
        CCritLock lock(m_lock);
        m_abort = 1;
    }
    // m_abort ends the wait for Start and the progress calls, while m_cancel is the flag given to
    // the session. Both are set before StopAll so that the worker can leave.
    m_cancel = true;
    StopAll();
}

int32_t CAppUpdateDownload::GetRemoteInfo(int64_t& contentLength, FileTime& lastModified)
{
    CCritLock lock(m_lock);
    // Until the header has arrived the arguments stay untouched and 0 is returned.
    if (m_headerReady) {
        contentLength = m_contentLength;
        lastModified = m_lastModified;
    }
    return m_headerReady;
}

int32_t CAppUpdateDownload::Start(const CStr& path)
{
    CCritLock lock(m_lock);
    m_localPath = path;
    m_start = 1;
    return 1;
}

int64_t CAppUpdateDownload::GetBytesDone()
{
    CCritLock lock(m_lock);
    return m_bytesDone;
}

float CAppUpdateDownload::GetPercent()
{
    CCritLock lock(m_lock);
    // 50 of 200 bytes gives 25; an unknown total gives 0.
    return m_bytesTotal > 0 ? float(double(m_bytesDone) / double(m_bytesTotal) * 100.0) : 0.0f;
}

int32_t CAppUpdateDownload::IsFinished()
{
    CCritLock lock(m_lock);
    return m_finished;
}

int32_t CAppUpdateDownload::Succeeded()
{
    CCritLock lock(m_lock);
    return m_success;
}

bool CAppUpdateDownload::InternetSessionCB_Progress(int64_t done, int64_t total)
{
    CCritLock lock(m_lock);
    m_bytesDone = done;
    m_bytesTotal = total;
    // Without a length the server could send for ever; no update is anywhere near this.
    if (total <= 0 && done > kAppUpdateMaxUnsized) return false;
    return m_abort == 0;
}

bool CAppUpdateDownload::Transfer(CInternetSession& session)
{
    int64_t length = 0;
    FileTime modified = 0;
    session.GetContentInfo(length, modified);
    {
        // One lock covers all three, so GetRemoteInfo cannot see the flag without its values.
        CCritLock lock(m_lock);
        m_contentLength = length;
        m_lastModified = modified;
        m_headerReady = 1;
    }
    while (m_abort == 0 && m_start == 0) Thread_Sleep(kWaitStepMs);
    if (m_abort != 0) return false;
    CStr path;
    {
        CCritLock lock(m_lock);
        path = m_localPath;
    }
    // Made anew and the user's own; a link planted at the name is refused.
    CFileStream file;
    if (!file.Open(path, kOpenReadWrite | kOpenCreateAlways | kOpenShareNone | kOpenOwnFile, false)) {
        Log_Write(1, "CAppUpdateDownload::WorkerThreadProc", __LINE__, u"Cannot create %s", path.GetString());
        return false;
    }
    const bool ok = session.DownloadToFile(file, this);
    if (!ok) session.LogErr();
    return ok;
}

void CAppUpdateDownload::Tick(ThreadTickCtx& ctx)
{
    {
        CCritLock lock(m_lock);
        // The work is done once; a further tick finds it finished.
        if (m_finished) return;
    }
    bool ok = false;
    if (!IsHttps(m_url)) {
        // What the update brings is run later: it only comes over a verified channel.
        Log_Write(1, "CAppUpdateDownload::WorkerThreadProc", __LINE__, u"Refusing an address that is not https: %s",
                  m_url.GetString());
    } else {
        CInternetSession session(true);
        session.SetCancelFlag(&m_cancel);
        if (session.OpenRequest(false, m_url)) ok = Transfer(session);
        else session.LogErr();
        session.Close();
    }
    CCritLock lock(m_lock);
    // Every outcome, a refused address included, ends here. Both results are set under one lock,
    // so Succeeded is settled once IsFinished returns 1.
    m_finished = 1;
    m_success = ok ? 1 : 0;
    ctx.stop = 1;
}

}  // namespace velmor
