// CTooltip: the tracking tooltip of a window that hosts a tree of graphic objects. Its
// text comes from the object under the mouse; it appears and goes on the tree's 50 ms
// tick, in a frameless topmost window shown without activation.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Str.h"
#include "platform/window/Window.h"
#include "toolkit/draw/RectV.h"

namespace velmor {

// Messages the tooltip window takes.
inline constexpr uint32_t kTtmTrackActivate = 0x0400 + 17;  // wParam: show
inline constexpr uint32_t kTtmTrackPosition = 0x0400 + 18;  // lParam: screen point
inline constexpr uint32_t kTtmNewToolRect = 0x0400 + 52;    // lParam: const WinRect*
inline constexpr uint32_t kTtmUpdateTipText = 0x0400 + 57;  // lParam: const char16_t*

inline constexpr int32_t kTooltipShowDelay = 10;
inline constexpr int32_t kTooltipHideDelay = 50;
inline constexpr int32_t kTooltipImmediateTicks = 20;

class CTooltip {
public:
    // The tooltip of the tool window (whose client coordinates mouse points are in).
    explicit CTooltip(WindowId toolWindow);
    CTooltip(const CTooltip&) = delete;
    CTooltip& operator=(const CTooltip&) = delete;
    ~CTooltip();

    // After a mouse move: the text the objects gave and their at-once wish.
    void Update(const CStr& text, bool atOnce, CPointV clientPoint);
    // Every 50 ms.
    void Tick();

    void UpdateTipText(const char16_t* text);
    void TrackActivate(bool active);
    void SetToolRect(const CRectV& rect);
    void StartImmediateMode() { m_immediate = kTooltipImmediateTicks; }
    // Leaving the window or opening a menu: the tip empties at the next tick.
    void Clear();

    WindowId GetWindow() const { return m_window; }
    bool IsActive() const { return m_active; }
    const CStr& GetText() const { return m_text; }
    const CStr& GetShownText() const { return m_shownText; }
    // Messages sent to the tooltip window so far.
    int32_t GetSentCount() const { return m_sent; }

private:
    class CTipWindow;
    void Send(uint32_t message, uintptr_t wParam, intptr_t lParam);
    void TrackPosition(CPointV clientPoint);

    int32_t m_toolId = 0;
    WindowId m_toolWindow;
    WindowId m_window = 0;
    bool m_active = false;
    CStr m_text;
    CRectV m_toolRect;
    CPointV m_point;  // the mouse's last point in the tool window's client coordinates
    int32_t m_showCountdown = 0;
    int32_t m_hideCountdown = 0;
    int32_t m_immediate = 0;
    CStr m_shownText;
    int32_t m_sent = 0;
    std::unique_ptr<CTipWindow> m_procedure;
};

}  // namespace velmor
