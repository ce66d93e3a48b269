// CWndCore: a top-level window of the program, built from a dialog template or a plain
// size, shown modeless or run modally in the shared message loop; kind 0 holds native
// child controls, kind 1 (CWndBase) a tree of graphic objects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/Window.h"
#include "toolkit/draw/RectV.h"

namespace velmor {

class CDrawDC;
class CFontHolder;

// The 44-byte window placement record, in its 32-bit layout.
struct WndPlacement {
    uint32_t flags = 0;
    uint32_t showCmd = 1;
    int32_t minX = 0, minY = 0;
    int32_t maxX = 0, maxY = 0;
    WinRect normal;
};
inline constexpr size_t kWndPlacementSize = 44;
inline constexpr uint32_t kShowMinimized = 2;
inline constexpr uint32_t kShowMaximized = 3;
// In the flags of a minimised window's placement: it comes back maximised.
inline constexpr uint32_t kWpfRestoreToMaximized = 2;
void WndPlacement_Write(const WndPlacement& placement, uint8_t (&bytes)[kWndPlacementSize]);
WndPlacement WndPlacement_Read(const uint8_t (&bytes)[kWndPlacementSize]);
// A stored rectangle that shares nothing with any display (one since unplugged, say) is
// moved into workArea, keeping its size where it fits. One on a display (display: the one
// it overlaps most, all -1 for none) stays as it is unless it is larger than that display:
// then it takes the display's size at most and is moved onto it. With no area known the
// size alone is bounded.
WinRect WndPlacement_FitOnScreen(const WinRect& rect, const WinRect& display, const WinRect& workArea);

inline constexpr uintptr_t kNativeTimerId = 5000;
inline constexpr int32_t kTextPaneId = 363;
inline constexpr DrawColour kWndFaceColour = 0x00F0F0F0;

class CWndCore : public WinProcedure {
public:
    CWndCore(WindowId owner, int32_t kind, int32_t templateId, CPointV position, int32_t popupStyle,
             int32_t iconId);
    CWndCore(const CWndCore&) = delete;
    CWndCore& operator=(const CWndCore&) = delete;
    virtual ~CWndCore();

    virtual bool OnMessage(uint32_t /*message*/, uintptr_t /*wParam*/, intptr_t /*lParam*/) { return false; }
    virtual void OnCreate() {}
    virtual void OnEndOk() {}
    virtual void OnEndCancel() {}
    virtual void OnTimer() {}
    virtual void OnDestroy() {}
    virtual bool OnOK() { return true; }
    virtual bool OnCancel() { return true; }
    virtual bool OnPaint(CDrawDC& /*dc*/, const CRectV& /*rect*/) { return false; }
    virtual bool OnSize(CPointV /*size*/) { return false; }
    virtual bool OnMove(CPointV /*position*/) { return false; }
    virtual bool OnLButtonDown(uint32_t /*keys*/, int32_t /*x*/, int32_t /*y*/) { return false; }
    virtual bool OnMouseMove(uint32_t /*keys*/, int32_t /*x*/, int32_t /*y*/) { return false; }
    virtual bool OnLButtonUp(uint32_t /*keys*/, int32_t /*x*/, int32_t /*y*/) { return false; }
    virtual void OnCommand(int32_t /*id*/) {}
    virtual void OnCtlSelChange(int32_t /*id*/) {}
    virtual void OnCtlUpdate(int32_t /*id*/) {}
    virtual void OnCtlChange(int32_t /*id*/) {}
    virtual void OnCtlSetFocus(int32_t /*id*/) {}
    virtual void OnCtlKillFocus(int32_t /*id*/) {}
    virtual void OnDeviceChange(uintptr_t /*wParam*/, intptr_t /*lParam*/) {}
    virtual void OnNotify(uintptr_t /*wParam*/, intptr_t /*lParam*/) {}
    virtual void OnHScroll(int32_t /*id*/) {}
    virtual void OnVScroll(int32_t /*id*/) {}
    virtual void OnMinimize() {}
    virtual void OnRestore() {}
    virtual void OnNcActivate(bool /*active*/) {}

    // Modeless; false when the window could not be made.
    bool Create(bool centreOnWorkArea);
    // Runs the window modally; its result (1 OK, 0 cancel).
    int32_t DoModal();
    void EndWindow(int32_t result);
    void Close(int32_t result);
    void PumpMessages();
    void Cascade();
    bool RestorePlacement(const uint8_t (&record)[kWndPlacementSize]);
    bool GetPlacement(uint8_t (&record)[kWndPlacementSize]) const;

