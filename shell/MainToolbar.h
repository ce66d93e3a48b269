// CMainToolbar: the main window's toolbar band below the menu bar, drawn over the
// content when it auto-hides. Its buttons come with the main commands.
#pragma once

#include <cstdint>
#include <map>

#include "toolkit/Grob.h"

namespace velmor {

class CGrobButton;

class CMainToolbar : public CGrob {
public:
    static constexpr int32_t kHeight = 47;

    explicit CMainToolbar(CGrob* parent);

    // The button of the command, or null.
    CGrobButton* FindButton(int32_t commandId) const;
    // Kept for the command's button; read back by IsButtonEnabled.
    void EnableButton(int32_t commandId, bool enable);
    bool IsButtonEnabled(int32_t commandId) const;

    void Paint(CDrawDC& dc, const CRectV& clip) override;

private:
    std::map<int32_t, bool> m_enabled;
};

}  // namespace velmor
