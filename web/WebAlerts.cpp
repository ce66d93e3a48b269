/*
 * Keeps a queue of addresses waiting to be shown, a record of alerts already taken and the latest
 * version on offer, all guarded by m_lock. TakeAlerts compares incoming alerts with the record and
 * queues the new ones, which PopAlertUrl hands out oldest first. Serialize keeps only the record,
 * so known alerts stay suppressed after a reload while pending addresses are not stored.
 */
#include "web/WebAlerts.h"

#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"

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
    // Not compared with the known alerts: the same address posted twice is queued twice.
    m_urls.push_back(url);
}

void CWebAlerts::SetLatestVersion(const WebLatestVersion& latest)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_latest = latest;
}

int32_t CWebAlerts::TakeAlerts(const std::vector<WebAlert>& alerts)
{
    std::lock_guard<std::mutex> guard(m_lock);
    int32_t queued = 0;
    // The record grows inside this loop, so a repeat within one batch is skipped too. Trimming
    // waits until the batch is done: 98 known alerts and 5 new ones make 103, the 3 oldest are
    // dropped, and all 5 are still queued.
    for (const WebAlert& alert : alerts) {
        bool known = false;
        for (const WebAlert& k : m_known)
            if (k.address == alert.address && k.date.day == alert.date.day && k.date.month == alert.date.month &&
                k.date.year == alert.date.year)
                known = true;
        if (known) continue;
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
        archive.ReadInt64();
        m_known.clear();
        const int32_t count = archive.ReadInt();
        // Each entry takes at least 5 bytes: a count beyond what is left is damage.
        const int64_t left = archive.GetLength() - archive.GetStream()->GetPosition();
        // The product is formed in 64 bits so that a huge count cannot wrap around and pass. With
        // 40 bytes left, a count of 8 is accepted and 9 is refused.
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
