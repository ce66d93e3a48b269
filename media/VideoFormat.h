// CVideoFormat: the description of a media file's video stream or still picture (size,
// rate, coding, aspect, scan type) with the stream's decoder configuration bytes.
#pragma once

#include <cstdint>

#include "foundation/Str.h"
#include "toolkit/draw/PointV.h"

namespace velmor {

class CBinArchive;
class CXBuffer;

// Scan types.
inline constexpr int32_t kScanUnknown = 0;
inline constexpr int32_t kScanProgressive = 1;
inline constexpr int32_t kScanTopFieldFirst = 2;
inline constexpr int32_t kScanBottomFieldFirst = 3;

// The widest and the tallest pixel an aspect may describe (16:1 and 1:16); beyond them
// an aspect is taken as square.
inline constexpr double kVideoMaxPixelAspect = 16.0;

// Both sides non-zero.
bool IsSizeValid(const CPointV& size);

class CVideoFormat {
public:
    CVideoFormat() = default;
    // Copies share the codec data buffer.
    CVideoFormat(const CVideoFormat& other);
    CVideoFormat& operator=(const CVideoFormat& other);
    ~CVideoFormat();

    // A video stream. Frames the program makes itself are 24 bits, progressive.
    void Set(const CPointV& size, float frameRate, int32_t bitRate, int32_t bitsPerPixel, int32_t scanType,
             double duration);
    // A still picture: no rate, no scan type, no duration.
    void SetStill(const CPointV& size, int32_t bitsPerPixel);
    void SetCodecName(const CStr& detail, const CStr& name);
    CStr GetCodecName() const { return m_codecName; }

    // The size at which the picture is shown: the stored size stretched to the aspect
    // ratio, both sides even; the stored size itself at 1:1 and for a pixel aspect
    // beyond kVideoMaxPixelAspect.
    CPointV GetDisplaySize() const;

    // Holds the buffer with one more reference (null allowed), releasing the old one.
    void SetCodecData(CXBuffer* buffer);
    // The held buffer with one more reference for the caller, or null.
    CXBuffer* GetCodecData() const;

    bool IsInterlaced() const { return m_scanType == kScanTopFieldFirst || m_scanType == kScanBottomFieldFirst; }
    // Either value 0 makes the ratio 1:1.
    void SetAspect(int32_t x, int32_t y);
    int32_t GetAspectX() const { return m_aspectX; }
    int32_t GetAspectY() const { return m_aspectY; }

    void UpdateValid();
    bool IsValid() const { return m_valid != 0; }
    int32_t GetValid() const { return m_valid; }
    bool IsStill() const { return m_still != 0; }
    void SetStillFlag(int32_t still) { m_still = still; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    CPointV GetSize() const { return CPointV(m_width, m_height); }
    void SetSize(const CPointV& size)
    {
        m_width = size.x;
        m_height = size.y;
    }
    int32_t GetBitsPerPixel() const { return m_bitsPerPixel; }
    void SetBitsPerPixel(int32_t bits) { m_bitsPerPixel = bits; }
    float GetFrameRate() const { return m_frameRate; }
    void SetFrameRate(float rate) { m_frameRate = rate; }
    int32_t GetBitRate() const { return m_bitRate; }
    void SetBitRate(int32_t rate) { m_bitRate = rate; }
    double GetDuration() const { return m_duration; }
    void SetDuration(double seconds) { m_duration = seconds; }
    // Kept, copied and stored; media access does not interpret it.
    int32_t GetExtraValue() const { return m_extraValue; }
    void SetExtraValue(int32_t value) { m_extraValue = value; }
    // Nonzero when pixel values of depths 1 to 8 are grey levels, not palette indices.
    int32_t GetGreyScale() const { return m_greyScale; }
    void SetGreyScale(int32_t grey) { m_greyScale = grey; }
    int32_t GetScanType() const { return m_scanType; }
    void SetScanType(int32_t type) { m_scanType = type; }
    int32_t GetPictureCount() const { return m_pictureCount; }
    void SetPictureCount(int32_t count) { m_pictureCount = count; }

    void Copy(const CVideoFormat& other);

    // One chunk; loading throws CExcptFile (3, 4, 7) as the chunk and archive do, and
    // CExcptMemory when the codec data cannot be held.
    void Serialize(CBinArchive& archive);

private:
    int32_t m_valid = 0;
    int32_t m_still = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_bitsPerPixel = 0;
    float m_frameRate = 0.0f;
    int32_t m_bitRate = 0;
    CStr m_codecName;
    double m_duration = 0.0;
    int32_t m_extraValue = 1;
    int32_t m_aspectX = 1;
    int32_t m_aspectY = 1;
    int32_t m_greyScale = 0;
    CXBuffer* m_codecData = nullptr;
    int32_t m_scanType = kScanUnknown;
    int32_t m_pictureCount = 1;
};

}  // namespace velmor
