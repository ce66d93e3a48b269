/*
 * Decodes a picture from a data stream and keeps its size, bit depth, transparency, texts and
 * frame count beside the decoded form. GIDX_BitmapFromStream empties the object, notes where the
 * picture starts in the stream, decodes the bytes and lets ReadInfo gather the facts. The stream
 * and start position stay on record because ReadFrame fetches the bytes again for frames after the
 * first. GIDX_ReleaseImageEntry returns the object to its empty state and serves both reuse and
 * destruction.
 */
#include "shell/picture/PictureBitmap.h"

#include <algorithm>
#include <atomic>

#include "platform/text/WideText.h"
#include "shell/picture/PictureLayout.h"

namespace velmor {
namespace {

// Atomic, so the hook can be set while another thread is reading a JPEG.
std::atomic<PictureExifTextHook> g_exifHook{nullptr};

// PNG text keys that stand for the title, artist, software and rights properties.
struct PngTextKey {
    PictureText text;
    const char* key;
};
constexpr PngTextKey kPngTextKeys[] = {
    {PictureText::Title, "Title"},
    {PictureText::Artist, "Author"},
    {PictureText::Software, "Software"},
    {PictureText::Copyright, "Copyright"},
};

// The TIFF tags in the order PictureLayout reads them.
constexpr PictureText kTiffTexts[5] = {PictureText::Make, PictureText::Model, PictureText::Software,
                                       PictureText::Artist, PictureText::Copyright};

struct EncoderRow {
    const char16_t* mimeType;
    Guid clsid;
};
constexpr EncoderRow kEncoders[] = {
    {u"image/jpeg", kEncoderJpeg},
    {u"image/bmp", kEncoderBmp},
};

}  // namespace

CPictureBitmap::~CPictureBitmap() { GIDX_ReleaseImageEntry(*this); }

const DrawBitmap* CPictureBitmap::GetBitmap() const
{
    // The drawing copy is made on first use; the picture is used by one thread at a time.
    return DrawPicture_GetBitmap(m_picture);
}

// Returns the bytes from the picture's start to the end of the stream, or an empty vector on any
// failure, so callers never see part of a picture.
std::vector<uint8_t> CPictureBitmap::ReadStream() const
{
    if (!m_stream) return {};
    DataStreamStat stat;
    // The start is compared with the size before the unsigned subtraction, which would otherwise
    // wrap to a huge value. The upper limit also lets the size fit the 32-bit count that Read
    // takes.
    if (m_stream->Stat(&stat) != kHrOk || m_streamStart >= stat.size || stat.size - m_streamStart > INT32_MAX ||
        m_stream->Seek(int64_t(m_streamStart), StreamOrigin::Set, nullptr) != kHrOk)
        return {};
    const uint64_t size = stat.size - m_streamStart;
    std::vector<uint8_t> bytes(size_t(size), 0);
    uint32_t done = 0;
    // A read that succeeds but delivers fewer bytes than asked counts as a failure too.
    if (m_stream->Read(bytes.data(), uint32_t(size), &done) != kHrOk || done != size) return {};
    return bytes;
}

// Needs m_picture set and the same bytes it was decoded from: size, format and frame count come
// from the decoded picture, while depth and transparency are read from the file's layout.
void CPictureBitmap::ReadInfo(std::span<const uint8_t> bytes)
{
    const DrawPoint size = DrawPicture_GetSize(m_picture);
    m_width = size.x;
    m_height = size.y;
    const DrawPictureFormat format = DrawPicture_GetFormat(m_picture);
    const PictureLayout layout = PictureLayout_Read(bytes, format);
    m_bits = layout.bitsPerPixel;
    m_hasTransparent = layout.hasTransparent ? 1 : 0;
    m_transparentArgb = layout.transparentArgb;

    switch (format) {
    case DrawPictureFormat::Png:
        for (const PngTextKey& row : kPngTextKeys) {
            std::string text = DrawPicture_GetText(m_picture, row.key);
            m_texts[int(row.text)] = CStr(text.c_str());
        }
        break;
    case DrawPictureFormat::Tiff: {
        TiffFacts facts;
        // Entry i of facts.texts belongs to entry i of kTiffTexts, so the two orders must change
        // together.
        if (PictureLayout_ReadTiff(bytes, facts))
            for (int i = 0; i < 5; ++i) m_texts[int(kTiffTexts[i])] = CStr(facts.texts[i].c_str());
        break;
    }
    case DrawPictureFormat::Jpeg:
        // With no hook set, the texts of a JPEG stay empty, as the release before decoding left
        // them.
        if (PictureExifTextHook hook = g_exifHook.load())
            for (int i = 0; i < kPictureTextCount; ++i) hook(bytes, kPictureTextIds[i], m_texts[i]);
        break;
    default: break;
    }

    // GIF frames follow each other in time; the frames of other formats count as pages.
    m_frameDimension = format == DrawPictureFormat::Gif ? kFrameDimensionTime : kFrameDimensionPage;
    m_frameCount = DrawPicture_GetFrameCount(m_picture);
}

// The result is also left in m_status, so each call replaces the status of the one before.
bool CPictureBitmap::ReadFrame(int32_t index, void* pixels, int32_t pitch, int32_t bitsPerPixel)
{
    if (!m_picture || m_width <= 0 || m_height <= 0) {
        m_status = kPictureInvalid;
        return false;
    }
    // Clamped before anything is read, so a wild index never walks the file.
    index = std::clamp(index, 0, m_frameCount - 1);
    std::vector<uint8_t> bytes;
    // Frame 0 is read without the file's bytes. With three frames an index of 9 has become 2 by
    // now, and the whole picture is fetched from the stream again.
    if (index > 0) bytes = ReadStream();
    bool done = DrawPicture_ReadFrame(m_picture, bytes, index, pixels, pitch, bitsPerPixel);
    m_status = done ? kPictureOk : kPictureUnknownFormat;
    return done;
}

void GIDX_BitmapFromStream(CDataStream& stream, CPictureBitmap& picture)
{
    // Clears what an earlier picture left, so a failed decode below ends with an empty object and
    // not with old facts.
    GIDX_ReleaseImageEntry(picture);
    picture.m_stream = &stream;
    uint64_t position = 0;
    // The picture need not begin at the stream's start; if the position cannot be told, 0 is
    // assumed.
    if (stream.Seek(0, StreamOrigin::Current, &position) != kHrOk) position = 0;
    picture.m_streamStart = position;
    std::vector<uint8_t> bytes = picture.ReadStream();
    picture.m_picture = DrawPicture_Decode(bytes);
    if (!picture.m_picture) {
        picture.m_status = kPictureUnknownFormat;
        return;
    }
    picture.m_status = kPictureOk;
    picture.ReadInfo(bytes);
}

void GIDX_ReleaseImageEntry(CPictureBitmap& picture)
{
    DrawPicture_Delete(picture.m_picture);
    // A null picture marks the object as empty, which ReadFrame and GIDX_GetPixelFormatBits test.
    // The status and the stream are not touched here.
    picture.m_picture = nullptr;
    picture.m_width = picture.m_height = 0;
    picture.m_bits = 0;
    for (CStr& text : picture.m_texts) text = CStr();
    picture.m_hasTransparent = 0;
    picture.m_transparentArgb = 0;
    picture.m_frameCount = 1;
    picture.m_frameDimension = kFrameDimensionPage;
}

int32_t GIDX_GetPixelFormatBits(const CPictureBitmap& picture) { return picture.m_picture ? picture.m_bits : 0; }

Guid GIDX_GetEncoderClsid(const char16_t* mimeType)
{
    // Case does not matter, so IMAGE/JPEG finds the JPEG encoder; a null or unlisted type gives
    // the zero Guid.
    if (mimeType)
        for (const EncoderRow& row : kEncoders)
            if (Wide_CompareNoCase(mimeType, row.mimeType) == 0) return row.clsid;
    return Guid{};
}

void GIDX_SetExifTextHook(PictureExifTextHook hook) { g_exifHook.store(hook); }

}  // namespace velmor
