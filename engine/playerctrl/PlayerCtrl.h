// CPlayerCtrl: the transport interface of every player. Buttons, sliders, time displays
// and meters hold one of whatever source is in front and drive it without knowing
// what plays.
#pragma once

#include <cstdint>

#include "foundation/RefObject.h"
#include "foundation/Str.h"

namespace velmor {

class CLevelMeter;

// The modifier bits of a PlayerKey.
inline constexpr uint32_t kPlayerKeyShift = 1;
inline constexpr uint32_t kPlayerKeyControl = 2;
inline constexpr uint32_t kPlayerKeyAlt = 4;

// A key pressed over a player's view, as the window layer reports it.
struct PlayerKey {
    uint32_t key = 0;
    uint32_t modifiers = 0;
    int32_t down = 1;
};

class CPlayerCtrl : public CRefObject {
public:
    virtual int Close() = 0;
    virtual int Start() = 0;
    virtual int Pause() = 0;
    virtual int Play() = 0;
    virtual int Refresh() = 0;
    virtual int IsPlaying() = 0;
    virtual int IsPaused() = 0;
    virtual int SetPosition(double seconds) = 0;
    virtual double GetPosition() = 0;
    virtual double GetStart() = 0;
    virtual double GetEnd() = 0;
    virtual double ScaleTime(double seconds) = 0;
    virtual float GetVolume() = 0;
    virtual float GetMaxVolume() = 0;
    // With a reference for the caller, or null.
    virtual CLevelMeter* GetLevelMeter() = 0;
    virtual int SetVolume(float volume, float maximum) = 0;
    virtual int OnKey(const PlayerKey& key) = 0;
    virtual void GetName(CStr& name) = 0;
    virtual int HasPlaylist() = 0;
    virtual int PlayNext() = 0;
    virtual int PlayPrevious() = 0;
    virtual int SaveSnapshot() { return 0; }
    virtual int CanShowLag() = 0;
    virtual double GetVideoLag() { return 0.0; }
    // Playback quality 0 (best performance) to 100 (best quality).
    virtual int SetPreviewVolume(int32_t /*quality*/) { return 0; }
    virtual int32_t GetPreviewVolume() { return 100; }
    // 0: a position slider delays its seek while the user drags.
    virtual int SeeksImmediately() { return 0; }
};

}  // namespace velmor
