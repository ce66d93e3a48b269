/*
 * Builds and drives a chain of three filters, source to multiplexer to file writer, that turns
 * pushed audio and video into an AVI file. Build makes and connects them, WriteTags leaves the
 * texts with the multiplexer for its next start, Run starts the chain from its far end and Stop
 * ends it from the source. Reset and WriteTags both stop a running graph, so the tags have to be
 * given before Run.
 */
#include "export/writers/avi/AviGraph.h"

#include <mutex>

#include "export/writers/avi/AviMediaType.h"
#include "export/writers/avi/AviMux.h"
#include "export/writers/avi/AviSource.h"
#include "export/writers/avi/FileWriterFilter.h"
#include "export/writers/avi/MediaPropertyBag.h"
#include "foundation/FilterCatalog.h"
#include "foundation/GraphHelpers.h"
#include "media/AudioFormat.h"
#include "media/MediaTags.h"
#include "media/VideoFormat.h"

namespace velmor {

void AviGraph_RegisterFilters()
{
    // Build comes through here for each graph; the flag keeps the two filters from being entered
    // again, even when graphs are built on several threads.
    static std::once_flag once;
    std::call_once(once, [] {
        FilterCatalog_Add({kCategoryLegacyFilters, kClsidAviMux, u"AVI Mux", [] { return static_cast<CGraphFilter*>(new CAviMux()); }});
        FilterCatalog_Add({kCategoryLegacyFilters, kClsidFileWriter, u"File writer",
                           [] { return static_cast<CGraphFilter*>(new CFileWriterFilter()); }});
    });
}

CAviGraph::CAviGraph(const CStr& path, const CAudioFormat& audio, const CVideoFormat& video)
    : m_path(path), m_hasAudio(audio.IsValid()), m_hasVideo(video.IsValid())
{
    m_source = new CAviSource(audio, video);
}

CAviGraph::~CAviGraph()
{
    Stop();
    // Connections hold references both ways: broken before the filters go.
    for (CGraphFilter* filter : {static_cast<CGraphFilter*>(m_source), static_cast<CGraphFilter*>(m_mux),
                                 static_cast<CGraphFilter*>(m_writer)}) {
        if (!filter) continue;
        // The loop relies on GetPin answering null past the last pin, and gives back the reference
        // that came with each pin.
        for (int32_t i = 0;; ++i) {
            CGraphPin* pin = filter->GetPin(i);
            if (!pin) break;
            if (auto* own = dynamic_cast<CMediaPin*>(pin)) own->Disconnect();
            pin->Release();
        }
    }
    RefPtr_Release(m_source);
    RefPtr_Release(m_mux);
    RefPtr_Release(m_writer);
}

HResult CAviGraph::Connect(CGraphPin* output, CGraphPin* input)
{
    auto* from = dynamic_cast<CMediaPin*>(output);
    auto* to = dynamic_cast<CMediaPin*>(input);
    return from && to && from->ConnectTo(*to) ? kHrOk : kHrFail;
}

bool CAviGraph::Build()
{
    AviGraph_RegisterFilters();
    CGraphFilter* mux = Dshow_CreateFilterByClsid(kClsidAviMux, kCategoryLegacyFilters);
    CGraphFilter* writer = Dshow_CreateFilterByClsid(kClsidFileWriter, kCategoryLegacyFilters);
    m_mux = dynamic_cast<CAviMux*>(mux);
    m_writer = dynamic_cast<CFileWriterFilter*>(writer);
    // A filter of another class leaves the member null, so its reference is dropped here;
    // otherwise the member owns it until the destructor.
    if (!m_mux && mux) mux->Release();
    if (!m_writer && writer) writer->Release();
    bool ok = m_mux && m_writer && (m_hasAudio || m_hasVideo);
    if (ok) m_writer->SetFileName(m_path);
    // The video pin carries the multiplexer's own format: it connects straight to it.
    if (ok && m_hasAudio) ok = Dshow_ConnectFilters(m_source, m_mux, this, kMediaKindAudio) == kHrOk;
    if (ok && m_hasVideo) ok = Dshow_ConnectFilters(m_source, m_mux, this, kMediaKindVideo) == kHrOk;
    if (ok) ok = Dshow_ConnectFilters(m_mux, m_writer, this, kMediaKindAny) == kHrOk;
    return ok && Reset();
}

bool CAviGraph::Reset()
{
    SignalEnd();
    Stop();
    if (m_writer) m_writer->SetOverwrite(true);
    // A stream the graph lacks counts as ended from the start: with audio only, m_videoEnded is
    // true at once.
    m_audioEnded = !m_hasAudio;
    m_videoEnded = !m_hasVideo;
    return m_writer != nullptr;
}

bool CAviGraph::WriteTags(const CMediaTags& tags)
{
    if (!m_mux) return false;
    SignalEnd();
    Stop();
    CMediaPropertyBag bag;
    // The multiplexer takes only names made of INFO/ and four characters: INFO/IART passes the
    // artist on under IART.
    bag.Write(CStr(u"INFO/IPRD"), tags.GetAlbum());
    bag.Write(CStr(u"INFO/IART"), tags.GetArtist());
    bag.Write(CStr(u"INFO/INAM"), tags.GetTitle());
    bag.Write(CStr(u"INFO/IENG"), tags.GetOrganization());
    bag.Write(CStr(u"INFO/IGNR"), tags.GetGenre());
    bag.Write(CStr(u"INFO/ICMT"), tags.GetDescription());
    bag.Write(CStr(u"INFO/ISFT"), tags.FormatAnalysisTag());
    return m_mux->LoadProperties(bag);
}

bool CAviGraph::Run()
{
    Stop();
    // The multiplexer writes its header into the writer's sink and refuses samples until it runs,
    // so the writer starts first and the source last.
    if (!m_writer || !m_mux || !m_writer->Start()) return false;
    if (!m_mux->Start() || !m_source->Run()) {
        m_source->Stop();
        m_mux->Stop();
        m_writer->Stop();
        return false;
    }
    m_running = true;
    return true;
}

void CAviGraph::Stop()
{
    // Upstream first: the source stops feeding, then the multiplexer can still write its trailer
    // because the writer is stopped last.
    if (m_source) m_source->Stop();
    if (m_mux) m_mux->Stop();
    if (m_writer) m_writer->Stop();
    m_running = false;
}

// The multiplexer keeps its flag through Stop, so a trailer that failed there still shows here
// until the next start.
bool CAviGraph::HasFailed() const { return m_mux && m_mux->HasFailed(); }

void CAviGraph::SignalEnd()
{
    if (m_source) m_source->SignalEnd();
}

}  // namespace velmor
