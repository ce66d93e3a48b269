/*
 * Decides whether a text may go to the XML library and makes the padded copy that is handed over.
 * Xml_GuardText checks the length before Xml_IsCleanUtf8 walks the bytes, so an oversized text
 * costs no scan.
 */
#include "web/xml/XmlGuard.h"

#include <cstdint>

namespace velmor {

bool Xml_IsCleanUtf8(std::string_view text)
{
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* end = p + text.size();
    if (text.size() >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3;
    while (p < end) {
        const uint8_t lead = *p++;
        if (lead == 0) return false;
        if (lead < 0x80) continue;
        int more = 0;
        uint32_t code = 0;
        // The smallest code point that needs this many bytes. E0 80 AF decodes to 0x2F, below
        // 0x800, and is refused as overlong.
        uint32_t least = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
            code = lead & 0x1F;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            code = lead & 0x0F;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            code = lead & 0x07;
            least = 0x10000;
        } else {
            return false;  // a continuation byte, C0/C1 (always overlong) or F5..FF
        }
        // Must come before the loop, which reads that many bytes without looking at end.
        if (end - p < more) return false;
        for (int i = 0; i < more; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) return false;
            code = code << 6 | (*p & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    }
    return true;
}

bool Xml_GuardText(std::string_view text, size_t maxBytes, std::string& padded)
{
    // Cleared before text is read, so text must not be a view into padded.
    padded.clear();
    if (text.size() > maxBytes || !Xml_IsCleanUtf8(text)) return false;
    padded.reserve(text.size() + kXmlGuardPadding);
    padded.assign(text);
    padded.append(kXmlGuardPadding, '\0');
    return true;
}

}  // namespace velmor
