// CAboutDlg: the modal About box: the program's icon, its version and legal notice, the
// rights paragraph, the credits of the libraries it uses and the graphics level found.
#pragma once

#include "foundation/Str.h"
#include "toolkit/WndCore.h"

namespace velmor {

struct DrawIcon;

class CAboutDlg : public CWndCore {
public:
    static constexpr int32_t kTemplateId = 396;
    static constexpr int32_t kIconId = 136;
    static constexpr int32_t kTextId = 2093;

    explicit CAboutDlg(WindowId owner);

    // The box's text: paragraphs separated by a blank line.
    static CStr BuildText();

    void OnCreate() override;
};

}  // namespace velmor
