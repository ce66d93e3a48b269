/*
 * Checks a web server for alerts on a worker thread: each tick waits for quit, a request or the
 * timer, then downloads a file over https and parses it. The results go into a queue of addresses,
 * a list of known alerts and the latest version, which other threads read under m_lock. The known
 * list is loaded before the thread starts and saved after it has stopped, which keeps alerts from
 * being queued again in the next session. Requests are numbered, so a caller can tell whether a
 * finished check began after its own request.
 */
#include "web/alerts/WebAlerts.h"

#include <cmath>

#include "foundation/AppVersion.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/FileStream.h"
#include "foundation/Log.h"
#include "shell/appopts/AppOpts.h"
#include "shell/settings/Registry.h"
#include "shell/settings/SerializeCallback.h"
#include "web/xml/WebAlertsFile.h"

namespace velmor {

namespace {

std::mutex g_sourceLock;
WebAlertsSource g_source;

const CStr kRecordName = u"Web Alerts";

// Lets the registry calls reach CWebAlerts::Serialize for loading and saving alike; it holds a
// reference, so the alerts object must outlive it.
class CWebAlertsRecord : public CSerializeCallback {
public:
    explicit CWebAlertsRecord(CWebAlerts& alerts) : m_alerts(alerts) {}
    int Invoke(CBinArchive& archive) override { return m_alerts.Serialize(archive); }

private:
    CWebAlerts& m_alerts;
};

bool IsHttps(const CStr& url)
{
    return url.GetLength() > 8 && CStr(url.Left(8)).CompareNoCase(u"https://") == 0;
}

}  // namespace

// A CWebAlerts copies the source once, in its constructor, so this has to be called before one is
// made; a later call does not reach it.
void WebAlerts_SetSource(const WebAlertsSource& source)
{
    std::lock_guard<std::mutex> guard(g_sourceLock);
    g_source = source;
}

CWebAlerts::CWebAlerts() : CThreadBase(u"CWebAlerts", false)
{
    {
        std::lock_guard<std::mutex> guard(g_sourceLock);
        m_source = g_source;
    }
    // Loading and the choice of interval come before Start, because the worker uses m_known in its
    // first check and reads m_interval without a lock.
    CWebAlertsRecord record(*this);
    Registry_LoadObject(kRecordName, record);
    m_interval = m_source.testMode ? 0.0 : 120.0;
    Start(1);
}

CWebAlerts::~CWebAlerts()
{
    // The event wakes a worker that is waiting between checks, and the flag ends a transfer in
    // progress; both are set before the join so that it need not wait for the timer. The record is
    // saved last, when the worker can no longer add alerts.
    m_quit.Set();
    m_cancel = true;
    StopAll();
    CWebAlertsRecord record(*this);
    Registry_SaveObject(record, kRecordName);
}

int32_t CWebAlerts::CheckNow()
{
    int32_t request;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Forgetting the version and taking the number happen under one lock, so the version known
        // afterwards cannot be the old one.
        m_latest = WebLatestVersion();
        request = ++m_requested;
    }
    // Set after the number is raised, so a worker woken by it already finds this request counted.
    m_checkNow.Set();
    return request;
}

bool CWebAlerts::GetCheckOutcome(int32_t request, CStr& failure, bool* reached) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // One check can answer several requests: with m_answered at 5, requests 4 and 5 are done while
    // 6 still has to wait.
    if (m_answered < request) return false;
    failure = m_lastFailure;
    if (reached) *reached = m_lastReached;
    return true;
}

// One pass makes at most one check. Events are listed with quit first, so index 0 means leave; any
// other result, the timeout included, leads to a check.
void CWebAlerts::Tick(ThreadTickCtx& /*ctx*/)
{
    PlatEvent* events[] = {&m_quit, &m_checkNow};
    const int which = PlatEvent_WaitAny(events, 2, int32_t(std::lround(m_interval * 1000.0)));
    if (which == 0) return;
    // Reset before m_requested is read. A request that arrives after the read sets the event again
    // and gets a check of its own on the next tick; resetting later could swallow that signal.
    m_checkNow.Reset();
    int32_t covers;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        covers = m_requested;
    }
    CStr failure = CheckForAlert();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Reached tells only whether the file came in. A file without a version still counts as
        // reached but gets a failure text, unless an earlier check has already made a version
        // known.
        m_lastReached = failure.IsEmpty();
        if (m_lastReached && m_latest.version == -1)
            failure = u"The update information names no version of this program.";
        m_lastFailure = failure;
        m_answered = std::max(m_answered, covers);
    }
    ++m_checksDone;
    // The short first wait is used once; after any check, a requested or failed one too, the next
    // timed check is an hour away.
    m_interval = 3600.0;
}

