#include "engine/AudioIO.h"

#include <algorithm>
#include <vector>

#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/CommonDialogs.h"
#include "foundation/CritSection.h"
#include "foundation/Framework.h"
#include "foundation/Log.h"
#include "foundation/SysTimer.h"
#include "media/AudioBuffer.h"
#include "platform/audio/AudioOut.h"
#include "platform/text/WideText.h"
#include "shell/settings/Registry.h"

namespace velmor {

struct CAudioDeviceRecord {
    int32_t channels = 2;
    int32_t bytesPerFrame = 4;
    AudioDeviceId guid{};
    std::unique_ptr<CAudioOutBuffer> buffer;
    int32_t bufferBytes = 0;
    int32_t writeOffset = 0;
    int32_t playing = 0;
    int32_t stopped = 0;
    double drainStart = 0.0;
    int32_t draining = 0;
};

void CAudioDeviceRecordFree::operator()(CAudioDeviceRecord* record) const { delete record; }

namespace {

struct CAudioDevice {
    AudioDeviceId guid{};
    CStr description;
};

// Lock order: the AudioIO lock before the device-change lock; neither is held while a
// periodic task is registered or removed.
struct AudioIOModule {
    CCritSection lock;
    std::vector<CAudioDevice> devices;
    AudioDeviceId selected{};
    CPoolList<CAudioOutput> outputs;
    double lastRecovery = -1e9;

    CCritSection changeLock;
    int32_t changeFlag = 0;
    double changeTime = 0.0;

};

AudioIOModule& Module()
{
    static AudioIOModule module;
    return module;
}

constexpr AudioDeviceId kNoDevice{};

// The bytes of silence a draining buffer is filled with.
const uint8_t kSilence[kAudioIOFrames * 4] = {};

bool IsListed(const AudioIOModule& m, const AudioDeviceId& guid)
{
    return std::any_of(m.devices.begin(), m.devices.end(), [&](const CAudioDevice& d) { return d.guid == guid; });
}

// One listed device: appended unless it has no id (an entry that stands for no device).
// Always goes on to the next.
bool AudioIO_EnumCallback(AudioIOModule& m, const AudioDeviceInfo& info)
{
    if (info.id == kNoDevice) return true;
    CAudioDevice device;
    device.guid = info.id;
    std::u16string name = Wide_FromAnsi(info.name);
    device.description = CStr(name.c_str(), int(name.size()));
    m.devices.push_back(std::move(device));
    return true;
}

void Enumerate(AudioIOModule& m)
{
    m.devices.clear();
    std::vector<AudioDeviceInfo> listed;
    AudioOut_Enumerate(listed);
    for (const AudioDeviceInfo& info : listed)
        if (!AudioIO_EnumCallback(m, info)) break;
}

AudioDeviceId DefaultDevice()
{
    AudioDeviceId id{};
    return AudioOut_GetDefaultDevice(id) ? id : kNoDevice;
}

// The output's payload when it is open; null otherwise.
CAudioOutput* FindOutput(AudioIOModule& m, CAudioOutputNode* output)
{
    if (!output) return nullptr;
    for (auto* node = m.outputs.GetHead(); node; node = node->next)
        if (node == output) return node->Data();
    return nullptr;
}

CAudioDeviceRecord* FindRecord(AudioIOModule& m, CAudioOutputNode* output)
{
    CAudioOutput* out = FindOutput(m, output);
    return out ? out->record.get() : nullptr;
}

// (Re)creates the record's buffer on its device for frames frames; 0 on failure, the
// record then cannot play.
int CreateRecord(CAudioDeviceRecord& r, int32_t frames)
{
    r.buffer.reset();
    r.writeOffset = 0;
    r.playing = r.stopped = r.draining = 0;
    r.drainStart = 0.0;
    r.bufferBytes = frames * r.channels * 2;
    r.buffer = AudioOut_CreateBuffer(r.guid, r.bufferBytes);
    return r.buffer ? 1 : 0;
}

// Free bytes of a running buffer from its play cursor; -1 when the device was lost. A
// draining buffer still runs: its free space is counted as while it plays.
int32_t FreeBytes(CAudioDeviceRecord& r)
{
    if (!r.buffer) return -1;
    if (!r.playing && !r.draining) return r.bufferBytes;
    int32_t p = 0;
    if (!r.buffer->GetPlayCursor(p)) return -1;
    int32_t free = r.bufferBytes + p - r.writeOffset;
    if (free >= r.bufferBytes) free = p - r.writeOffset;
    return free;
}

// Copies bytes at the write offset and moves it on; a block larger than the buffer is
// refused whole, as a lock of that size fails.
void WriteAtOffset(CAudioDeviceRecord& r, const uint8_t* data, int32_t bytes)
{
    if (bytes <= 0 || bytes > r.bufferBytes) return;
    if (!r.buffer->Write(r.writeOffset, data, bytes)) return;
    r.writeOffset = (r.writeOffset + bytes) % r.bufferBytes;
}

// A lost output: back onto the selected device when it is still listed (at most once a
// second), else onto the default device.
void RecoverLostDevice(AudioIOModule& m)
{
    AudioDeviceId target;
    if (IsListed(m, m.selected)) {
        const double now = SysTimer_GetSeconds();
        if (now - m.lastRecovery < 1.0) return;
        m.lastRecovery = now;
        target = m.selected;
    } else {
        target = DefaultDevice();
    }
    m.selected = target;
    CStr name;
    AudioIO_GetDeviceName(name);
    m.selected = kNoDevice;
    AudioIO_SelectDevice(name);
}

void PmtCB(double now, void*)
{
    AudioIOModule& m = Module();
    {
        CCritLock lock(m.changeLock);
        if (!m.changeFlag || now - m.changeTime <= 1.0) return;
        m.changeFlag = 0;
    }
    if (Log_IsOn()) Log_Write(1, "AudioIO::PmtCB", __LINE__, u"Change Detected");
    CCritLock lock(m.lock);
    Enumerate(m);
}

}  // namespace

int AudioIO_Serialize(CBinArchive& archive)
{
    AudioIOModule& m = Module();
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) archive.WriteBytes(m.selected.data(), m.selected.size());
    else archive.ReadBytes(m.selected.data(), m.selected.size());
    chunk.End();
    return 1;
}

