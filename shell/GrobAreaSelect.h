// CGrobAreaSelect: a translucent rectangle the user draws, moves and resizes by its
// edges and corners inside an area its owner gives, with a menu of preset sizes; a
// video effect's settings pick a region of the picture with it.
#pragma once

#include <cstdint>

#include "toolkit/Grob.h"

namespace velmor {

class CGrobAreaSelect;
class CPopupMenu;

class CGrobAreaSelectListener {
public:
    // The area the rectangle must stay in.
    virtual void GetAllowedArea(CGrobAreaSelect* select, CRectV& area) = 0;
    virtual void OnAreaChanged(CGrobAreaSelect* select) = 0;

protected:
    ~CGrobAreaSelectListener() = default;
};

class CGrobAreaSelect : public CGrob {
public:
    enum Mode : int32_t {
        kNone = 0,
        kLeft = 1,
        kRight = 2,
        kTop = 3,
        kBottom = 4,
        kTopLeft = 5,
        kTopRight = 6,
        kBottomLeft = 7,
        kBottomRight = 8,
        kMove = 9,
        kNew = 10,
    };
    enum MenuItem : int32_t { kMenuReset = 1, kMenuCenter = 2, kMenuMax = 3, kMenuHalf = 4, kMenuQuarter = 5, kMenuThreeQuarters = 6 };
    // Side of the corner squares and width of the edge strips that grab.
    static constexpr int32_t kGrip = 7;
    static constexpr float kOpacity = 0.5f;

    CGrobAreaSelect(CGrob* parent, CGrobAreaSelectListener* owner);

    // Starts drawing a new rectangle at the point; 0 while a drag is on.
    int32_t StartNew(const CPointV& point);
    // Ends any drag and hides the rectangle; 1 when it was shown.
    int32_t Hide();

    bool IsDragging() const { return m_dragging; }
    int32_t GetMode() const { return m_mode; }
    // The skin cursor last asked for over the rectangle.
    int32_t GetCursor() const { return m_cursor; }
    // The mode a left button pressed at the point would start (the inside gives kMove).
    int32_t HitArea(const CPointV& point) const;

    void BuildMenu(CPopupMenu& menu) const;
    void ApplyMenuChoice(int32_t item);

    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnMouseMove(CGrobMouseEvent& event) override;
    void OnLButtonUp(CGrobMouseEvent& event) override;
    void OnRButtonUp(CGrobMouseEvent& event) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;

private:
    static int32_t CursorOf(int32_t mode);
    void ShowCursor(int32_t mode);
    void EndDrag();
    CRectV AllowedArea();
    void Drag(const CPointV& point);

    CGrobAreaSelectListener* m_owner;
    bool m_dragging = false;
    int32_t m_mode = kNone;
    int32_t m_cursor = 0;
    CPointV m_grab;
    CPointV m_start;
};

}  // namespace velmor
