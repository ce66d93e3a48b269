// CWebAlerts: the alerts the program learns from its web site: addresses to show the
// user and the latest program version on offer. The mixing window owns one for its
// lifetime and polls it on its tick.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "foundation/Str.h"
#include "web/WebAlertRules.h"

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

class CWebAlerts {
public:
    CWebAlerts() = default;
    CWebAlerts(const CWebAlerts&) = delete;
    CWebAlerts& operator=(const CWebAlerts&) = delete;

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
    mutable std::mutex m_lock;
    std::deque<CStr> m_urls;
    std::deque<WebAlert> m_known;
    WebLatestVersion m_latest;
};

}  // namespace velmor
