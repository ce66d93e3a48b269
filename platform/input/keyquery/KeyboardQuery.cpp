/*
 * Opens a short-lived X connection and fetches the table of keysyms per keycode and the bitmap of
 * keys held now. Joined, they tell whether a held key carries F8, and KeyState_Set stores that
 * answer, up as well as down. Unless both replies arrive, the stored state stays untouched.
 */
#include "platform/input/keyquery/KeyboardQuery.h"

#include <xcb/xcb.h>

#include <cstdlib>

#include "platform/input/KeyState.h"

namespace velmor {
namespace {

constexpr xcb_keysym_t kKeysymF8 = 0xFFC5;

}  // namespace

bool KeyState_QueryKeyboard()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    // xcb_connect never returns null, and even a failed connection has to be disconnected to free
    // it.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int first = setup->min_keycode, last = setup->max_keycode;
    const xcb_get_keyboard_mapping_cookie_t mapCookie =
        xcb_get_keyboard_mapping(connection, xcb_keycode_t(first), uint8_t(last - first + 1));
    // Both requests go out before either reply is awaited, so the two share one round trip.
    const xcb_query_keymap_cookie_t keysCookie = xcb_query_keymap(connection);
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(connection, mapCookie, nullptr);
    xcb_query_keymap_reply_t* keys = xcb_query_keymap_reply(connection, keysCookie, nullptr);
    const bool ok = map && keys;
    if (ok) {
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        const int count = xcb_get_keyboard_mapping_keysyms_length(map);
        const int perCode = map->keysyms_per_keycode;
        bool down = false;
        for (int code = first; code <= last && perCode > 0; ++code) {
            // One bit per keycode: code 74 is byte 9, bit 2.
            const bool held = (keys->keys[code / 8] >> (code % 8)) & 1;
            for (int i = 0; held && i < perCode; ++i) {
                // With first 8 and 7 keysyms per code, code 74 starts at 66 * 7 = 462.
                const int at = (code - first) * perCode + i;
                if (at < count && syms[at] == kKeysymF8) down = true;
            }
        }
        KeyState_Set(kVkF8, down);
    }
    std::free(map);
    std::free(keys);
    xcb_disconnect(connection);
    return ok;
}

}  // namespace velmor
