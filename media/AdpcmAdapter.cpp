/*
 * Decodes three ADPCM layouts, Qt, MS and IMA, to interleaved 16-bit PCM without an outside codec.
 * BlockBytes and BlockFrames turn the codec id, channel count and block alignment into sizes, and
 * a 0 from them marks a format that is refused. DecodeAudio converts as many whole blocks as the
 * input holds and the caller's buffer can take; DecodeShortBlock handles a cut-off block at the
 * end of the stream. Each block's header reloads the per-channel state, which the nibble loops
 * then carry from sample to sample.
 */
#include "media/AdpcmAdapter.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "media/AudioBuffer.h"
#include "media/DecoderFactory.h"
#include "media/XBuffer.h"

namespace velmor {
namespace {

// 2 header bytes and 32 data bytes for one channel; 32 bytes hold 64 nibbles, one sample each.
constexpr int32_t kQtBlockBytes = 34;
constexpr int32_t kQtBlockSamples = 64;

constexpr int16_t kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the nibble without its sign bit: small differences shrink the step slowly, large ones
// grow it fast.
constexpr int32_t kImaIndexMoves[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// Weights of the last two samples in 256ths: {256, 0} repeats the last one, {512, -256} continues
// the line through both.
constexpr int32_t kMsCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
// Factors in 256ths, indexed by the unsigned nibble: 230 shrinks delta to about 0.9, and 768, for
// nibble 8 (which counts as -8), triples it.
constexpr int32_t kMsAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
// Keeps delta × 768 within int32, however a damaged stream grows it.
constexpr int32_t kMsDeltaMax = INT_MAX / 768;

int16_t Saturate16(int64_t v) { return int16_t(std::clamp<int64_t>(v, -32768, 32767)); }
int16_t ReadLE16(const uint8_t* p) { return int16_t(p[0] | p[1] << 8); }

// Adds a signed share of the current step, then moves the step for the next sample. From predictor
// 0 and index 0 (step 7), nibble 7 gives 7 * 15 >> 3 = 13 and index 8 (step 16); nibble 15 gives
// -13. The clamp to 0..88 keeps the next table lookup in range.
int16_t ImaNibble(int32_t& predictor, int32_t& stepIndex, int nibble)
{
    const int32_t step = kImaSteps[stepIndex];
    const int32_t diff = (step * (2 * (nibble & 7) + 1)) >> 3;
    predictor = Saturate16(int64_t(predictor) + ((nibble & 8) ? -diff : diff));
    stepIndex = std::clamp(stepIndex + kImaIndexMoves[nibble & 7], 0, 88);
    return int16_t(predictor);
}

}  // namespace

CAdpcmAdapter::CAdpcmAdapter(int32_t codecId) : CDecoderAdapter(codecId, true) {}

// Qt blocks ignore blockAlign: 34 bytes for mono, 68 for stereo. A result above 0 means that
// BlockFrames is above 0 as well, which the division in DecodeAudio relies on.
int32_t CAdpcmAdapter::BlockBytes(int32_t codecId, int32_t channels, int32_t blockAlign)
{
    if (channels < 1 || channels > 2) return 0;
    if (codecId == kCodecIdQtAdpcm) return kQtBlockBytes * channels;
    return BlockFrames(codecId, channels, blockAlign) > 0 ? blockAlign : 0;
}

// Samples per channel in one block, including those stored in the header.
int32_t CAdpcmAdapter::BlockFrames(int32_t codecId, int32_t channels, int32_t blockAlign)
{
    if (channels < 1 || channels > 2) return 0;
    switch (codecId) {
    case kCodecIdQtAdpcm: return kQtBlockSamples;
    case kCodecIdMsAdpcm: {
        // The header takes 7 bytes per channel and holds two samples. Mono with 256 bytes: 249 * 2
        // + 2 = 500; stereo with 1024 bytes: 1010 * 2 / 2 + 2 = 1012.
        const int32_t nibbleBytes = blockAlign - 7 * channels;
        return nibbleBytes > 0 ? 2 + nibbleBytes * 2 / channels : 0;
    }
    case kCodecIdImaAdpcm: {
        // Whole 4-byte groups of every channel; a short tail is not decoded.
        const int32_t groups = (blockAlign - 4 * channels) / (4 * channels);
        return groups > 0 ? 1 + groups * 8 : 0;
    }
    default: return 0;
    }
}

int CAdpcmAdapter::Init(const StreamInfo& info)
{
    m_format.Copy(info.audio);
    Reset();
    return BlockBytes(m_codecId, m_format.GetChannels(), m_format.GetBlockAlign()) > 0 ? 1 : 0;
}

// Clearing matters most for MS, where a damaged block header can leave the coefficients of an
// earlier block in force.
int CAdpcmAdapter::Reset()
{
    CDecoderAdapter::Reset();
    for (int c = 0; c < 2; ++c) {
        m_ima[c] = ImaState();
        m_ms[c] = MsState();
    }
    return 1;
}

int CAdpcmAdapter::DecodeAudio(CAudioBuffer& buffer)
{
    const int32_t channels = m_format.GetChannels();
    const int32_t blockBytes = BlockBytes(m_codecId, channels, m_format.GetBlockAlign());
    const int32_t blockFrames = BlockFrames(m_codecId, channels, m_format.GetBlockAlign());
    if (blockBytes <= 0 || !buffer.GetStorage()) return kDecodeError;
    if (!m_input || m_input->GetLength() <= 0) return kDecodeNeedInput;
    // Less than a block waits for more, unless the stream ends there: then the samples its
    // bytes hold are decoded, as a block cut short by the end of the file.
    if (m_input->GetLength() < blockBytes) {
        if (!m_endOfInput) return kDecodeNeedInput;
        return DecodeShortBlock(buffer, blockBytes, blockFrames);
    }

    // Mono IMA with 256-byte blocks of 505 samples: 1000 input bytes hold 3 blocks, but room for
    // 1200 frames takes only 2. So 1010 frames go out, 512 bytes are consumed and 488 stay for the
    // next call.
    const int32_t blocks = std::min(m_input->GetLength() / blockBytes, buffer.GetRawPcmFrames(channels) / blockFrames);
    // Not even one block fits the caller's: it stays held, as a decoder's frame would.
    if (blocks <= 0) return kDecodeError;
    const uint8_t* in = m_input->GetValidData();
    auto* out = reinterpret_cast<int16_t*>(buffer.GetStorage());
    for (int32_t b = 0; b < blocks; ++b) {
        const uint8_t* block = in + int64_t(b) * blockBytes;
        int16_t* to = out + int64_t(b) * blockFrames * channels;
        switch (m_codecId) {
        case kCodecIdQtAdpcm: DecodeQtBlock(block, to); break;
        case kCodecIdMsAdpcm: DecodeMsBlock(block, to); break;
        default: DecodeImaBlock(block, to); break;
        }
    }

    const int32_t frames = blocks * blockFrames;
    const int32_t rate = m_format.GetSampleRate();
    CInputPacket packet(*this);
    CodecPacket& p = packet.Get();
    buffer.SetRawPcm(rate, channels, 16, p.startTime, frames * channels * 2);
    p.consumed = blocks * blockBytes;
    // Moved on only after the buffer has taken the old time, so the blocks left in this packet
    // start where these end. A negative start time is left as it is.
    if (p.startTime >= 0.0 && rate > 0) p.startTime += double(frames) / rate;
    return kDecodeDelivered;
}

int CAdpcmAdapter::DecodeShortBlock(CAudioBuffer& buffer, int32_t blockBytes, int32_t blockFrames)
{
    const int32_t channels = m_format.GetChannels();
    const int32_t length = m_input->GetLength();
    // The whole sample groups the bytes hold after the block's header.
    int32_t frames = 0;
    if (m_codecId == kCodecIdMsAdpcm && length >= 7 * channels)
        frames = 2 + (length - 7 * channels) * 2 / channels;
    else if (m_codecId != kCodecIdMsAdpcm && m_codecId != kCodecIdQtAdpcm && length >= 4 * channels)
        frames = 1 + (length - 4 * channels) / (4 * channels) * 8;
    frames = std::min(frames, blockFrames);
    // A tail without a complete header, or any Qt tail, yields no frames. It is dropped so that
    // the next call does not meet the same bytes again.
    if (frames <= 0 || buffer.GetRawPcmFrames(channels) < frames) {
        DropInput();
        return kDecodeNeedInput;
    }
    // The block decoders read a full block, so the tail is padded with zeros and decoded into a
    // scratch buffer. Only the frames backed by real bytes are copied out: 100 bytes of mono IMA
    // give 1 + 96 / 4 * 8 = 193.
    std::vector<uint8_t> block(size_t(blockBytes), 0);
    std::memcpy(block.data(), m_input->GetValidData(), size_t(length));
    std::vector<int16_t> decoded(size_t(blockFrames) * size_t(channels));
    if (m_codecId == kCodecIdMsAdpcm) DecodeMsBlock(block.data(), decoded.data());
    else DecodeImaBlock(block.data(), decoded.data());
    std::memcpy(buffer.GetStorage(), decoded.data(), size_t(frames) * size_t(channels) * 2);
    const int32_t rate = m_format.GetSampleRate();
    CInputPacket packet(*this);
    CodecPacket& p = packet.Get();
    buffer.SetRawPcm(rate, channels, 16, p.startTime, frames * channels * 2);
    // Takes the leftover bytes of an incomplete group too, since nothing will follow to complete
    // them.
    p.consumed = length;
    return kDecodeDelivered;
}

// Each channel has its own 34-byte block, one after the other, and the samples are interleaved on
// output.
void CAdpcmAdapter::DecodeQtBlock(const uint8_t* block, int16_t* out)
{
    const int32_t channels = m_format.GetChannels();
    for (int32_t c = 0; c < channels; ++c, block += kQtBlockBytes) {
        const int32_t header = block[0] << 8 | block[1];
        ImaState& s = m_ima[c];
        // The big-endian header packs the predictor into the upper 9 bits and the step index into
        // the lower 7: 0x1234 gives 0x1200 = 4608 and index 52. Indices 89 to 127 are cut to 88,
        // the last table entry.
        s.predictor = int16_t(header & 0xFF80);
        s.stepIndex = std::min(header & 0x7F, 88);
        for (int32_t i = 0; i < kQtBlockSamples / 2; ++i) {
            const uint8_t byte = block[2 + i];
            // The low nibble comes first in time.
            out[(2 * i) * channels + c] = ImaNibble(s.predictor, s.stepIndex, byte & 0x0F);
            out[(2 * i + 1) * channels + c] = ImaNibble(s.predictor, s.stepIndex, byte >> 4);
        }
    }
}

void CAdpcmAdapter::DecodeImaBlock(const uint8_t* block, int16_t* out)
{
    const int32_t channels = m_format.GetChannels();
    const int32_t groups = (BlockFrames(m_codecId, channels, m_format.GetBlockAlign()) - 1) / 8;
    for (int32_t c = 0; c < channels; ++c) {
        ImaState& s = m_ima[c];
        s.predictor = ReadLE16(block + 4 * c);
        // A damaged header can hold any 16-bit value, so it is forced into the step table's range.
        s.stepIndex = std::clamp<int32_t>(ReadLE16(block + 4 * c + 2), 0, 88);
        // The header's predictor is itself the first sample.
        out[c] = int16_t(s.predictor);
    }
    const uint8_t* p = block + 4 * channels;
    for (int32_t g = 0; g < groups; ++g) {
        for (int32_t c = 0; c < channels; ++c, p += 4) {
            ImaState& s = m_ima[c];
            // Channels take turns every 4 bytes, or 8 samples. In stereo, group 2 of channel 1
            // starts at (1 + 16) * 2 + 1 = 35 and advances by 2.
            int16_t* to = out + (1 + int64_t(g) * 8) * channels + c;
            for (int32_t i = 0; i < 4; ++i) {
                to[(2 * i) * channels] = ImaNibble(s.predictor, s.stepIndex, p[i] & 0x0F);
                to[(2 * i + 1) * channels] = ImaNibble(s.predictor, s.stepIndex, p[i] >> 4);
            }
        }
    }
}

// The header stores each field for all channels before the next field. In stereo the predictors
// are at bytes 0-1, the deltas at 2-5, sample1 at 6-9 and sample2 at 10-13, and the nibbles start
// at 14.
void CAdpcmAdapter::DecodeMsBlock(const uint8_t* block, int16_t* out)
{
    const int32_t channels = m_format.GetChannels();
    for (int32_t c = 0; c < channels; ++c) {
        MsState& s = m_ms[c];
        const uint8_t predictor = block[c];
        // The coefficient table has 7 rows; for a larger number the channel keeps its current
        // coefficients.
        if (predictor <= 6) {
            s.coefficient1 = kMsCoefficients[predictor][0];
            s.coefficient2 = kMsCoefficients[predictor][1];
        }
        s.delta = ReadLE16(block + channels + 2 * c);
        s.sample1 = ReadLE16(block + 3 * channels + 2 * c);
        s.sample2 = ReadLE16(block + 5 * channels + 2 * c);
        // sample2 is the older of the two, so it is played first.
        out[c] = s.sample2;
        out[channels + c] = s.sample1;
    }
    const int32_t nibbleBytes = m_format.GetBlockAlign() - 7 * channels;
    const uint8_t* p = block + 7 * channels;
    int16_t* to = out + 2 * channels;
    for (int32_t i = 0; i < nibbleBytes * 2; ++i) {
        // The high nibble comes first. In stereo the nibbles alternate between the channels, so i
        // is already the interleaved output position.
        MsState& s = m_ms[i % channels];
        const int nibble = (i & 1) ? p[i / 2] & 0x0F : p[i / 2] >> 4;
        // With coefficients 512 and -256, sample1 100 and sample2 80, the prediction is (51200 -
        // 20480) / 256 = 120. Nibble 14 counts as -2, so delta 16 gives 120 - 32 = 88.
        const int64_t prediction = (int64_t(s.sample1) * s.coefficient1 + int64_t(s.sample2) * s.coefficient2) / 256;
        const int16_t sample = Saturate16(prediction + int64_t(nibble >= 8 ? nibble - 16 : nibble) * s.delta);
        s.sample2 = s.sample1;
        s.sample1 = sample;
        // Changed only after the sample has used it. The floor of 16 keeps delta from shrinking to
        // zero: 16 * 230 / 256 = 14 goes back to 16.
        s.delta = std::clamp<int32_t>(int32_t(int64_t(s.delta) * kMsAdaptation[nibble] / 256), 16, kMsDeltaMax);
        to[i] = sample;
    }
}

}  // namespace velmor
