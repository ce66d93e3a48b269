/*
 * Keeps a transition's parameter record, its effect blob and its transform in step: a blob is
 * copied into the record and then pushed as properties. Attach comes first, since it makes the
 * host that runs the frames.
 */
#include "effects/VTransDXT.h"

#include <algorithm>
#include <cstring>

#include "effects/PropBag.h"
#include "effects/VideoFX.h"
#include "mixdoc/SpecEffect.h"

namespace velmor {

// The record is a member of the derived class and not yet constructed here, so only its address is
// kept.
CVTransDXT::CVTransDXT(const char16_t* name, const Guid& clsid, void* record, int32_t recordSize,
                       bool hasProperties)
    : CVTransBase(name), m_clsid(clsid), m_record(record), m_recordSize(recordSize), m_hasProperties(hasProperties)
{
}

int CVTransDXT::Attach(CSpecEffect* effect)
{
    m_host = std::make_unique<CDXTHost>(nullptr, m_clsid);
    return LoadParams(effect);
}

int CVTransDXT::SaveParams(CSpecEffect* effect)
{
    effect->SetParams(m_record, m_recordSize);
    return 1;
}

int CVTransDXT::LoadParams(const CSpecEffect* effect)
{
    if (!effect || !effect->GetParams() || effect->GetParamsSize() <= 0) return 0;
    std::memcpy(m_record, effect->GetParams(), size_t(std::min(m_recordSize, effect->GetParamsSize())));
    CheckRecord();
    return PushParams();
}

CWndCore* CVTransDXT::CreateSettingsDialog(CWndCore* parent)
{
    return VideoTrans_CreateSettingsDialog(m_clsid, this, parent);
}

int CVTransDXT::PushParams()
{
    // WriteAndPush already holds this lock when it calls here, so the lock has to be re-entrant.
    CCritLock lock(m_lock);
    if (!m_hasProperties) return 1;
    if (!m_host || !m_host->HasTransform()) return 0;
    CPropBag bag;
    FillBag(bag);
    return m_host->LoadProperties(bag) ? 1 : 0;
}

CVideoBuffer* CVTransDXT::Transform(CVideoBuffer* frameA, CVideoBuffer* frameB, double time, double start,
                                    double end)
{
    CCritLock lock(m_lock);
    return m_host ? m_host->Execute(frameA, frameB, time, start, end) : nullptr;
}

}  // namespace velmor
