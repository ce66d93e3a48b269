/*
 * Forwards colour picks to a single process-wide hook.
 */
#include "toolkit/ColourPicker.h"

namespace velmor {
namespace {

ColourPickerHook g_hook = nullptr;

}  // namespace

void ColourPicker_SetHook(ColourPickerHook hook) { g_hook = hook; }

bool ColourPicker_Pick(WindowId window, const CPointV& screenPoint, DrawColour& colour)
{
    // The hook gets a copy, so cancelling cannot alter the caller's colour.
    DrawColour chosen = colour;
    if (!g_hook || !g_hook(window, screenPoint, chosen)) return false;
    colour = chosen;
    return true;
}

}  // namespace velmor
