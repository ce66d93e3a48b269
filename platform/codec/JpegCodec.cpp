/*
 * Compresses, inspects and decompresses JPEG pictures in memory through libjpeg. Each public
 * function checks its arguments, sets up an error manager and a setjmp point, and then makes the
 * library's calls in their fixed order. A fatal library error jumps back to that point, where the
 * library object is destroyed and the function reports false. Pixels are B, G, R at 24 bits; at 32
 * bits they are four components whose meaning depends on the direction and on the file's colour
 * space.
 */
#include "platform/codec/JpegCodec.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace velmor {
namespace {

// The longest side libjpeg itself accepts.
constexpr int32_t kJpegMaxSide = 65500;

// libjpeg reports fatal errors through error_exit, which must not return: it jumps back
// to the call that started the work. Only plain data lives between setjmp and longjmp.
struct ErrorJump {
    // Must stay the first member: OnError gets a pointer to the manager and casts it to the whole
    // ErrorJump.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void OnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1);
}

// Warnings (a file cut short, a corrupt segment) are not printed.
void OnMessage(j_common_ptr) {}

// jpeg_std_error fills in every handler, so the two replacements must come after it. Its own
// error_exit would end the process.
void SetUpErrors(ErrorJump& errors)
{
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = OnError;
    errors.manager.output_message = OnMessage;
}

// Writes one picture into memory that the library allocates. The buffer and size variables live in
// the caller, outside the function that longjmp returns to.
bool CompressInto(const JpegPicture& picture, int32_t quality, unsigned char** buffer, unsigned long* size)
{
    jpeg_compress_struct info;
    ErrorJump errors;
    SetUpErrors(errors);
    info.err = &errors.manager;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, buffer, size);
    info.image_width = JDIMENSION(picture.width);
    info.image_height = JDIMENSION(picture.height);
    const bool four = picture.bitsPerPixel == 32;
    info.input_components = four ? 4 : 3;
    // Four components are taken as they are, with no transform to YCbCr.
    info.in_color_space = four ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    // A negative quality keeps what jpeg_set_defaults chose. TRUE holds the quantiser steps to the
    // 8-bit range of baseline JPEG.
    if (quality >= 0) jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        int32_t y = int32_t(info.next_scanline);
        int32_t row = picture.topDown ? y : picture.height - 1 - y;
        // The offset is 64-bit because a large picture exceeds 32 bits: row 65499 at a pitch of
        // 262000 is about 17 billion bytes in. The library only reads the row, hence the cast.
        JSAMPROW line = const_cast<JSAMPROW>(picture.pixels + int64_t(row) * picture.pitch);
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// The output colour space for the file and depth; false when there is none here.
bool PickOutput(const jpeg_decompress_struct& info, int32_t bitsPerPixel, J_COLOR_SPACE& out)
{
    switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
        // The library converts grey and YCbCr to either layout; with four bytes the fourth is
        // filled as opaque alpha.
        out = bitsPerPixel == 32 ? JCS_EXT_BGRA : JCS_EXT_BGR;
        return true;
    case JCS_CMYK:
    case JCS_YCCK:
        // Four inks need four bytes a pixel, so a 24-bit request fails. YCCK is converted to CMYK,
        // but nothing here turns CMYK into RGB.
        out = JCS_CMYK;
        return bitsPerPixel == 32;
    default: return false;
    }
}

JpegColour ColourOf(J_COLOR_SPACE space)
{
    switch (space) {
    case JCS_GRAYSCALE: return JpegColour::Grey;
    case JCS_YCbCr: return JpegColour::YCbCr;
    case JCS_RGB: return JpegColour::Rgb;
    case JCS_CMYK: return JpegColour::Cmyk;
    case JCS_YCCK: return JpegColour::Ycck;
    default: return JpegColour::Unknown;
    }
}

}  // namespace

