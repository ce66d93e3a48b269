/*
 * Reads what a picture's bytes declare about their stored layout without decoding pixels: the bit
 * depth and, for PNG and GIF, a transparent palette colour. The entry point takes the format from
 * the caller and picks a reader, which walks the headers or chunks by hand and checks lengths as
 * it goes. TIFF goes through libtiff instead, over callbacks that serve a span in memory. A reader
 * that meets short or unexpected data stops and returns what it has found so far.
 */
#include "shell/picture/PictureLayout.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>

namespace velmor {
namespace {

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The top byte stays 0, so the result is already an ARGB value with alpha 0: bytes FF 00 80 give
// 0x00FF0080.
uint32_t Rgb(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

// The 33 bytes required are the 8-byte signature and the whole IHDR chunk: 4 of length, 4 of type,
// 13 of data and 4 of CRC.
PictureLayout ReadPng(std::span<const uint8_t> b)
{
    PictureLayout layout;
    // The header chunk comes first, right after the signature.
    if (b.size() < 33 || std::memcmp(&b[12], "IHDR", 4) != 0) return layout;
    const int depth = b[24], type = b[25];
    switch (type) {
    // Depth 2 has no value of its own in the result and is reported as 4.
    case 0: layout.bitsPerPixel = depth == 1 ? 1 : depth <= 4 ? 4 : depth; break;
    case 2: layout.bitsPerPixel = depth * 3; break;
    case 3: layout.bitsPerPixel = depth == 1 ? 1 : depth <= 4 ? 4 : 8; break;
    // Grey with alpha counts as four channels, like RGBA: depth 8 gives 32 and depth 16 gives 64.
    case 4:
    case 6: layout.bitsPerPixel = depth * 4; break;
    default: break;
    }
    if (type != 3) return layout;
    const uint8_t* palette = nullptr;
    size_t entries = 0;
    // A chunk takes 12 bytes besides its data. Its length is compared with what remains, not added
    // to the position first, so an oversized one ends the walk. A tRNS chunk counts only after
    // PLTE, because its alphas are matched to palette entries by index.
    for (size_t at = 8; at + 12 <= b.size();) {
        const uint32_t length = Be32(&b[at]);
        if (length > b.size() - at - 12) break;
        const uint8_t* data = &b[at + 8];
        if (std::memcmp(&b[at + 4], "PLTE", 4) == 0) {
            palette = data;
            entries = length / 3;
        } else if (std::memcmp(&b[at + 4], "tRNS", 4) == 0 && palette) {
            // tRNS may list fewer alphas than the palette has entries; the rest are opaque. Only
            // alpha 0 counts, not a partial value such as 128.
            for (size_t i = 0; i < std::min<size_t>(length, entries); ++i)
                if (data[i] == 0) {
                    layout.hasTransparent = true;
                    layout.transparentArgb = Rgb(palette + 3 * i);
                    break;
                }
            break;
        } else if (std::memcmp(&b[at + 4], "IDAT", 4) == 0) {
            break;
        }
        at += 12 + length;
    }
    return layout;
}

PictureLayout ReadGif(std::span<const uint8_t> b)
{
    PictureLayout layout;
    layout.bitsPerPixel = 8;
    if (b.size() < 13) return layout;
    const uint8_t packed = b[10];
    size_t at = 13;
    const uint8_t* table = nullptr;
    size_t entries = 0;
    if (packed & 0x80) {
        // The low three bits hold the exponent less one: packed 0xF7 gives 2^(7+1) = 256 entries,
        // or 768 bytes.
        entries = size_t(1) << ((packed & 7) + 1);
        if (b.size() - at < entries * 3) return layout;
        table = &b[at];
        at += entries * 3;
    }
    // The first graphic control block before the first image names the transparent index.
    while (at + 2 <= b.size() && b[at] == 0x21) {
        const uint8_t label = b[at + 1];
        at += 2;
        if (label == 0xF9 && at + 5 <= b.size() && b[at] >= 4) {
            // The block holds flags, a two-byte delay, then the index. Without a global table, or
            // with an index outside it, no colour is reported, and the search ends here either
            // way.
            if ((b[at + 1] & 1) && table && b[at + 4] < entries) {
                layout.hasTransparent = true;
                layout.transparentArgb = Rgb(table + 3 * b[at + 4]);
            }
            return layout;
        }
        while (at < b.size() && b[at] != 0) at += size_t(b[at]) + 1;
        // Sub-blocks are length-prefixed and end with a zero length; this steps over that zero.
        ++at;
    }
    return layout;
}

PictureLayout ReadBmp(std::span<const uint8_t> b)
{
    PictureLayout layout;
    if (b.size() < 18) return layout;
    const uint32_t headerSize = Le32(&b[14]);
    int bits = 0;
    // The 12-byte header form keeps its bit count at file offset 24, the forms of 40 bytes and
    // more at 28.
    if (headerSize == 12 && b.size() >= 26) bits = Le16(&b[24]);
    else if (headerSize >= 40 && b.size() >= 30) bits = Le16(&b[28]);
    if (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32) layout.bitsPerPixel = bits;
    return layout;
}

PictureLayout ReadJpeg(std::span<const uint8_t> b)
{
    PictureLayout layout;
    for (size_t at = 2; at + 4 <= b.size();) {
        if (b[at] != 0xFF) break;
        const uint8_t marker = b[at + 1];
        if (marker == 0xFF) {
            // Extra 0xFF bytes may pad the space before a marker.
            ++at;
            continue;
        }
        const uint16_t length = Be16(&b[at + 2]);
        // C4, C8 and CC fall inside the range of frame markers but do not start a frame.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 10 <= b.size()) {
                const int components = b[at + 9];
                layout.bitsPerPixel = components == 1 ? 8 : components == 3 ? 24 : components == 4 ? 32 : 0;
            }
            break;
        }
        // Compressed data follows a scan header, so the walk cannot go on past it. A length
        // includes its own two bytes, so one below 2 is malformed.
        if (marker == 0xDA || length < 2) break;
        at += 2 + length;
    }
    return layout;
}

// libtiff reads through these, from the caller's bytes only.
struct MemoryFile {
    std::span<const uint8_t> bytes;
    uint64_t position = 0;
};

tmsize_t TiffRead(thandle_t handle, void* buffer, tmsize_t size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    // A seek may leave the position past the end; testing for that first keeps the subtraction
    // below from wrapping.
    if (size <= 0 || file->position >= file->bytes.size()) return 0;
    const uint64_t count = std::min<uint64_t>(uint64_t(size), file->bytes.size() - file->position);
    std::memcpy(buffer, file->bytes.data() + file->position, size_t(count));
    file->position += count;
    return tmsize_t(count);
}

tmsize_t TiffWrite(thandle_t, void*, tmsize_t) { return 0; }

toff_t TiffSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(handle);
    uint64_t base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? file->bytes.size() : 0;
    // Offsets are unsigned here; a seek before the start is an error.
    if (whence != SEEK_SET && int64_t(offset) < 0 && uint64_t(-int64_t(offset)) > base) return toff_t(-1);
    // A negative offset arrives as a huge unsigned number and the sum wraps back: base 100 with
    // offset -8 gives 92.
    file->position = base + offset;
    return file->position;
}

