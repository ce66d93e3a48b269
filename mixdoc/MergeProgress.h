// MergeProgress: the progress of saving, loading and merging a mix, counted in lanes,
// items and lane effects, with the dialog that shows it and offers Cancel.
#pragma once

#include <cstdint>

namespace velmor {

// What the progress record needs of its dialog. The shell's progress dialog implements
// it; the document model knows no windows.
class CMergeProgressDlg {
public:
    virtual ~CMergeProgressDlg() = default;
    virtual bool IsClosing() = 0;
    // Cancel was pressed.
    virtual bool IsCancelled() = 0;
    virtual int32_t GetPos() = 0;
    virtual void SetPos(int32_t pos) = 0;
};

struct MergeProgress {
    int32_t lanes = 0;    // units still to be done
    int32_t items = 0;
    int32_t effects = 0;
    CMergeProgressDlg* dialog = nullptr;  // owned; MergeProgress_Free deletes it
};

// Each takes one unit off its count and moves the bar one step; an exhausted count
// changes nothing. A null record is allowed.
void MergeProgress_StepLane(MergeProgress* progress);
void MergeProgress_StepItem(MergeProgress* progress);
void MergeProgress_StepEffect(MergeProgress* progress);

// Cancel was pressed on a dialog that is not closing; false without record or dialog.
bool MergeProgress_IsCancelled(MergeProgress* progress);

void MergeProgress_Free(MergeProgress* progress);

}  // namespace velmor
