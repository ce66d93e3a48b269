// CCursorHolder: a cursor to show and the one shown before it, for the wait cursor over
// long work.
#pragma once

#include "platform/draw/DrawCursor.h"

namespace velmor {

struct CCursorHolder {
    const DrawCursor* cursor = nullptr;
    const DrawCursor* previous = nullptr;
};

// Shows the wait cursor over every window and keeps the cursor shown before.
void WaitCursor_Begin(CCursorHolder& holder);
// Shows the cursor kept by WaitCursor_Begin again.
void Cursor_Restore(CCursorHolder& holder);
// Shows the holder's cursor.
void Cursor_Set(CCursorHolder& holder);

}  // namespace velmor
