// The install controller's maximised background window (Install_WndProc): the painted
// title, the owner of the flow's boxes, and the end of the run once the flow returned.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/window/WinDragDrop.h"
#include "platform/window/Window.h"

namespace velmor {

inline constexpr DrawColour kInstallGradientTop = 0x4A3226;
inline constexpr DrawColour kInstallGradientBottom = 0x6B4630;
inline constexpr const char16_t kInstallTitleText[] = u"\n\n\n      VelmorPC Installer...";
inline constexpr int32_t kInstallTitleHeight = 40;
inline constexpr uint32_t kWsExAcceptFiles = 0x00000010u;

class CInstallBackground final : public WinProcedure, public WinDropTarget {
public:
    CInstallBackground() = default;
    CInstallBackground(const CInstallBackground&) = delete;
    CInstallBackground& operator=(const CInstallBackground&) = delete;
    ~CInstallBackground();

    // Registers the window class "VelmorPC Installer"; false when it cannot be.
    static bool RegisterClass();
    // Makes the window (not shown); 0 when it cannot be made.
    WindowId Create();
    WindowId GetWindow() const { return m_window; }
    // Maximised over the work area of its display; sized to it first, since without a
    // window manager a maximise request alone changes nothing.
    void ShowMaximized();

    // The worker says so before it posts the close: only then does a close end the run.
    // Earlier closes (the window system's, Alt+F4) are ignored, since the run must not end
    // while the worker may still wait for a box on this thread.
    void SetFlowDone() { m_flowDone.store(true, std::memory_order_release); }
    bool IsFlowDone() const { return m_flowDone.load(std::memory_order_acquire); }

    intptr_t WindowProc(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    // Files dropped on the window are taken and ignored.
    uint32_t DragEnter(const WinDragData*, uint32_t, const WinPoint&) override { return kDropEffectCopy; }
    uint32_t DragOver(uint32_t, const WinPoint&) override { return kDropEffectCopy; }
    void DragLeave() override {}
    uint32_t Drop(const WinDragData*, uint32_t, const WinPoint&) override { return kDropEffectCopy; }

private:
    void Paint(WindowId window);
    void End(WindowId window);

    WindowId m_window = 0;
    std::atomic<bool> m_flowDone{false};
};

}  // namespace velmor
