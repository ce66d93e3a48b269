// CWebAlerts: the alerts the program learns from its web site: addresses to show the
// user and the latest program version on offer. The mixing window owns one for its
// lifetime and polls it on its tick.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

#include "foundation/Str.h"

namespace velmor {

struct WebLatestVersion {
    int32_t version = -1;  // -1 while unknown
    CStr downloadUrl;
    CStr description;
};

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

private:
    mutable std::mutex m_lock;
    std::deque<CStr> m_urls;
    WebLatestVersion m_latest;
};

}  // namespace velmor
