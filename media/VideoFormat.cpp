/*
 * Keeps the description of a video stream or still picture, works out its display size, and
 * copies, stores and loads it. Set and SetStill fill the basic fields and refresh the valid flag,
 * while the aspect, codec name and codec data are set separately. The codec data is a
 * reference-counted buffer shared between copies, so each path that replaces it has to balance its
 * references. Serialize writes and reads the fields in one fixed order.
 */
#include "media/VideoFormat.h"

#include <climits>
#include <cmath>

#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "media/AudioFormat.h"
#include "media/MemMgr.h"
#include "media/XBuffer.h"

namespace velmor {

// Negative sides pass here, whereas UpdateValid asks for positive ones.
bool IsSizeValid(const CPointV& size) { return size.x != 0 && size.y != 0; }

// The member initialisers run first, so m_codecData is null when Copy releases the old buffer.
CVideoFormat::CVideoFormat(const CVideoFormat& other) { Copy(other); }

CVideoFormat& CVideoFormat::operator=(const CVideoFormat& other)
{
    Copy(other);
    return *this;
}

CVideoFormat::~CVideoFormat() { RefPtr_Release(m_codecData); }

void CVideoFormat::Set(const CPointV& size, float frameRate, int32_t bitRate, int32_t bitsPerPixel, int32_t scanType,
                       double duration)
{
    m_still = 0;
    SetSize(size);
    m_frameRate = frameRate;
    m_bitRate = bitRate;
    m_bitsPerPixel = bitsPerPixel;
    m_scanType = scanType;
    m_duration = duration;
    // SetSize does not touch m_valid, so the flag is refreshed once the new size is in.
    UpdateValid();
}

void CVideoFormat::SetStill(const CPointV& size, int32_t bitsPerPixel)
{
    m_still = 1;
    SetSize(size);
    m_bitsPerPixel = bitsPerPixel;
    m_frameRate = 0.0f;
    m_bitRate = 0;
    m_scanType = kScanUnknown;
    m_duration = 0.0;
    UpdateValid();
}

void CVideoFormat::SetCodecName(const CStr& detail, const CStr& name) { m_codecName = FormatCodecName(detail, name); }

void CVideoFormat::UpdateValid() { m_valid = m_width > 0 && m_height > 0 ? 1 : 0; }

CPointV CVideoFormat::GetDisplaySize() const
{
    // A stored record may carry any values; only a positive ratio and size stretch.
    if (m_aspectX <= 0 || m_aspectY <= 0 || m_width <= 0 || m_height <= 0) return GetSize();
    float ratio = float(m_aspectX) / float(m_aspectY);
    // The ratio is that of the whole picture, not of a pixel. 1:1 is the default and SetAspect's
    // fallback, so it means no stretch rather than a square picture.
    if (std::fabs(ratio - 1.0f) < 0.0001f) return GetSize();
    // Pixels more than 16 times as wide as tall, or as tall as wide, are damage rather
    // than an aspect: shown square, so that no display size grows past 16 times the
    // stored one.
    const double pixelAspect = double(m_height) * double(ratio) / double(m_width);
    if (!(pixelAspect >= 1.0 / kVideoMaxPixelAspect && pixelAspect <= kVideoMaxPixelAspect)) return GetSize();
    float width = float(m_width);
    // This comes down to height times ratio: the height stays and the width is replaced. 720x576
    // at 16:9 has a pixel aspect of about 1.42 and is shown at 1024x576.
    float shown = width / (width / float(m_height)) * ratio;
    // INT32_MAX - 127 is the largest float below 2^31; converting anything greater to int32_t
    // would be undefined.
    auto rounded = int32_t(std::fmin(std::round(shown), float(INT32_MAX - 127)));
    return CPointV(rounded & ~1, m_height & ~1);
}

void CVideoFormat::SetCodecData(CXBuffer* buffer)
{
    // The new reference is taken before the old one goes, so passing the buffer already held
    // cannot destroy it.
    if (buffer) buffer->AddRef();
    RefPtr_Release(m_codecData);
    m_codecData = buffer;
}

CXBuffer* CVideoFormat::GetCodecData() const
{
    if (m_codecData) m_codecData->AddRef();
    return m_codecData;
}

void CVideoFormat::SetAspect(int32_t x, int32_t y)
{
    // Only zeros are replaced. Negative values are stored as given, and GetDisplaySize ignores
    // them.
    if (x == 0 || y == 0) x = y = 1;
    m_aspectX = x;
    m_aspectY = y;
}

// A new member has to be added here by hand, as both the copy constructor and assignment rely on
// this list.
void CVideoFormat::Copy(const CVideoFormat& other)
{
    if (&other == this) return;
    SetCodecData(other.m_codecData);
    m_valid = other.m_valid;
    m_still = other.m_still;
    m_width = other.m_width;
    m_height = other.m_height;
    m_bitsPerPixel = other.m_bitsPerPixel;
    m_frameRate = other.m_frameRate;
    m_bitRate = other.m_bitRate;
    m_codecName = other.m_codecName;
    m_duration = other.m_duration;
    m_extraValue = other.m_extraValue;
    m_aspectX = other.m_aspectX;
    m_aspectY = other.m_aspectY;
    m_greyScale = other.m_greyScale;
    m_scanType = other.m_scanType;
    m_pictureCount = other.m_pictureCount;
}

void CVideoFormat::Serialize(CBinArchive& archive)
{
    // The order of the calls is the stored layout, so both branches must change together, reserved
    // slot included. A load that throws part way leaves the fields read so far overwritten.
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        archive.WriteInt(m_valid);
        archive.WriteInt(m_still);
        archive.WriteInt(m_width);
        archive.WriteInt(m_height);
        archive.WriteInt(m_bitsPerPixel);
        archive.WriteInt(0);  // reserved
        archive.WriteFloat(m_frameRate);
        archive.WriteInt(m_aspectX);
        archive.WriteInt(m_aspectY);
        archive.WriteInt(m_bitRate);
        archive.WriteDouble(m_duration);
        archive.WriteString(m_codecName);
        archive.WriteInt(m_extraValue);
        archive.WriteInt(m_pictureCount);
        archive.WriteInt(m_scanType);
        archive.WriteInt(m_greyScale);
        // The length is written even without a buffer; 0 tells the loader that no bytes follow.
        int32_t length = m_codecData ? m_codecData->GetLength() : 0;
        archive.WriteInt(length);
        if (length > 0) archive.WriteBytes(m_codecData->GetValidData(), size_t(length));
    } else {
        // The flag is taken as stored, not worked out again from the loaded size.
        m_valid = archive.ReadInt();
        m_still = archive.ReadInt();
        m_width = archive.ReadInt();
        m_height = archive.ReadInt();
        m_bitsPerPixel = archive.ReadInt();
        archive.ReadInt();  // reserved
        m_frameRate = archive.ReadFloat();
        m_aspectX = archive.ReadInt();
        m_aspectY = archive.ReadInt();
        m_bitRate = archive.ReadInt();
        m_duration = archive.ReadDouble();
        archive.ReadString(m_codecName);
        m_extraValue = archive.ReadInt();
        m_pictureCount = archive.ReadInt();
        // The pointer must be cleared here, since a stored length of 0 or less assigns no new
        // buffer below.
        RefPtr_Release(m_codecData);
        m_scanType = archive.ReadInt();
        m_greyScale = archive.ReadInt();
        int32_t length = archive.ReadInt();
        if (length > 0) {
            // A length beyond the stored bytes is a damaged record, not a request for
            // that much memory.
            if (length > archive.GetLength() - archive.GetStream()->GetPosition()) throw CExcptFile(kFileShortRead);
            CXBuffer* data = MemMgr_GetXBuffer(length, true);
            try {
                archive.ReadBytes(data->GetData(), size_t(length));
            } catch (...) {
                // The member does not own the buffer yet, so a failed read has to release it here.
                data->Release();
                throw;
            }
            data->SetLength(length);
            // The reference that came with the new buffer passes to the member, without another
            // AddRef.
            m_codecData = data;
        }
    }
    chunk.End();
}

}  // namespace velmor
