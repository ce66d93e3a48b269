// Windows as drop targets: a registered target is told of drags entering, moving over,
// leaving and dropping on its window, and answers with the effect it would take.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/window/Window.h"

namespace velmor {

inline constexpr uint32_t kDropEffectNone = 0;
inline constexpr uint32_t kDropEffectCopy = 1;
inline constexpr uint32_t kDropEffectMove = 2;

// The dragged data, by MIME type; valid from DragEnter until DragLeave or Drop returns.
struct WinDragData;
bool DragData_HasFormat(const WinDragData* data, std::string_view mimeType);
// Empty when the format is absent.
std::string DragData_GetBytes(const WinDragData* data, std::string_view mimeType);

// keyState holds kKeyState* bits (WinMessages.h); points are in screen coordinates.
class WinDropTarget {
public:
    virtual uint32_t DragEnter(const WinDragData* data, uint32_t keyState, const WinPoint& point) = 0;
    virtual uint32_t DragOver(uint32_t keyState, const WinPoint& point) = 0;
    virtual void DragLeave() = 0;
    virtual uint32_t Drop(const WinDragData* data, uint32_t keyState, const WinPoint& point) = 0;

protected:
    ~WinDropTarget() = default;
};

// One target per window; null revokes.
bool Win_RegisterDropTarget(WindowId window, WinDropTarget* target);

}  // namespace velmor
