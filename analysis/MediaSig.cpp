#include "analysis/MediaSig.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "analysis/FileSigDb.h"
#include "analysis/SigBatch.h"
#include "foundation/Crc.h"
#include "foundation/Log.h"
#include "foundation/SysTimer.h"
#include "platform/fs/fileio/FileIo.h"

namespace velmor {
namespace {

constexpr size_t kSample = 1000;

// Seconds before a file that could not be read is tried again.
constexpr double kRetrySeconds = 1.0;
// Size at which the remembered failures are thinned out.
constexpr size_t kFailuresKept = 1024;

std::atomic<uint64_t> g_fileReads{0};

// When each path that could not be read was last tried.
struct FailedPaths {
    std::mutex lock;
    std::unordered_map<std::u16string, double> triedAt;
};

FailedPaths& Failed()
{
    static FailedPaths failed;
    return failed;
}

bool Due(double triedAt, double now)
{
    // A clock set back (test runs) counts as due.
    return now < triedAt || now - triedAt >= kRetrySeconds;
}

}  // namespace

MediaSig MediaSig_Read(const CStr& path, bool& ok)
{
    g_fileReads.fetch_add(1, std::memory_order_relaxed);
    MediaSig sig;
    // Read-only, sharing read and write with everyone, as the media readers open it.
    // The open's own look at the file gives size and time.
    const FsOpened file = Fs_Open(path.ToUtf8(), FsOpenRequest{});
    ok = file.status == FsStatus::Ok;
    if (ok) {
        const int64_t size = file.size;
        sig.size = uint64_t(size);
        sig.time = file.writeTime;
        const int64_t tail = std::min<int64_t>(size / 3, int64_t(kSample));
        uint8_t buffer[kSample];
        const int64_t offsets[3] = {0, size / 2, size - tail};
        uint32_t crc = 0xFFFFFFFF;
        uint32_t* out[3] = {&sig.crc1, &sig.crc2, &sig.crc3};
        for (int i = 0; i < 3; ++i) {
            // A short read uses the bytes it got.
            const size_t n = Fs_ReadAt(file.fd, buffer, kSample, offsets[i]);
            *out[i] = crc = Crc32_Update(buffer, n, crc);
        }
    }
    Fs_Close(file.fd);
    return ok ? sig : MediaSig{};
}

void MediaSig_ToBytes(const MediaSig& sig, uint8_t* out)
{
    std::memcpy(out, &sig.crc1, 4);
    std::memcpy(out + 4, &sig.crc2, 4);
    std::memcpy(out + 8, &sig.crc3, 4);
    std::memcpy(out + 12, &sig.size, 8);
    std::memcpy(out + 20, &sig.time, 8);
}

MediaSig MediaSig_FromBytes(const uint8_t* in)
{
    MediaSig sig;
    std::memcpy(&sig.crc1, in, 4);
    std::memcpy(&sig.crc2, in + 4, 4);
    std::memcpy(&sig.crc3, in + 8, 4);
    std::memcpy(&sig.size, in + 12, 8);
    std::memcpy(&sig.time, in + 20, 8);
    return sig;
}

MediaSig GenerateSig(const CStr& path)
{
    bool ok = false;
    const MediaSig sig = MediaSig_Read(path, ok);
    if (!ok) MediaSig_LogFailure(path);
    return sig;
}

void MediaSig_LogFailure(const CStr& path)
{
    if (Log_IsOn()) Log_Write(1, "GenerateSig", __LINE__, u"Failed to generate a media signature for file %s", path.GetString());
}

uint64_t MediaSig_GetFileReads() { return g_fileReads.load(std::memory_order_relaxed); }

MediaSig MediaSig_ForBinding(const CStr& path, bool* unreadable)
{
    const std::u16string key(path.GetString(), size_t(path.GetLength()));
    bool ok = false;
    MediaSig sig;
    if (CSigBatch::Find(key, sig, ok)) {
        if (unreadable) *unreadable = !ok;
        return sig;
    }
    const double now = SysTimer_GetSeconds();
    FailedPaths& failed = Failed();
    bool tryFile = true;
    {
        std::lock_guard lock(failed.lock);
        auto found = failed.triedAt.find(key);
        tryFile = found == failed.triedAt.end() || Due(found->second, now);
    }
    // The file is read without any lock held: a load binds thousands of items.
    if (tryFile) sig = FileSig_GetQuiet(path, ok);
    if (tryFile) {
        std::lock_guard lock(failed.lock);
        if (ok) {
            failed.triedAt.erase(key);
        } else {
            if (failed.triedAt.size() >= kFailuresKept)
                std::erase_if(failed.triedAt, [now](const auto& entry) { return Due(entry.second, now); });
            failed.triedAt[key] = now;
        }
    }
    CSigBatch::Remember(key, sig, ok);
    if (unreadable) *unreadable = !ok;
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

CStr SigName_DropOldPrefix(const CStr& name)
{
    if (name.GetLength() >= 4 && (name.GetAt(0) == u'A' || name.GetAt(0) == u'O')) return name.Mid(4);
    return name;
}

}  // namespace velmor
