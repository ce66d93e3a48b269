#include "analysis/MediaSig.h"

#include <algorithm>

#include "foundation/Crc.h"
#include "foundation/FileStream.h"
#include "foundation/Log.h"

namespace velmor {
namespace {

constexpr size_t kSample = 1000;

// Reads up to one sample at offset; the bytes read, or -1 on a file error.
int64_t ReadSample(CFileStream& file, int64_t offset, uint8_t* buffer)
{
    if (!file.SeekTo(offset)) return -1;
    return int64_t(file.Read(buffer, kSample));
}

}  // namespace

MediaSig GenerateSig(const CStr& path)
{
    MediaSig sig;
    CFileStream file;
    bool ok = file.Open(path, kOpenReadOnly, false);
    if (ok) {
        const int64_t size = file.GetLength();
        sig.size = uint64_t(std::max<int64_t>(size, 0));
        sig.time = file.GetWriteTime();
        const int64_t tail = std::min<int64_t>(size / 3, int64_t(kSample));
        uint8_t buffer[kSample];
        const int64_t offsets[3] = {0, size / 2, size - tail};
        uint32_t crc = 0xFFFFFFFF;
        uint32_t* out[3] = {&sig.crc1, &sig.crc2, &sig.crc3};
        for (int i = 0; i < 3 && ok; ++i) {
            const int64_t n = ReadSample(file, offsets[i], buffer);
            ok = n >= 0;
            if (ok) *out[i] = crc = Crc32_Update(buffer, size_t(n), crc);
        }
    }
    if (!ok) {
        if (Log_IsOn()) Log_Write(1, "GenerateSig", __LINE__, u"Failed to generate a media signature for file %s", path.GetString());
        return MediaSig{};
    }
    return sig;
}

size_t MediaSigHash::operator()(const MediaSig& sig) const
{
    // h = h * 33 + x over the fields, as the registries hash their keys.
    uint64_t h = 5381;
    for (uint64_t x : {uint64_t(sig.crc1), uint64_t(sig.crc2), uint64_t(sig.crc3), sig.size, sig.time}) h = h * 33 + x;
    return size_t(h);
}

CStr SigToFileName(const MediaSig& sig)
{
    CStr name;
    name.Format(u"%x%x%x_%x%x_%x%x", sig.crc1, sig.crc2, sig.crc3, uint32_t(sig.size >> 32), uint32_t(sig.size),
                uint32_t(sig.time >> 32), uint32_t(sig.time));
    return name;
}

}  // namespace velmor
