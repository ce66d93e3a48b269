/*
 * Parses a WAV header and then delivers the sound as decoded blocks or as raw PCM. ParseHeader
 * walks the chunks, and ParseFormat picks the codec and sets the read block's bytes and duration,
 * on which the length, the seek offsets and the input times rest. OpenStream builds a decoder from
 * that and seeks to the start; ReadAudio then moves blocks from the file through the decoder.
 * ReadPcm16 bypasses the decoder but shares the file position, so ReadAudio needs a Seek after it.
 */
#include "media/WavReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "media/AdpcmAdapter.h"
#include "media/AudioBuffer.h"
#include "media/DecoderAdapter.h"
#include "media/DecoderFactory.h"
#include "media/MemMgr.h"
#include "media/WaveCodecName.h"
#include "media/XBuffer.h"
#include "media/ZeroBytes.h"
#include "platform/text/WideText.h"

namespace velmor {
namespace {

// Format tags read.
constexpr uint16_t kTagPcm = 0x0001;
constexpr uint16_t kTagMsAdpcm = 0x0002;
constexpr uint16_t kTagFloat = 0x0003;
constexpr uint16_t kTagALaw = 0x0006;
constexpr uint16_t kTagULaw = 0x0007;
constexpr uint16_t kTagImaAdpcm = 0x0011;
constexpr uint16_t kTagMpegLayer3 = 0x0055;
constexpr uint16_t kTagExtensible = 0xFFFE;

// Frames of uncompressed audio fed to the decoder at a time.
constexpr int32_t kPcmBlockFrames = 20000;
// Frames of the blocks ReadAudio hands out.
constexpr int32_t kReadBlockFrames = 80000;
// Bytes of one INFO text kept.
constexpr int64_t kInfoTextMax = 4095;

// The sub-format identifiers of the extensible format, after their first 4 bytes.
constexpr uint8_t kSubFormatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The first character goes in the lowest byte, as in LE32, so four bytes from the file compare
// directly: "RIFF" gives 0x46464952 both ways.
uint32_t FourCC(const char* s) { return uint32_t(uint8_t(s[0])) | uint8_t(s[1]) << 8 | uint8_t(s[2]) << 16 | uint32_t(uint8_t(s[3])) << 24; }

uint16_t LE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t LE32(const uint8_t* p) { return uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// A size read from the file, cut to the bytes that are there.
int64_t Bounded(uint64_t size, int64_t present) { return size > uint64_t(std::max<int64_t>(present, 0)) ? std::max<int64_t>(present, 0) : int64_t(size); }

// Other ids are ignored. ISFT becomes the tool name, which ParseHeader later reads for the
// analysis tag.
void SetInfoText(CMediaTags& tags, uint32_t id, const CStr& text)
{
    if (id == FourCC("IART")) tags.SetArtist(text);
    else if (id == FourCC("IPRD")) tags.SetAlbum(text);
    else if (id == FourCC("INAM")) tags.SetTitle(text);
    else if (id == FourCC("IGNR")) tags.SetGenre(text);
    else if (id == FourCC("IENG")) tags.SetOrganization(text);
    else if (id == FourCC("ICMT")) tags.SetDescription(text);
    else if (id == FourCC("ISFT")) tags.SetToolName(text);
}

}  // namespace

CWavReader::CWavReader(const CStr& path, bool& ok) : CMediaSource(path, 0)
{
    ok = m_file.Open(path, kOpenReadOnly | kOpenDenyWrite | kOpenDenyDelete, false) && ParseHeader();
}

CWavReader::CWavReader(const uint8_t* bytes, size_t size, bool& ok) : CMediaSource(CStr(), 0)
{
    m_file.InitOnBuffer(bytes, size);
    ok = bytes && ParseHeader();
}

CWavReader::~CWavReader()
{
    // The decoder goes first because OpenStream gave it a pointer into m_codecData.
    m_decoder.reset();
    RefPtr_Release(m_codecData);
    m_file.Close();
}

// ---- header ------------------------------------------------------------------------

int CWavReader::ParseHeader()
{
    // Filled during the walk. The format reaches m_audioFormat only when the header holds up,
    // while ParseFormat writes m_codecId and the block values directly.
    CMediaTags tags;
    CAudioFormat format;
    m_codecId = 0;
    m_dataStart = m_dataSize = 0;
    m_readBlockSize = 0;
    m_blockDuration = 0.0;
    const int64_t fileLength = std::max<int64_t>(m_file.GetLength(), 0);
    bool failed = !m_file.SeekTo(0);
    bool formatFound = false, dataFound = false, beatsFound = false;
    uint32_t beats = 0;

    uint8_t head[12];
    if (!failed && m_file.Read(head, 4) == 4 && (LE32(head) == FourCC("RIFF") || LE32(head) == FourCC("VLMR"))) {
        m_64bit = LE32(head) == FourCC("VLMR") ? 1 : 0;
    } else {
        failed = true;
    }
    const int32_t sizeBytes = m_64bit ? 8 : 4;
    int64_t walkEnd = 0;
    if (!failed) {
        uint64_t riffSize = 0;
        if (m_file.Read(head, size_t(sizeBytes)) == size_t(sizeBytes))
            riffSize = m_64bit ? uint64_t(LE32(head)) | uint64_t(LE32(head + 4)) << 32 : LE32(head);
        // The stated size counts from byte 8. In a file of 1000 bytes, a size of 500 ends the walk
        // at 508, and one above 992 ends it at 1000.
        walkEnd = fileLength >= 8 && riffSize <= uint64_t(fileLength - 8) ? int64_t(riffSize) + 8 : fileLength;
        failed = m_file.Read(head, 4) != 4 || LE32(head) != FourCC("WAVE");
    }

    // The chunks, each at an even position; every size is cut to the bytes present, so
    // each step moves on by at least its header and the walk ends.
    while (!failed) {
        int64_t pos = m_file.GetPosition();
        if (pos & 1) ++pos;
        if (pos + 4 + sizeBytes > walkEnd || !m_file.SeekTo(pos)) break;
        if (m_file.Read(head, size_t(4 + sizeBytes)) != size_t(4 + sizeBytes)) break;
        const uint32_t id = LE32(head);
        const uint64_t size = m_64bit ? uint64_t(LE32(head + 4)) | uint64_t(LE32(head + 8)) << 32 : LE32(head + 4);
        const int64_t body = pos + 4 + sizeBytes;
        // Measured against the file's end, not walkEnd: with the body at 44 in a 1000-byte file, a
        // claimed 5000 becomes 956.
        const int64_t present = Bounded(size, fileLength - body);
        int64_t next = body + present;

        // The format and data chunks may come in either order, as the duration is worked out after
        // the walk.
        if (id == FourCC("fmt ")) {
            if (size < 16 || int64_t(size) > present || !ParseFormat(int64_t(size), format)) failed = true;
            formatFound = true;
        } else if (id == FourCC("data")) {
            m_dataStart = body;
            m_dataSize = present;
            dataFound = true;
        } else if (id == FourCC("acid") && size == 24) {
            uint8_t acid[24];
            if (m_file.Read(acid, 24) != 24) failed = true;
            beats = LE32(acid + 12);
            beatsFound = true;
        } else if (id == FourCC("LIST") && present >= 4) {
            if (m_file.Read(head, 4) == 4 && LE32(head) == FourCC("INFO")) ParseInfo(next, tags);
        }
        // ParseInfo may stop anywhere in its list, so the next chunk is found from this one's size
        // and not from the file position. Padding can put next one byte past the file, hence the
        // cut.
        if (next & 1) ++next;
        if (!m_file.SeekTo(std::min(next, fileLength))) break;
    }

    if (!failed && dataFound && m_dataSize > 0 && m_readBlockSize > 0 && m_blockDuration > 0.0) {
        // For 16-bit stereo at 44100 Hz a block is 80000 bytes and about 0.4535 seconds, so
        // 1764000 bytes are 22.05 blocks, or 10 seconds.
        format.SetDuration(double(m_dataSize) / m_readBlockSize * m_blockDuration);
        format.UpdateValid();
        format.SetCodecName(CStr(), WaveCodecName(uint16_t(format.GetCodecTag())));
        m_audioFormat.Copy(format);
        if (beatsFound && beats > 0) {
            const double seconds = GetDuration();
            // 16 beats in 8 seconds give 120 a minute. Only tempos between 30 and 250 are kept: 4
            // beats in 10 seconds give 24 and are ignored.
            const double tempo = 60.0 / (seconds / beats);
            if (tempo > 30.0 && tempo < 250.0) tags.SetBeatCount(int32_t(beats), seconds);
        }
        tags.ParseAnalysisTag(tags.GetToolName());
    } else {
        failed = true;
    }
    m_tags.Assign(tags);
    const bool ok = !failed && formatFound && dataFound;
    // ParseFormat may have chosen a codec before the failure; 0 makes CanOpenStream and OpenStream
    // refuse.
    if (!ok) m_codecId = 0;
    return ok ? 1 : 0;
}

// The description is filled before the tag is judged, so a refusal leaves a partly filled format,
// which ParseHeader then discards.
bool CWavReader::ParseFormat(int64_t size, CAudioFormat& format)
{
    // Everything the format tags use: the record, extension size and at most 22 bytes.
    uint8_t b[16 + 2 + 22] = {};
    const int64_t n = std::min<int64_t>(size, int64_t(sizeof b));
    if (m_file.Read(b, size_t(n)) != size_t(n)) return false;
    const uint16_t tag = LE16(b);
    const uint16_t channels = LE16(b + 2);
    const uint32_t rate = LE32(b + 4);
    const uint32_t avgBytes = LE32(b + 8);
    const uint16_t blockAlign = LE16(b + 12);
    const uint16_t bits = LE16(b + 14);
    // The extension, when the chunk holds its size and all it claims.
    const uint16_t extSize = size >= 18 ? LE16(b + 16) : 0;
    // A 40-byte chunk with an extension size of 22 passes, as 18 + 22 is 40; an 18-byte chunk
    // claiming 22 does not.
    const bool extPresent = size >= 18 + int64_t(extSize);

    format.SetCodecTag(tag);
    format.SetChannels(channels);
    format.SetBitsPerSample(bits);
    format.SetSampleRate(int32_t(std::min<uint32_t>(rate, INT32_MAX)));
    format.SetBitRate(int32_t(std::min<uint64_t>(uint64_t(avgBytes) * 8, INT32_MAX)));
    format.SetBlockAlign(blockAlign);

    // Uncompressed and companded data goes in blocks of 20000 frames; the compressed
    // forms a block (or the MPEG block size) at a time.
    auto framesBlock = [&] {
        // Fits in 32 bits even for the largest block align: 65535 * 20000 is 1310700000.
        m_readBlockSize = int32_t(blockAlign) * kPcmBlockFrames;
        m_blockDuration = rate > 0 ? double(kPcmBlockFrames) / rate : 0.0;
    };
    auto bytesBlock = [&](uint32_t bytes) {
        m_readBlockSize = int32_t(bytes);
        m_blockDuration = avgBytes > 0 ? double(bytes) / avgBytes : 0.0;
    };
    auto floatCodec = [&]() -> bool {
        if (bits != 32 && bits != 64) return false;
        m_codecId = bits == 32 ? kCodecIdFloat32 : kCodecIdFloat64;
        // The converter's byte-order word: 0, little-endian.
        RefPtr_Release(m_codecData);
        // ParseHeader can be run again, so the buffer of an earlier pass is released before a new
        // one is taken.
        m_codecData = MemMgr_GetXBuffer(2, true);
        const uint16_t littleEndian = 0;
        m_codecData->SetData(&littleEndian, 2);
        return true;
    };
    // Integer PCM of a width the converters hand on.
    const bool pcmShape = bits >= 1 && bits <= 32 && channels >= 1 && channels <= 32;

    switch (tag) {
    case kTagPcm:
        if (!pcmShape) return false;
        m_codecId = kCodecIdPcm;
        framesBlock();
        break;
    case kTagFloat:
        if (!floatCodec()) return false;
        framesBlock();
        break;
    case kTagMsAdpcm:
    case kTagImaAdpcm: {
        m_codecId = tag == kTagMsAdpcm ? kCodecIdMsAdpcm : kCodecIdImaAdpcm;
        bytesBlock(blockAlign);
        // A block's length from the frames it holds: the header's byte rate is rounded.
        const int32_t frames = CAdpcmAdapter::BlockFrames(m_codecId, channels, blockAlign);
        // A block of 505 frames at 22050 Hz lasts about 0.0229 seconds. Without a frame count the
        // duration from the byte rate stands.
        if (frames > 0 && rate > 0) m_blockDuration = double(frames) / rate;
        break;
    }
    case kTagALaw:
    case kTagULaw:
        m_codecId = tag == kTagALaw ? kCodecIdALaw : kCodecIdULaw;
        framesBlock();
        break;
    case kTagMpegLayer3:
        // Identifier, flags, block size, frames per block, codec delay.
        if (extSize < 12 || !extPresent) return false;
        m_codecId = kCodecIdMpegAudio;
        // The block size follows the 2-byte identifier and 4 bytes of flags, hence the 6.
        bytesBlock(LE16(b + 18 + 6));
        break;
    case kTagExtensible: {
        // Valid bits, channel mask, sub-format.
        if (extSize < 22 || !extPresent) return false;
        const uint8_t* subFormat = b + 18 + 6;
        // The first two bytes of the sub-format hold a plain format tag, the next two must be
        // zero, and the rest must match the fixed tail. Only PCM and float are accepted.
        if (std::memcmp(subFormat + 4, kSubFormatTail, sizeof kSubFormatTail) != 0 || LE16(subFormat + 2) != 0)
            return false;
        if (LE16(subFormat) == kTagPcm) {
            if (!pcmShape) return false;
            m_codecId = kCodecIdPcm;
        } else if (LE16(subFormat) == kTagFloat) {
            if (!floatCodec()) return false;
        } else {
            return false;
        }
        framesBlock();
        break;
    }
    default: return false;
    }
    return true;
}

void CWavReader::ParseInfo(int64_t listEnd, CMediaTags& tags)
{
    std::string text;
    for (;;) {
        const int64_t pos = m_file.GetPosition();
        uint8_t head[8];
        if (pos + 8 > listEnd || m_file.Read(head, 8) != 8) return;
        // INFO sizes are 4 bytes in both forms.
        const uint32_t size = LE32(head + 4);
        const int64_t body = pos + 8;
        // A text of 10000 bytes with 6000 left in the list is cut to 4095. The step to the next
        // text still uses the full size, plus a byte when it is odd.
        const int64_t n = std::min({int64_t(size), kInfoTextMax, listEnd - body});
        text.assign(size_t(n), '\0');
        if (m_file.Read(text.data(), size_t(n)) != size_t(n)) return;
        text.resize(std::strlen(text.c_str()));  // up to the terminating zero
        const std::u16string wide = Wide_FromTagText(text);
        SetInfoText(tags, LE32(head), CStr(wide.c_str(), int(wide.size())));
        int64_t next = body + int64_t(size);
        if (size & 1) ++next;
        if (next >= listEnd || !m_file.SeekTo(next)) return;
    }
}

// ---- reading -----------------------------------------------------------------------

bool CWavReader::CanOpenStream(int32_t) const { return m_codecId != 0; }

bool CWavReader::Seek(double seconds)
{
    // std::clamp needs its upper bound at or above the lower one, hence the inner max.
    const double t = std::clamp(seconds, 0.0, std::max(GetDuration(), 0.0));
    int64_t block = m_blockDuration > 0.0 ? int64_t(t / m_blockDuration) : 0;
    // The block holding the data's end at most.
    if (m_readBlockSize > 0) block = std::min<int64_t>(block, m_dataSize / m_readBlockSize);
    // With blocks of 80000 bytes and 0.4535 seconds, a target of 1.0 falls in block 2, at byte
    // 160000 of the data and time 0.907. ReadAudio then drops the 0.093 seconds before the target.
    m_file.SeekTo(m_dataStart + block * m_readBlockSize);
    // Reading starts at the start of the block holding the target (a compressed block
    // decodes only from its header); what comes before the target is dropped.
    m_position = double(block) * m_blockDuration;
    m_outputFrom = t;
    // Input taken before the move must not mix with what follows. Clearing m_end lets reading
    // resume after the end was reached.
    if (m_decoder) m_decoder->Reset();
    m_end = 0;
    return true;
}

bool CWavReader::OpenStream(const StreamRequest& request)
{
    m_openKind = request.kind;
    m_openValue = request.value;
    // Dropped first, so a failed open leaves no decoder and ReadAudio returns null.
    m_decoder.reset();
    if (request.kind != kStreamAudio || m_codecId == 0) return false;
    std::unique_ptr<CDecoderAdapter> decoder(CreateDecoderAdapter(m_codecId));
    if (!decoder) return false;
    StreamInfo info;
    info.audio.Copy(m_audioFormat);
    if (m_codecData) {
        info.codecData = m_codecData->GetValidData();
        info.codecDataSize = m_codecData->GetLength();
    }
    if (!decoder->Init(info)) return false;
    // Stored only after Init succeeded, and before Seek, which resets it and moves the file from
    // wherever the header parse left it to the data.
    m_decoder = std::move(decoder);
    Seek(0.0);
    return true;
}

bool CWavReader::CloseStream()
{
    m_decoder.reset();
    return true;
}

// Asks the decoder for output first and feeds it one read block only when it wants input, until a
// block is delivered or the data ends. The caller has to release the returned block.
CAudioBuffer* CWavReader::ReadAudio()
{
    if (!m_decoder || m_end) return nullptr;
    CAudioBuffer* block =
        MemMgr_GetAudioBuffer(m_audioFormat.GetChannels(), m_audioFormat.GetSampleRate(), kReadBlockFrames, true);
    if (!block) return nullptr;
    for (;;) {
        const int r = m_decoder->DecodeAudio(*block);
        if (r == kDecodeDelivered) {
            // Nothing is left of a block that lies wholly before the seek target, so it is reset
            // and filled again.
            if (block->DropBefore(m_outputFrom) <= 0) {
                block->ResetForUse();
                continue;
            }
            m_position = block->GetEndTime();
            return block;
        }
        const int64_t pos = m_file.GetPosition();
        // Limited to the data chunk, so that chunks after it are not decoded as sound. With 22.05
        // blocks of data the last read is 4000 bytes.
        const int64_t n = std::min<int64_t>(m_readBlockSize, m_dataStart + m_dataSize - pos);
        // Signalled once: IsEndOfInput then keeps this branch from repeating, and a decoder that
        // still asks for input ends the loop below.
        if (r == kDecodeNeedInput && n <= 0 && !m_decoder->IsEndOfInput()) {
            // The end of the data: what the decoder still holds (a block cut short) follows.
            m_decoder->PutInput(nullptr);
            continue;
        }
        if (r != kDecodeNeedInput || n <= 0 || pos < m_dataStart) break;
        CXBuffer* input = MemMgr_GetXBuffer(int32_t(n), false);
        const size_t got = m_file.Read(input->GetData(), size_t(n));
        if (got == 0) {
            // The file ends before its data does: so does the stream.
            input->Release();
            m_end = 1;
            break;
        }
        input->SetLength(int32_t(got));
        // Timed by where its bytes lie in the data.
        input->SetTimes(double(pos - m_dataStart) / m_readBlockSize * m_blockDuration, -1.0);
        // This reference is given up right after, so the decoder must hold its own while it needs
        // the bytes.
        m_decoder->PutInput(input);
        input->Release();
    }
    block->Release();
    return nullptr;
}

// The tag itself must be PCM, so an extensible header around the same layout counts as another
// form.
int CWavReader::IsNot441Stereo16() const
{
    const CAudioFormat& f = m_audioFormat;
    return f.IsValid() && f.GetCodecTag() == kTagPcm && f.GetBitsPerSample() == 16 && f.GetChannels() == 2 &&
                   f.GetSampleRate() == 44100
               ? 0
               : 1;
}

// Call it only when IsNot441Stereo16 gives 0, since offsets and sizes take 4 bytes a frame. It
// needs no open stream.
CAudioBuffer* CWavReader::ReadPcm16(int32_t count, int64_t firstFrame)
{
    if (count <= 0 || firstFrame < 0) return nullptr;
    CAudioBuffer* block = MemMgr_GetAudioBuffer(std::max(m_audioFormat.GetChannels(), 1), 44100, count, false);
    if (!block) return nullptr;
    block->ConvertLayout(kLayoutInterleaved16);
    const int64_t bytes = int64_t(count) * 4;
    uint8_t* to = block->GetStorage();
    // What lies inside the data is read; the rest is silence.
    const int64_t start = firstFrame <= (INT64_MAX - m_dataStart) / 4 ? m_dataStart + firstFrame * 4 : INT64_MAX;
    // With 1000 frames of data, 200 frames from 900 ask for 800 bytes, of which 400 are inside. A
    // start past the data makes the difference negative, which the clamp turns into 0.
    const int64_t inside = std::clamp<int64_t>(m_dataStart + m_dataSize - start, 0, bytes);
    size_t got = 0;
    if (inside > 0) {
        if (!m_file.SeekTo(start)) {
            block->Release();
            return nullptr;
        }
        got = m_file.Read(to, size_t(inside));
    }
    // Also covers a read that came back short.
    if (size_t(bytes) > got) Ipp_ZeroBytes(int64_t(size_t(bytes) - got), to + got);
    block->SetStartTime(double(firstFrame) / 44100);
    // The samples were written straight into the storage, so the block has to be told its length
    // before the end time is taken from it.
    block->Extend(count);
    block->SetEndTime(block->GetStartTime() + double(block->GetValidFrames()) / 44100);
    return block;
}

}  // namespace velmor
