// CTimelineCtrl: the transport of a playable timeline as the players' interface. The
// timeline creates it and lets go of it when destroyed; holders must not call it after.
#pragma once

#include "engine/playerctrl/PlayerCtrl.h"
#include "foundation/CritSection.h"

namespace velmor {

class CTimeline;

class CTimelineCtrl : public CPlayerCtrl {
public:
    explicit CTimelineCtrl(CTimeline* owner) : m_owner(owner) {}

    int Close() override;
    int Start() override;
    int Pause() override;
    int Play() override;
    int Refresh() override { return 0; }
    int IsPlaying() override;
    int IsPaused() override;
    int SetPosition(double seconds) override;
    double GetPosition() override;
    double GetStart() override;
    double GetEnd() override;
    double ScaleTime(double seconds) override;
    float GetVolume() override;
    float GetMaxVolume() override;
    CLevelMeter* GetLevelMeter() override;
    int SetVolume(float volume, float maximum) override;
    int OnKey(const PlayerKey& key) override;
    void GetName(CStr& name) override;
    int HasPlaylist() override { return 0; }
    int PlayNext() override { return 0; }
    int PlayPrevious() override { return 0; }
    int SaveSnapshot() override;
    int CanShowLag() override { return 0; }
    int SeeksImmediately() override { return 1; }

private:
    CTimeline* m_owner;
    CCritSection m_lock;
};

}  // namespace velmor
