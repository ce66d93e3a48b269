/*
 * Writes an AVI file by feeding a CAviGraph. Open builds and runs a graph for the two formats;
 * WriteAudio and WriteVideo bring each block or frame into the stream's form and push it into the
 * matching source pin, and a null frame ends the video. Close ends the graph, asks it whether
 * writing failed and then destroys it. Opening again or destroying the writer also ends a graph
 * that is still there.
 */
#include "export/writers/AviWriter.h"

#include "export/writers/avi/AviGraph.h"
#include "export/writers/avi/AviSource.h"
#include "foundation/FileSys.h"
#include "media/AudioBuffer.h"
#include "media/MediaTags.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"

namespace velmor {

namespace {

// The first marked preset wins; a list that is empty or has no mark gives -1.
int32_t DefaultOf(const std::vector<CAviWriter::Preset>& presets)
{
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].isDefault) return int32_t(i);
    return -1;
}

}  // namespace

CAviWriter::CAviWriter()
{
    m_audioPresets.push_back({176400, 0, CStr(u"Uncompressed Audio"), true});
    m_videoPresets.push_back({0, 5, CStr(u"Uncompressed Video"), true});
    // The defaults are selected from the start, unlike in CAudioPresetWriter, which begins with
    // none.
    m_audioSelected = DefaultOf(m_audioPresets);
    m_videoSelected = DefaultOf(m_videoPresets);
}

CAviWriter::~CAviWriter()
{
    ReleaseGraph();
    RefPtr_Release(m_converted);
}

int32_t CAviWriter::GetPresetCount(int32_t kind)
{
    return kind == kPresetAudio ? int32_t(m_audioPresets.size())
                                : kind == kPresetVideo ? int32_t(m_videoPresets.size()) : 0;
}

CStr CAviWriter::GetPresetName(int32_t kind, int32_t index)
{
    const std::vector<Preset>* list = kind == kPresetAudio ? &m_audioPresets : kind == kPresetVideo ? &m_videoPresets : nullptr;
    if (!list || index < 0 || index >= int32_t(list->size())) return CStr();
    return (*list)[size_t(index)].name;
}

int CAviWriter::SelectPreset(int32_t kind, int32_t index)
{
    // An index out of range is moved to the nearest preset, not refused: with one preset, -1 and 7
    // both select 0. An empty list gives -1. The answer is 1 even for a kind without presets.
    if (index < 0) index = 0;
    auto clamp = [index](const std::vector<Preset>& list) {
        return list.empty() ? -1 : std::min(index, int32_t(list.size()) - 1);
    };
    if (kind == kPresetAudio) m_audioSelected = clamp(m_audioPresets);
    if (kind == kPresetVideo) m_videoSelected = clamp(m_videoPresets);
    return 1;
}

int32_t CAviWriter::GetSelectedPreset(int32_t kind)
{
    return kind == kPresetAudio ? m_audioSelected : kind == kPresetVideo ? m_videoSelected : -1;
}

int32_t CAviWriter::GetDefaultPreset(int32_t kind)
{
    return kind == kPresetAudio ? DefaultOf(m_audioPresets) : kind == kPresetVideo ? DefaultOf(m_videoPresets) : -1;
}

// Ends and stops the graph before destroying it. Without a graph it does nothing, so it can be
// called again at will.
void CAviWriter::ReleaseGraph()
{
    if (!m_graph) return;
    m_graph->SignalEnd();
    m_graph->Stop();
    m_graph.reset();
}

int CAviWriter::Open(const CStr& path, const CAudioFormat& audio, const CVideoFormat& video, CMediaTags& tags,
                     int32_t)
{
    ReleaseGraph();
    // One valid format is enough, so a file may have sound or picture alone.
    if (!audio.IsValid() && !video.IsValid()) return 0;
    m_audioFormat.Copy(audio);
    m_videoFormat.Copy(video);
    m_path = path;
    m_graph = std::make_unique<CAviGraph>(path, audio, video);
    if (!m_graph->Build()) {
        ReleaseGraph();
        return 0;
    }
    m_graph->WriteTags(tags);
    m_graph->SignalEnd();
    m_graph->Stop();
    if (!m_graph->Run()) {
        ReleaseGraph();
        return 0;
    }
    return 1;
}

