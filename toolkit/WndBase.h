// CWndBase: a window that hosts a tree of graphic objects under its root, fed by a
// dispatcher, with the labels and group boxes of its template owned by the window.
#pragma once

#include <memory>
#include <vector>

#include "toolkit/Grob.h"
#include "toolkit/WndCore.h"

namespace velmor {

class CGrobDispatcher;
class CTooltip;

class CWndBase : public CWndCore {
public:
    CWndBase(WindowId owner, int32_t templateId, CPointV position, int32_t popupStyle, int32_t iconId);
    ~CWndBase() override;

    // Template-less: placed at the rect's top-left with its size as client size.
    void CWndBaseKind(WindowId owner, const CRectV& rect, int32_t popupStyle);
    bool OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    void OnCreate() override;
    void OnDestroy() override;
    void DeleteOwnedById();

    CGrob& GetRoot() { return m_root; }
    CGrobDispatcher* GetDispatcher() const { return m_dispatcher.get(); }
    CTooltip* GetTooltip() const { return m_tooltip.get(); }
    std::vector<std::unique_ptr<CGrob>>& GetOwned() { return m_owned; }

private:
    class CRoot : public CGrob {
    public:
        CRoot() : CGrob(nullptr, true) {}
        void Paint(CDrawDC& dc, const CRectV& clip) override;
    };

    CRoot m_root;
    std::unique_ptr<CGrobDispatcher> m_dispatcher;
    std::unique_ptr<CTooltip> m_tooltip;
    std::vector<std::unique_ptr<CGrob>> m_owned;
};

}  // namespace velmor
