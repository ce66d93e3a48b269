// CGrobScrollBar: the windowless scroll bar with arrows, track and thumb, keyboard and
// auto-repeat; with the fine style it doubles as a fader whose Ctrl drag moves three
// units per pixel.
#pragma once

#include <cstdint>

#include "toolkit/Grob.h"
#include "toolkit/GrobScrollListener.h"

namespace velmor {

class CGrobScrollBar : public CGrob {
public:
    CGrobScrollBar(CGrob* parent, bool horizontal, bool fineStyle, CGrobScrollListener* listener);

    // A negative maximum counts as 0; a position past the new maximum moves to it.
    virtual void SetRange(int32_t maximum, bool notify);
    virtual int32_t GetRange() const { return m_maximum; }
    virtual void SetPos(int32_t position, bool notify);
    virtual int32_t GetPos() const { return m_position; }
    // Sizes below 1 count as 1.
    void SetPage(int32_t size) { m_page = size < 1 ? 1 : size; }
    int32_t GetPage() const { return m_page; }
    void SetLine(int32_t size) { m_line = size < 1 ? 1 : size; }
    // The thumb length the layout gives for the maximum on a track of that length.
    static int32_t ThumbLength(int32_t maximum, int32_t trackLength);

    bool IsHorizontal() const { return m_horizontal != 0; }
    bool IsFineCapable() const { return m_fineCapable != 0; }
    bool IsFineMode() const { return m_fineMode != 0; }
    const CRectV& GetThumbRect() const { return m_thumb; }
    const CRectV& GetTrackRect() const { return m_track; }
    const CRectV& GetArrowRect(int32_t which) const { return which ? m_arrow2 : m_arrow1; }

    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnLButtonDown(CGrobMouseEvent& event) override;
    void OnLButtonUp(CGrobMouseEvent& event) override;
    void OnLButtonDblClk(CGrobMouseEvent& event) override { OnLButtonDown(event); }
    void OnRButtonUp(CGrobMouseEvent& /*event*/) override {}
    void OnMouseMove(CGrobMouseEvent& event) override;
    void OnTick(const CGrobTickInfo& tick) override;
    bool OnKeyDown(CGrobKeyEvent& event) override;
    bool OnKeyUp(CGrobKeyEvent& event) override;
    void OnSetFocus() override { InvalidateAll(); }
    void OnKillFocus() override { InvalidateAll(); }

    static constexpr int32_t kFineCursor = 24;
    static constexpr int32_t kNormalCursor = 1;

private:
    void LayoutThumb();
    int32_t Along(const CPointV& point) const { return m_horizontal ? point.x : point.y; }
    int32_t TrackStart() const { return m_horizontal ? m_track.left : m_track.top; }
    int32_t TrackLength() const { return m_horizontal ? m_track.Width() : m_track.Height(); }
    int32_t ThumbStart() const { return m_horizontal ? m_thumb.left : m_thumb.top; }
    int32_t ThumbEnd() const { return m_horizontal ? m_thumb.right : m_thumb.bottom; }
    void Notify(bool increased);
    void MovePointerToThumb();

    int32_t m_horizontal;
    int32_t m_fineStyle;
    CGrobScrollListener* m_listener;
    int32_t m_arrow1Pressed = 0;
    int32_t m_arrow2Pressed = 0;
    int32_t m_pageBack = 0;
    int32_t m_pageForward = 0;
    double m_heldTime = 0.0;
    int32_t m_fineMode = 0;
    CPointV m_fineStart;
    int32_t m_finePosition = 0;
    CRectV m_arrow1, m_arrow2, m_track, m_thumb;
    int32_t m_dragging = 0;
    int32_t m_captureTaken = 0;
    CPointV m_pressPoint;
    int32_t m_grabOffset = 0;
    int32_t m_maximum = 0;
    int32_t m_position = 0;
    int32_t m_page = 10;
    int32_t m_line = 1;
    int32_t m_fineCapable = 0;
};

}  // namespace velmor