int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}
// Returning 1 tells libtiff that the message was handled, so its global handlers stay silent.
int TiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

PictureLayout PictureLayout_Read(std::span<const uint8_t> bytes, DrawPictureFormat format)
{
    switch (format) {
    case DrawPictureFormat::Png: return ReadPng(bytes);
    case DrawPictureFormat::Gif: return ReadGif(bytes);
    case DrawPictureFormat::Bmp: return ReadBmp(bytes);
    case DrawPictureFormat::Jpeg: return ReadJpeg(bytes);
    case DrawPictureFormat::Tiff: {
        TiffFacts facts;
        PictureLayout layout;
        if (PictureLayout_ReadTiff(bytes, facts)) layout.bitsPerPixel = facts.bitsPerPixel;
        return layout;
    }
    case DrawPictureFormat::Ico: return PictureLayout{32, false, 0};
    default: return {};
    }
}

bool PictureLayout_ReadTiff(std::span<const uint8_t> bytes, TiffFacts& facts)
{
    facts = TiffFacts();
    // libtiff keeps a pointer to this local, so the handle must be closed before the function
    // returns.
    MemoryFile file{bytes, 0};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return false;
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffQuiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffQuiet, nullptr);
    // Tag arrays come from the file; none may ask for more than a few megabytes.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(16) << 20);
    // "m": no mapping, so every byte comes through the read call above.
    TIFF* tiff = TIFFClientOpenExt("picture", "rm", &file, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                                   TiffUnmap, options);
    TIFFOpenOptionsFree(options);
    if (!tiff) return false;
    uint16_t bits = 1, samples = 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    // Three samples of 8 bits give 24; a product outside the list, such as 12, leaves 0.
    const int product = int(bits) * int(samples);
    if (product == 1 || product == 4 || product == 8 || product == 16 || product == 24 || product == 32 ||
        product == 48 || product == 64)
        facts.bitsPerPixel = product;
    for (int i = 0; i < 5; ++i) {
        const char* text = nullptr;
        // The string belongs to the TIFF handle, so it is copied before TIFFClose.
        if (TIFFGetField(tiff, kTiffTextTags[i], &text) == 1 && text) facts.texts[i] = text;
    }
    TIFFClose(tiff);
    return true;
}

}  // namespace velmor
