/*
 * Decodes packets of plain, float and companded samples through one shared routine. Init stores
 * the stream's format and passes a codec-data word to the byte-order hook; it has to run before
 * DecodeAudio, which takes the channels, and for several converters the sample width, from that
 * format. DecodeAudio works out how many whole frames fit, then calls the virtual Convert, which
 * does no bounds checks of its own and relies on that count. The bytes Convert writes per sample
 * must match OutputBits, because the block's length is computed from it.
 */
#include "media/PcmConverters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "media/AudioBuffer.h"
#include "media/XBuffer.h"
#include "qirn/QirnSignal.h"

namespace velmor {
namespace {

// Samples converted through a stack block at a time: packet bytes need no alignment.
constexpr int32_t kChunk = 1024;

// ITU-T G.711 expansion.
int16_t ALawToLinear(uint8_t code)
{
    // Undoes the inversion of alternate bits; bit 7 set then means positive, bits 4 to 6 hold the
    // segment and bits 0 to 3 the step. 0xD5 becomes 0x80 and gives 8; 0xAA becomes 0xFF and gives
    // (240 + 264) << 6 = 32256.
    const int a = code ^ 0x55;
    int t = (a & 0x0F) << 4;
    const int segment = (a & 0x70) >> 4;
    if (segment == 0) t += 8;
    else t = (t + 0x108) << (segment - 1);
    return int16_t((a & 0x80) ? t : -t);
}

int16_t ULawToLinear(uint8_t code)
{
    // All bits are stored inverted, and the bias 0x84 added before the shift is taken off after
    // it. 0xFF gives 0; for 0x00, t is (120 + 132) << 7 = 32256 and the result -32124.
    const int u = ~code & 0xFF;
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return int16_t((u & 0x80) ? 0x84 - t : t - 0x84);
}

template <int16_t (*Expand)(uint8_t)>
std::array<int16_t, 256> MakeTable()
{
    std::array<int16_t, 256> table{};
    for (int i = 0; i < 256; ++i) table[size_t(i)] = Expand(uint8_t(i));
    return table;
}

const std::array<int16_t, 256> kALaw = MakeTable<ALawToLinear>();
const std::array<int16_t, 256> kULaw = MakeTable<ULawToLinear>();

void Expand(const std::array<int16_t, 256>& table, const uint8_t* in, int32_t count, uint8_t* out)
{
    int16_t samples[kChunk];
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(kChunk, count - done);
        for (int32_t i = 0; i < n; ++i) samples[i] = table[in[done + i]];
        std::memcpy(out + int64_t(done) * 2, samples, size_t(n) * 2);
        done += n;
    }
}

// The rule of Qirn_Convert32f16s for doubles: halves away from zero, saturated, NaN 0.
int16_t DoubleTo16(double v)
{
    v *= kPcm16FullScale;
    // NaN would fail both range tests below and reach lround, so it is caught first. Clamping
    // before rounding keeps the cast to int16_t in range.
    if (!(v == v)) return 0;
    if (v >= 32767.0) return 32767;
    if (v <= -32768.0) return -32768;
    return int16_t(std::lround(v));
}

}  // namespace

// ---- CPcmConverter ---------------------------------------------------------------

CPcmConverter::CPcmConverter(int32_t leastInput, int32_t inputSampleBytes)
    : CDecoderAdapter(0, false), m_leastInput(leastInput), m_inputSampleBytes(inputSampleBytes)
{
}

int CPcmConverter::Init(const StreamInfo& info)
{
    m_format.Copy(info.audio);
    // With fewer than two bytes of codec data the byte order stays as it was.
    if (info.codecData && info.codecDataSize >= 2) {
        uint16_t word;
        std::memcpy(&word, info.codecData, 2);
        ReadByteOrder(word);
    }
    return 1;
}

int CPcmConverter::DecodeAudio(CAudioBuffer& buffer)
{
    // A packet that is too short stays held: this return does not drop it.
    if (!m_input || m_input->GetLength() < m_leastInput || m_input->GetLength() <= 0) return kDecodeNeedInput;

    const int32_t bits = OutputBits();
    const int32_t channels = m_format.GetChannels();
    int32_t written = 0;
    if (bits >= 1 && bits <= 32 && channels >= 1 && channels <= kAudioMaxChannels && buffer.GetStorage()) {
        // Widths round up to whole bytes, so 12 bits take 2. If the block has room, a 1003-byte
        // packet of 16-bit stereo gives 1003 / 2 / 2 = 250 frames, 500 samples and 1000 bytes.
        const int32_t outBytes = (bits + 7) / 8;
        const int32_t inBytes = m_inputSampleBytes > 0 ? m_inputSampleBytes : outBytes;
        // Whole frames only, and no more than the block keeps.
        const int64_t frames = std::min<int64_t>(m_input->GetLength() / inBytes / channels,
                                                 buffer.GetRawPcmFrames(channels));
        const auto samples = int32_t(frames * channels);
        Convert(m_input->GetValidData(), samples, buffer.GetStorage());
        written = samples * outBytes;
    }
    // A format that cannot be converted also gets here, with 0 bytes written, and its packet is
    // still consumed. The start time comes from the packet, so this must precede DropInput.
    buffer.SetRawPcm(m_format.GetSampleRate(), channels, bits, m_input->GetStartTime(), written);
    DropInput();
    return kDecodeDelivered;
}

