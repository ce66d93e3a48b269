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
    const CRectV& GetResizeEdge() const { return m_edge; }

    void SetPlacement(const CRectV& rect) override;
    void OnChildNotify(CGrob* sender, int32_t code, int32_t param) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;

private:
    struct Entry {
        CGrob* pane;
        float fraction;
    };
    void ShareEqually();
    void Replace();

    int32_t m_side;
    CRectV m_edge;
    float m_fraction = 0.3f;
    std::vector<Entry> m_panes;
};

}  // namespace velmor