// Appends the JPEG to out, keeping what is there; on failure out is unchanged. The pitch must
// cover a full row, so a 24-bit picture 101 wide needs at least 303 bytes.
bool Jpeg_Compress(const JpegPicture& picture, int32_t quality, std::vector<uint8_t>& out)
{
    if (!picture.pixels || (picture.bitsPerPixel != 24 && picture.bitsPerPixel != 32) || picture.width < 1 ||
        picture.height < 1 || picture.width > kJpegMaxSide || picture.height > kJpegMaxSide ||
        int64_t(picture.pitch) < int64_t(picture.width) * (picture.bitsPerPixel / 8))
        return false;
    // Null and 0 make jpeg_mem_dest allocate a buffer with malloc, which is why std::free releases
    // it.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    bool done = CompressInto(picture, quality < 0 ? -1 : std::min(quality, 100), &buffer, &size);
    if (done) out.insert(out.end(), buffer, buffer + size);
    std::free(buffer);
    return done;
}

// Reads the header only and decodes no pixels.
bool Jpeg_ReadInfo(std::span<const uint8_t> bytes, JpegInfo& info)
{
    // The library takes the length as unsigned long, which is narrower than size_t on 64-bit
    // Windows.
    if (bytes.empty() || bytes.size() > ULONG_MAX) return false;
    jpeg_decompress_struct decoder;
    ErrorJump errors;
    SetUpErrors(errors);
    decoder.err = &errors.manager;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, bytes.data(), static_cast<unsigned long>(bytes.size()));
    // Has to precede jpeg_read_header, which otherwise skips these segments. The limit of 0xFFFF
    // is above any segment's length, so none is cut.
    jpeg_save_markers(&decoder, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&decoder, TRUE);
    info.width = int32_t(decoder.image_width);
    info.height = int32_t(decoder.image_height);
    info.components = decoder.num_components;
    info.colour = ColourOf(decoder.jpeg_color_space);
    info.exif.clear();
    static constexpr uint8_t kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};
    for (jpeg_saved_marker_ptr marker = decoder.marker_list; marker; marker = marker->next) {
        // APP1 also carries other data, such as XMP, so the six-byte identifier decides. Only the
        // first match with bytes after the identifier is kept, and exif starts behind it.
        if (marker->marker != JPEG_APP0 + 1 || marker->data_length <= sizeof kExifId ||
            std::memcmp(marker->data, kExifId, sizeof kExifId) != 0)
            continue;
        info.exif.assign(marker->data + sizeof kExifId, marker->data + marker->data_length);
        break;
    }
    jpeg_destroy_decompress(&decoder);
    return true;
}

// Decodes into the caller's rows, top row first. A fatal error midway returns false with the
// earlier rows already written, while data cut short within the picture is only a warning and can
// still give true.
bool Jpeg_Decompress(std::span<const uint8_t> bytes, void* pixels, int32_t pitch, int32_t width, int32_t height,
                     int32_t bitsPerPixel)
{
    if (bytes.empty() || bytes.size() > ULONG_MAX || !pixels || (bitsPerPixel != 24 && bitsPerPixel != 32) ||
        width < 1 || height < 1 || int64_t(pitch) < int64_t(width) * (bitsPerPixel / 8))
        return false;
    jpeg_decompress_struct decoder;
    ErrorJump errors;
    SetUpErrors(errors);
    decoder.err = &errors.manager;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&decoder, TRUE);
    J_COLOR_SPACE output = JCS_UNKNOWN;
    // Nothing is scaled: the caller's memory was sized for width and height, so the file must
    // match them exactly.
    if (int32_t(decoder.image_width) != width || int32_t(decoder.image_height) != height ||
        !PickOutput(decoder, bitsPerPixel, output)) {
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    // Takes effect only between reading the header, which sets a default, and starting the
    // decompression.
    decoder.out_color_space = output;
    jpeg_start_decompress(&decoder);
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW line = static_cast<uint8_t*>(pixels) + int64_t(decoder.output_scanline) * pitch;
        jpeg_read_scanlines(&decoder, &line, 1);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    return true;
}

}  // namespace velmor
