// CGrobBadgeButton: an icon with a number badge showing how many items a browser panel's
// file list holds; it takes no action on clicks.
#pragma once

#include <cstdint>
#include <memory>

#include "toolkit/Grob.h"
#include "toolkit/GrobButtonListener.h"

namespace velmor {

class CDirViewCount;
class CGrobButton;

class CGrobBadgeButton : public CGrob {
public:
    static constexpr int32_t kIcon = 346;

    // The list is not owned and must outlive the badge (null: always hidden).
    CGrobBadgeButton(CGrob* parent, const CDirViewCount* list);
    ~CGrobBadgeButton() override;

    // Visible exactly when count > 0; the text follows a changed positive count.
    void SetCount(int32_t count);
    int32_t GetCount() const { return m_count; }
    // The prompt id of the badge and of its button.
    void SetPrompt(int32_t promptId);
    CGrobButton* GetButton() const { return m_button.get(); }

    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnMouseMove(CGrobMouseEvent& event) override;
    void OnTick(const CGrobTickInfo& tick) override;

private:
    struct IgnoreAll final : CGrobButtonListener {};

    const CDirViewCount* m_list;
    int32_t m_count = 0;
    IgnoreAll m_ignore;  // clicks do nothing
    std::unique_ptr<CGrobButton> m_button;
};

}  // namespace velmor
