// The audio output layer: playback devices and looping 16-bit stereo 44100 Hz buffers
// with a play cursor, over PortAudio or over a null device that follows the shared clock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmor {

class CAudioTap;

using AudioDeviceId = std::array<uint8_t, 16>;

struct AudioDeviceInfo {
    AudioDeviceId id{};
    std::string name;  // UTF-8
};

inline constexpr int32_t kAudioOutRate = 44100;
inline constexpr int32_t kAudioOutChannels = 2;
inline constexpr int32_t kAudioOutFrameBytes = 4;

enum class AudioBackend { None, PortAudio, Null };

// The back-end the environment asks for: Null when VELMOR_AUDIO is "null", else PortAudio.
AudioBackend AudioOut_BackendFromEnv();

// Starts a back-end (closing one that runs). The null device is then the only device.
// False when PortAudio cannot start; the layer then lists no device.
bool AudioOut_Open(AudioBackend backend);
// Stops the back-end; buffers still alive read as lost from then on.
void AudioOut_Close();
AudioBackend AudioOut_GetBackend();

// Lists the output devices. PortAudio only learns of new devices by restarting, which
// closes every stream: the streams of buffers whose device is still listed are reopened
// at their play cursor, the others read as lost.
bool AudioOut_Enumerate(std::vector<AudioDeviceInfo>& devices);
// The default output device; false when there is none.
bool AudioOut_GetDefaultDevice(AudioDeviceId& id);

// How many devices the null back-end lists from its next start ("Null output", then
// "Null output 2" ...; 1 to 8, the first the default); a machine with several sound
// cards, without any.
void AudioOut_SetNullDeviceCount(int32_t count);
// The clock the null device plays by (seconds, monotonic); null restores the machine's.
void AudioOut_SetClock(double (*seconds)());
// Receives everything the null device plays, its buffers mixed, from now on; null
// detaches. The tap must outlive its attachment.
void AudioOut_SetTap(CAudioTap* tap);

// One looping buffer on one device. Its ring plays from the play cursor and wraps,
// whatever the writer does; a stopped buffer keeps its cursor.
class CAudioOutBuffer {
public:
    ~CAudioOutBuffer();
    CAudioOutBuffer(const CAudioOutBuffer&) = delete;
    CAudioOutBuffer& operator=(const CAudioOutBuffer&) = delete;

    int32_t GetSize() const { return m_size; }
    const AudioDeviceId& GetDevice() const { return m_device; }
    // The byte offset about to play; false when the device was lost.
    bool GetPlayCursor(int32_t& offset);
    bool SetPlayCursor(int32_t offset);
    // Copies bytes into the ring at offset, wrapping at its end. False, copying nothing,
    // for an offset outside the ring or more bytes than it holds.
    bool Write(int32_t offset, const uint8_t* data, int32_t bytes);
    // Plays (looping) from the cursor; Stop holds the cursor.
    bool Play();
    bool Stop();
    bool IsPlaying() const { return m_playing.load(std::memory_order_acquire); }
    bool IsLost() const { return m_lost.load(std::memory_order_acquire); }

    // For the back-ends.
    struct Access;

private:
    friend struct Access;
    CAudioOutBuffer(const AudioDeviceId& device, int32_t size);

    AudioDeviceId m_device;
    int32_t m_size;
    std::unique_ptr<uint8_t[]> m_ring;
    std::atomic<int32_t> m_cursor{0};
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_lost{false};
    void* m_stream = nullptr;  // the PortAudio stream
};

// A buffer of bytes (whole frames, at most one second) on a listed device; null when the
// device is not listed or its stream cannot be opened.
std::unique_ptr<CAudioOutBuffer> AudioOut_CreateBuffer(const AudioDeviceId& device, int32_t bytes);

}  // namespace velmor
