/*
 * Saves one video frame as a picture file. Open creates the file empty and remembers its path,
 * WriteVideo fills it once, and the size of the file on disk is the only record of whether that
 * has happened.
 */
#include "export/writers/StillImageWriter.h"

#include "foundation/FileStream.h"
#include "foundation/FileSys.h"
#include "foundation/PathText.h"
#include "media/PictureFrames.h"
#include "media/VideoBuffer.h"
#include "media/VideoFormat.h"

namespace velmor {

CStillImageWriter::CStillImageWriter(const char16_t* extension) : m_extension(extension) {}

CStillImageWriter::~CStillImageWriter() = default;

int CStillImageWriter::SelectPreset(int32_t kind, int32_t)
{
    if (kind == kPresetStill) m_selectedStill = -1;
    return 0;
}

int32_t CStillImageWriter::GetSelectedPreset(int32_t kind) { return kind == kPresetStill ? m_selectedStill : -1; }

CStr CStillImageWriter::GetWrittenPath(const CStr& path)
{
    CStr written(path);
    Path_RemoveExtension(written);
    written += m_extension;
    return written;
}

int CStillImageWriter::Open(const CStr& path, const CAudioFormat&, const CVideoFormat& video, CMediaTags&, int32_t)
{
    if (!video.IsValid()) return 0;
    m_path = GetWrittenPath(path);
    CFileStream file;
    if (!file.Open(m_path, kOpenWriteOnly | kOpenCreateAlways, false)) return 0;
    // Creating the file proves that the path can be written and empties an older picture. Without
    // that, WriteVideo would find at least one byte there and take the old picture for this
    // render's first frame.
    file.Close();
    if (m_selectedStill < 0) m_selectedStill = GetDefaultPreset(kPresetStill);
    return 1;
}

int CStillImageWriter::WriteVideo(CVideoBuffer* frame)
{
    if (!frame || m_path.IsEmpty()) return 0;
    // Only the first frame of a render becomes the picture.
    if (File_ExistsMinSize(m_path, 1)) return 1;
    return GIDX_SaveImageFile(m_path, *frame);
}

int64_t CStillImageWriter::GetBytesWritten()
{
    FileTime created = 0, written = 0;
    int64_t size = 0;
    if (m_path.IsEmpty() || !File_GetTimesAndSize(m_path, created, written, size)) return 0;
    return size;
}

}  // namespace velmor
