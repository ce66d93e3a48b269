#include "engine/RenderDlg.h"

namespace velmor {

// Renders are not offered yet, so no render dialog is open.
int RenderDlg_ConfirmAbortAll() { return 1; }

}  // namespace velmor
