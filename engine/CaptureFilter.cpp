/*
 * Turns a capture device into a graph source that pushes samples out of one pin. Leaving the
 * stopped state runs Open, which opens a reader and adds a sink to it; the sink's callback hands
 * each delivery to the connected pin. Pausing and running only switch that sink, and stopping
 * removes it through Close. m_lock guards the format, block size, reader, sink id and last error.
 * CaptureDev_Refresh fills the filter catalogue with factories that make these filters.
 */
#include "engine/CaptureFilter.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "foundation/FilterCatalog.h"
#include "foundation/Str.h"
#include "media/MediaPin.h"
#include "platform/capture/CaptureReader.h"

namespace velmor {

namespace {

constexpr int32_t kMaxControls = 256;
constexpr int64_t kUnitsPerSecond = 10000000;

// Frame time in units of 1/10000000 second: 30/1 gives 333333 and 30000/1001 gives 333666, rounded
// down. A rate with a zero or negative part counts as 30 frames a second.
int64_t FramePeriod(int32_t rateNum, int32_t rateDen)
{
    return rateNum > 0 && rateDen > 0 ? kUnitsPerSecond * rateDen / rateNum : kUnitsPerSecond / 30;
}

// A class id per device: the catalogue removes entries by it.
Guid DeviceClsid(const CaptureSource& s)
{
    // The id is a hash of driver and url, so a device with the same two keeps its id from one
    // refresh to the next. The newline keeps "ab" with "c" apart from "a" with "bc".
    uint64_t h = 1469598103934665603ull;
    for (char c : s.driver + '\n' + s.url) h = (h ^ uint8_t(c)) * 1099511628211ull;
    Guid g{};
    g.data1 = uint32_t(h);
    g.data2 = uint16_t(h >> 32);
    g.data3 = uint16_t(0x4000 | ((h >> 48) & 0x0FFF));
    for (int i = 0; i < 8; ++i) g.data4[i] = uint8_t(h >> (i * 7));
    g.data4[0] = uint8_t(0x80 | (g.data4[0] & 0x3F));
    return g;
}

std::mutex g_catalogLock;
std::vector<std::pair<Guid, Guid>> g_entered;  // category, class id

}  // namespace

// CheckMediaType turns down every proposed type; the pin's type is set by the filter through
// Offer.
class CCaptureFilter::COutputPin : public CMediaPin {
public:
    explicit COutputPin(CCaptureFilter& filter) : CMediaPin(filter, PinDirection::Output) {}
    bool CheckMediaType(const MediaType&) override { return false; }
    void Offer(const MediaType& type) { SetMediaType(type); }
};

CCaptureFilter::CCaptureFilter(CaptureSource source) : m_source(std::move(source)), m_pin(new COutputPin(*this))
{
    const std::vector<MediaType> formats = GetFormats();
    // The first format is the fallback. The loop below wants a period of exactly 333333, which
    // FramePeriod gives for 30/1; a camera that has only 30000/1001 at that width, with 333666,
    // keeps the first format.
    if (!formats.empty()) m_format = formats.front();
    // A camera starts at its largest picture at 30 frames a second where it has that.
    for (const MediaType& f : formats)
        if (f.timePerFrame == kUnitsPerSecond / 30 && f.width == formats.front().width) {
            m_format = f;
            break;
        }
    m_pin->Offer(m_format);
}

CCaptureFilter::~CCaptureFilter()
{
    // The sink goes first, because its callback uses m_pin.
    Close();
    m_pin->Disconnect();
    m_pin->Release();
}

CGraphPin* CCaptureFilter::GetPin(int32_t index)
{
    if (index != 0) return nullptr;
    m_pin->AddRef();
    return m_pin;
}

std::vector<MediaType> CCaptureFilter::GetFormats()
{
    std::vector<MediaType> formats;
    if (m_source.kind == kCaptureKindAudio) {
        formats.push_back(MediaType_Pcm(kCaptureSampleRate, kCaptureChannels, 16));
        return formats;
    }
    // The height is negated as in SetFormat, so a type set there can be found again in this list
    // by comparison.
    for (const CaptureVideoMode& m : CaptureSource_VideoModes(m_source))
        formats.push_back(MediaType_Rgb24(m.width, -m.height, FramePeriod(m.rateNum, m.rateDen)));
    return formats;
}

MediaType CCaptureFilter::GetFormat()
{
    std::lock_guard lock(m_lock);
    return m_format;
}

bool CCaptureFilter::SetFormat(const MediaType& type)
{
    MediaType t = type;
    if (!MediaType_ParseFormat(t)) return false;
    if (m_source.kind == kCaptureKindAudio) {
        if (t.subtype != kSubtypePcm || t.channels != kCaptureChannels || t.sampleRate != kCaptureSampleRate ||
            t.bitsPerSample != 16)
            return false;
    } else {
        if (t.subtype != kSubtypeRgb24 || t.bitCount != 24 || t.timePerFrame < kUnitsPerSecond / 1000 ||
            t.timePerFrame > kUnitsPerSecond)
            return false;
        // The layer delivers rows from the top: the type says so.
        t = MediaType_Rgb24(t.width, -std::abs(t.height), t.timePerFrame);
    }
    if (GetState() != FilterState::Stopped) return false;
    // GetPeer adds a reference, so even this mere test has to release it.
    if (CMediaPin* peer = m_pin->GetPeer()) {
        peer->Release();
        return false;
    }
    {
        std::lock_guard lock(m_lock);
        m_format = t;
    }
    m_pin->Offer(t);
    return true;
}

bool CCaptureFilter::SuggestAllocatorProperties(int32_t buffers, int32_t bufferBytes, int32_t alignment, int32_t prefix)
{
    if (buffers < 1 || bufferBytes < kCaptureChannels * 2 || alignment < 1 || prefix < 0) return false;
    std::lock_guard lock(m_lock);
    // A stereo 16-bit frame is 4 bytes, so 4410 bytes allow 1102 whole frames. Open passes the
    // number to the sink, so a change while the device is open counts from the next start.
    m_maxFrames = bufferBytes / (kCaptureChannels * 2);
    return true;
}

std::string CCaptureFilter::GetLastError()
{
    std::lock_guard lock(m_lock);
    if (m_reader && m_error.empty()) return m_reader->GetError();
    return m_error;
}

std::vector<CaptureControl> CCaptureFilter::GetControls() { return CaptureSource_Controls(m_source); }

bool CCaptureFilter::SetControl(uint32_t id, int32_t value) { return CaptureSource_SetControl(m_source, id, value); }

// Three controls need 4 + 3 * 8 = 28 bytes. The same cap of 256 controls holds in SaveState and
// LoadState.
uint64_t CCaptureFilter::GetStateSizeMax() { return 4 + 8 * uint64_t(std::min<size_t>(GetControls().size(), kMaxControls)); }

HResult CCaptureFilter::SaveState(CDataStream& stream, bool)
{
    std::vector<CaptureControl> controls = GetControls();
    if (controls.size() > size_t(kMaxControls)) controls.resize(size_t(kMaxControls));
    std::vector<int32_t> words;
    words.push_back(int32_t(controls.size()));
    for (const CaptureControl& c : controls) {
        words.push_back(int32_t(c.id));
        words.push_back(c.value);
    }
    uint32_t done = 0;
    const uint32_t bytes = uint32_t(words.size() * 4);
    if (stream.Write(words.data(), bytes, &done) != kHrOk || done != bytes) return kHrCantSave;
    return kHrOk;
}

HResult CCaptureFilter::LoadState(CDataStream& stream)
{
    int32_t count = 0;
    uint32_t done = 0;
    if (stream.Read(&count, 4, &done) != kHrOk || done != 4 || count < 0 || count > kMaxControls) return kHrFail;
    HResult result = kHrOk;
    for (int32_t i = 0; i < count; ++i) {
        int32_t pair[2] = {};
        // A stream that ends early stops the load, but the controls already read stay set.
        if (stream.Read(pair, 8, &done) != kHrOk || done != 8) return kHrFail;
        // A control the camera no longer has is passed over; the others still apply.
        if (!SetControl(uint32_t(pair[0]), pair[1])) result = kHrFail;
    }
    return result;
}

bool CCaptureFilter::Open()
{
    const MediaType format = GetFormat();
    CaptureVideoMode mode;
    if (m_source.kind == kCaptureKindVideo) {
        mode.width = format.width;
        mode.height = std::abs(format.height);
        mode.rateNum = int32_t(kUnitsPerSecond);
        mode.rateDen = int32_t(std::max<int64_t>(format.timePerFrame, 1));
        // A period that divides a second evenly is asked for as a whole rate: 400000 gives 25, and
        // 25 * 400000 = 10000000, so the mode is 25/1. 333333 gives 30, but 30 * 333333 = 9999990,
        // so the mode stays 10000000/333333.
        const int32_t fps = int32_t((kUnitsPerSecond + format.timePerFrame / 2) / std::max<int64_t>(format.timePerFrame, 1));
        if (int64_t(fps) * format.timePerFrame == kUnitsPerSecond) {
            mode.rateNum = fps;
            mode.rateDen = 1;
        }
    }
    std::string error;
    std::shared_ptr<CCaptureReader> reader = CaptureReader_Open(m_source, mode, error);
    if (reader && m_source.kind == kCaptureKindVideo) {
        const CaptureVideoMode got = reader->GetVideoMode();
        // Another graph reads the device at another size: its pictures would not fit.
        if (got.width != mode.width || got.height != mode.height) {
            error = "The device \"" + m_source.friendlyName + "\" is in use with another picture size.";
            reader.reset();
        }
    }
    std::lock_guard lock(m_lock);
    // Set on success too: an empty message lets GetLastError show the reader's.
    m_error = error;
    if (!reader) return false;
    m_reader = reader;
    const int32_t maxFrames = m_maxFrames;
    // The callback holds a bare this, so Close has to remove the sink before the filter goes.
    // Deliveries that find no connected pin are dropped.
    m_sinkId = reader->AddSink(
        [this](const CaptureDelivery& d) {
            CMediaPin* peer = m_pin->GetPeer();
            if (!peer) return;
            MediaSample sample;
            sample.data = d.data;
            sample.length = d.bytes;
            sample.start = d.start;
            sample.end = d.end;
            peer->Receive(sample);
            peer->Release();
        },
        maxFrames);
    return true;
}

void CCaptureFilter::Close()
{
    std::shared_ptr<CCaptureReader> reader;
    int32_t id = 0;
    {
        // Reader and id are taken out under the lock and the sink is removed after it is let go,
        // so m_lock is not held during RemoveSink. A second Close finds no reader and does
        // nothing.
        std::lock_guard lock(m_lock);
        reader = std::move(m_reader);
        id = m_sinkId;
        m_sinkId = 0;
    }
    if (reader) reader->RemoveSink(id);
}

bool CCaptureFilter::OnStateChange(FilterState to, FilterState from)
{
    if (to == FilterState::Stopped) {
        Close();
        return true;
    }
    // Only the step out of Stopped opens the device; moving between paused and running keeps the
    // reader and its sink.
    if (from == FilterState::Stopped) {
        CMediaPin* peer = m_pin->GetPeer();
        if (!peer) {
            std::lock_guard lock(m_lock);
            m_error = "The device \"" + m_source.friendlyName + "\" is not connected.";
            return false;
        }
        peer->Release();
        if (!Open()) return false;
    }
    std::shared_ptr<CCaptureReader> reader;
    int32_t id = 0;
    {
        std::lock_guard lock(m_lock);
        reader = m_reader;
        id = m_sinkId;
    }
    // A paused capture device delivers nothing.
    if (reader->SetActive(id, to == FilterState::Running)) return true;
    std::lock_guard lock(m_lock);
    m_error = reader->GetError();
    return false;
}

void CaptureDev_Refresh()
{
    std::vector<CaptureSource> sources = CaptureSource_List(kCaptureKindAudio, nullptr);
    for (CaptureSource& s : CaptureSource_List(kCaptureKindVideo, nullptr)) sources.push_back(std::move(s));
    // One lock over both the removing and the adding keeps two refreshes from mixing their
    // entries.
    std::lock_guard lock(g_catalogLock);
    for (const auto& [category, clsid] : g_entered) FilterCatalog_Remove(category, clsid);
    g_entered.clear();
    for (const CaptureSource& s : sources) {
        FilterCatalogEntry entry;
        entry.category = s.kind == kCaptureKindAudio ? kCategoryAudioInput : kCategoryVideoInput;
        entry.clsid = DeviceClsid(s);
        entry.friendlyName = std::u16string(CStr(s.friendlyName.c_str()).GetString());
        // The factory holds its own copy of the source, since the list ends with this call.
        entry.create = [s]() -> CGraphFilter* { return new CCaptureFilter(s); };
        g_entered.emplace_back(entry.category, entry.clsid);
        FilterCatalog_Add(std::move(entry));
    }
}

// The first match wins when two devices share a name; source is left alone when none matches.
bool CaptureDev_Find(int32_t kind, const std::string& friendlyName, CaptureSource& source)
{
    std::string ignored;
    for (const CaptureSource& s : CaptureSource_List(kind, &ignored))
        if (strcasecmp(s.friendlyName.c_str(), friendlyName.c_str()) == 0) {
            source = s;
            return true;
        }
    return false;
}

}  // namespace velmor
