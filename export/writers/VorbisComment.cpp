/*
 * Turns media tags into name and value pairs for Vorbis comments, leaving out empty ones and
 * shortening long ones.
 */
#include "export/writers/VorbisComment.h"

#include "media/MediaTags.h"

namespace velmor {

std::string VorbisComment_Value(const CStr& text, size_t maxBytes)
{
    std::string bytes = text.ToUtf8();
    if (bytes.size() <= maxBytes) return bytes;
    // bytes[n] is the first byte to be dropped. If a two-byte character occupies 998 and 999,
    // bytes[999] is a continuation byte, so n steps back to 998 and the whole character goes.
    size_t n = maxBytes;
    while (n > 0 && (uint8_t(bytes[n]) & 0xC0) == 0x80) --n;
    bytes.resize(n);
    return bytes;
}

std::vector<std::pair<const char*, std::string>> VorbisComment_List(const CMediaTags& tags)
{
    const struct {
        const char* name;
        CStr text;
    } comments[] = {
        {"Album", tags.GetAlbum()},
        {"Artist", tags.GetArtist()},
        {"Title", tags.GetTitle()},
        {"Organization", tags.GetOrganization()},
        {"Genre", tags.GetGenre()},
        {"ToolName", tags.GetToolName()},
        {"ToolVersion", tags.GetToolVersion()},
        {"Description", tags.GetDescription()},
        {"BeatsPerMinute", tags.FormatBpm()},
        {"EncodingSettings", tags.FormatAnalysisTag()},
    };
    // The names point at string literals and stay valid after the return.
    std::vector<std::pair<const char*, std::string>> out;
    for (const auto& c : comments)
        if (!c.text.IsEmpty()) out.emplace_back(c.name, VorbisComment_Value(c.text));
    return out;
}

}  // namespace velmor