// ---- the converters --------------------------------------------------------------

CPcmAdapter::CPcmAdapter(bool lpcm) : CPcmConverter(1, 0), m_mode(lpcm ? 1 : 0) {}

void CPcmAdapter::Convert(const uint8_t* in, int32_t count, uint8_t* out)
{
    const int32_t bits = m_format.GetBitsPerSample();
    const int32_t bytes = (bits + 7) / 8;
    // LPCM of another width is copied unswapped, 20-bit samples as 3 bytes each.
    if (m_mode == 1 && bits == 16) Qirn_SwapBytes16(in, out, count);
    else if (m_mode == 1 && bits == 24) Qirn_SwapBytes24(in, out, count);
    else if (m_mode == 1 && bits == 32) Qirn_SwapBytes32(in, out, count);
    else std::memcpy(out, in, size_t(count) * size_t(bytes));
}

CPcm8Adapter::CPcm8Adapter() : CPcmConverter(1, 0) {}

void CPcm8Adapter::Convert(const uint8_t* in, int32_t count, uint8_t* out)
{
    std::memcpy(out, in, size_t(count) * size_t((m_format.GetBitsPerSample() + 7) / 8));
}

CPcm24Adapter::CPcm24Adapter() : CPcmConverter(3, 3) {}

void CPcm24Adapter::Convert(const uint8_t* in, int32_t count, uint8_t* out)
{
    if (m_littleEndian) std::memcpy(out, in, size_t(count) * 3);
    else Qirn_SwapBytes24(in, out, count);
}

CPcm32Adapter::CPcm32Adapter() : CPcmConverter(4, 4) {}

void CPcm32Adapter::Convert(const uint8_t* in, int32_t count, uint8_t* out)
{
    if (m_littleEndian) std::memcpy(out, in, size_t(count) * 4);
    else Qirn_SwapBytes32(in, out, count);
}

CPcmFloatAdapter::CPcmFloatAdapter(bool doubles)
    : CPcmConverter(doubles ? 8 : 4, doubles ? 8 : 4), m_mode(doubles ? 1 : 0)
{
}

void CPcmFloatAdapter::Convert(const uint8_t* in, int32_t count, uint8_t* out)
{
    int16_t samples[kChunk];
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(kChunk, count - done);
        if (m_mode == 0) {
            float values[kChunk];
            // Swapping in place needs this copy, since the packet's bytes are const.
            std::memcpy(values, in + int64_t(done) * 4, size_t(n) * 4);
            if (m_bigEndian) Qirn_SwapBytes32_I(values, n);
            Qirn_Convert32f16s(values, samples, n, kPcm16FullScale);
        } else {
            double values[kChunk];
            std::memcpy(values, in + int64_t(done) * 8, size_t(n) * 8);
            if (m_bigEndian) Qirn_SwapBytes64_I(values, n);
            for (int32_t i = 0; i < n; ++i) samples[i] = DoubleTo16(values[i]);
        }
        std::memcpy(out + int64_t(done) * 2, samples, size_t(n) * 2);
        done += n;
    }
}

CPcm16Adapter::CPcm16Adapter() : CPcmConverter(1, 0) {}

void CPcm16Adapter::Convert(const uint8_t* in, int32_t count, uint8_t* out)
{
    std::memcpy(out, in, size_t(count) * size_t((m_format.GetBitsPerSample() + 7) / 8));
}

CPcm16SwapAdapter::CPcm16SwapAdapter() : CPcmConverter(1, 0) {}

void CPcm16SwapAdapter::Convert(const uint8_t* in, int32_t count, uint8_t* out)
{
    if (m_format.GetBitsPerSample() == 16) Qirn_SwapBytes16(in, out, count);
    else std::memcpy(out, in, size_t(count) * size_t((m_format.GetBitsPerSample() + 7) / 8));
}

// Input is 1 byte a sample and output 2; a packet of 1 or 2 bytes counts as too short.
CALawAdapter::CALawAdapter() : CPcmConverter(3, 1) {}

void CALawAdapter::Convert(const uint8_t* in, int32_t count, uint8_t* out) { Expand(kALaw, in, count, out); }

CULawAdapter::CULawAdapter() : CPcmConverter(3, 1) {}

void CULawAdapter::Convert(const uint8_t* in, int32_t count, uint8_t* out) { Expand(kULaw, in, count, out); }

}  // namespace velmor
