// CFileWriterFilter: the file writer of the AVI writer's graph ("Writer"): one input pin
// that takes the multiplexer's byte stream and writes it, with seeks, into the file
// named before the graph runs.
#pragma once

#include <memory>
#include <mutex>

#include "media/MediaPin.h"
#include "foundation/FileStream.h"
#include "foundation/MediaGraph.h"
#include "platform/codec/Muxer.h"

namespace velmor {

class CFileWriterFilter : public CGraphFilter, private MuxOutput {
public:
    CFileWriterFilter();
    ~CFileWriterFilter() override;

    CGraphPin* GetPin(int32_t index) override;

    void SetFileName(const CStr& path);
    // An existing file is emptied when the writer starts (else written over in place).
    void SetOverwrite(bool overwrite) { m_overwrite = overwrite; }

    // Graph start: opens the file; false when it cannot be opened.
    bool Start();
    // Graph stop: closes the file.
    void Stop();
    // Where the upstream multiplexer writes while the graph runs; null when stopped.
    MuxOutput* GetSink();

private:
    class CInputPin;

    bool Write(const uint8_t* data, int32_t size) override;
    bool SeekTo(int64_t position) override;

    CInputPin* m_pin = nullptr;
    std::mutex m_lock;
    CStr m_path;
    bool m_overwrite = false;
    std::unique_ptr<CFileStream> m_file;
};

}  // namespace velmor
