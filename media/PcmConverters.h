// The PCM converters: decoder adapters for uncompressed and companded audio (integer
// PCM of every width and byte order, float PCM, G.711). Each turns whole packets into
// interleaved PCM in one pass; none keeps bytes or state between packets.
#pragma once

#include <cstdint>

#include "media/DecoderAdapter.h"

namespace velmor {

// The shared pass: the held packet's whole samples, as many as the caller's block holds,
// converted into its storage; the rest of the packet is dropped.
class CPcmConverter : public CDecoderAdapter {
public:
    // Copies the stream's description; 1.
    int Init(const StreamInfo& info) override;
    int DecodeAudio(CAudioBuffer& buffer) override;

protected:
    CPcmConverter(int32_t leastInput, int32_t inputSampleBytes);

    // The sample width given to the block: the stream's unless the converter widens or
    // narrows samples.
    virtual int32_t OutputBits() const { return m_format.GetBitsPerSample(); }
    // count input samples into out.
    virtual void Convert(const uint8_t* in, int32_t count, uint8_t* out) = 0;
    // Byte order from the stream's first codec-data word, for the converters that take it.
    virtual void ReadByteOrder(uint16_t) {}

    CAudioFormat m_format;

private:
    int32_t m_leastInput;
    // 0: the width of one output sample.
    int32_t m_inputSampleBytes;
};

// Id 1, integer PCM copied as it stands; id 2, the LPCM of MPEG streams, whose 16-, 24-
// and 32-bit samples are big-endian.
class CPcmAdapter : public CPcmConverter {
public:
    explicit CPcmAdapter(bool lpcm);

private:
    void Convert(const uint8_t* in, int32_t count, uint8_t* out) override;
    int32_t m_mode;  // 0 plain, 1 LPCM
};

// Id 6: unsigned 8-bit samples, handed on as offset binary.
class CPcm8Adapter : public CPcmConverter {
public:
    CPcm8Adapter();

private:
    void Convert(const uint8_t* in, int32_t count, uint8_t* out) override;
};

// Ids 7 and 8: 24- and 32-bit samples, little-endian unless the codec data says not.
class CPcm24Adapter : public CPcmConverter {
public:
    CPcm24Adapter();

private:
    int32_t OutputBits() const override { return 24; }
    void Convert(const uint8_t* in, int32_t count, uint8_t* out) override;
    void ReadByteOrder(uint16_t word) override { m_littleEndian = word != 0 ? 1 : 0; }
    int32_t m_littleEndian = 1;
};

class CPcm32Adapter : public CPcmConverter {
public:
    CPcm32Adapter();

private:
    int32_t OutputBits() const override { return 32; }
    void Convert(const uint8_t* in, int32_t count, uint8_t* out) override;
    void ReadByteOrder(uint16_t word) override { m_littleEndian = word != 0 ? 1 : 0; }
    int32_t m_littleEndian = 1;
};

// Ids 9 and 10: 32- or 64-bit float at full scale ±1.0, to 16-bit samples (×32768,
// halves away from zero, saturated). Big-endian unless the codec data says not.
class CPcmFloatAdapter : public CPcmConverter {
public:
    explicit CPcmFloatAdapter(bool doubles);

private:
    int32_t OutputBits() const override { return 16; }
    void Convert(const uint8_t* in, int32_t count, uint8_t* out) override;
    void ReadByteOrder(uint16_t word) override { m_bigEndian = word != 0 ? 1 : 0; }
    int32_t m_mode;  // 0 32-bit, 1 64-bit samples
    int32_t m_bigEndian = 1;
};

// Ids 11 and 12: 16-bit samples, little- and big-endian.
class CPcm16Adapter : public CPcmConverter {
public:
    CPcm16Adapter();

private:
    void Convert(const uint8_t* in, int32_t count, uint8_t* out) override;
};

class CPcm16SwapAdapter : public CPcmConverter {
public:
    CPcm16SwapAdapter();

private:
    void Convert(const uint8_t* in, int32_t count, uint8_t* out) override;
};

// Ids 16 and 17: G.711 A-law and µ-law bytes expanded to 16-bit samples.
class CALawAdapter : public CPcmConverter {
public:
    CALawAdapter();

private:
    int32_t OutputBits() const override { return 16; }
    void Convert(const uint8_t* in, int32_t count, uint8_t* out) override;
};

class CULawAdapter : public CPcmConverter {
public:
    CULawAdapter();

private:
    int32_t OutputBits() const override { return 16; }
    void Convert(const uint8_t* in, int32_t count, uint8_t* out) override;
};

}  // namespace velmor
