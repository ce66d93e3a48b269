/*
 * Packs the build's version numbers into one constant at compile time and formats such numbers as
 * text.
 */
#include "foundation/AppVersion.h"

#include "BuildVersion.h"
#include "foundation/ArchiveChunk.h"

namespace velmor {
namespace {

// A number too wide would set bits of its neighbour: minor 256 would reach bit 24, the lowest of
// the major.
static_assert(kBuildVersionMajor <= 0xFF && kBuildVersionMinor <= 0xFF && kBuildVersionBuild <= 0xFFFF,
              "the file version does not fit the version number");
constexpr uint32_t kAppVersion = kBuildVersionMajor << 24 | kBuildVersionMinor << 16 | kBuildVersionBuild;
static_assert(kAppVersion >= kChunkLengthVersion, "every chunk this program writes must carry its length");

}  // namespace

uint32_t GetAppVersion() { return kAppVersion; }

uint32_t ReadFileVersion(const CStr&) { return kVersionNone; }

CStr FormatVersionShort(uint32_t version)
{
    CStr text;
    // Two digits at least for the minor: 0x040C0123 gives "4.12", and "4.12.291" with the build.
    text.Format(u"%u.%02u", version >> 24, (version >> 16) & 0xFF);
    return text;
}

CStr FormatVersion(uint32_t version)
{
    CStr text;
    text.Format(u"%u.%02u.%u", version >> 24, (version >> 16) & 0xFF, version & 0xFFFF);
    return text;
}

}  // namespace velmor
