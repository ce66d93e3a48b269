/*
 * Takes samples from any number of connected inputs and writes them as packets of one AVI
 * container into the sink of the downstream file writer. Start turns the connected pins into
 * streams and writes the header; after that each pin's Receive leads to Write, which works out the
 * packet's stamp. The trailer is written once, either when the last stream ends or in Stop, and
 * m_running tells which of the two still has to do it. One mutex covers pins, container and
 * counters, because the streams may deliver from different threads.
 */
#include "export/writers/avi/AviMux.h"

#include <cmath>

#include "export/writers/avi/AviMediaType.h"
#include "export/writers/avi/FileWriterFilter.h"
#include "export/writers/avi/MediaPropertyBag.h"

namespace velmor {

class CAviMux::CInputPin : public CMediaPin {
public:
    explicit CInputPin(CAviMux& mux) : CMediaPin(mux, PinDirection::Input), m_mux(mux) {}

    bool CheckMediaType(const MediaType& type) override
    {
        // Only 16-bit audio passes because Start adds the stream with AddPcm16. Video heights of
        // either sign pass, as Start takes the absolute value.
        if (type.majorType == kMajorTypeAudio)
            return type.subtype == kSubtypePcm && type.bitsPerSample == 16 && type.channels > 0 && type.sampleRate > 0;
        if (type.majorType == kMajorTypeVideo)
            return type.subtype == kSubtypeRgb24 && type.bitCount == 24 && type.width > 0 && type.height != 0;
        return false;
    }
    bool Receive(const MediaSample& sample) override { return m_mux.Write(*this, sample); }
    void EndOfStream() override { m_mux.EndOfStream(*this); }

