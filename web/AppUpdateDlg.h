// CAppUpdateDlg: offers the user a newer program version. The next time the program
// looks for one (seconds since 1970) is shared with its owner, which the dialog may
// move on. The download and its window come with the web services; until then the
// dialog cannot be shown.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/post/WindowPost.h"

namespace velmor {

class CAppUpdateDlg {
public:
    CAppUpdateDlg(WindowId owner, int64_t& nextCheck);

    // Shows the dialog without blocking; false when it could not be shown.
    bool ShowModeless();
    bool IsOpen() const { return m_open; }
    int64_t GetNextCheck() const { return m_nextCheck; }

private:
    WindowId m_owner;
    int64_t& m_nextCheck;
    bool m_open = false;
};

// Held while an update check or download runs; a second check skips instead of waiting.
std::unique_lock<std::mutex> AppUpdate_TryLock();

}  // namespace velmor
