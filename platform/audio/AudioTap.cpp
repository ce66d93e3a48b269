/*
 * Keeps the stereo frames handed to OnPlayed, either in a growing vector or in a WAV file. The
 * memory tap guards its samples with its own mutex, so they can be read while playback adds more.
 * The WAV tap has no lock of its own, so Open and Close must not overlap OnPlayed. Open writes a
 * header with zero sizes, each block lands after the last, and Close rewrites the header with the
 * final sizes.
 */
#include "platform/audio/AudioTap.h"

#include <bit>
#include <cstring>

#include "platform/fs/fileio/OwnedFile.h"

namespace velmor {

namespace {

// The largest data chunk a RIFF size field can state.
constexpr int64_t kWavMaxData = 0xFFFFFFFFll - 36;

// Lowest byte first, as RIFF wants: 44100 (0xAC44) becomes 44 AC 00 00.
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

void Put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

}  // namespace

void CMemoryAudioTap::OnPlayed(const int16_t* frames, int32_t count)
{
    if (count <= 0) return;
    std::lock_guard lock(m_lock);
    m_samples.insert(m_samples.end(), frames, frames + int64_t(count) * 2);
}

std::vector<int16_t> CMemoryAudioTap::GetSamples() const
{
    std::lock_guard lock(m_lock);
    return m_samples;
}

int64_t CMemoryAudioTap::GetFrames() const
{
    std::lock_guard lock(m_lock);
    return int64_t(m_samples.size()) / 2;
}

void CMemoryAudioTap::Clear()
{
    std::lock_guard lock(m_lock);
    m_samples.clear();
}

CWavAudioTap::~CWavAudioTap() { Close(); }

bool CWavAudioTap::Open(const std::string& path)
{
    Close();
    FsOpened opened = Fs_CreateNew(path);
    if (opened.status != FsStatus::Ok) return false;
    m_fd = opened.fd;
    m_dataBytes = 0;
    m_good = WriteHeader();
    return m_good;
}

bool CWavAudioTap::WriteHeader()
{
    uint8_t h[44];
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out the first 8 bytes of the 44-byte header, hence 36; one frame of
    // data gives 40.
    Put32(h + 4, uint32_t(36 + m_dataBytes));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1);                // PCM
    Put16(h + 22, 2);                // channels
    Put32(h + 24, 44100);            // frames a second
    Put32(h + 28, 44100 * 4);        // bytes a second
    Put16(h + 32, 4);                // block align
    Put16(h + 34, 16);               // bits a sample
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, uint32_t(m_dataBytes));
    return Fs_WriteAt(m_fd, h, sizeof h, 0) == sizeof h;
}

void CWavAudioTap::OnPlayed(const int16_t* frames, int32_t count)
{
    if (m_fd < 0 || !m_good || count <= 0) return;
    const int64_t bytes = int64_t(count) * 4;
    // A block that does not fit is dropped whole, and clearing m_good refuses later ones, so the
    // data has no gap.
    if (m_dataBytes + bytes > kWavMaxData) {
        m_good = false;  // the file cannot say more
        return;
    }
    // WAV samples are little-endian, as the machine holds them.
    static_assert(std::endian::native == std::endian::little);
    if (Fs_WriteAt(m_fd, frames, size_t(bytes), 44 + m_dataBytes) != size_t(bytes)) {
        m_good = false;
        return;
    }
    // Advanced only after a complete write, so the header never counts a partial block.
    m_dataBytes += bytes;
}

bool CWavAudioTap::Close()
{
    if (m_fd < 0) return true;
    // The header is written first so that the sizes are updated even after a failed block.
    bool ok = WriteHeader() && m_good;
    Fs_Close(m_fd);
    m_fd = -1;
    return ok;
}

}  // namespace velmor
