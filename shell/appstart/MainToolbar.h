// CMainToolbar: the main window's toolbar band below the menu bar, drawn over the
// content when it auto-hides: seventeen command buttons in groups with dividers, placed
// by the control rectangles of the toolbar template; clicks are posted as commands.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "toolkit/Grob.h"
#include "toolkit/GrobButtonListener.h"

namespace velmor {

class CGrobButton;
class CGrobDivider;

class CMainToolbar : public CGrob, public CGrobButtonListener {
public:
    static constexpr int32_t kHeight = 47;
    static constexpr int32_t kTemplateId = 15280;

    explicit CMainToolbar(CGrob* parent);
    ~CMainToolbar() override;

    // The button of the command, or null.
    CGrobButton* FindButton(int32_t commandId) const;
    void EnableButton(int32_t commandId, bool enable);
    bool IsButtonEnabled(int32_t commandId) const;
    int32_t GetButtonCount() const { return int32_t(m_buttons.size()); }
    CGrobButton* GetButton(int32_t index) const;
    int32_t GetCommand(int32_t index) const;

    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnButtonClick(CGrobButton* button) override;

private:
    struct Entry {
        std::unique_ptr<CGrobButton> button;
        int32_t command;
    };
    std::vector<Entry> m_buttons;
    std::vector<std::unique_ptr<CGrobDivider>> m_dividers;
};

}  // namespace velmor
