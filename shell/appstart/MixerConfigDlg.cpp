/*
 * Runs a modal dialog over copies of two options and over the sound device in use. OnCreate fills
 * the lists and selects the current values, OnEndOk reads the choices back, and
 * MixerConfig_ShowDlg stores the level and the skip back after an OK. The sound card and the still
 * length take a shorter path, straight from the dialog to the audio engine and the options. Device
 * notices start a countdown, and OnTimer rebuilds the card list when it runs out.
 */
#include "shell/appstart/MixerConfigDlg.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/AudioIO.h"
#include "foundation/CommonDialogs.h"
#include "foundation/Str.h"
#include "foundation/StrArray.h"
#include "platform/dialogs/DialogHost.h"
#include "platform/post/WindowPost.h"
#include "platform/window/WinControls.h"
#include "platform/window/Window.h"
#include "shell/appopts/AppOpts.h"

namespace velmor {
namespace {

// The row index is the stored performance level, so reordering the rows would change what saved
// settings mean: level 1 selects the 640 * 480 row.
constexpr const char16_t* kLevelNames[] = {u"High Performance (320 * 240)", u"Medium Performance (640 * 480)",
                                           u"Low Performance (960 * 720)"};
constexpr int32_t kSkipBackMin = 100;
constexpr int32_t kSkipBackMax = 2000;
constexpr int32_t kSkipBackStep = 50;
constexpr const char* kRestartWarning =
    "The new performance level for the video mixer will take effect when the application is restarted.";

void AddString(WindowId combo, const char16_t* text)
{
    Win_SendMessage(combo, kCbAddString, 0, reinterpret_cast<intptr_t>(text));
}

// Returns an empty string both when nothing is selected and when the text length cannot be read;
// callers then leave their setting alone.
CStr SelectedText(WindowId combo)
{
    const intptr_t index = Win_SendMessage(combo, kCbGetCurSel, 0, 0);
    if (index < 0) return CStr();
    const intptr_t length = Win_SendMessage(combo, kCbGetLbTextLen, uintptr_t(index), 0);
    if (length < 0) return CStr();
    std::vector<char16_t> text(size_t(length) + 1, 0);
    Win_SendMessage(combo, kCbGetLbText, uintptr_t(index), reinterpret_cast<intptr_t>(text.data()));
    return CStr(text.data());
}

}  // namespace

CMixerConfigDlg::CMixerConfigDlg(WindowId owner, int32_t performanceLevel, int32_t skipBackMs)
    : CWndCore(owner, 0, kTemplateId, CPointV(0, 0), 0, 0),
      m_performanceLevel(performanceLevel),
      m_skipBackMs(skipBackMs)
{
}

void CMixerConfigDlg::OnCreate()
{
    const WindowId window = GetWindow();
    m_level = Win_GetDlgItem(window, kLevelComboId);
    m_skipBack = Win_GetDlgItem(window, kSkipBackComboId);
    m_soundCard = Win_GetDlgItem(window, kSoundCardComboId);
    m_imageLength = Win_GetDlgItem(window, kImageLengthComboId);
    m_text = Win_GetDlgItem(window, kSkipBackTextId);

    for (const char16_t* name : kLevelNames) AddString(m_level, name);
    const bool knownLevel = m_performanceLevel >= 0 && m_performanceLevel < int32_t(std::size(kLevelNames));
    // An index of -1 clears the selection, and OnEndOk then leaves the unknown level as it was.
    Win_SendMessage(m_level, kCbSetCurSel, knownLevel ? uintptr_t(m_performanceLevel) : uintptr_t(-1), 0);

    // The entry whose number is the stored value, or none: a prefix match would turn a
    // stored 125 into 1250.
    intptr_t skipEntry = -1;
    // The rows run from 100 to 2000, 39 in all: 250 is row 3, while 125 has no row.
    for (int32_t ms = kSkipBackMin, index = 0; ms <= kSkipBackMax; ms += kSkipBackStep, ++index) {
        CStr entry;
        entry.Format(u"%d", ms);
        AddString(m_skipBack, entry.GetString());
        if (ms == m_skipBackMs) skipEntry = index;
    }
    Win_SendMessage(m_skipBack, kCbSetCurSel, uintptr_t(skipEntry), 0);

    FillSoundCards();

    for (int32_t n = 1; n <= 30; ++n) {
        CStr entry;
        entry.Format(u"%d %s", n, n == 1 ? u"Second" : u"Seconds");
        AddString(m_imageLength, entry.GetString());
    }
    // Rounds to the nearest whole second: 4.6 becomes 5 and selects row 4, "5 Seconds".
    const int32_t seconds = int32_t(AppOpts_GetImageSegmentLength() + 0.5);
    Win_SendMessage(m_imageLength, kCbSetCurSel, uintptr_t(intptr_t(seconds - 1)), 0);
}

void CMixerConfigDlg::FillSoundCards()
{
    // Clearing the list also drops its selection, so each rebuild has to look up the device in use
    // and select it again.
    Win_SendMessage(m_soundCard, kCbResetContent, 0, 0);
    CStrArray names;
    AudioIO_GetDeviceNames(names);
    for (int i = 0; i < names.GetCount(); ++i) AddString(m_soundCard, names[i].GetString());
    CStr current;
    AudioIO_GetDeviceName(current);
    // The device's own entry; a name that is only the start of another ("Speakers" of
    // "Speakers 2") must not select that one.
    intptr_t index = -1;
    for (int i = 0; i < names.GetCount() && index < 0; ++i)
        if (names[i] == current) index = i;
    if (index >= 0) Win_SendMessage(m_soundCard, kCbSetCurSel, uintptr_t(index), 0);
    else Win_SendMessage(m_soundCard, kCbSelectString, uintptr_t(-1), reinterpret_cast<intptr_t>(current.GetString()));
}

void CMixerConfigDlg::ApplySoundCard()
{
    const CStr name = SelectedText(m_soundCard);
    if (!name.IsEmpty()) AudioIO_SelectDevice(name);
}

void CMixerConfigDlg::OnEndOk()
{
    const intptr_t level = Win_SendMessage(m_level, kCbGetCurSel, 0, 0);
    if (level >= 0 && level < intptr_t(std::size(kLevelNames))) m_performanceLevel = int32_t(level);
    const CStr skip = SelectedText(m_skipBack);
    // With no row chosen the old value stays, subject to the clamp: 125 is kept, 50 becomes 100.
    const int32_t chosen = skip.IsEmpty() ? m_skipBackMs : int32_t(std::atoi(skip.ToUtf8().c_str()));
    m_skipBackMs = std::clamp(chosen, kSkipBackMin, kSkipBackMax);
    ApplySoundCard();
    const intptr_t length = Win_SendMessage(m_imageLength, kCbGetCurSel, 0, 0);
    // Row 0 is one second. The option is written here, whereas the level and the skip back wait
    // for MixerConfig_ShowDlg.
    AppOpts_SetImageSegmentLength(int32_t(length + 1));
}

void CMixerConfigDlg::OnTimer()
{
    if (m_refreshCountdown <= 0) return;
    if (--m_refreshCountdown == 0) FillSoundCards();
}

void CMixerConfigDlg::OnCtlSelChange(int32_t id)
{
    // The playback moves at once; Cancel does not take it back.
    if (id == kSoundCardComboId) ApplySoundCard();
}

void CMixerConfigDlg::OnDeviceChange(uintptr_t /*wParam*/, intptr_t /*lParam*/)
{
    // Each notice restarts the count, so a burst of them leads to one rebuild, two seconds (40
    // ticks of 50 ms) after the last.
    m_refreshCountdown = kDeviceRefreshTicks;
}

bool MixerConfig_ShowDlg()
{
    const WindowId owner = Post_GetMainWindow();
    const int32_t level = AppOpts_GetPerformanceLevel();
    CMixerConfigDlg dialog(owner, level, AppOpts_GetSkipBackMs());
    if (dialog.DoModal() != 1) return false;
    // A level no row shows stays as it is stored.
    if (dialog.GetPerformanceLevel() != level) AppOpts_SetPerformanceLevel(dialog.GetPerformanceLevel());
    AppOpts_SetSkipBackMs(dialog.GetSkipBackMs());
    // The comparison is with the level at program start, not the one before the dialog: a change
    // made earlier in the same run warns again on each OK, and going back to the starting level
    // stays silent.
    if (AppOpts_GetPerformanceLevel() != AppOpts_GetPerformanceLevelAtStart())
        AppMessageBox(owner, CStr(kRestartWarning), kMbIconWarning);
    return true;
}

}  // namespace velmor
