// MergeProgress: the progress of saving, loading and merging a mix, counted in lanes,
// items and lane effects, with the dialog that shows it and offers Cancel.
#pragma once

#include <cstdint>

#include "foundation/Str.h"

namespace velmor {

class CBinArchive;
class CSpecTimeline;

// What the progress record needs of its dialog. The shell's progress dialog implements
// it; the document model knows no windows.
class CMergeProgressDlg {
public:
    virtual ~CMergeProgressDlg() = default;
    // The text line above the bar.
    virtual void SetText(const CStr& text) = 0;
    // The dialog is being closed; its bar and buttons no longer count.
    virtual bool IsClosing() = 0;
    // Cancel was pressed.
    virtual bool IsCancelled() = 0;
    // The bar itself, as its range and position messages set and read it.
    virtual void SetBarRange(int32_t low, int32_t high) = 0;
    virtual void SetBarPos(int32_t pos) = 0;
    virtual int32_t GetBarPos() = 0;
    // Work on the UI thread that is not a merge: a range and a position that also let
    // the window handle its own messages, where a press on Cancel is seen.
    virtual void SetRange(int32_t low, int32_t high) { SetBarRange(low, high); }
    virtual void SetPos(float pos) { SetBarPos(int32_t(pos)); }
};

// Makes the progress dialog over the main window with a Cancel button; null when there
// is none to show. The shell connects its maker at start.
using MergeProgressDlgMaker = CMergeProgressDlg* (*)(const CStr& title);
// Null disconnects: records then count without a dialog and are never cancelled.
void MergeProgress_SetDlgMaker(MergeProgressDlgMaker maker);

inline constexpr const char16_t* kMergeProgressTitle = u"Please Wait...";
// The connected dialog under that title for other work of the model; null when none is
// connected. The caller owns it.
CMergeProgressDlg* MergeProgress_OpenDlg();

struct MergeProgress {
    int32_t lanes = 0;    // units still to be done
    int32_t items = 0;
    int32_t effects = 0;
    CMergeProgressDlg* dialog = nullptr;  // owned; MergeProgress_Free deletes it
};

// Counts the root's lanes, items and lane effects and opens the dialog with the text
// and a bar of one step per unit.
void MergeProgress_Init(const CSpecTimeline* root, const CStr& text, MergeProgress* progress);
// MergeProgress_Init for saving or loading the root's body (as the archive goes) under
// "Saving <name>" or "Loading <name>". The caller opens it and passes the record down.
void MergeProgress_InitBody(const CSpecTimeline* root, const CBinArchive& archive, const CStr& name,
                            MergeProgress* progress);
// Only the root's counts, no dialog.
void MergeProgress_Count(const CSpecTimeline* root, MergeProgress* progress);

// The progress chunk of a mix body: the three counts. Loading takes them over and
// sets the bar to their sum, so that a load knows its total before the lanes follow.
void MergeProgress_Serialize(CBinArchive& archive, MergeProgress* progress);

// Each takes one unit off its count and moves the bar one step; an exhausted count
// changes nothing. A null record is allowed.
void MergeProgress_StepLane(MergeProgress* progress);
void MergeProgress_StepItem(MergeProgress* progress);
void MergeProgress_StepEffect(MergeProgress* progress);

// Cancel was pressed on a dialog that is not closing; false without record or dialog.
bool MergeProgress_IsCancelled(MergeProgress* progress);
// Throws CExcptFile 10 (the user cancelled) when MergeProgress_IsCancelled.
void MergeProgress_CheckCancel(MergeProgress* progress);

void MergeProgress_Free(MergeProgress* progress);

// Frees the record's dialog when the operation ends, also by an exception.
class CMergeProgressScope {
public:
    explicit CMergeProgressScope(MergeProgress& progress) : m_progress(progress) {}
    CMergeProgressScope(const CMergeProgressScope&) = delete;
    CMergeProgressScope& operator=(const CMergeProgressScope&) = delete;
    ~CMergeProgressScope() { MergeProgress_Free(&m_progress); }

private:
    MergeProgress& m_progress;
};

}  // namespace velmor
