// The RIFF INFO identifiers of the tags that AVI files carry, in the order they are
// written, each with the tag of a CMediaTags record it holds.
#pragma once

#include "foundation/Str.h"
#include "media/MediaTags.h"

namespace velmor {

struct RiffInfoId {
    const char16_t* id;  // "IPRD" ...
    const CStr& (CMediaTags::*get)() const;
    void (CMediaTags::*set)(const CStr& text);
};

inline constexpr int kRiffInfoIdCount = 7;

// Entries of a media property bag are named this prefix followed by an identifier.
inline constexpr const char16_t* kRiffInfoPrefix = u"INFO/";

inline constexpr RiffInfoId kRiffInfoIds[kRiffInfoIdCount] = {
    {u"IPRD", &CMediaTags::GetAlbum, &CMediaTags::SetAlbum},
    {u"IART", &CMediaTags::GetArtist, &CMediaTags::SetArtist},
    {u"INAM", &CMediaTags::GetTitle, &CMediaTags::SetTitle},
    {u"IGNR", &CMediaTags::GetGenre, &CMediaTags::SetGenre},
    {u"IENG", &CMediaTags::GetOrganization, &CMediaTags::SetOrganization},
    {u"ICMT", &CMediaTags::GetDescription, &CMediaTags::SetDescription},
    {u"ISFT", &CMediaTags::GetToolName, &CMediaTags::SetToolName},
};

}  // namespace velmor
