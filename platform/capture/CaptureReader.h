// CCaptureReader: one open capture source and its read thread. Sound arrives as 16-bit
// stereo at 44100 Hz stamped by the frames delivered since the start; pictures as RGB24
// rows from the top, each row padded to 4 bytes, stamped by the device's times. A second
// open of a source this process already reads shares the reader, so devices that allow
// one opener still feed two graphs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture/CaptureSources.h"

namespace velmor {

inline constexpr int32_t kCaptureSampleRate = 44100;
inline constexpr int32_t kCaptureChannels = 2;

struct CaptureDelivery {
    const uint8_t* data = nullptr;
    int32_t bytes = 0;
    int64_t start = 0;  // 100-ns units from the reader's start
    int64_t end = 0;
};

class CCaptureReader {
public:
    using Sink = std::function<void(const CaptureDelivery&)>;

    ~CCaptureReader();
    CCaptureReader(const CCaptureReader&) = delete;
    CCaptureReader& operator=(const CCaptureReader&) = delete;

    const CaptureSource& GetSource() const { return m_source; }
    // The picture size and rate delivered (video).
    CaptureVideoMode GetVideoMode() const { return m_mode; }

    // A receiver of deliveries while active; maxFrames > 0 splits sound into blocks of at
    // most that many frames. Returns its id.
    int32_t AddSink(Sink sink, int32_t maxFrames);
    // Deliveries to the sink begin or end; the read thread runs while any sink is active.
    // false, with the reason in GetError, when the thread could not start.
    bool SetActive(int32_t id, bool active);
    void RemoveSink(int32_t id);
    std::string GetError();

private:
    friend std::shared_ptr<CCaptureReader> CaptureReader_Open(const CaptureSource&, const CaptureVideoMode&,
                                                               std::string&);
    struct Impl;
    struct SinkEntry {
        int32_t id;
        Sink sink;
        int32_t maxFrames;
        bool active;
        // Each sink's times start at 0 with its first delivery after it became active.
        bool originSet;
        int64_t origin;
    };

    CCaptureReader(CaptureSource source, CaptureVideoMode mode, std::unique_ptr<Impl> impl);
    void ReadLoop();
    void Deliver(const uint8_t* data, int32_t bytes, int64_t start, int64_t end, bool audio);
    void StopThread();

    CaptureSource m_source;
    CaptureVideoMode m_mode;
    std::unique_ptr<Impl> m_impl;
    std::mutex m_sinkLock;
    std::vector<SinkEntry> m_sinks;
    int32_t m_nextId = 1;
    std::mutex m_threadLock;
    std::thread m_thread;
    std::string m_error;
};

// Opens the source, or shares the reader that already has it open (its format then
// holds). mode asks a video size and rate (0 for the device's own); sound is always
// converted as above. Null with a reason for the user when the source cannot be opened.
std::shared_ptr<CCaptureReader> CaptureReader_Open(const CaptureSource& source, const CaptureVideoMode& mode,
                                                   std::string& error);

}  // namespace velmor
