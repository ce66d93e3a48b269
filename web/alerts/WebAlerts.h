// CWebAlerts: the alerts the program learns from its web site: addresses to show the
// user and the latest program version on offer. The mixing window owns one for its
// lifetime and polls it on its tick; its worker fetches the alerts file on a timer.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

#include "foundation/Str.h"
#include "foundation/ThreadBase.h"
#include "foundation/net/InternetSession.h"
#include "platform/thread/PlatEvent.h"
#include "web/xml/WebAlertRules.h"

namespace velmor {

struct WebLatestVersion {
    int32_t version = -1;  // -1 while unknown
    CStr downloadUrl;
    CStr description;
    std::vector<uint8_t> signature;  // detached, over the installer the update downloads
};

class CBinArchive;

// Alerts already taken, oldest first; the record keeps this many.
inline constexpr size_t kWebAlertsKnownMax = 100;
// Largest alerts file taken; the real one is a few kilobytes.
inline constexpr int64_t kWebAlertsMaxFile = 1024 * 1024;

// Where the worker looks, connected at program start.
struct WebAlertsSource {
    CStr (*configServer)() = nullptr;  // "https://host[:port]", read at each check; null: no checks
    bool testMode = false;             // the test-mode file, and the first check at once
};
void WebAlerts_SetSource(const WebAlertsSource& source);

class CWebAlerts : private CThreadBase, private CInternetSessionCB {
public:
    // Loads the "Web Alerts" record and starts the worker (level 1). The first check
    // comes after 120 s, at once in test mode, then one every hour.
    CWebAlerts();
    // Ends a running transfer, joins the worker and saves the record.
    ~CWebAlerts() override;
    CWebAlerts(const CWebAlerts&) = delete;
    CWebAlerts& operator=(const CWebAlerts&) = delete;

    // Forgets the latest version and checks at once; a check asked for while another
    // runs follows it. The number of this request, for GetCheckOutcome.
    int32_t CheckNow();
    // True once a check that began after the request numbered so has ended; failure is
    // then why it brought no version (empty when a version is known), and reached whether
    // the server's file was read.
    bool GetCheckOutcome(int32_t request, CStr& failure, bool* reached = nullptr) const;
    // Checks finished since construction, whatever their outcome.
    int32_t GetChecksDone() const { return m_checksDone.load(); }
    // Reads an alerts file into the queue, the known list and the latest version.
    void Parse(std::span<const uint8_t> bytes);

    // Takes the first pending alert address; false when there is none.
    bool PopAlertUrl(CStr& url);
    // Copied under the lock: the worker may change it at any time.
    void GetLatestVersion(WebLatestVersion& out) const;

    // The worker's side: an alert address arrived, the latest version became known.
    void PostAlertUrl(const CStr& url);
    void SetLatestVersion(const WebLatestVersion& latest);
    // Queues, in order, each alert not known yet by address and date and makes it known;
    // the known list keeps its newest 100. The number queued.
    int32_t TakeAlerts(const std::vector<WebAlert>& alerts);
    std::vector<WebAlert> GetKnownAlerts() const;

    // The settings record "Web Alerts": a reserved int64, the known count and the known
    // alerts. A count that the bytes left cannot hold throws CExcptFile 7 and leaves the
    // known list empty.
    int Serialize(CBinArchive& archive);

private:
    void Tick(ThreadTickCtx& ctx) override;
    bool InternetSessionCB_Progress(int64_t done, int64_t total) override;
    // Empty when the alerts file was read; else why not, in a person's words.
    CStr CheckForAlert();

    mutable std::mutex m_lock;
    PlatEvent m_quit{true, false};
    PlatEvent m_checkNow{true, false};
    std::atomic<bool> m_cancel{false};
    std::atomic<int32_t> m_checksDone{0};
    int32_t m_requested = 0;  // under m_lock, as the two below
    int32_t m_answered = 0;   // the last request a finished check began after
    CStr m_lastFailure;
    bool m_lastReached = false;
    WebAlertsSource m_source;
    double m_interval = 120.0;
    CStr m_reactor = u"PUBLIC";
    std::deque<CStr> m_urls;
    std::deque<WebAlert> m_known;
    WebLatestVersion m_latest;
};

}  // namespace velmor
