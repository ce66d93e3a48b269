/*
 * Moves text between CStr and the platform clipboard, which takes and returns UTF-8; a failed read
 * returns before the caller's text is touched.
 */
#include "foundation/clipboard/ClipboardText.h"

#include <string>

#include "platform/clipboard/ClipboardText.h"
#include "platform/text/WideText.h"

namespace velmor {

int Clipboard_SetText(const CStr& text) { return ClipText_Set(text.ToUtf8()) ? 1 : 0; }

int Clipboard_GetText(CStr& text)
{
    std::string utf8;
    if (!ClipText_Get(utf8)) return 0;
    std::u16string units = Wide_FromAnsi(utf8);
    text.SetString(units.data(), int(units.size()));
    return 1;
}

}  // namespace velmor
