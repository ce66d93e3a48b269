// The two lists of open settings dialogs (transitions, effects): one record a dialog, with
// the instance it edits and the listener told of its outcome.
#pragma once

namespace velmor {

class CEffectDlgListener;
class CWndCore;

enum class EffectDlgOutcome { Ok, Cancel, Changed, LevelChanged };

void EffectDlgList_Add(bool transition, CWndCore* dialog, void* instance, CEffectDlgListener* listener);
// Tells the listener of the dialog's record; nothing without a record.
void EffectDlgList_Report(bool transition, const CWndCore* dialog, EffectDlgOutcome outcome);
// Removes the dialog's record; a modeless dialog is deleted once its calls returned.
void EffectDlgList_Remove(bool transition, CWndCore* dialog);
// Ends the dialog as a modal loop, a handler still running or a plain window allows.
void EffectDlg_End(CWndCore& dialog, int result);

}  // namespace velmor
