// CImageSource: one still picture (photo, icon, TIFF page, animated GIF), from a file or
// from a buffer, handed out as pooled frames at the caller's size; the last frame is kept.
// One thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/FileStream.h"
#include "foundation/StreamAdapters.h"
#include "media/MediaTags.h"
#include "media/VideoFormat.h"

namespace velmor {

class CImageDecoder;
class CVideoBuffer;
class CXBuffer;

// File-type codes the sniffing tells apart.
inline constexpr int32_t kImageTypeOther = 0;
inline constexpr int32_t kImageTypeJpeg = 13;
inline constexpr int32_t kImageTypePng = 16;

class CImageSource : public CFileStream {
public:
    // ok when the file opened and (for JPEG) its header read. A picture of another type
    // that does not decode gives ok with an invalid format and no frames.
    CImageSource(const CStr& path, bool& ok);
    // Over the buffer's valid bytes, holding one reference on it; null gives not ok.
    CImageSource(CXBuffer* buffer, bool& ok);
    ~CImageSource() override;

    // The frame accessors need ok.
    const CVideoFormat& GetVideoFormat() const;
    const CMediaTags& GetTags() const;
    int32_t GetFrameCount() const;
    // Frame index (clamped to the frames) at the size (0 or less in either side keeps
    // the picture's own), with one reference for the caller; null when none. A repeated
    // index hands out a copy of the kept frame, at its size.
    CVideoBuffer* GetFrame(int32_t index, const CPointV& size);
    // The frame after the kept one (the first without one), timed at half a second per
    // frame; null past the last frame.
    CVideoBuffer* GetNextFrame(const CPointV& size);
    // Percent of the frames delivered so far.
    float GetProgress() const;

    // Reads the first 20 bytes and rewinds: kImageTypeJpeg, kImageTypePng or other.
    int32_t SniffType();

private:
    void BuildDecoder(bool& ok);

    std::unique_ptr<CImageDecoder> m_decoder;
    CXBuffer* m_memory = nullptr;
    std::unique_ptr<CFileIStream> m_istream;
    int32_t m_frameIndex = -1;
    CVideoBuffer* m_frame = nullptr;
};

}  // namespace velmor
