/*
 * Packs a type byte and three strings into one flat record, and unpacks such records from a stream
 * that may break at any byte. Until the terminating NUL has arrived the parser answers Partial
 * with used at 0, so a reader keeps its bytes, appends more and parses again from the record's
 * start.
 */
#include "browser/monitor/NetScanPipe.h"

#include "platform/folders/Folders.h"

namespace velmor {

std::string NetScanPipe_Path() { return Folder_Runtime() + "/" + kNetScanPipeName; }

bool NetScanPipe_EncodeRecord(uint8_t type, const CStr& remoteName, const CStr& displayName, const CStr& provider,
                              std::vector<uint8_t>& out)
{
    out.clear();
    CStr text;
    text.Format(u"\n%s\n%s\n%s", remoteName.GetString(), displayName.GetString(), provider.GetString());
    const size_t units = size_t(text.GetLength()) + 1;  // with the NUL
    // The limit of 2048 bytes allows 1023 units (2047 bytes); less the NUL and three newlines, the
    // three names share 1019 units.
    if (1 + 2 * units > kNetScanMaxRecord) return false;
    out.reserve(1 + 2 * units);
    out.push_back(type);
    // Little-endian units whatever the host, starting at an odd offset.
    const char16_t* p = text.GetString();
    for (size_t i = 0; i < units; ++i) {
        const uint16_t u = p[i];
        out.push_back(uint8_t(u & 0xFF));
        out.push_back(uint8_t(u >> 8));
    }
    return true;
}

NetScanParse NetScanPipe_ParseRecord(const uint8_t* data, size_t size, NetScanRecord& out, size_t& used)
{
    used = 0;
    if (size == 0) return NetScanParse::Partial;
    if (data[0] != kNetScanAdded && data[0] != kNetScanRemoved) return NetScanParse::Bad;
    std::u16string text;
    size_t pos = 1;
    for (;;) {
        // Tested before Partial, so a record with no NUL within the limit is Bad instead of being
        // waited on for ever.
        if (pos + 2 > kNetScanMaxRecord) return NetScanParse::Bad;
        if (pos + 2 > size) return NetScanParse::Partial;
        const char16_t u = char16_t(data[pos] | (data[pos + 1] << 8));
        pos += 2;
        if (u == 0) break;
        text.push_back(u);
    }
    // "\n" remote "\n" display "\n" provider; the provider takes the rest.
    std::u16string_view rest(text);
    if (!rest.empty() && rest.front() == u'\n') rest.remove_prefix(1);
    auto take = [&rest]() {
        // With no newline left the field takes all the rest, and the fields after it come out
        // empty.
        size_t cut = rest.find(u'\n');
        std::u16string_view field = rest.substr(0, cut);
        rest = cut == std::u16string_view::npos ? std::u16string_view() : rest.substr(cut + 1);
        return CStr(field.data(), int(field.size()));
    };
    out.type = data[0];
    out.remoteName = take();
    out.displayName = take();
    out.provider = CStr(rest.data(), int(rest.size()));
    used = pos;
    return NetScanParse::Record;
}

}  // namespace velmor
