// A player whose position, range and tempo a test sets, recording its seeks and keys,
// and the owner that hands it to a time display.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/playerctrl/PlayerCtrl.h"
#include "timeline/meters/GrobTimeDisplay.h"

namespace velmor::test {

// Answers a time display from plain fields that a test sets. Transport calls report success
// without moving anything, so the position changes only through SetPosition or a direct write. The
// source below passes the player to the display.
class ScriptedPlayer : public CPlayerCtrl {
public:
    int Close() override { return 1; }
    int Start() override { return 1; }
    int Pause() override { return 1; }
    int Play() override { return 1; }
    int Refresh() override { return 1; }
    int IsPlaying() override { return 0; }
    int IsPaused() override { return 0; }
    // Seeks are not held to the range: with an end of 10, a seek to 12 leaves the position at 12.
    // Repeated seeks are recorded separately.
    int SetPosition(double seconds) override
    {
        position = seconds;
        seeks.push_back(seconds);
        return 1;
    }
    double GetPosition() override { return position; }
    double GetStart() override { return start; }
    double GetEnd() override { return end; }
    // At tempo 2, 10 seconds become 5; the tempo must not be 0.
    double ScaleTime(double seconds) override { return seconds / tempo; }
    float GetVolume() override { return 100.0f; }
    float GetMaxVolume() override { return 100.0f; }
    CLevelMeter* GetLevelMeter() override { return nullptr; }
    int SetVolume(float, float) override { return 1; }
    int OnKey(const PlayerKey& key) override
    {
        keys.push_back(key.key);
        return 1;
    }
    void GetName(CStr& name) override { name = CStr(u"scripted"); }
    int HasPlaylist() override { return 0; }
    int PlayNext() override { return 0; }
    int PlayPrevious() override { return 0; }
    int CanShowLag() override { return 0; }
    int SeeksImmediately() override { return immediate; }

    double position = 0.0, start = 0.0, end = 10.0, tempo = 1.0;
    int immediate = 0;
    std::vector<double> seeks;
    std::vector<uint32_t> keys;
};

struct Source : CTimeDisplayOwner {
    CPlayerCtrl* GetDisplayTransport() override
    {
        // Adds a reference for the caller, who has to release it; without a player the result is
        // null.
        if (player) player->AddRef();
        return player;
    }
    CPlayerCtrl* player = nullptr;
};

}  // namespace velmor::test
