/*
 * Holds an open file between Start and Stop and forwards the multiplexer's writes and seeks to it
 * through the MuxOutput that GetSink returns. The name must be set before Start. m_lock guards the
 * path and the file, so a write either completes before Stop closes the file or fails.
 */
#include "export/writers/avi/FileWriterFilter.h"

namespace velmor {

class CFileWriterFilter::CInputPin : public CMediaPin {
public:
    explicit CInputPin(CFileWriterFilter& filter) : CMediaPin(filter, PinDirection::Input)
    {
        MediaType type;
        type.majorType = kMajorTypeStream;
        SetMediaType(type);
    }
    bool CheckMediaType(const MediaType& type) override { return type.majorType == kMajorTypeStream; }
};

CFileWriterFilter::CFileWriterFilter() : m_pin(new CInputPin(*this)) {}

CFileWriterFilter::~CFileWriterFilter()
{
    Stop();
    RefPtr_Release(m_pin);
}

CGraphPin* CFileWriterFilter::GetPin(int32_t index)
{
    if (index != 0) return nullptr;
    m_pin->AddRef();
    // The caller gets a reference of its own and has to release it.
    return m_pin;
}

void CFileWriterFilter::SetFileName(const CStr& path)
{
    std::lock_guard lock(m_lock);
    m_path = path;
}

bool CFileWriterFilter::Start()
{
    std::lock_guard lock(m_lock);
    // Dropped first, so a failed Start leaves no file and GetSink answers null.
    m_file.reset();
    if (m_path.IsEmpty()) return false;
    auto file = std::make_unique<CFileStream>();
    const uint32_t flags = kOpenReadWrite | kOpenShareWriteOnly | (m_overwrite ? kOpenCreateAlways : 0);
    if (!file->Open(m_path, flags, false)) return false;
    m_file = std::move(file);
    return true;
}

void CFileWriterFilter::Stop()
{
    std::lock_guard lock(m_lock);
    if (m_file) m_file->Close();
    m_file.reset();
}

MuxOutput* CFileWriterFilter::GetSink()
{
    std::lock_guard lock(m_lock);
    return m_file ? static_cast<MuxOutput*>(this) : nullptr;
}

bool CFileWriterFilter::Write(const uint8_t* data, int32_t size)
{
    std::lock_guard lock(m_lock);
    // A negative size is refused before the cast would turn it into a huge one, and a partial
    // write counts as failure.
    return m_file && size >= 0 && m_file->Write(data, size_t(size)) == size_t(size);
}

bool CFileWriterFilter::SeekTo(int64_t position)
{
    std::lock_guard lock(m_lock);
    return m_file && m_file->SeekTo(position);
}

}  // namespace velmor
