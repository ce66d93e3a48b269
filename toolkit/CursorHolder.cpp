#include "toolkit/CursorHolder.h"

#include <memory>

#include "platform/window/Window.h"

namespace velmor {
namespace {

// System cursors live for the run, as the system's shared cursors do: a holder may keep
// one as the previous cursor for as long as it likes.
const DrawCursor* WaitCursor()
{
    struct Deleter {
        void operator()(DrawCursor* c) const { DrawCursor_Delete(c); }
    };
    static std::unique_ptr<DrawCursor, Deleter> wait(DrawCursor_LoadSystem(kSysCursorWait));
    return wait.get();
}

}  // namespace

void WaitCursor_Begin(CCursorHolder& holder)
{
    holder.cursor = WaitCursor();
    holder.previous = Win_SetAppCursor(holder.cursor);
}

void Cursor_Restore(CCursorHolder& holder) { Win_SetAppCursor(holder.previous); }

void Cursor_Set(CCursorHolder& holder) { Win_SetAppCursor(holder.cursor); }

}  // namespace velmor
