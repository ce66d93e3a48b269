// CGrobDropList: the drop list of a combo box, a small window below it listing every
// item, run modally; it ends itself when the keyboard focus leaves it, and Enter and Esc
// close it. Keys go to the combo, so a selection made with them stays.
#pragma once

#include <cstdint>
#include <memory>

#include "toolkit/GrobScrollBar.h"
#include "toolkit/GrobScrollListener.h"
#include "toolkit/WndBase.h"

namespace velmor {

class CGrobComboBox;

class CGrobDropList : public CWndBase, public CGrobScrollListener {
public:
    // rect: in the owner's client coordinates.
    CGrobDropList(WindowId owner, CGrobComboBox* combo, const CRectV& rect);
    ~CGrobDropList() override;

    void OnCreate() override;
    bool OnSize(CPointV size) override;
    bool OnOK() override { return true; }
    bool OnCancel() override { return true; }
    void OnScrollChanged(CGrobScrollBar* bar, bool increased) override;

    // The page that holds the hover row; the bar hidden when every item fits.
    void UpdateScroll();
    int32_t GetHoverRow() const { return m_hoverRow; }
    double GetSuppression() const { return m_suppression; }
    int32_t GetScrollPos() const { return m_scroll.GetPos(); }
    bool IsScrollShown() const { return m_scroll.IsVisible(); }
    // The item index of the row under the client point, -1 outside the rows.
    int32_t RowAt(const CPointV& point) const;
    // The window the list had, also after it ended.
    WindowId GetCreatedWindow() const { return m_createdWindow; }

    static constexpr int32_t kScrollWidth = 16;

private:
    class CPanel : public CGrob {
    public:
        CPanel(CGrob* parent, CGrobDropList& list) : CGrob(parent, true), m_list(list) {}
        void SetPlacement(const CRectV& rect) override;
        void Paint(CDrawDC& dc, const CRectV& clip) override;
        void OnLButtonDown(CGrobMouseEvent& event) override;
        void OnLButtonUp(CGrobMouseEvent& event) override;
        void OnRButtonUp(CGrobMouseEvent& event) override;
        void OnMouseMove(CGrobMouseEvent& event) override;
        void OnMouseWheel(CGrobMouseEvent& event) override;
        void OnTick(const CGrobTickInfo& tick) override;
        bool OnKeyDown(CGrobKeyEvent& event) override;

    private:
        CGrobDropList& m_list;
    };

    // The combo, or null once it is gone.
    CGrobComboBox* Combo() const { return m_life.expired() ? nullptr : m_combo; }
    bool HandleKey(CGrobKeyEvent& event);

    CGrobComboBox* m_combo;
    std::weak_ptr<int> m_life;
    CPanel m_panel;
    CGrobScrollBar m_scroll;
    WindowId m_createdWindow = 0;
    int32_t m_hoverRow = -1;
    int32_t m_mouseDown = 0;
    // Mouse hover waits while this runs down after keys and wheel turns.
    double m_suppression = 0.0;
};

}  // namespace velmor
