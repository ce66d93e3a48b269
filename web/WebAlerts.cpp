#include "web/WebAlerts.h"

namespace velmor {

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

void CWebAlerts::SetLatestVersion(const WebLatestVersion& latest)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_latest = latest;
}

}  // namespace velmor
