/*
 * Writes 16-bit PCM behind a header whose sizes are not known until the end. Open writes the
 * header with zero sizes and records where the data chunk starts, WriteAudio appends samples, and
 * Close works out the sizes from the file length and patches them in. If a 32-bit file has passed
 * the size limit, Close leaves the fields alone, closes the file and has ConvertToLargeSizes
 * reopen it by path, shift the samples and write a new header. Both routes rely on m_dataOffset
 * from WriteHeader.
 */
#include "export/wav/WavWriter.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/FileStream.h"
#include "media/AudioBuffer.h"
#include "media/AudioFormat.h"
#include "media/MediaTags.h"
#include "media/VideoFormat.h"

namespace velmor {
namespace {

constexpr int32_t kInfoTextMax = 499;
constexpr int32_t kFormatBytes = 16;
constexpr int32_t kSampleBits = 16;
constexpr int64_t kMoveChunk = 4 << 20;
// What the 64-bit form's header adds: 4 bytes each to the RIFF, "fmt ", LIST and data sizes.
constexpr int64_t kLargeHeaderGrowth = 16;

// The longest prefix of at most max bytes that ends on a UTF-8 character boundary.
size_t Utf8Cut(const std::string& text, size_t max)
{
    if (text.size() <= max) return text.size();
    // text[n] is the first byte left out. If it is a continuation byte, the cut would split a
    // character, so n steps back to the lead byte. With max 499 and a two-byte character at 498
    // and 499, n becomes 498 and the character is dropped whole.
    size_t n = max;
    while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

// Lowest byte first: 44100 (0xAC44) in 4 bytes is 44 AC 00 00.
void PutLE(std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

uint32_t GetLE32(const uint8_t* p)
{
    // Each byte is widened to unsigned first; as a plain int, a high byte of 0x80 or more would be
    // shifted into the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

CWavWriter::CWavWriter(bool largeSizes) : m_largeSizes(largeSizes ? 1 : 0) {}

CWavWriter::~CWavWriter()
{
    // A writer destroyed without Close still gets its sizes patched. After a Close this does
    // nothing, as the file is no longer open.
    CMediaTags none;
    Close(none);
}

int CWavWriter::WriteInfoText(const char* identifier, CAsyncFile& file, const CStr& text)
{
    if (text.IsEmpty()) return 1;
    std::string bytes = text.ToUtf8();
    bytes.resize(Utf8Cut(bytes, kInfoTextMax));
    bytes.push_back('\0');
    if (!file.Write(identifier, 4) || !file.WriteLE32(uint32_t(bytes.size())) ||
        !file.Write(bytes.data(), int64_t(bytes.size())))
        return 0;
    // RIFF chunks start at even positions. The pad byte is not counted in the size: "Rock" has
    // size 5 and, from an even position, takes 4 + 4 + 5 + 1 = 14 bytes.
    if ((file.GetPosition() & 1) && !file.WriteByte(0)) return 0;
    return 1;
}

int CWavWriter::Open(const CStr& path, const CAudioFormat& audio, const CVideoFormat&, CMediaTags& tags, int32_t)
{
    // A file still open from an earlier Open is finished first, while m_path and m_dataOffset
    // still describe it.
    CMediaTags none;
    Close(none);
    const int32_t channels = audio.GetChannels();
    if (!audio.IsValid() || channels < 1 || channels > kAudioMaxChannels || audio.GetSampleRate() < 1) return 0;
    if (!m_file.Open(CFilePathPtr(path), m_owned)) return 0;
    m_path = path;
    m_dataBytes = 0;
    m_channels = channels;
    m_dataOffset = 0;
    // A file whose header is incomplete gets no size patches.
    if (!WriteHeader(audio, tags) || !m_file.Seek(m_dataOffset + (m_largeSizes ? 12 : 8))) {
        m_file.Close();
        return 0;
    }
    return 1;
}

bool CWavWriter::WriteHeader(const CAudioFormat& audio, const CMediaTags& tags)
{
    const int sizeBytes = m_largeSizes ? 8 : 4;
    // Used for the RIFF, "fmt ", LIST and data sizes. The INFO entries keep 4-byte sizes in both
    // forms, as WriteInfoText writes them.
    auto size = [&](uint64_t value) {
        return m_largeSizes ? m_file.WriteLE64(value) : m_file.WriteLE32(uint32_t(value));
    };

    std::vector<uint8_t> format;
    // Bytes per frame: 2 channels give 2 * 16 / 8 = 4, and at 44100 Hz 176400 bytes a second.
    const uint32_t blockAlign = uint32_t(m_channels) * kSampleBits / 8;
    PutLE(format, 1, 2);  // PCM
    PutLE(format, uint32_t(m_channels), 2);
    PutLE(format, uint32_t(audio.GetSampleRate()), 4);
    PutLE(format, uint64_t(audio.GetSampleRate()) * blockAlign, 4);
    PutLE(format, blockAlign, 2);
    PutLE(format, kSampleBits, 2);

    if (!m_file.Write(m_largeSizes ? "VLMR" : "RIFF", 4) || !size(0) || !m_file.Write("WAVE", 4) ||
        !m_file.Write("fmt ", 4) || !size(kFormatBytes) || !m_file.Write(format.data(), kFormatBytes))
        return false;

    const int64_t listPos = m_file.GetPosition();
    if (!m_file.Write("LIST", 4) || !size(0) || !m_file.Write("INFO", 4)) return false;
    const struct {
        const char* id;
        CStr text;
    } entries[] = {
        {"IPRD", tags.GetAlbum()},        {"IART", tags.GetArtist()},       {"INAM", tags.GetTitle()},
        {"IGNR", tags.GetGenre()},        {"IENG", tags.GetOrganization()}, {"ICMT", tags.GetDescription()},
        {"ISFT", tags.FormatAnalysisTag()},
    };
    for (const auto& entry : entries)
        if (!WriteInfoText(entry.id, m_file, entry.text)) return false;
    const int64_t listEnd = m_file.GetPosition();
    // The size leaves out the identifier and the size field itself; a list without entries would
    // have size 4, for "INFO" alone. The position then returns to the end, where the data chunk
    // follows.
    if (!m_file.Seek(listPos + 4) || !size(uint64_t(listEnd - (listPos + 4 + sizeBytes))) || !m_file.Seek(listEnd))
        return false;

    m_dataOffset = listEnd;
    return m_file.Write("data", 4) && size(0);
}

int CWavWriter::WriteAudio(CAudioBuffer* block)
{
    if (!block || !m_file.IsOpen() || block->GetChannels() != m_channels) return 0;
    if (!block->ConvertLayout(kLayoutInterleaved16)) return 0;
    // Counted after the conversion: (16 + 7) / 8 is 2 bytes a sample, so 1024 stereo frames are
    // 4096 bytes. The widening to 64 bits comes first, so the product cannot overflow 32 bits.
    const int64_t bytes = int64_t((block->GetSampleBits() + 7) / 8) * block->GetValidFrames() * block->GetChannels();
    if (bytes <= 0) return 1;
    if (!m_file.Write(block->GetDataPtr(), bytes)) return 0;
    m_dataBytes += bytes;
    return 1;
}

int CWavWriter::Close(CMediaTags&)
{
    if (!m_file.IsOpen()) return 0;
    const int64_t length = m_file.GetLength();
    // The RIFF size leaves out the first 8 bytes. With the default limit a file of 4294967303
    // bytes still fits, and one byte more makes it grow.
    const bool grow = !m_largeSizes && uint64_t(length - 8) > m_sizeLimit;
    bool ok = true;
    if (!grow) {
        const int64_t sampleStart = m_dataOffset + (m_largeSizes ? 12 : 8);
        if (m_largeSizes)
            ok = m_file.Seek(4) && m_file.WriteLE64(uint64_t(length - 12)) && m_file.Seek(m_dataOffset + 4) &&
                 m_file.WriteLE64(uint64_t(length - sampleStart));
        else
            ok = m_file.Seek(4) && m_file.WriteLE32(uint32_t(length - 8)) && m_file.Seek(m_dataOffset + 4) &&
                 m_file.WriteLE32(uint32_t(length - sampleStart));
    }
    // Close stands left of the && so that the file is closed even when a patch failed. The
    // conversion has to wait for it, because it opens the same path again.
    ok = m_file.Close() && ok;
    if (grow && ok) ok = ConvertToLargeSizes(length);
    return ok ? 1 : 0;
}

bool CWavWriter::ConvertToLargeSizes(int64_t fileLength)
{
    CFileStream file;
    if (!file.Open(m_path, kOpenReadWrite, false)) return false;
    const int64_t sampleStart = m_dataOffset + 8;
    // Stops before anything is changed if the file on disk is not the length that Close measured.
    if (sampleStart > fileLength || file.GetLength() != fileLength) return false;

    std::vector<uint8_t> header(static_cast<size_t>(sampleStart));
    if (!file.SeekTo(0) || file.Read(header.data(), header.size()) != header.size()) return false;

    // Backwards, so that no block is overwritten before it has moved.
    std::vector<uint8_t> buffer(size_t(std::min<int64_t>(kMoveChunk, std::max<int64_t>(fileLength - sampleStart, 1))));
    // Moves 10 MiB of samples as blocks of 4, 4 and 2 MiB, the last one first.
    for (int64_t end = fileLength; end > sampleStart;) {
        const int64_t start = std::max(sampleStart, end - int64_t(buffer.size()));
        const size_t n = size_t(end - start);
        if (!file.SeekTo(start) || file.Read(buffer.data(), n) != n) return false;
        if (!file.SeekTo(start + kLargeHeaderGrowth) || file.Write(buffer.data(), n) != n) return false;
        end = start;
    }

    // The INFO entries keep their 4-byte sizes; they move by 12 bytes, so their pad bytes
    // stay where they belong.
    const uint32_t listSize = GetLE32(header.data() + 40);
    std::vector<uint8_t> large;
    large.insert(large.end(), {'V', 'L', 'M', 'R'});
    PutLE(large, uint64_t(fileLength + kLargeHeaderGrowth - 12), 8);
    large.insert(large.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLE(large, kFormatBytes, 8);
    large.insert(large.end(), header.begin() + 20, header.begin() + 36);
    large.insert(large.end(), {'L', 'I', 'S', 'T'});
    PutLE(large, listSize, 8);
    large.insert(large.end(), header.begin() + 44, header.begin() + m_dataOffset);
    large.insert(large.end(), {'d', 'a', 't', 'a'});
    PutLE(large, uint64_t(fileLength - sampleStart), 8);
    // Checked before the write, as a header of another length would leave a gap or cover samples.
    if (int64_t(large.size()) != sampleStart + kLargeHeaderGrowth) return false;
    // Must come after the move: the new header reaches 16 bytes into the place where the samples
    // began.
    if (!file.SeekTo(0) || file.Write(large.data(), large.size()) != large.size() || !file.Flush()) return false;
    file.Close();
    return true;
}

}  // namespace velmor
