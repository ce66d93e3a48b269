#include "toolkit/MenuOwnerDraw.h"

namespace velmor {
namespace {

MenuHandle g_currentPopup = 0;

}  // namespace

void Menu_BeginPopup(MenuHandle menu) { g_currentPopup = menu; }

MenuHandle Menu_GetCurrentPopup() { return g_currentPopup; }

}  // namespace velmor
