/*
 * Plays looping rings of 16-bit samples on a chosen device, through PortAudio or a null device
 * driven by a clock. The state sits in one module object behind a recursive lock, so a call
 * holding it can make another that takes it again. The null device has no thread here: its cursors
 * move when a call runs NullAdvance, which is why calls first bring it up to date before they
 * change what is played. Buffers are listed in the module from creation to destruction, and
 * closing the backend marks them lost.
 */
#include "platform/audio/AudioOut.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/audio/AudioOutInternal.h"
#include "platform/audio/AudioTap.h"
#include "platform/thread/PlatClock.h"

namespace velmor {

namespace {

using Access = CAudioOutBuffer::Access;
using Lock = std::lock_guard<std::recursive_mutex>;

constexpr const char* kNullHostApi = "null";
constexpr const char* kNullDeviceName = "Null output";
// Frames the null device mixes for its tap at a time.
constexpr int32_t kNullChunk = 4096;
std::atomic<int32_t> g_nullDeviceCount{1};

double MachineSeconds() { return double(PlatClock_NowMs()) * 0.001; }

// The absolute time is rounded, not the step since the last call, so rounding errors do not add up
// over many short advances.
int64_t NullClockFrame(AudioOutModule& m)
{
    double seconds = (m.clock ? m.clock : MachineSeconds)();
    return std::llround(seconds * kAudioOutRate);
}

// Plays the null device up to the clock: every playing buffer's cursor moves on, and a
// tap hears the buffers mixed.
void NullAdvance(AudioOutModule& m)
{
    if (m.backend != AudioBackend::Null) return;
    const int64_t frame = NullClockFrame(m);
    int64_t n = frame - m.nullFrame;
    // A clock that stands still or steps back changes nothing, and playback goes on once it passes
    // the old mark.
    if (n <= 0) return;
    m.nullFrame = frame;
    if (!m.tap) {
        for (CAudioOutBuffer* b : m.buffers) {
            if (!b->IsPlaying() || b->IsLost()) continue;
            auto& cursor = Access::Cursor(*b);
            // The modulo covers any number of laps: in a ring of 400 bytes, a cursor at 300 that
            // moves 240 bytes lands at 540 % 400 = 140. The sum is 64-bit, so a long pause between
            // calls does not overflow it.
            cursor.store(int32_t((cursor.load() + n * kAudioOutFrameBytes) % b->GetSize()));
        }
        return;
    }
    m.mix.resize(size_t(kNullChunk) * kAudioOutChannels);
    m.out.resize(m.mix.size());
    while (n > 0) {
        // A long gap reaches the tap in pieces: 10000 frames arrive as 4096, 4096 and 1808.
        const int32_t chunk = int32_t(std::min<int64_t>(n, kNullChunk));
        const int32_t samples = chunk * kAudioOutChannels;
        std::fill_n(m.mix.begin(), samples, 0);
        for (CAudioOutBuffer* b : m.buffers) {
            if (!b->IsPlaying() || b->IsLost()) continue;
            const uint8_t* ring = Access::Ring(*b);
            const int32_t ringSamples = b->GetSize() / 2;
            auto& cursor = Access::Cursor(*b);
            // The cursor is a byte offset, while this loop counts 16-bit samples across all
            // channels.
            int32_t at = cursor.load() / 2;
            for (int32_t i = 0; i < samples; ++i) {
                int16_t s;
                std::memcpy(&s, ring + 2 * at, 2);
                m.mix[i] += s;
                if (++at == ringSamples) at = 0;
            }
            cursor.store(at * 2);
        }
        // The sums are wider than a sample and are cut back only after all buffers are added:
        // 30000 + 10000 gives 32767 rather than wrapping to a negative value.
        for (int32_t i = 0; i < samples; ++i) m.out[i] = int16_t(std::clamp(m.mix[i], -32768, 32767));
        m.tap->OnPlayed(m.out.data(), chunk);
        n -= chunk;
    }
}

// The buffers stay in the module's list, since their owners still hold them and the destructor
// takes them out.
void MarkAllLost(AudioOutModule& m)
{
    for (CAudioOutBuffer* b : m.buffers) {
        PaOut_CloseStream(*b);
        Access::Lost(*b).store(true);
        Access::Playing(*b).store(false);
    }
}

bool IsListed(const AudioOutModule& m, const AudioDeviceId& id)
{
    for (const AudioDeviceInfo& d : m.devices)
        if (d.id == id) return true;
    return false;
}

void ListNull(AudioOutModule& m)
{
    m.devices.clear();
    m.paIndex.clear();
    const int32_t count = g_nullDeviceCount.load();
    for (int32_t i = 0; i < count; ++i) {
        AudioDeviceInfo device;
        device.name = i == 0 ? std::string(kNullDeviceName) : kNullDeviceName + (" " + std::to_string(i + 1));
        device.id = AudioOut_MakeDeviceId(kNullHostApi, device.name);
        m.devices.push_back(device);
        // Keeps paIndex as long as the device list; -1 stands for no PortAudio device.
        m.paIndex.push_back(-1);
    }
    m.hasDefault = true;
    m.defaultId = m.devices.front().id;
}

}  // namespace

AudioOutModule& AudioOut_Module()
{
    static AudioOutModule module;
    return module;
}

AudioDeviceId AudioOut_MakeDeviceId(const std::string& hostApi, const std::string& name)
{
    // Two FNV-1a runs with different bases over "host API \0 name".
    auto fnv = [&](uint64_t h) {
        auto feed = [&](const std::string& s) {
            for (unsigned char c : s) h = (h ^ c) * 0x100000001B3ull;
        };
        feed(hostApi);
        // The zero byte marks where the first text ends; without it "ab" with "c" and "a" with
        // "bc" would give the same id.
        h = (h ^ 0) * 0x100000001B3ull;
        feed(name);
        return h;
    };
    const uint64_t a = fnv(0xCBF29CE484222325ull);
    const uint64_t b = fnv(0x84222325CBF29CE4ull) | 1;  // never an all-zero id
    AudioDeviceId id;
    // Bytes are taken by shifts, lowest first, so an id does not depend on the machine's byte
    // order.
    for (int i = 0; i < 8; ++i) {
        id[i] = uint8_t(a >> (8 * i));
        id[8 + i] = uint8_t(b >> (8 * i));
    }
    return id;
}

void AudioOut_SetNullDeviceCount(int32_t count)
{
    // The lower bound keeps ListNull's front() valid. The count is read when the null backend is
    // opened, so a change shows at the next open.
    g_nullDeviceCount.store(std::clamp(count, 1, 8));
}

AudioBackend AudioOut_BackendFromEnv()
{
    const char* v = std::getenv("VELMOR_AUDIO");
    return v && std::strcmp(v, "null") == 0 ? AudioBackend::Null : AudioBackend::PortAudio;
}

bool AudioOut_Open(AudioBackend backend)
{
    AudioOutModule& m = AudioOut_Module();
    Lock lock(m.lock);
    // Runs before the new backend is tried, so a failed open still loses the old buffers and
    // leaves the module closed.
    AudioOut_Close();
    if (backend == AudioBackend::Null) {
        m.backend = AudioBackend::Null;
        // Without this mark the first advance would count the time since an earlier session, or
        // since the clock's zero, as played.
        m.nullFrame = NullClockFrame(m);
        ListNull(m);
        return true;
    }
    if (backend != AudioBackend::PortAudio || !PaOut_Start()) return false;
    m.backend = AudioBackend::PortAudio;
    PaOut_List(m);
    return true;
}

void AudioOut_Close()
{
    AudioOutModule& m = AudioOut_Module();
    Lock lock(m.lock);
    // Must come before the buffers are marked lost and the backend is cleared, or the frames since
    // the last call would never reach the tap.
    NullAdvance(m);
    MarkAllLost(m);
    if (m.backend == AudioBackend::PortAudio) PaOut_Stop();
    m.backend = AudioBackend::None;
    m.devices.clear();
    m.paIndex.clear();
    m.hasDefault = false;
}

AudioBackend AudioOut_GetBackend()
{
    AudioOutModule& m = AudioOut_Module();
    Lock lock(m.lock);
    return m.backend;
}

bool AudioOut_Enumerate(std::vector<AudioDeviceInfo>& devices)
{
    AudioOutModule& m = AudioOut_Module();
    Lock lock(m.lock);
    if (m.backend == AudioBackend::PortAudio) {
        // PortAudio gathers its devices when it is initialised, so a fresh list needs a restart,
        // which open streams do not survive. The buffers themselves stay and get new streams
        // below.
        for (CAudioOutBuffer* b : m.buffers) PaOut_CloseStream(*b);
        PaOut_Stop();
        if (!PaOut_Start()) {
            m.backend = AudioBackend::None;
            m.devices.clear();
            m.paIndex.clear();
            m.hasDefault = false;
            MarkAllLost(m);
            devices.clear();
            return false;
        }
        PaOut_List(m);
        for (CAudioOutBuffer* b : m.buffers) {
            if (b->IsLost()) continue;
            // A buffer whose device has gone, or whose stream will not reopen, is lost; the others
            // keep their object and ring. The lookup goes by id because list positions may have
            // changed.
            if (!IsListed(m, b->GetDevice()) || !PaOut_OpenStream(m, *b)) {
                Access::Lost(*b).store(true);
                Access::Playing(*b).store(false);
            }
        }
    }
    devices = m.devices;
    return m.backend != AudioBackend::None;
}

bool AudioOut_GetDefaultDevice(AudioDeviceId& id)
{
    AudioOutModule& m = AudioOut_Module();
    Lock lock(m.lock);
    if (!m.hasDefault) return false;
    id = m.defaultId;
    return true;
}

void AudioOut_SetClock(double (*seconds)())
{
    AudioOutModule& m = AudioOut_Module();
    Lock lock(m.lock);
    // The time so far is settled by the old clock and the mark then set by the new one. Their zero
    // points may differ, and the difference would otherwise pass for elapsed time. A null pointer
    // brings back the machine clock.
    NullAdvance(m);
    m.clock = seconds;
    m.nullFrame = NullClockFrame(m);
}

void AudioOut_SetTap(CAudioTap* tap)
{
    AudioOutModule& m = AudioOut_Module();
    Lock lock(m.lock);
    // Frames up to now go to the previous tap. The pointer is kept as given, so the tap must stay
    // alive until it is replaced; it is called with the module's lock held.
    NullAdvance(m);
    m.tap = tap;
}

std::unique_ptr<CAudioOutBuffer> AudioOut_CreateBuffer(const AudioDeviceId& device, int32_t bytes)
{
    // Accepts whole frames only, from a single frame to one second of sound.
    if (bytes < kAudioOutFrameBytes || bytes > kAudioOutRate * kAudioOutFrameBytes || bytes % kAudioOutFrameBytes)
        return nullptr;
    AudioOutModule& m = AudioOut_Module();
    Lock lock(m.lock);
    if (m.backend == AudioBackend::None || !IsListed(m, device)) return nullptr;
    NullAdvance(m);
    std::unique_ptr<CAudioOutBuffer> buffer(Access::Make(device, bytes));
    // On failure the buffer is destroyed while the lock is still held; its destructor locks again,
    // which the recursive mutex allows, and finds no list entry to remove.
    if (m.backend == AudioBackend::PortAudio && !PaOut_OpenStream(m, *buffer)) return nullptr;
    m.buffers.push_back(buffer.get());
    return buffer;
}

CAudioOutBuffer::CAudioOutBuffer(const AudioDeviceId& device, int32_t size)
    : m_device(device), m_size(size), m_ring(new uint8_t[size_t(size)]())
{
}

CAudioOutBuffer::~CAudioOutBuffer()
{
    AudioOutModule& m = AudioOut_Module();
    Lock lock(m.lock);
    // Lets the tap hear this buffer's last frames before it leaves the list.
    NullAdvance(m);
    PaOut_CloseStream(*this);
    m.buffers.erase(std::remove(m.buffers.begin(), m.buffers.end(), this), m.buffers.end());
}

bool CAudioOutBuffer::GetPlayCursor(int32_t& offset)
{
    AudioOutModule& m = AudioOut_Module();
    Lock lock(m.lock);
    if (m_lost.load()) return false;
    // A dead stream is noticed here, by polling; the other buffer calls look just at the lost
    // flag.
    if (m.backend == AudioBackend::PortAudio && !PaOut_IsStreamAlive(*this)) {
        m_lost.store(true);
        m_playing.store(false);
        return false;
    }
    NullAdvance(m);
    offset = m_cursor.load(std::memory_order_acquire);
    return true;
}

bool CAudioOutBuffer::SetPlayCursor(int32_t offset)
{
    if (offset < 0 || offset >= m_size) return false;
    AudioOutModule& m = AudioOut_Module();
    Lock lock(m.lock);
    if (m_lost.load()) return false;
    NullAdvance(m);
    // Rounds down to a frame start, or the channels would be swapped or split: with 4-byte frames,
    // 10 becomes 8.
    m_cursor.store(offset - offset % kAudioOutFrameBytes, std::memory_order_release);
    return true;
}

bool CAudioOutBuffer::Write(int32_t offset, const uint8_t* data, int32_t bytes)
{
    if (offset < 0 || offset >= m_size || bytes < 0 || bytes > m_size || (bytes > 0 && !data)) return false;
    AudioOutModule& m = AudioOut_Module();
    Lock lock(m.lock);
    if (m_lost.load()) return false;
    // The time already passed must play the old contents before they are overwritten.
    NullAdvance(m);
    // Data past the end wraps to the start: 300 bytes at offset 900 of a 1000-byte ring put 100 at
    // the end and 200 at the front.
    const int32_t first = std::min(bytes, m_size - offset);
    std::memcpy(m_ring.get() + offset, data, size_t(first));
    if (bytes > first) std::memcpy(m_ring.get(), data + first, size_t(bytes - first));
    return true;
}

bool CAudioOutBuffer::Play()
{
    AudioOutModule& m = AudioOut_Module();
    Lock lock(m.lock);
    if (m_lost.load()) return false;
    // Done while the buffer still counts as stopped, or the time before this call would move its
    // cursor. Stop does the same before clearing the flag, so the last stretch still counts as
    // played.
    NullAdvance(m);
    m_playing.store(true, std::memory_order_release);
    return true;
}

bool CAudioOutBuffer::Stop()
{
    AudioOutModule& m = AudioOut_Module();
    Lock lock(m.lock);
    NullAdvance(m);
    m_playing.store(false, std::memory_order_release);
    // A lost buffer is stopped as well, but reports false.
    return !m_lost.load();
}

}  // namespace velmor
