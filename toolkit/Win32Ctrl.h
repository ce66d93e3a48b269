// CWin32Ctrl: the record through which the program talks to one native child control of
// a dialog (its window, parent, control id and a font of its own), with the operations
// every control shares. The control belongs to its dialog; the wrapper owns only its font.
#pragma once

#include <cstdint>

#include "platform/window/Window.h"
#include "toolkit/draw/RectV.h"

namespace velmor {

struct DrawFont;

class CWin32Ctrl {
public:
    CWin32Ctrl() = default;
    CWin32Ctrl(const CWin32Ctrl&) = delete;
    CWin32Ctrl& operator=(const CWin32Ctrl&) = delete;
    // Deletes the wrapper's font, never the control.
    virtual ~CWin32Ctrl();

    // Stores parent and id and looks the control up; its window, 0 when there is none.
    WindowId Attach(WindowId parent, int32_t controlId);
    bool GetClientRect(CRectV& rect) const;
    int32_t GetWidth() const;
    int32_t GetHeight() const;
    // Both show the control as well.
    bool SetSize(int32_t width, int32_t height);
    bool SetPos(int32_t x, int32_t y);
    bool Show(bool show) { return Win_Show(m_window, show); }
    bool SetFocus() { return Win_SetFocus(m_window); }
    bool Enable(bool enable) { return Win_Enable(m_window, enable); }
    int32_t GetId() const { return m_controlId; }
    WindowId GetWindow() const { return m_window; }
    WindowId GetParent() const { return m_parent; }
    // Gives the control a copy of the font, which the wrapper then owns; nothing happens
    // when the font cannot be read or copied.
    void SetFontCopy(const DrawFont* font);
    const DrawFont* GetOwnedFont() const { return m_font; }

protected:
    intptr_t Send(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) const
    {
        return Win_SendMessage(m_window, message, wParam, lParam);
    }

private:
    WindowId m_window = 0;
    WindowId m_parent = 0;
    int32_t m_controlId = 0;
    DrawFont* m_font = nullptr;
};

// The control's window rect in its parent's client coordinates; false when unknown.
bool Wnd_GetRectInParent(const CWin32Ctrl& control, CRectV& rect);

}  // namespace velmor