// Answers false to end the transfer. Testing total as well as done can refuse an oversized file
// before its bytes have arrived.
bool CWebAlerts::InternetSessionCB_Progress(int64_t done, int64_t total)
{
    if (done > kWebAlertsMaxFile || total > kWebAlertsMaxFile) return false;
    return !m_quit.IsSet();
}

// Each obstacle returns its own text, which Tick keeps for GetCheckOutcome; the option and the
// address are tested before any connection is opened.
CStr CWebAlerts::CheckForAlert()
{
    static const char* const kMethod = "CWebAlerts::CheckForAlert";
    Log_Write(5, kMethod, __LINE__, u"About to check for new alerts");
    if (!AppOpts_GetMonitorWebSite()) {
        Log_Write(5, kMethod, __LINE__, u"Check aborted as per user preferences option.");
        return CStr(u"Checking is turned off by the \"Monitor Web Site\" option.");
    }
    CStr url;
    // With no configServer the address stays empty, fails the https test below and is reported as
    // a missing server.
    if (m_source.configServer)
        url = CStr::ConcatStrSz(m_source.configServer(), m_source.testMode ? u"/velmorConfig/testMode/AlertsV4.xml"
                                                                          : u"/velmorConfig/live/AlertsV4.xml");
    // The file steers what the program shows and which installer it offers: only a
    // server whose certificate verifies is asked.
    CInternetSession session(true);
    session.SetCancelFlag(&m_cancel);
    if (!IsHttps(url)) {
        Log_Write(5, kMethod, __LINE__, u"Failed to commence download");
        return CStr(url.IsEmpty() ? u"No update server is set." : u"The update server's address is not a secure (https) one.");
    }
    if (!session.OpenRequest(false, url)) {
        Log_Write(5, kMethod, __LINE__, u"Failed to commence download");
        CStr failure = session.GetFailureText();
        session.Close();
        return failure.IsEmpty() ? CStr(u"The server could not be asked.") : failure;
    }
    Log_Write(5, kMethod, __LINE__, u"Starting download of alerts file");
    CFileStream stream;
    stream.InitInMemory(10000);
    // The size is tested again on what was stored, so the limit holds whatever progress was
    // reported.
    bool ok = session.DownloadToFile(stream, this) && stream.GetLength() <= kWebAlertsMaxFile;
    CStr failure;
    if (!ok) {
        session.LogErr();
        failure = session.GetFailureText();
        // Tick takes an empty text for success, so a failure the session has no words for needs
        // this one.
        if (failure.IsEmpty()) failure = u"The update information was cut short or too large.";
    }
    session.Close();
    if (!ok) {
        Log_Write(5, kMethod, __LINE__, u"Download did not completed successfuly");
        return failure;
    }
    Log_Write(5, kMethod, __LINE__, u"Download completed successfuly");
    Parse(std::span<const uint8_t>(stream.GetBuffer(), size_t(stream.GetLength())));
    return CStr();
}

// Must be called without m_lock held: TakeAlerts and SetLatestVersion each lock it, and a
// std::mutex cannot be locked twice by one thread.
void CWebAlerts::Parse(std::span<const uint8_t> bytes)
{
    static const char* const kMethod = "CWebAlerts::Parse";
    WebAlertsFile file;
    if (!WebAlerts_ParseFile(bytes, GetAppVersion(), m_reactor, file)) {
        Log_Write(5, kMethod, __LINE__, u"Parsing module returned failure");
        return;
    }
    if (file.nodes > kWebAlertsMaxNodes)
        Log_Write(5, kMethod, __LINE__,
                  u"An excess of alerts found in file - Processing the first %d alerts, the last %d alerts ignored",
                  kWebAlertsMaxNodes, file.nodes - kWebAlertsMaxNodes);
    if (file.alerts.empty()) {
        Log_Write(5, kMethod, __LINE__, u"Zero applicable alerts found in alerts XML file.");
    } else if (TakeAlerts(file.alerts) == 0) {
        Log_Write(5, kMethod, __LINE__, u"No new alerts detected.");
    }
    Log_Write(5, kMethod, __LINE__, u"%d applicable app update alerts found in alerts XML file.",
              int32_t(file.versions.size()));
    if (!file.versions.empty()) {
        // The last version record in the file wins; a file with none leaves m_latest as it was.
        const WebVersionRecord& last = file.versions.back();
        WebLatestVersion latest;
        latest.version = int32_t(last.version);
        latest.downloadUrl = last.address;
        latest.description = last.description;
        latest.signature = last.signature;
        SetLatestVersion(latest);
    }
}

