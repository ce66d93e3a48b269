// CPaneDock: one side of the main frame holding panes stacked along it, each with its
// share of the dock's length, separated by 2-pixel splitters, with a 3-pixel resize edge
// on the inner side.
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/Grob.h"

namespace velmor {

class CPaneDock : public CGrob {
public:
    enum Side : int32_t { kTop = 0, kRight = 1, kBottom = 2, kLeft = 3 };
    static constexpr int32_t kEdge = 3;
    static constexpr int32_t kSplitter = 2;

    CPaneDock(CGrob* parent, int32_t side);
    ~CPaneDock() override;

    // Appends the pane and shares the length equally.
    int32_t AddPane(CGrob* pane);
    // 1 when the pane was in the dock; the others share the length equally.
    int32_t RemovePane(CGrob* pane);
    int32_t RemoveAllPanes();
    // Exchanges the pane with the first other visible pane under the point, each keeping
    // its fraction and taking the other's rectangle; 1 when swapped.
    int32_t SwapPanes(CGrob* pane, const CPointV& point);
    // The index of the visible pane before the splitter under the point, or -1.
    int32_t HitTestSplitter(const CPointV& point) const;
    // Gives the pane at index the rectangle (ending where the splitter is dragged to),
    // keeping it and the next visible pane at least kSmallestPane long.
    void MoveSplitter(int32_t index, const CRectV& rect);

    int32_t GetPaneCount() const { return int32_t(m_panes.size()); }
    // Null outside the range.
    CGrob* GetPane(int32_t index) const;
    float GetPaneFraction(int32_t index) const;
    void SetPaneFraction(int32_t index, float fraction);
    float GetFraction() const { return m_fraction; }
    void SetFraction(float fraction) { m_fraction = fraction; }
    int32_t GetSide() const { return m_side; }
    bool IsHorizontal() const { return m_side == kTop || m_side == kBottom; }
    bool HasVisiblePane() const;
    bool IsInResizeEdge(const CPointV& point) const;
    bool IsDraggingSplitter() const { return m_dragIndex >= 0; }
    const CRectV& GetResizeEdge() const { return m_edge; }

    void SetPlacement(const CRectV& rect) override;
    void OnChildNotify(CGrob* sender, int32_t code, int32_t param) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnLButtonUp(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;

    static constexpr int32_t kSmallestPane = 20;
    // part / whole, nudged up where float rounding would make whole x share truncate
    // below part: a length stored as a share comes back as the same length.
    static float ShareOf(int32_t part, int32_t whole);

private:
    struct Entry {
        CGrob* pane;
        float fraction;
    };
    void ShareEqually();
    void Replace();
    // The index of the next visible pane after index, or -1.
    int32_t NextVisible(int32_t index) const;
    int32_t Start(const CRectV& r) const { return IsHorizontal() ? r.left : r.top; }
    int32_t End(const CRectV& r) const { return IsHorizontal() ? r.right : r.bottom; }
    // The rectangle with its extent along the dock set to start..end.
    CRectV WithExtent(const CRectV& r, int32_t start, int32_t end) const;
    void ShowResizeCursor();

    int32_t m_side;
    CRectV m_edge;
    float m_fraction = 0.3f;
    std::vector<Entry> m_panes;
    int32_t m_dragIndex = -1;  // the pane before the dragged splitter
};

}  // namespace velmor
