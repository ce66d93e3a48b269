// The decoder adapters of the picture and screen-video codings of QuickTime and AVI files
// that the codec layer does not cover: raw and Apple bitmap frames, QuickTime Animation
// and planar RGB, Targa, Apple Video, Cinepak, the TechSmith screen codec (over the
// bottom-up run-length coding), TIFF and PNG frames. Each packet is one whole picture,
// delivered as RGB24 (RGB32 for TIFF); none reorders frames or keeps bytes.
#pragma once

#include <cstdint>
#include <memory>

#include "media/DecoderAdapter.h"

namespace velmor {

class CVideoBuffer;

// Results of DecodePacket.
enum class PacketResult { Decoded, Failed, NoPicture };

class CPictureCodecAdapter : public CDecoderAdapter {
public:
    ~CPictureCodecAdapter() override;
    int Init(const StreamInfo& info) override;
    int Reset() override;
    // kDecodeNeedInput without enough held bytes; else one picture delivered from the
    // held packet, which is released (kDecodeError where the coding reports a failure,
    // the picture still delivered).
    int DecodeVideo(CSampleRequest& request) override;

    // The picture inter-coded frames update; null for adapters without one.
    const CVideoBuffer* GetPersistent() const { return m_persistent; }

protected:
    CPictureCodecAdapter(int32_t codecId, int32_t leastInput, bool persistent);

    // Decodes one packet into picture (cleared to opaque black first, of the stream's
    // size and the adapter's output format).
    virtual PacketResult DecodePacket(const uint8_t* data, int32_t size, CVideoBuffer& picture) = 0;
    // Pixel format of the delivered pictures.
    virtual int32_t OutputFormat() const;
    // Called by Init after the common fields are set; false refuses the stream.
    virtual bool OnInit() { return true; }
    // The colour of a cleared persistent picture (0x00BBGGRR).
    virtual uint32_t PersistentClearColour() const { return 0; }

    // The palette: the codec data's entries where present, else the default table for
    // the depth; all 256 entries with allEntries, else 2^depth for depths 1 to 8.
    void FillPalette(bool allEntries);
    // B, G, R of a palette index or grey level under the QuickTime or the Targa rule.
    void QtPixel(uint32_t value, int32_t depth, uint8_t* bgr) const;
    void TgaPixel(uint32_t value, int32_t depth, uint8_t* bgr) const;
    // The first rows of packed values of depth 1, 2, 4 or 8 (rows of pitch bytes, most significant bits
    // first) expanded by the QuickTime rule into the RGB24 picture.
    void ExpandPacked(const uint8_t* packed, int32_t pitch, int32_t rows, int32_t depth, CVideoBuffer& picture) const;
    int32_t PackedPitch(int32_t depth) const { return int32_t((int64_t(m_width) * depth + 7) / 8); }

    CVideoFormat m_format;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_depth = 0;
    int32_t m_grey = 0;
    uint8_t m_palette[256][4] = {};
    CVideoBuffer* m_persistent = nullptr;

private:
    int32_t m_leastInput;
    bool m_wantsPersistent;
};

// Raw frames (id 33) and Apple bitmap frames (id 32, delivered upside down).
class CRawVideoAdapter : public CPictureCodecAdapter {
public:
    explicit CRawVideoAdapter(int32_t codecId);

private:
    bool OnInit() override;
    PacketResult DecodePacket(const uint8_t* data, int32_t size, CVideoBuffer& picture) override;
    int32_t m_flip = 0;
};

// QuickTime Animation (id 31).
class CQtRleAdapter : public CPictureCodecAdapter {
public:
    CQtRleAdapter();

private:
    bool OnInit() override;
    uint32_t PersistentClearColour() const override;
    PacketResult DecodePacket(const uint8_t* data, int32_t size, CVideoBuffer& picture) override;
    void DecodeRle(const uint8_t* data, int32_t size);
    void DecodeRle1(const uint8_t* data, int32_t size, int32_t line, int32_t lines);
};

// QuickTime planar RGB (id 34).
class CQtPlanarAdapter : public CPictureCodecAdapter {
public:
    CQtPlanarAdapter();

private:
    bool OnInit() override;
    uint32_t PersistentClearColour() const override;
    PacketResult DecodePacket(const uint8_t* data, int32_t size, CVideoBuffer& picture) override;
};

// Targa frames (id 37).
class CTgaAdapter : public CPictureCodecAdapter {
public:
    CTgaAdapter();

private:
    bool OnInit() override;
    PacketResult DecodePacket(const uint8_t* data, int32_t size, CVideoBuffer& picture) override;
};

// Apple Video (id 41).
class CRpzaAdapter : public CPictureCodecAdapter {
public:
    CRpzaAdapter();

private:
    PacketResult DecodePacket(const uint8_t* data, int32_t size, CVideoBuffer& picture) override;
    bool DecodeBlocks(const uint8_t* data, int32_t size);
};

// Cinepak (id 39).
class CCinepakAdapter : public CPictureCodecAdapter {
public:
    CCinepakAdapter();

    // Four luminance values, blue and red differences.
    struct CodebookEntry {
        uint8_t y[4];
        int8_t u;
        int8_t v;
    };
    static constexpr int32_t kMaxStrips = 32;

private:
    bool OnInit() override;
    PacketResult DecodePacket(const uint8_t* data, int32_t size, CVideoBuffer& picture) override;
    void LoadCodebook(CodebookEntry* book, int32_t id, const uint8_t* data, int32_t size);
    void DecodeVectors(int32_t strip, int32_t id, const uint8_t* data, int32_t size, int32_t top, int32_t bottom);
    void PutPixel(int32_t x, int32_t y, uint8_t luma, int8_t u, int8_t v);

    CodebookEntry m_v4[kMaxStrips][256] = {};
    CodebookEntry m_v1[kMaxStrips][256] = {};
};

// Bottom-up run-length frames of depth 8, 16, 24 or 32; the inner stage of TSCC.
class CMsRleAdapter : public CPictureCodecAdapter {
public:
    CMsRleAdapter();

private:
    bool OnInit() override;
    PacketResult DecodePacket(const uint8_t* data, int32_t size, CVideoBuffer& picture) override;
    bool DecodeRle(const uint8_t* data, int32_t size);
};

// The TechSmith screen codec (id 38): zlib over the bottom-up run-length coding.
class CTsccAdapter : public CPictureCodecAdapter {
public:
    CTsccAdapter();
    ~CTsccAdapter() override;
    int Reset() override;
    int DecodeVideo(CSampleRequest& request) override;

private:
    bool OnInit() override;
    PacketResult DecodePacket(const uint8_t*, int32_t, CVideoBuffer&) override { return PacketResult::Failed; }

    std::unique_ptr<CMsRleAdapter> m_inner;
    StreamInfo m_info;
};

// TIFF frames (id 35), through libtiff, as RGB32.
class CTiffAdapter : public CPictureCodecAdapter {
public:
    CTiffAdapter();

private:
    int32_t OutputFormat() const override;
    PacketResult DecodePacket(const uint8_t* data, int32_t size, CVideoBuffer& picture) override;
};

// PNG frames (id 36): each packet a PNG picture, through the still-image source.
class CPngAdapter : public CPictureCodecAdapter {
public:
    CPngAdapter();
    int DecodeVideo(CSampleRequest& request) override;

private:
    PacketResult DecodePacket(const uint8_t*, int32_t, CVideoBuffer&) override { return PacketResult::Failed; }
};

}  // namespace velmor
