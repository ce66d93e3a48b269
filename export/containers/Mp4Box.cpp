/*
 * Writes a box header with a dummy size, then goes back to fill it in once the body has been
 * appended. End takes the size as the distance from m_start to the current position, so the file
 * must stand at the end of the body, and nested boxes end innermost first.
 */
#include "export/containers/Mp4Box.h"

#include "foundation/AsyncFile.h"

namespace velmor {
namespace {

constexpr uint32_t kSizePlaceholder = 0x78787878;  // "xxxx"
constexpr uint8_t kLargePlaceholder = 0xDE;
constexpr int64_t kLargeSizeLimit = int64_t(1) << 32;

}  // namespace

bool CMp4Box::Begin(CAsyncFile& file, uint32_t type, bool largeForm)
{
    m_file = &file;
    m_type = type;
    m_large = largeForm;
    m_start = file.GetPosition();
    bool ok = file.WriteBE32(kSizePlaceholder) && file.WriteBE32(type);
    if (largeForm) {
        const uint8_t placeholder[8] = {kLargePlaceholder, kLargePlaceholder, kLargePlaceholder, kLargePlaceholder,
                                        kLargePlaceholder, kLargePlaceholder, kLargePlaceholder, kLargePlaceholder};
        ok = ok && file.Write(placeholder, 8);
    }
    return ok;
}

bool CMp4Box::End()
{
    if (!m_file) return false;
    CAsyncFile& file = *m_file;
    const int64_t end = file.GetPosition();
    const int64_t size = end - m_start;
    bool ok;
    if (!m_large) {
        ok = file.Seek(m_start) && file.WriteBE32(uint32_t(size));
    } else if (size >= kLargeSizeLimit) {
        ok = file.Seek(m_start) && file.WriteBE32(1) && file.Seek(m_start + 8) && file.WriteBE64(uint64_t(size));
    } else {
        // The 16 reserved bytes become two headers: for 116 bytes in all, a skip box of 8 and then
        // the real box of 108.
        ok = file.Seek(m_start) && file.WriteBE32(8) && file.WriteBE32(Mp4Type("skip")) &&
             file.WriteBE32(uint32_t(size - 8)) && file.WriteBE32(m_type);
    }
    file.SeekToEnd();
    m_file = nullptr;
    return ok;
}

}  // namespace velmor
