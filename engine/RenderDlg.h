// The render dialogs' answer to the program's close.
#pragma once

namespace velmor {

// 0 when the user keeps the running renders and exports; otherwise (or when none runs)
// the render dialogs are closed and the result is non-zero.
int RenderDlg_ConfirmAbortAll();

}  // namespace velmor
