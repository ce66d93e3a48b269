// CBrowserPlayer: the media browser's one preview player, shared by all its pages. A list
// asks it to play one of its items; the file opens after a short start delay (so that
// moving the selection quickly opens none of the files passed over), the next file of
// the list follows when one ends unless the file repeats, and keys step and seek.
#pragma once

#include <cstdint>

#include "engine/SimplePlayer.h"
#include "engine/playerctrl/PlayerCtrl.h"

namespace velmor {

class CBinArchive;
class CBrowserPlaylist;
class CVideoView;

class CBrowserPlayer : public CPlayerCtrl {
public:
    // The start delay a request waits, lowered by kDelayStep on every tick.
    static constexpr int32_t kStartDelay = 400;
    static constexpr int32_t kDelayStep = 50;
    // Alt+End seeks here; the embedded player clamps it to the end.
    static constexpr double kFarEnd = 28800.0;

    // Plays into the main video view.
    CBrowserPlayer();
    // Plays into the caller's view (may be null).
    explicit CBrowserPlayer(CVideoView* view);
    ~CBrowserPlayer() override;

    int Close() override;
    int Start() override { return 1; }
    int Pause() override;
    int Play() override;
    int Refresh() override;
    int IsPlaying() override;
    int IsPaused() override;
    int SetPosition(double seconds) override;
    double GetPosition() override;
    double GetStart() override { return 0.0; }
    double GetEnd() override;
    double ScaleTime(double seconds) override { return seconds; }
    // The volume and its maximum, which the preview pane shows as its fader.
    float GetVolume() override;
    float GetMaxVolume() override;
    CLevelMeter* GetLevelMeter() override;
    int SetVolume(float volume, float maximum) override;
    int OnKey(const PlayerKey& key) override;
    void GetName(CStr& name) override;
    int HasPlaylist() override { return 1; }
    int PlayNext() override { return Next(); }
    int PlayPrevious() override { return Previous(); }
    int SaveSnapshot() override { return 0; }
    int CanShowLag() override;
    double GetVideoLag() override;
    int SetPreviewVolume(int32_t quality) override;
    int32_t GetPreviewVolume() override;
    int SeeksImmediately() override { return 0; }

    // Closes what plays, then opens the item after the start delay.
    void PlayItem(CBrowserPlaylist* source, void* item);
    // Every clock tick of the browser window while a source is set.
    void Tick();
    // 1 when the current item's file opened; 0 without a source or item.
    int OpenCurrent();
    // Moves to the previous or next file and opens it, unless the file still plays.
    void Step(bool closeFirst, bool backwards);
    int Next();
    int Previous();

    // Whether a file is open and its path is exactly this one (paths are case-sensitive).
    bool IsPathOpen(const CStr& path) const;
    bool IsSource(const CBrowserPlaylist* list) const { return m_source != nullptr && m_source == list; }
    CBrowserPlaylist* GetSource() const { return m_source; }
    void* GetCurrentItem() const { return m_item; }
    int32_t GetStartDelay() const { return m_startDelay; }

    int32_t GetAutoPlay() const { return m_autoPlay; }
    void SetAutoPlay(int32_t on) { m_autoPlay = on ? 1 : 0; }
    int32_t GetRepeat() const { return m_repeat; }
    // Also the embedded player's loop flag.
    void SetRepeat(int32_t on);

    CSimplePlayer& GetSimplePlayer() { return m_player; }

    // One chunk: the embedded player's settings, the auto-play and the repeat flag.
    int32_t Serialize(CBinArchive& archive);

private:
    void ClearItemMark();

    CSimplePlayer m_player;
    int32_t m_autoPlay = 1;
    int32_t m_repeat = 1;
    int32_t m_startDelay = 0;
    CBrowserPlaylist* m_source = nullptr;
    void* m_item = nullptr;
    // The first item of a run of files that failed to open while advancing by itself: a
    // list of nothing but unreadable files stops when the run comes round to it again.
    void* m_failedRunStart = nullptr;
    int32_t m_stalled = 0;
};

}  // namespace velmor