int CAviWriter::Close(CMediaTags&)
{
    bool failed = false;
    if (m_graph) {
        // The failure state has to be read before ReleaseGraph destroys the graph. Without a graph
        // nothing has failed and the answer is 1.
        m_graph->SignalEnd();
        m_graph->Stop();
        // A file that could not be written whole is not reported as written.
        failed = m_graph->HasFailed();
    }
    ReleaseGraph();
    return failed ? 0 : 1;
}

int CAviWriter::WriteAudio(CAudioBuffer* block)
{
    if (!block || !block->ConvertLayout(kLayoutInterleaved16)) return 0;
    CAviSourcePin* pin = m_graph ? m_graph->GetSource()->GetAudioPin() : nullptr;
    if (!pin) {
        // Without an audio pin the stream is marked as ended, and the caller gets 0.
        if (m_graph) m_graph->m_audioEnded = true;
        return 0;
    }
    const uint8_t* data = block->GetDataPtr();
    // 2 bytes a sample after the conversion above: 1024 stereo frames are 4096 bytes.
    const int32_t bytes = 2 * block->GetValidFrames() * block->GetChannels();
    // A block of another channel count than the stream would be misread: refused.
    if (block->GetChannels() != m_audioFormat.GetChannels()) return 0;
    // An empty block has nothing to hand over; it must not end the stream.
    if (bytes <= 0 || !data) return 1;
    return pin->PushData(data, bytes, block->GetStartTime(), block->GetEndTime());
}

int CAviWriter::WriteVideo(CVideoBuffer* frame)
{
    CAviSourcePin* pin = m_graph ? m_graph->GetSource()->GetVideoPin() : nullptr;
    // The caller's own frame is flipped and marked, so writing the same frame again does not flip
    // it back.
    if (frame && !frame->IsTopDown()) {
        frame->Mirror(true);
        frame->SetTopDown(true);
    }
    if (!pin) {
        // Without a video pin the flag follows the call: a null frame sets it, a real one clears
        // it.
        if (m_graph) m_graph->m_videoEnded = frame == nullptr;
        return 0;
    }
    // The end of the video goes to the pin as a push without data, after the flag is set.
    if (!frame) {
        m_graph->m_videoEnded = true;
        return pin->PushData(nullptr, 0, 0.0, 0.0);
    }
    const CPointV size(m_videoFormat.GetWidth(), m_videoFormat.GetHeight());
    const CVideoBuffer* source = frame;
    // A frame that already fits is pushed directly. Others go through m_converted, which is kept
    // for later frames and released in the destructor.
    if (frame->GetPixelFormat() != kPixelRgb24 || frame->GetWidth() != size.x || frame->GetHeight() != size.y) {
        // The stream's own format and size, never a wrong byte count.
        if (!m_converted) m_converted = MemMgr_GetVideoBuffer(size, kPixelRgb24);
        if (!m_converted) return 0;
        CVideoBuffer* rgb = frame->GetRGB24();
        if (!rgb) return 0;
        // At the stream's size only the pixels are converted; at another size the RGB24 picture is
        // scaled into m_converted.
        const bool ok = rgb->GetWidth() == size.x && rgb->GetHeight() == size.y ? rgb->ConvertInto(m_converted) : m_converted->ResizeFromBuffer(*rgb);
        // Released before the result is tested, so that a failed conversion does not leak it.
        rgb->Release();
        if (!ok) return 0;
        m_converted->SetTopDown(true);
        source = m_converted;
    }
    const int32_t bytes = size.y * CVideoBuffer::GetPitchFor(size, kPixelRgb24);
    // A plane smaller than the byte count is refused, as the push would read past its end.
    if (source->GetPlaneSize(0) < bytes) return 0;
    // The times come from the caller's frame, since m_converted is not given any here.
    return pin->PushData(source->GetPlane(0), bytes, frame->GetStartTime(), frame->GetEndTime());
}

int64_t CAviWriter::GetBytesWritten()
{
    // The size is asked from the file system, so it is also available after Close, as m_path is
    // kept. Before the first Open, or when the query fails, the answer is 0.
    if (m_path.IsEmpty()) return 0;
    FileTime created = 0, written = 0;
    int64_t size = 0;
    return File_GetTimesAndSize(m_path, created, written, size) ? size : 0;
}

}  // namespace velmor