    // Set by the multiplexer while the graph runs.
    int32_t m_stream = -1;
    bool m_ended = false;
    int64_t m_next = 0;  // the stamp the next sample gets at least
    double m_frameRate = 0.0;

protected:
    void OnConnected() override { m_mux.OnInputConnected(); }

private:
    CAviMux& m_mux;
};

class CAviMux::COutputPin : public CMediaPin {
public:
    explicit COutputPin(CAviMux& mux) : CMediaPin(mux, PinDirection::Output)
    {
        MediaType type;
        type.majorType = kMajorTypeStream;
        type.subtype = kSubtypeAvi;
        SetMediaType(type);
    }
    bool CheckMediaType(const MediaType& type) override { return type == GetMediaType(); }
};

namespace {

// A rate from a time per frame, whole rates kept whole.
double RateOf(int64_t timePerFrame)
{
    if (timePerFrame <= 0) return 0.0;
    const double rate = 10000000.0 / double(timePerFrame);
    const double whole = std::round(rate);
    // Undoes the rounding of the time per frame: 333333 gives 30.00003 and becomes 30, while
    // 333667 gives about 29.97 and stays as it is.
    return std::fabs(rate - whole) < 0.001 ? whole : rate;
}

}  // namespace

CAviMux::CAviMux() : m_output(new COutputPin(*this)) { m_inputs.push_back(new CInputPin(*this)); }

CAviMux::~CAviMux()
{
    Stop();
    for (CInputPin*& pin : m_inputs) RefPtr_Release(pin);
    RefPtr_Release(m_output);
}

CGraphPin* CAviMux::GetPin(int32_t index)
{
    // The output's index moves as inputs connect: 1 in a new multiplexer, 3 once audio and video
    // are connected, with the free input at 2. The caller releases the pin it gets.
    std::lock_guard lock(m_lock);
    CMediaPin* pin = nullptr;
    if (index >= 0 && index < int32_t(m_inputs.size()))
        pin = m_inputs[size_t(index)];
    else if (index == int32_t(m_inputs.size()))
        pin = m_output;
    if (pin) pin->AddRef();
    return pin;
}

void CAviMux::OnInputConnected()
{
    std::lock_guard lock(m_lock);
    // Keeps an unconnected input ready for a further stream; Start passes over it because it has
    // no peer.
    m_inputs.push_back(new CInputPin(*this));
}

bool CAviMux::LoadProperties(const CMediaPropertyBag& bag)
{
    std::lock_guard lock(m_lock);
    for (const auto& [name, value] : bag.Items()) {
        const std::string key = name.ToUtf8();
        if (key.size() != 9 || key.compare(0, 5, "INFO/") != 0) continue;
        const std::string code = key.substr(5);
        bool replaced = false;
        // A later text for the same code replaces the earlier one. The list is kept from run to
        // run, so a code not loaded again keeps its old text.
        for (auto& item : m_info)
            if (item.first == code) {
                item.second = value.ToUtf8();
                replaced = true;
            }
        if (!replaced) m_info.emplace_back(code, value.ToUtf8());
    }
    return true;
}

bool CAviMux::Start()
{
    // Has to come before the lock below: Stop takes m_lock itself, and a std::mutex must not be
    // locked twice by one thread.
    Stop();
    CMediaPin* peer = m_output->GetPeer();
    auto* writerPin = peer ? peer->GetFilter() : nullptr;
    auto* writer = dynamic_cast<CFileWriterFilter*>(writerPin);
    MuxOutput* sink = writer ? writer->GetSink() : nullptr;
    if (writerPin) writerPin->Release();
    if (peer) peer->Release();

    std::lock_guard lock(m_lock);
    if (!sink || !m_muxer.Open("avi", *sink)) return false;
    // Our own texts stand, the software entry included.
    m_muxer.SetBitExact(true);
    // The texts reach the container only here, ahead of the header; those loaded during a run wait
    // for the next start.
    for (const auto& [code, value] : m_info) m_muxer.SetTag(code, value);
    m_streams = m_ended = 0;
    m_failed = false;
    for (CInputPin* pin : m_inputs) {
        pin->m_stream = -1;
        pin->m_ended = false;
        pin->m_next = 0;
        CMediaPin* upstream = pin->GetPeer();
        if (!upstream) continue;
        upstream->Release();
        const MediaType type = pin->GetMediaType();
        if (type.majorType == kMajorTypeAudio) {
            pin->m_stream = m_muxer.AddPcm16(type.channels, type.sampleRate);
        } else {
            pin->m_frameRate = RateOf(type.timePerFrame);
            pin->m_stream = m_muxer.AddRawVideo(type.width, std::abs(type.height), pin->m_frameRate);
        }
        if (pin->m_stream < 0) {
            m_muxer.Close();
            return false;
        }
        ++m_streams;
    }
    if (m_streams == 0 || !m_muxer.WriteHeader()) {
        m_muxer.Close();
        return false;
    }
    m_running = true;
    return true;
}

bool CAviMux::Write(CInputPin& pin, const MediaSample& sample)
{
    std::lock_guard lock(m_lock);
    // A sample refused here does not set m_failed, which stands for failed writes into the file
    // only.
    if (!m_running || pin.m_stream < 0 || pin.m_ended || !sample.data || sample.length <= 0) return false;
    const MediaType type = pin.GetMediaType();
    int64_t stamp = pin.m_next;
    int64_t duration = 1;
    if (type.majorType == kMajorTypeAudio) {
        // PCM is timed by its samples: the pieces of one block share their times.
        duration = sample.length / type.blockAlign;
        if (duration <= 0) return false;
    } else {
        // A frame at its own time, never before the one after the last frame.
        const auto at = int64_t(std::llround(double(sample.start) * pin.m_frameRate / 10000000.0));
        // At 30 frames a second a start of 666667 (in 100 ns units) gives stamp 2. A second frame
        // with that start gets 3, since m_next has moved on, so stamps never repeat or go back.
        stamp = std::max(stamp, at);
    }
    // Audio is cut to whole sample frames: 4098 bytes at a block align of 4 give a duration of
    // 1024 and 4096 bytes written.
    const int32_t bytes = type.majorType == kMajorTypeAudio ? int32_t(duration) * type.blockAlign : sample.length;
    if (!m_muxer.WritePacket(pin.m_stream, sample.data, bytes, stamp, duration, sample.syncPoint)) {
        m_failed = true;
        return false;
    }
    pin.m_next = stamp + duration;
    return true;
}

void CAviMux::EndOfStream(CInputPin& pin)
{
    std::lock_guard lock(m_lock);
    if (!m_running || pin.m_stream < 0 || pin.m_ended) return;
    pin.m_ended = true;
    // Only the last stream to end completes the file; clearing m_running then keeps Stop from
    // writing a second trailer.
    if (++m_ended == m_streams) {
        if (!m_muxer.WriteTrailer()) m_failed = true;
        m_running = false;
    }
}

void CAviMux::Stop()
{
    std::lock_guard lock(m_lock);
    if (m_running && !m_muxer.WriteTrailer()) m_failed = true;
    m_running = false;
    // Also needed after a trailer from EndOfStream, which leaves the container open.
    m_muxer.Close();
}

bool CAviMux::HasFailed()
{
    std::lock_guard lock(m_lock);
    return m_failed;
}

}  // namespace velmor
