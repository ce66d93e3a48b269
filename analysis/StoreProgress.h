// The progress dialog that the per-media store shows while it compacts its files or
// takes over old configuration files, and that the cache maintenance shows while it
// deletes files. The shell's progress dialog implements it and
// connects its maker at start; without one there is no dialog.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Str.h"

namespace velmor {

class CStoreProgressDlg {
public:
    virtual ~CStoreProgressDlg() = default;
    virtual void SetText(const CStr& text) = 0;
    virtual void SetRange(int32_t low, int32_t high) = 0;
    virtual void SetPos(float pos) = 0;
    // The user pressed Cancel; only dialogs opened with one can be cancelled.
    virtual bool IsCancelled() = 0;
};

using StoreProgressDlgMaker = CStoreProgressDlg* (*)(const CStr& title, bool cancelButton);
// Null disconnects.
void StoreProgress_SetDlgMaker(StoreProgressDlgMaker maker);
// A new dialog with that title; null while nothing is connected.
std::unique_ptr<CStoreProgressDlg> StoreProgress_Open(const CStr& title, bool cancelButton = false);

}  // namespace velmor