    bool ShowNoMove(bool activate);
    bool Show(bool show);
    bool IsIconic() const { return Win_IsMinimized(m_window); }
    bool SetCaption(const char* caption) { return Win_SetCaption(m_window, caption); }
    // Edit children of a native window, given the template font: a read-only multi-line
    // text pane (control id kTextPaneId) and an input field. 0 when none could be made.
    WindowId CreateTextPane(const CRectV& rect);
    WindowId CreateInputField(const CRectV& rect, int32_t controlId, bool multiLine, bool password);
    // Also from OnCreate, where it replaces the template's size.
    bool SetClientSize(int32_t width, int32_t height);
    bool SetPosition(int32_t x, int32_t y);
    void StorePosition(int32_t x, int32_t y) { m_position = CPointV(x, y); }
    void SetMinTrackSize(int32_t width, int32_t height) { m_minTrack = CPointV(width, height); }
    void SetMinimizeBox(bool on);
    // Greys the close item of the window menu: the close button and the window system's
    // close no longer close the window.
    bool GreyCloseItem() { return Win_EnableCloseItem(m_window, false); }
    void SetDropShadow(bool on) { m_dropShadow = on; }
    void SetCaptionWithoutTemplate(bool on) { m_captionNoTemplate = on; }
    void SetCreateHidden(bool hidden) { m_createHidden = hidden; }
    int32_t GetTemplateId() const { return m_templateId; }
    WindowId GetOwner() const { return m_owner; }
    WindowId GetWindow() const { return m_window; }
    bool IsModeless() const { return !m_modal; }
    bool IsModal() const { return m_modal; }
    bool IsBusy() const { return m_busy > 0; }
    int32_t GetResult() const { return m_result; }
    int32_t GetKind() const { return m_kind; }
    int32_t GetPopupStyle() const { return m_popupStyle; }
    // A message box over the window, or the main window when it has none.
    int MessageBox(const char* text, uint32_t flags = 0x30);
    bool GetWindowRect(WinRect& rect) const { return Win_GetWindowRect(m_window, rect); }
    bool GetClientRect(WinRect& rect) const { return Win_GetClientRect(m_window, rect); }

    intptr_t WindowProc(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    // Asks for the end of a modal loop from outside (shutdown).
    void RequestEnd() { m_endRequested = true; }
    void DeferClose(int32_t result)
    {
        m_result = result;
        m_deferredClose = true;
    }

protected:
    void SetClientSizeField(CPointV size) { m_clientSize = size; }
    void SetPositionField(CPointV position) { m_position = position; }
    const CFontHolder* GetFont() const { return m_font.get(); }

private:
    bool HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    bool CreateWindowNow(bool centre);
    WindowId CreateEditChild(const CRectV& rect, int32_t controlId, uint32_t style, uint32_t exStyle);
    void ShowFault();

    WindowId m_owner;
    int32_t m_kind;
    int32_t m_popupStyle;
    WindowId m_window = 0;
    bool m_modal = true;
    bool m_createHidden = false;
    int32_t m_templateId;
    int32_t m_iconId;
    CPointV m_position;
    CPointV m_clientSize;
    bool m_dropShadow = true;
    bool m_endRequested = false;
    int32_t m_result = 0;
    std::unique_ptr<CFontHolder> m_font;
    int32_t m_busy = 0;
    bool m_deferredClose = false;
    bool m_created = false;
    bool m_sizedInCreate = false;
    CPointV m_minTrack;
    bool m_captionNoTemplate = false;
    bool m_ending = false;
    bool m_attached = false;  // messages reach the object
};

// The open windows, oldest first.
const std::vector<CWndCore*>& WndList_Get();
// Appends the window of every open modeless window.
void WndList_GetModeless(std::vector<WindowId>& windows);
// True when window is ancestor or window itself (by the owner chain).
bool Wnd_IsSelfOrOwnerOf(WindowId ancestor, WindowId window);
// Width and height of the window's outer rect.
CPointV Wnd_GetSize(WindowId window);
bool ClientRectToScreen(CRectV& rect, WindowId window);
bool ScreenRectToClient(CRectV& rect, WindowId window);
bool MainWnd_BringToFront();
bool Wnd_StackBehind(WindowId window, const std::vector<WindowId>& windows);
// True when a tracer is attached to this process.
bool Process_IsTraced();

}  // namespace velmor
