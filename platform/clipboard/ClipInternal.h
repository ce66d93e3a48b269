// The clipboard layer as its implementation sees it. Qt inside.
#pragma once

#include <QClipboard>

namespace velmor {

// The Qt clipboard, on the application's thread only; null elsewhere or without the
// application.
QClipboard* ClipImpl_Clipboard();

}  // namespace velmor