int AudioIO_Init()
{
    AudioIOModule& m = Module();
    AudioOut_SetClock(SysTimer_GetSeconds);
    const AudioBackend backend = AudioOut_BackendFromEnv();
    AudioOut_Open(backend);
    bool noCard;
    {
        CCritLock lock(m.lock);
        m.selected = kNoDevice;
        m.lastRecovery = -1e9;
        Enumerate(m);
        CSerializeFunc serializer(AudioIO_Serialize);
        if (Registry_LoadObject(u"AudioIO", serializer) < 0) m.selected = kNoDevice;
        if (m.selected == kNoDevice || !IsListed(m, m.selected)) m.selected = DefaultDevice();
        noCard = m.selected == kNoDevice;
    }
    // Shown outside the lock: the box waits for the user.
    if (noCard)
        AppMessageBox(Framework_GetMainWindow(),
                      u"No sound card detected!. \r\n\r\nThe application will not operate correctly without a sound "
                      u"card. \r\n\r\nCheck your hardware.",
                      kMbIconError | kMbOk);
    {
        CCritLock lock(m.changeLock);
        m.changeFlag = 0;
    }
    // Device changes come through the main window's device notices.
    PeriodicMaint_Register(nullptr, PmtCB);
    return 1;
}

void AudioIO_Term()
{
    AudioIOModule& m = Module();
    PeriodicMaint_Unregister(PmtCB);
    {
        CCritLock lock(m.lock);
        CSerializeFunc serializer(AudioIO_Serialize);
        Registry_SaveObject(serializer, u"AudioIO");
        m.outputs.RemoveAll();
        m.devices.clear();
        m.selected = kNoDevice;
        AudioOut_Close();
    }
    AudioOut_SetClock(nullptr);
}

CAudioOutputNode* AudioIO_OpenOutput()
{
    AudioIOModule& m = Module();
    CCritLock lock(m.lock);
    std::unique_ptr<CAudioDeviceRecord, CAudioDeviceRecordFree> record(new CAudioDeviceRecord);
    record->channels = 2;
    record->bytesPerFrame = 4;
    record->guid = m.selected;
    if (m.selected == kNoDevice || !CreateRecord(*record, kAudioIOFrames)) return nullptr;
    auto* node = m.outputs.AddTail();
    if (!node) return nullptr;
    CAudioOutput* out = node->Data();
    out->frames = kAudioIOFrames;
    out->channels = 2;
    out->record = std::move(record);
    return node;
}

int AudioIO_CloseOutput(CAudioOutputNode** output)
{
    if (!output || !*output) return 0;
    AudioIOModule& m = Module();
    CCritLock lock(m.lock);
    if (FindOutput(m, *output)) m.outputs.RemoveNode(*output);
    *output = nullptr;
    return 1;
}

int32_t AudioIO_GetFreeFrames(CAudioOutputNode* output)
{
    AudioIOModule& m = Module();
    CCritLock lock(m.lock);
    CAudioDeviceRecord* r = FindRecord(m, output);
    if (!r) return 0;
    const int32_t free = FreeBytes(*r);
    if (free >= 0) return free / r->bytesPerFrame;
    RecoverLostDevice(m);
    return 0;
}

