// The PortAudio back-end: one 16-bit stereo 44100 Hz output stream per buffer, whose
// callback plays the ring at the play cursor and takes no lock.
#include <portaudio.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/audio/AudioOutInternal.h"

namespace velmor {

namespace {

using Access = CAudioOutBuffer::Access;

// Runs on PortAudio's thread while other threads may use the buffer, so it shares state with them
// only through the atomics and the ring bytes.
int PlayRing(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
             PaStreamCallbackFlags, void* user)
{
    auto& buffer = *static_cast<CAudioOutBuffer*>(user);
    auto* dst = static_cast<uint8_t*>(output);
    int64_t bytes = int64_t(frames) * kAudioOutFrameBytes;
    // A stopped buffer puts out silence but keeps its stream active, so PaOut_IsStreamAlive stays
    // true and playing again needs no stream restart.
    if (!Access::Playing(buffer).load(std::memory_order_acquire)) {
        std::memset(dst, 0, size_t(bytes));
        return paContinue;
    }
    const uint8_t* ring = Access::Ring(buffer);
    const int32_t size = buffer.GetSize();
    // start stays as loaded, since the exchange at the end compares the cursor with it to notice a
    // move made during the copy.
    int32_t start = Access::Cursor(buffer).load(std::memory_order_acquire);
    int32_t at = start;
    while (bytes > 0) {
        // Copies up to the ring's end, then wraps. With size 1000, cursor 900 and 200 frames (800
        // bytes), the first pass copies 100 bytes, the second 700, and the cursor ends at 700.
        int32_t n = int32_t(std::min<int64_t>(bytes, size - at));
        std::memcpy(dst, ring + at, size_t(n));
        dst += n;
        bytes -= n;
        at = (at + n) % size;
    }
    // A cursor set meanwhile by the writer wins.
    Access::Cursor(buffer).compare_exchange_strong(start, at, std::memory_order_acq_rel);
    return paContinue;
}

}  // namespace

bool PaOut_Start() { return Pa_Initialize() == paNoError; }

void PaOut_Stop() { Pa_Terminate(); }

void PaOut_List(AudioOutModule& m)
{
    m.devices.clear();
    m.paIndex.clear();
    m.hasDefault = false;
    // An error comes back as a negative count, so the loop is skipped and the lists stay empty.
    const PaDeviceIndex count = Pa_GetDeviceCount();
    const PaDeviceIndex defaultIndex = Pa_GetDefaultOutputDevice();
    std::map<std::string, int> seen;
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info || info->maxOutputChannels < kAudioOutChannels || !info->name) continue;
        const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
        std::string apiName = api && api->name ? api->name : "";
        AudioDeviceInfo device;
        // The id is made from the name before any suffix is added, so it does not depend on the
        // order of listing.
        device.id = AudioOut_MakeDeviceId(apiName, info->name);
        device.name = info->name;
        // Names are how the user picks a device: a name another host API listed already
        // gets its host API's name.
        if (seen[device.name]++ > 0) device.name += " (" + apiName + ")";
        if (i == defaultIndex) {
            m.hasDefault = true;
            m.defaultId = device.id;
        }
        m.devices.push_back(std::move(device));
        // Pushed in step with devices, because skipped entries make the positions differ: if
        // PortAudio's devices 0 and 2 qualify, paIndex is {0, 2}.
        m.paIndex.push_back(i);
    }
}

bool PaOut_OpenStream(AudioOutModule& m, CAudioOutBuffer& buffer)
{
    // Drops a stream the buffer still holds, so each failure below leaves it with a null one.
    PaOut_CloseStream(buffer);
    int index = -1;
    for (size_t i = 0; i < m.devices.size(); ++i)
        if (m.devices[i].id == buffer.GetDevice()) index = m.paIndex[i];
    if (index < 0) return false;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    if (!info) return false;
    PaStreamParameters params{};
    params.device = index;
    params.channelCount = kAudioOutChannels;
    params.sampleFormat = paInt16;
    params.suggestedLatency = info->defaultLowOutputLatency;
    PaStream* stream = nullptr;
    // The frame count may differ from one callback to the next, which PlayRing copes with. The
    // callback keeps the buffer's address, so the buffer must outlive the stream.
    if (Pa_OpenStream(&stream, nullptr, &params, kAudioOutRate, paFramesPerBufferUnspecified, paClipOff, PlayRing,
                      &buffer) != paNoError)
        return false;
    if (Pa_StartStream(stream) != paNoError) {
        Pa_CloseStream(stream);
        return false;
    }
    Access::Stream(buffer) = stream;
    return true;
}

void PaOut_CloseStream(CAudioOutBuffer& buffer)
{
    void*& stream = Access::Stream(buffer);
    if (!stream) return;
    // Abort discards queued audio instead of waiting for it to play out. Once it returns the
    // callback no longer runs.
    Pa_AbortStream(stream);
    Pa_CloseStream(stream);
    stream = nullptr;
}

bool PaOut_IsStreamAlive(CAudioOutBuffer& buffer)
{
    void* stream = Access::Stream(buffer);
    // Errors are negative, so comparing with 1 counts them as a dead stream too.
    return stream && Pa_IsStreamActive(stream) == 1;
}

}  // namespace velmor
