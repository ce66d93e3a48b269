// CAviGraph: the AVI writer's graph: its push source, the AVI multiplexer and the file
// writer, connected source to multiplexer to writer; it runs as fast as the data comes.
#pragma once

#include <cstdint>

#include "foundation/MediaGraph.h"
#include "foundation/Str.h"

namespace velmor {

class CAudioFormat;
class CAviMux;
class CAviSource;
class CFileWriterFilter;
class CMediaTags;
class CVideoFormat;

class CAviGraph : public CGraphBuilder {
public:
    CAviGraph(const CStr& path, const CAudioFormat& audio, const CVideoFormat& video);
    CAviGraph(const CAviGraph&) = delete;
    CAviGraph& operator=(const CAviGraph&) = delete;
    ~CAviGraph();

    HResult Connect(CGraphPin* output, CGraphPin* input) override;

    // Makes the filters and connects them; false when a step failed.
    bool Build();
    // Ends pending hand-overs, stops the graph, and readies it for a new run.
    bool Reset();
    // The RIFF INFO texts of the tags, handed to the multiplexer; false when a step failed.
    bool WriteTags(const CMediaTags& tags);
    // Opens the file and starts the streams; false, with the graph stopped, on failure.
    bool Run();
    // Ends the streams (what was handed over is written first), joins the streaming
    // threads and completes the file.
    void Stop();
    // Every waiting hand-over returns.
    void SignalEnd();
    // Whether writing the file failed (a full disk) since the graph started.
    bool HasFailed() const;

    CAviSource* GetSource() const { return m_source; }
    bool HasAudio() const { return m_hasAudio; }
    bool HasVideo() const { return m_hasVideo; }
    bool m_audioEnded = false;
    bool m_videoEnded = false;

private:
    CStr m_path;
    bool m_hasAudio;
    bool m_hasVideo;
    CAviSource* m_source = nullptr;
    CAviMux* m_mux = nullptr;
    CFileWriterFilter* m_writer = nullptr;
    bool m_running = false;
};

// Enters the graph's multiplexer and file writer in the filter catalogue (once).
void AviGraph_RegisterFilters();

}  // namespace velmor