int AudioIO_Write(CAudioOutputNode* output, CAudioBuffer* buffer)
{
    AudioIOModule& m = Module();
    CCritLock lock(m.lock);
    CAudioDeviceRecord* r = FindRecord(m, output);
    if (!r) return 0;
    int32_t bytes = 0;
    const uint8_t* data = nullptr;
    if (buffer) {
        if (buffer->GetLayout() != kLayoutInterleaved16 && !buffer->ConvertLayout(kLayoutInterleaved16)) return 0;
        // Only whole frames of this output's shape may be copied out of the block.
        if (!buffer->IsEmpty() && buffer->GetChannels() != r->channels) return 0;
        bytes = buffer->IsEmpty() ? 0 : buffer->GetValidFrames() * r->bytesPerFrame;
        data = buffer->GetDataPtr();
    }
    if (!r->buffer) return 1;
    if (!r->playing && !r->draining) {
        r->buffer->Stop();
        r->buffer->SetPlayCursor(0);
    }
    WriteAtOffset(*r, data, bytes);
    if (!r->playing || r->stopped) {
        // A draining buffer still plays: it resumes without a restart.
        r->buffer->Play();
        r->playing = 1;
        r->stopped = 0;
        r->draining = 0;
    }
    return 1;
}

int AudioIO_WriteSilence(CAudioOutputNode* output)
{
    AudioIOModule& m = Module();
    CCritLock lock(m.lock);
    CAudioOutput* out = FindOutput(m, output);
    if (!out) return 0;
    CAudioDeviceRecord* r = out->record.get();
    if (!r || !r->buffer) return 1;
    const double now = SysTimer_GetSeconds();
    if (r->playing || r->stopped) {
        r->playing = r->stopped = 0;
        r->draining = 1;
        r->drainStart = now;
    } else if (r->draining) {
        if (now - r->drainStart > kAudioIODrainSeconds) {
            r->buffer->Stop();
            r->draining = 0;
            r->writeOffset = 0;
        } else {
            const int32_t free = FreeBytes(*r);
            if (free > 0) WriteAtOffset(*r, kSilence, free - free % r->bytesPerFrame);
        }
    }
    return 1;
}

int AudioIO_StopOutput(CAudioOutputNode* output)
{
    AudioIOModule& m = Module();
    CCritLock lock(m.lock);
    CAudioDeviceRecord* r = FindRecord(m, output);
    if (!r) return 0;
    if (!r->stopped) {
        if (r->buffer) r->buffer->Stop();
        r->stopped = 1;
    }
    return 1;
}

int AudioIO_FlushOutput(CAudioOutputNode* output)
{
    AudioIOModule& m = Module();
    CCritLock lock(m.lock);
    CAudioDeviceRecord* r = FindRecord(m, output);
    if (!r) return 0;
    // A stopped ring holds its cursor: had it been full, no frame would ever be free for
    // the write that starts it again.
    if (r->buffer) {
        r->buffer->Stop();
        r->buffer->SetPlayCursor(0);
    }
    r->writeOffset = 0;
    r->playing = r->stopped = r->draining = 0;
    return 1;
}

int AudioIO_SelectDevice(const CStr& description)
{
    AudioIOModule& m = Module();
    CCritLock lock(m.lock);
    auto it = std::find_if(m.devices.begin(), m.devices.end(),
                           [&](const CAudioDevice& d) { return d.description.Compare(description) == 0; });
    if (it == m.devices.end()) return 0;
    if (it->guid != m.selected) {
        m.selected = it->guid;
        for (auto* node = m.outputs.GetHead(); node; node = node->next) {
            CAudioOutput* out = node->Data();
            if (!out->record) out->record.reset(new CAudioDeviceRecord);
            out->record->buffer.reset();  // the old device's buffer goes first
            out->record->channels = out->channels;
            out->record->bytesPerFrame = 2 * out->channels;
            out->record->guid = m.selected;
            CreateRecord(*out->record, out->frames);
        }
    }
    return 1;
}

void AudioIO_GetDeviceNames(CStrArray& names)
{
    AudioIOModule& m = Module();
    CCritLock lock(m.lock);
    for (const CAudioDevice& d : m.devices) names.Add(d.description);
}

void AudioIO_GetDeviceName(CStr& name)
{
    AudioIOModule& m = Module();
    CCritLock lock(m.lock);
    name = u"";
    for (const CAudioDevice& d : m.devices)
        if (d.guid == m.selected) {
            name = d.description;
            return;
        }
}

void AudioIO_OnDeviceChange()
{
    AudioIOModule& m = Module();
    CCritLock lock(m.changeLock);
    m.changeFlag = 1;
    m.changeTime = SysTimer_GetSeconds();
}

}  // namespace velmor
