// CTimelineCtrl: each operation forwards to the timeline; those that change the engines
// take both document sections first, as the ticks do.
#include "engine/TimelineCtrl.h"

#include "engine/Timeline.h"
#include "mixdoc/SpecLock.h"

namespace velmor {

// Closing only stops playback; m_owner stays set, so the same transport object can be started
// again.
int CTimelineCtrl::Close() { return Pause(); }

int CTimelineCtrl::Pause()
{
    // Both sections are held across the whole stop, so no tick that takes them runs halfway
    // through it.
    CSpecLock lock(kSpecLockBoth, m_owner);
    return m_owner->Stop();
}

int CTimelineCtrl::Start() { return Play(); }

int CTimelineCtrl::Play()
{
    // Starts the engines directly under the lock and reports 1 whatever state they were in.
    CSpecLock lock(kSpecLockBoth, m_owner);
    m_owner->StartEngines();
    return 1;
}

int CTimelineCtrl::IsPlaying() { return m_owner->IsPlaying(); }

int CTimelineCtrl::IsPaused() { return m_owner->IsPlaying() ? 0 : 1; }

int CTimelineCtrl::SetPosition(double seconds) { return m_owner->SetPlayPosition(seconds); }

double CTimelineCtrl::GetPosition() { return m_owner->GetPlayPosition(); }

// The range start is asked for with the current playing state, as GetEnd does, so both ends are
// taken on the same basis.
double CTimelineCtrl::GetStart() { return m_owner->GetPlayStart(m_owner->IsPlaying() != 0); }

double CTimelineCtrl::GetEnd() { return m_owner->GetPlayEnd(m_owner->IsPlaying() != 0); }

double CTimelineCtrl::ScaleTime(double seconds)
{
    const float rate = m_owner->GetRateFactor();
    // At a rate of 1.25, 10 seconds become 8. A zero or negative rate leaves the time as it is,
    // which also avoids dividing by zero.
    return rate > 0.0f ? seconds / rate : seconds;
}

float CTimelineCtrl::GetVolume() { return m_owner->GetOutputLevel(); }

float CTimelineCtrl::GetMaxVolume() { return m_owner->GetOutputLevelBound(); }

CLevelMeter* CTimelineCtrl::GetLevelMeter() { return m_owner->GetLevelMeter(); }

int CTimelineCtrl::SetVolume(float volume, float maximum)
{
    m_owner->SetOutputLevels(volume, maximum);
    return 1;
}

int CTimelineCtrl::OnKey(const PlayerKey& key)
{
    CSpecLock lock(kSpecLockBoth, m_owner);
    CTimelineOwner* owner = m_owner->GetOwner();
    return owner ? owner->OnPlayerKey(key) : 0;
}

void CTimelineCtrl::GetName(CStr& name) { m_owner->GetName(name); }

int CTimelineCtrl::SaveSnapshot()
{
    CSpecLock lock(kSpecLockBoth, m_owner);
    // The current position goes along as the still time, and a time that is not negative asks the
    // dialog for a still frame. The dialog's result is dropped.
    m_owner->ShowRenderDialog(0, m_owner->GetPlayPosition());
    return 1;
}

}  // namespace velmor