bool CWebAlerts::PopAlertUrl(CStr& url)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_urls.empty()) return false;
    url = m_urls.front();
    m_urls.pop_front();
    return true;
}

void CWebAlerts::GetLatestVersion(WebLatestVersion& out) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    out = m_latest;
}

void CWebAlerts::PostAlertUrl(const CStr& url)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_urls.push_back(url);
}

// Replaces the whole record under one lock, so a reader cannot get the address of one version with
// the signature of another.
void CWebAlerts::SetLatestVersion(const WebLatestVersion& latest)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_latest = latest;
}

// Each new alert joins m_known before the next is compared, so a duplicate within one file is
// queued once, while the same address with another date counts as new. Trimming drops the oldest:
// 98 known plus 5 new leaves 100, and a dropped alert that turns up again is queued again.
int32_t CWebAlerts::TakeAlerts(const std::vector<WebAlert>& alerts)
{
    std::lock_guard<std::mutex> guard(m_lock);
    int32_t queued = 0;
    for (const WebAlert& alert : alerts) {
        bool known = false;
        for (const WebAlert& k : m_known)
            if (k.address == alert.address && k.date.day == alert.date.day && k.date.month == alert.date.month &&
                k.date.year == alert.date.year)
                known = true;
        if (known) continue;
        Log_Write(5, "CWebAlerts::Parse", __LINE__, u"New alert detected : %s - %d/%d/%d", alert.address.GetString(),
                  int(alert.date.day), int(alert.date.month), int(alert.date.year));
        m_urls.push_back(alert.address);
        m_known.push_back(alert);
        ++queued;
    }
    while (m_known.size() > kWebAlertsKnownMax) m_known.pop_front();
    return queued;
}

std::vector<WebAlert> CWebAlerts::GetKnownAlerts() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return std::vector<WebAlert>(m_known.begin(), m_known.end());
}

// Holds m_lock throughout. Only the known alerts are stored, not the pending addresses or the
// latest version.
int CWebAlerts::Serialize(CBinArchive& archive)
{
    std::lock_guard<std::mutex> guard(m_lock);
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        archive.WriteInt64(0);
        archive.WriteInt(int32_t(m_known.size()));
        for (const WebAlert& alert : m_known) {
            archive.WriteString(alert.address);
            archive.WriteByte(alert.date.day);
            archive.WriteByte(alert.date.month);
            archive.WriteUShort(alert.date.year);
        }
    } else {
        // The value is not used, but reading it moves the archive on to the count.
        archive.ReadInt64();
        m_known.clear();
        const int32_t count = archive.ReadInt();
        // Each entry takes at least 5 bytes: a count beyond what is left is damage.
        const int64_t left = archive.GetLength() - archive.GetStream()->GetPosition();
        // Multiplied in 64 bits, since a damaged count such as 500000000 times 5 would overflow an
        // int32_t. With 40 bytes left, at most 8 entries pass.
        if (count < 0 || int64_t(count) * 5 > left) throw CExcptFile(7);
        for (int32_t i = 0; i < count; ++i) {
            WebAlert alert;
            archive.ReadString(alert.address);
            alert.date.day = archive.ReadByte();
            alert.date.month = archive.ReadByte();
            alert.date.year = archive.ReadUShort();
            m_known.push_back(alert);
        }
        while (m_known.size() > kWebAlertsKnownMax) m_known.pop_front();
    }
    chunk.End();
    return 1;
}

}  // namespace velmor
