// What the back-ends of the audio output layer share: the module state and its lock.
#pragma once

#include <mutex>
#include <vector>

#include "platform/audio/AudioOut.h"

namespace velmor {

struct AudioOutModule {
    std::recursive_mutex lock;
    AudioBackend backend = AudioBackend::None;
    std::vector<AudioDeviceInfo> devices;
    std::vector<int> paIndex;  // PortAudio's index of each listed device
    bool hasDefault = false;
    AudioDeviceId defaultId{};
    std::vector<CAudioOutBuffer*> buffers;  // alive
    double (*clock)() = nullptr;
    CAudioTap* tap = nullptr;
    int64_t nullFrame = 0;  // null device: the clock's frame played up to
    std::vector<int32_t> mix;
    std::vector<int16_t> out;
};

AudioOutModule& AudioOut_Module();

struct CAudioOutBuffer::Access {
    static CAudioOutBuffer* Make(const AudioDeviceId& device, int32_t size) { return new CAudioOutBuffer(device, size); }
    static void*& Stream(CAudioOutBuffer& b) { return b.m_stream; }
    static uint8_t* Ring(CAudioOutBuffer& b) { return b.m_ring.get(); }
    static std::atomic<int32_t>& Cursor(CAudioOutBuffer& b) { return b.m_cursor; }
    static std::atomic<bool>& Playing(CAudioOutBuffer& b) { return b.m_playing; }
    static std::atomic<bool>& Lost(CAudioOutBuffer& b) { return b.m_lost; }
};

// A device id from its host API and name: stable across runs and restarts.
AudioDeviceId AudioOut_MakeDeviceId(const std::string& hostApi, const std::string& name);

// PortAudio (AudioOutPa.cpp); each under the module lock.
bool PaOut_Start();
void PaOut_Stop();
// Lists the output devices of the running library into the module.
void PaOut_List(AudioOutModule& m);
bool PaOut_OpenStream(AudioOutModule& m, CAudioOutBuffer& buffer);
void PaOut_CloseStream(CAudioOutBuffer& buffer);
bool PaOut_IsStreamAlive(CAudioOutBuffer& buffer);

}  // namespace velmor
