// CInstallPackageUi: the package layer's user interface during an install: the file
// progress in percent in the status window, and at the full level a Cancel that stops
// the install.
#pragma once

#include <cstdint>

#include "platform/package/Package.h"

namespace velmor {

class CInstallProgressWnd;

class CInstallPackageUi final : public PkgUiSink {
public:
    explicit CInstallPackageUi(CInstallProgressWnd* status) : m_status(status) {}

    // Called on the installing thread; false (cancel) once the user pressed the button.
    bool OnProgress(int64_t done, int64_t total) override;
    // Hides the window after the install, when it was shown.
    void Close();

private:
    CInstallProgressWnd* m_status;
    bool m_shown = false;
    int32_t m_percent = -1;
};

}  // namespace velmor
