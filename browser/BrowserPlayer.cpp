/*
 * Plays the items of a list through one embedded player, keeping just the list's pointer and an
 * opaque item handle. PlayItem records a request and starts a countdown; Tick runs it down, opens
 * the file through OpenCurrent, and later moves on once the player is neither playing nor paused.
 * Step makes the same move at once on a key or button. The mark in the list is taken off the old
 * item before the handle moves, because the handle is the one way to name it. Ticks are needed for
 * delayed starts and for advancing.
 */
#include "browser/BrowserPlayer.h"

#include <algorithm>
#include <cmath>

#include "browser/BrowserPlaylist.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "platform/window/WinKeys.h"
#include "shell/appopts/AppOpts.h"
#include "toolkit/CursorHolder.h"

namespace velmor {

// The loop flag is set in the body because m_repeat is declared after m_player and has no value
// yet while the player is being constructed.
CBrowserPlayer::CBrowserPlayer() : m_player(this) { m_player.SetRepeat(m_repeat != 0); }

CBrowserPlayer::CBrowserPlayer(CVideoView* view) : m_player(this, view) { m_player.SetRepeat(m_repeat != 0); }

CBrowserPlayer::~CBrowserPlayer() { m_player.Close(); }

int CBrowserPlayer::Close()
{
    m_player.Close();
    // The mark comes off while source and item are still known; once they are nulled below, the
    // list could no longer be told which row to clear.
    ClearItemMark();
    m_source = nullptr;
    m_item = nullptr;
    m_startDelay = 0;
    m_failedRunStart = nullptr;
    m_stalled = 0;
    return 1;
}

void CBrowserPlayer::ClearItemMark()
{
    if (m_source && m_item) m_source->SetItemPlaying(m_item, 0);
}

int CBrowserPlayer::Pause() { return m_player.Pause(); }

int CBrowserPlayer::Play() { return m_player.Play(); }

int CBrowserPlayer::Refresh() { return m_player.Refresh(); }

int CBrowserPlayer::IsPlaying()
{
    // A pending start counts as playing, so that the mixes stop before the file opens.
    if (m_source && m_item && m_startDelay > 0) return 1;
    return m_player.IsPlaying();
}

int CBrowserPlayer::IsPaused() { return m_player.IsPaused(); }

int CBrowserPlayer::SetPosition(double seconds) { return m_player.SetPosition(seconds); }

double CBrowserPlayer::GetPosition() { return m_player.GetPosition(); }

double CBrowserPlayer::GetEnd() { return m_player.GetDuration(); }

float CBrowserPlayer::GetVolume() { return m_player.GetVolume(); }

float CBrowserPlayer::GetMaxVolume() { return m_player.GetMaxVolume(); }

CLevelMeter* CBrowserPlayer::GetLevelMeter() { return m_player.GetLevelMeter(); }

int CBrowserPlayer::SetVolume(float volume, float maximum)
{
    if (!std::isfinite(volume) || !std::isfinite(maximum)) return 0;
    // The maximum first, so that the volume is kept within the new one; the player
    // ignores changes of 0.01 or less.
    maximum = std::max(maximum, 0.0f);
    m_player.SetMaxVolume(maximum);
    m_player.SetVolume(std::min(std::max(volume, 0.0f), m_player.GetMaxVolume()));
    return 1;
}

void CBrowserPlayer::GetName(CStr& name) { name = m_player.GetFileName(); }

int CBrowserPlayer::CanShowLag() { return m_player.HasVideo() ? 1 : 0; }

double CBrowserPlayer::GetVideoLag() { return m_player.GetVideoLag(); }

int CBrowserPlayer::SetPreviewVolume(int32_t quality) { return m_player.SetPreviewVolume(quality); }

int32_t CBrowserPlayer::GetPreviewVolume() { return m_player.GetPreviewVolume(); }

void CBrowserPlayer::PlayItem(CBrowserPlaylist* source, void* item)
{
    Close();
    m_source = source;
    m_item = item;
    m_startDelay = kStartDelay;
}

int CBrowserPlayer::OpenCurrent()
{
    if (!m_source || !m_item) return 0;
    CCursorHolder cursor;
    WaitCursor_Begin(cursor);
    CStr path;
    m_source->GetItemPath(path, m_item);
    m_player.SetRepeat(m_repeat != 0);
    const int opened = path.IsEmpty() ? 0 : m_player.Open(path);
    // A file that cannot be opened stays marked: the list shows which one failed.
    m_source->SetItemPlaying(m_item, 1);
    Cursor_Restore(cursor);
    return opened;
}

void CBrowserPlayer::Step(bool closeFirst, bool backwards)
{
    if (!m_source || !m_item) return;
    if (closeFirst) m_player.Close();
    else if (m_player.GetRepeat()) return;
    if (m_player.IsPlaying() || m_player.IsPaused()) return;
    m_source->SetItemPlaying(m_item, 0);
    if (backwards) m_source->GetPrevItem(m_item);
    else m_source->GetNextItem(m_item);
    // A pending start is dropped because the file opens right here; otherwise a later Tick would
    // open it a second time. The failed run also begins afresh after a move by the user.
    m_startDelay = 0;
    m_failedRunStart = nullptr;
    m_stalled = 0;
    OpenCurrent();
}

int CBrowserPlayer::Next()
{
    Step(true, false);
    return 1;
}

int CBrowserPlayer::Previous()
{
    Step(true, true);
    return 1;
}

void CBrowserPlayer::Tick()
{
    if (m_startDelay >= 1) {
        const int32_t before = m_startDelay;
        m_startDelay -= kDelayStep;
        // From 400 in steps of 50 the eighth tick finds 50 left and opens the file. The negative
        // test covers a remainder smaller than one step, such as 30 going to -20.
        if (before == kDelayStep || m_startDelay < 0) {
            m_startDelay = 0;
            OpenCurrent();
        }
        return;
    }
    if (!m_source || !m_item || m_stalled || m_player.GetRepeat()) return;
    if (m_player.IsPlaying() || m_player.IsPaused()) return;
    // The file ended (or never opened): on to the next one of the list.
    const bool failed = !m_player.HasAudio() && !m_player.HasVideo() && !m_player.HasStill();
    // With unreadable files A, B and C, the first failing tick records A and moves to B, the next
    // moves to C, and the third comes back to A, which equals the recorded start, so the player
    // stalls. One file that opens clears the record, so a list with any playable file keeps going.
    if (failed && !m_failedRunStart) m_failedRunStart = m_item;
    m_source->SetItemPlaying(m_item, 0);
    m_source->GetNextItem(m_item);
    // The source stays set with a null item, and the check above makes later ticks do nothing
    // until a new item is requested.
    if (!m_item) return;
    if (m_failedRunStart == m_item) {
        // Every file of the list failed: keep the first marked and wait for the user.
        m_stalled = 1;
        m_source->SetItemPlaying(m_item, 1);
        return;
    }
    if (OpenCurrent()) m_failedRunStart = nullptr;
}

int CBrowserPlayer::OnKey(const PlayerKey& key)
{
    if (!key.down) return 0;
    const bool ctrl = (key.modifiers & kPlayerKeyControl) != 0;
    const bool alt = (key.modifiers & kPlayerKeyAlt) != 0;
    // Ctrl alone steps through files; Ctrl together with Alt goes on to the seeking keys below.
    if (ctrl && !alt) {
        switch (key.key) {
        case kVkPrior:
        case kVkLeft:
        case kVkUp: Step(true, true); return 1;
        case kVkNext:
        case kVkRight:
        case kVkDown: Step(true, false); return 1;
        default: return 0;
        }
    }
    const double position = m_player.GetPosition();
    double target = position;
    if (alt) {
        // Seeking also works while paused: a file is open.
        if (!m_player.HasAudio() && !m_player.HasVideo() && !m_player.HasStill()) return 0;
        const double step = AppOpts_GetSkipBackMs() * 0.001;
        switch (key.key) {
        case kVkBack:
        case kVkLeft:
        case kVkDown: target = position - step; break;
        case kVkUp:
        case kVkRight: target = position + step; break;
        // Up and Page Up go forward in time, Down and Page Down go back. With a skip setting of
        // 2000 ms, an arrow moves 2 seconds and a page key 10.
        case kVkPrior: target = position + 5 * step; break;
        case kVkNext: target = position - 5 * step; break;
        case kVkEnd: target = kFarEnd; break;
        case kVkHome: target = 0.0; break;
        default: return 0;
        }
    } else if (key.key == kVkSpace) {
        if (IsPlaying()) Pause();
        else Play();
        return 1;
    } else {
        return 0;
    }
    // A target equal to the position, as with Alt+Home at the start, causes no seek, yet the key
    // still counts as handled.
    if (std::fabs(target - position) > 0.0001) SetPosition(target);
    return 1;
}

bool CBrowserPlayer::IsPathOpen(const CStr& path) const
{
    const CSimplePlayer& player = m_player;
    if (!player.HasAudio() && !player.HasVideo() && !player.HasStill()) return false;
    return player.GetPath() == path;
}

void CBrowserPlayer::SetRepeat(int32_t on)
{
    m_repeat = on ? 1 : 0;
    m_player.SetRepeat(m_repeat != 0);
}

int32_t CBrowserPlayer::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    m_player.Serialize(archive);
    if (archive.IsStoring()) {
        archive.WriteInt(m_autoPlay);
        archive.WriteInt(m_repeat);
    } else {
        const int32_t autoPlay = archive.ReadInt();
        const int32_t repeat = archive.ReadInt();
        // Going through the setters turns any stored non-zero value into 1 and brings the embedded
        // player's loop flag into line with the repeat flag just read.
        SetAutoPlay(autoPlay != 0);
        SetRepeat(repeat != 0);
    }
    chunk.End();
    return 1;
}

}  // namespace velmor
