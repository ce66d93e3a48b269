// The event records handed to graphic objects: mouse, key and drag events built from
// the host window's messages, and the tick record with its clock dividers.
#pragma once

#include <cstdint>

#include "foundation/Str.h"
#include "toolkit/draw/PointV.h"

namespace velmor {

struct CGrobMouseEvent {
    int32_t shift = 0;  // key state bits of the message, non-zero when down
    int32_t control = 0;
    int32_t left = 0;  // button state bits
    int32_t middle = 0;
    int32_t right = 0;
    int32_t wheelDelta = 0;
    CPointV clientPoint;
    CPointV screenPoint;
    double time = 0.0;  // the clock's seconds when the event was built
    CStr tooltipText;   // filled by a move handler that wants a tooltip shown
    int32_t tooltipAtOnce = 0;
    int32_t unhandled = 0;  // cleared before each handler; the base handlers set it
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

struct CGrobKeyEvent {
    int32_t key = 0;  // virtual key, or the character of a character message
    int32_t repeatCount = 0;
    int32_t alt = 0;
    int32_t shift = 0;
    int32_t control = 0;
    int32_t character = 0;
    int32_t previousState = 0;
    int32_t moveCursor = 0;  // a handler asks for the mouse cursor to be put at cursorPoint
    CPointV cursorPoint;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

struct WinDragData;

struct CGrobDragEvent {
    int32_t shift = 0;
    int32_t control = 0;
    int32_t alt = 0;
    int32_t left = 0;
    int32_t right = 0;
    CPointV clientPoint;
    int32_t drop = 0;    // 1 for the drop itself, 0 while dragging over
    int32_t passOn = 0;  // set by the base handler; also picks the move effect over copy
    const WinDragData* data = nullptr;  // the dragged data (WinDragDrop.h)
};

// Indexes of the tick dividers; each counts 10 ms ticks from one common phase.
enum GrobTickDivider : int32_t {
    kTickDiv5, kTickDiv10, kTickDiv15, kTickDiv20, kTickDiv25, kTickDiv50,
    kTickDiv75, kTickDiv100, kTickDiv200, kTickDiv300, kTickDiv400, kTickDiv500,
    kTickDividerCount
};

class CGrobTickInfo {
public:
    struct Divider {
        int32_t count;
        int32_t period;
        int32_t fired;
    };

    CGrobTickInfo();

    // One 10 ms tick: stores the sample, steps every divider (a divider fires on exactly
    // one tick of its period) and toggles the blink phase when the 75-tick one fires.
    void Advance(double time, const CPointV& screenCursor, const CPointV& clientCursor);

    bool HasFired(int32_t divider) const;
    bool GetBlinkPhase() const { return m_blinkPhase != 0; }
    bool IsAnyButtonDown() const { return (m_left | m_middle | m_right) != 0; }
    void SetButtons(int32_t left, int32_t middle, int32_t right);
    int32_t GetInterval() const { return m_interval; }
    double GetTime() const { return m_time; }
    const CPointV& GetScreenCursor() const { return m_screenCursor; }
    const CPointV& GetClientCursor() const { return m_clientCursor; }

private:
    Divider m_dividers[kTickDividerCount];
    int32_t m_interval = 10;
    double m_time = 0.0;
    CPointV m_screenCursor;
    CPointV m_clientCursor;
    int32_t m_blinkPhase = 0;
    int32_t m_left = 0;
    int32_t m_middle = 0;
    int32_t m_right = 0;
};

}  // namespace velmor
