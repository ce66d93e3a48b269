/*
 * Holds a block of audio in one storage area, with a window of valid frames (m_startFrame,
 * m_validFrames) over it. Storage is sized for 4 bytes a sample in any layout, and m_layout tells
 * how the bytes are to be read. Appends write after the window and grow it, Consume and DropBefore
 * shrink it from the front, and ConvertLayout rewrites the samples through a scratch block.
 * Appends and copies return 1 even when they shorten the count to fit, so a caller that needs the
 * exact number must compare the valid frames.
 */
#include "media/AudioBuffer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include "foundation/Exceptions.h"
#include "media/MemMgr.h"
#include "qirn/QirnSignal.h"

namespace velmor {
namespace {

// Bytes beyond the planes, so that vector loops may read a little past a plane's end.
constexpr int64_t kStorageSlack = 1024;
constexpr float kPcm16ToFloat = 1.0f / kPcm16FullScale;

// Bytes from one plane to the next: 4 a frame even for 16-bit samples, rounded up to 32. 1001
// frames need 4004 bytes and get 4032.
int64_t PlaneStride(int64_t frames) { return (frames * 4 + 31) / 32 * 32; }

bool IsBlockLayout(int32_t layout) { return layout >= kLayoutPlanar16 && layout <= kLayoutInterleavedFloat; }
bool IsPlanar(int32_t layout) { return layout == kLayoutPlanar16 || layout == kLayoutPlanarFloat; }
bool IsKnownLayout(int32_t layout) { return IsBlockLayout(layout) || layout == kLayoutRawPcm; }
// Bytes of one sample in layouts 1 to 4.
int32_t SampleBytes(int32_t layout) { return layout <= kLayoutInterleaved16 ? 2 : 4; }

// Swaps whole frames from both ends inwards, keeping the channel order inside each. Of 5 frames, 0
// swaps with 4 and 1 with 3, and frame 2 stays.
template <class T>
void ReverseFrames(T* base, int32_t channels, int32_t frames)
{
    for (int32_t i = 0, j = frames - 1; i < j; ++i, --j) {
        T* a = base + int64_t(i) * channels;
        T* b = base + int64_t(j) * channels;
        for (int32_t c = 0; c < channels; ++c) std::swap(a[c], b[c]);
    }
}

// Layout converters: frames frames from the storage start of src into dst, a block of
// the same channels and capacity.
using LayoutConverter = void (*)(const CAudioBuffer& src, CAudioBuffer& dst, int32_t frames);

void PlanarFloatToInterleaved16(const CAudioBuffer& src, CAudioBuffer& dst, int32_t frames)
{
    const float* planes[kAudioMaxChannels];
    for (int32_t c = 0; c < src.GetChannels(); ++c) planes[c] = src.GetPlaneFloat(c);
    Qirn_JoinScaled32f16s(planes, src.GetChannels(), frames, reinterpret_cast<int16_t*>(dst.GetStorage()),
                          kPcm16FullScale);
}

void InterleavedFloatToPlanarFloat(const CAudioBuffer& src, CAudioBuffer& dst, int32_t frames)
{
    float* planes[kAudioMaxChannels];
    for (int32_t c = 0; c < dst.GetChannels(); ++c) planes[c] = dst.GetPlaneFloat(c);
    Qirn_Deinterleave32f(reinterpret_cast<const float*>(src.GetStorage()), src.GetChannels(), frames, planes);
}

void InterleavedFloatToInterleaved16(const CAudioBuffer& src, CAudioBuffer& dst, int32_t frames)
{
    Qirn_Convert32f16s(reinterpret_cast<const float*>(src.GetStorage()), reinterpret_cast<int16_t*>(dst.GetStorage()),
                       frames * src.GetChannels(), kPcm16FullScale);
}

void Planar16ToPlanarFloat(const CAudioBuffer& src, CAudioBuffer& dst, int32_t frames)
{
    for (int32_t c = 0; c < src.GetChannels(); ++c)
        Qirn_Convert16s32f(src.GetPlane16(c), dst.GetPlaneFloat(c), frames, kPcm16ToFloat);
}

void Planar16ToInterleaved16(const CAudioBuffer& src, CAudioBuffer& dst, int32_t frames)
{
    const int16_t* planes[kAudioMaxChannels];
    for (int32_t c = 0; c < src.GetChannels(); ++c) planes[c] = src.GetPlane16(c);
    Qirn_Interleave16s(planes, src.GetChannels(), frames, reinterpret_cast<int16_t*>(dst.GetStorage()));
}

void Interleaved16ToPlanarFloat(const CAudioBuffer& src, CAudioBuffer& dst, int32_t frames)
{
    float* planes[kAudioMaxChannels];
    for (int32_t c = 0; c < dst.GetChannels(); ++c) planes[c] = dst.GetPlaneFloat(c);
    Qirn_SplitScaled16s32f(reinterpret_cast<const int16_t*>(src.GetStorage()), src.GetChannels(), frames, planes,
                           kPcm16ToFloat);
}

void Interleaved16ToPlanar16(const CAudioBuffer& src, CAudioBuffer& dst, int32_t frames)
{
    const auto* in = reinterpret_cast<const int16_t*>(src.GetStorage());
    const int32_t channels = src.GetChannels();
    for (int32_t c = 0; c < channels; ++c) {
        int16_t* plane = dst.GetPlane16(c);
        for (int32_t i = 0; i < frames; ++i) plane[i] = in[int64_t(i) * channels + c];
    }
}

void PlanarFloatToPlanar16(const CAudioBuffer& src, CAudioBuffer& dst, int32_t frames)
{
    for (int32_t c = 0; c < src.GetChannels(); ++c)
        Qirn_Convert32f16s(src.GetPlaneFloat(c), dst.GetPlane16(c), frames, kPcm16FullScale);
}

// Finds a direct conversion, or null. No entry leads to interleaved float or from interleaved
// float to planar 16-bit, and conversions are not chained through a third layout.
LayoutConverter FindConverter(int32_t from, int32_t to)
{
    struct Pair {
        int32_t from, to;
        LayoutConverter convert;
    };
    static constexpr Pair kPairs[] = {
        {kLayoutPlanarFloat, kLayoutInterleaved16, PlanarFloatToInterleaved16},
        {kLayoutInterleavedFloat, kLayoutPlanarFloat, InterleavedFloatToPlanarFloat},
        {kLayoutInterleavedFloat, kLayoutInterleaved16, InterleavedFloatToInterleaved16},
        {kLayoutPlanar16, kLayoutPlanarFloat, Planar16ToPlanarFloat},
        {kLayoutPlanar16, kLayoutInterleaved16, Planar16ToInterleaved16},
        {kLayoutInterleaved16, kLayoutPlanarFloat, Interleaved16ToPlanarFloat},
        {kLayoutInterleaved16, kLayoutPlanar16, Interleaved16ToPlanar16},
        {kLayoutPlanarFloat, kLayoutPlanar16, PlanarFloatToPlanar16},
    };
    for (const Pair& p : kPairs)
        if (p.from == from && p.to == to) return p.convert;
    return nullptr;
}

// One 16-bit sample from a little-endian PCM sample of 1 to 4 bytes.
inline int16_t Pcm16From(const uint8_t* s, int32_t bytes)
{
    // In 8 bits, 0x80 becomes 0, 0xFF becomes 0x7F7F (32639) and 0x00 becomes 0x8080 (-32640).
    // Wider samples are cut, not rounded: 24-bit 0x123456 gives 0x1234.
    switch (bytes) {
    case 1: {
        // Unsigned 8-bit: the top bit inverted, repeated as the low byte to reach full scale.
        uint8_t u = uint8_t(s[0] ^ 0x80);
        return int16_t(uint16_t(u << 8 | u));
    }
    case 2:
        return int16_t(uint16_t(s[0] | s[1] << 8));
    default:  // 3 or 4 bytes: the two upper bytes
        return int16_t(uint16_t(s[bytes - 2] | s[bytes - 1] << 8));
    }
}

// At least one source array, and none missing among those the channels read (the last
// one also feeds the channels beyond it).
template <class T>
bool HasSourceArrays(const T* const* arrays, int32_t arrayCount, int32_t channels)
{
    if (!arrays || arrayCount < 1) return false;
    for (int32_t i = 0; i < std::min(arrayCount, channels); ++i)
        if (!arrays[i]) return false;
    return true;
}

}  // namespace

// A failed allocation does not throw here; it leaves the block with capacity 0.
CAudioBuffer::CAudioBuffer(int32_t channels, int32_t frameRate, int32_t frames)
    : CPooledBuffer(kBufferAudio),
      m_channels(std::clamp(channels, 1, kAudioMaxChannels)),
      m_frameRate(frameRate)
{
    Allocate(frames);
}

CAudioBuffer::~CAudioBuffer() { Qirn_Free(m_storage); }

// Two channels of 1001 frames need 2 * 4032 + 1024 = 9088 bytes. The 64-bit result lets callers
// check the size before narrowing it to m_storageSize.
int64_t CAudioBuffer::StorageNeed(int32_t channels, int32_t frames)
{
    return int64_t(std::max(channels, 0)) * PlaneStride(std::max(frames, 0)) + kStorageSlack;
}

// Only ever grows the capacity. A request that already fits leaves window, times and samples
// alone; otherwise window and times are zeroed and the old samples count as lost, since the
// storage may be freed or its planes moved.
void CAudioBuffer::Allocate(int32_t frames)
{
    if (frames <= m_capacity) return;
    int64_t need = StorageNeed(m_channels, frames);
    // Storage left large by an earlier use is laid out again rather than replaced.
    if (!m_storage || need > m_storageSize) {
        Qirn_Free(m_storage);
        // A size past INT32_MAX cannot be kept in m_storageSize, so it is handled like a failed
        // allocation: no storage and capacity 0.
        m_storage = need <= INT32_MAX ? static_cast<uint8_t*>(Qirn_Malloc(need)) : nullptr;
        m_storageSize = m_storage ? int32_t(need) : 0;
    }
    m_capacity = m_storage ? frames : 0;
    LayPlanes();
    m_startFrame = 0;
    m_validFrames = 0;
    m_startTime = 0.0;
    m_endTime = 0.0;
}

// The spacing comes from m_capacity, so this must follow a change of capacity or channels. At 1001
// frames plane 1 starts at byte 4032; channels beyond m_channels get null.
void CAudioBuffer::LayPlanes()
{
    int64_t stride = PlaneStride(m_capacity);
    for (int32_t c = 0; c < kAudioMaxChannels; ++c)
        m_planes[c] = m_storage && c < m_channels ? m_storage + c * stride : nullptr;
}

// Gives the existing storage a new shape without allocating, and refuses before any field changes
// if it does not fit. Samples are not moved, so old data may no longer line up with the new
// planes; the window is only cut to the new capacity.
bool CAudioBuffer::Replan(int32_t frameRate, int32_t channels, int32_t frames)
{
    channels = std::clamp(channels, 1, kAudioMaxChannels);
    if (frames < 0 || !m_storage || StorageNeed(channels, frames) > m_storageSize) return false;
    m_frameRate = frameRate;
    m_channels = channels;
    m_capacity = frames;
    LayPlanes();
    m_startFrame = std::min(m_startFrame, m_capacity);
    m_validFrames = std::min(m_validFrames, m_capacity - m_startFrame);
    return true;
}

// Frames that fit when the storage is read with another channel count, at most m_capacity. A block
// made for 1001 stereo frames has 9088 bytes; for 4 channels that leaves 8064 / 4 = 2016 bytes
// each, or 504 frames. Rounding to 32 bytes matches PlaneStride, so the new planes stay inside the
// storage.
int32_t CAudioBuffer::GetRawPcmFrames(int32_t channels) const
{
    if (channels < 1 || channels > kAudioMaxChannels) return 0;
    if (channels == m_channels) return m_capacity;
    // More channels over the same storage hold fewer frames each.
    int64_t fits = m_storageSize > kStorageSlack ? (m_storageSize - kStorageSlack) / channels / 32 * 8 : 0;
    return int32_t(std::min<int64_t>(m_capacity, fits));
}

// Describes PCM already in the storage; no sample is written. 4800 bytes of 24-bit stereo, at 6
// bytes a frame, are 800 frames, which last 1/60 second at 48000 Hz. Unusable bits or channels
// give 0 frames, and a partial last frame is left out.
void CAudioBuffer::SetRawPcm(int32_t frameRate, int32_t channels, int32_t bits, double startTime, int32_t byteCount)
{
    bool usable = bits >= 1 && bits <= 32 && channels >= 1 && channels <= kAudioMaxChannels;
    if (usable && channels != m_channels) {
        // Worked out before m_channels changes, because GetRawPcmFrames compares with the old
        // count.
        m_capacity = GetRawPcmFrames(channels);
        m_channels = channels;
        LayPlanes();
    }
    int64_t frames = usable ? std::max(byteCount, 0) / (int64_t((bits + 7) / 8) * channels) : 0;
    m_frameRate = frameRate;
    m_startFrame = 0;
    m_validFrames = int32_t(std::min<int64_t>(frames, m_capacity));
    m_startTime = startTime;
    m_endTime = startTime + (frameRate > 0 ? double(m_validFrames) / frameRate : 0.0);
    m_layout = bits == 16 ? kLayoutInterleaved16 : kLayoutRawPcm;
    m_sampleBits = bits;
}

void CAudioBuffer::SetRawLayout(int32_t bits)
{
    m_layout = kLayoutRawPcm;
    m_sampleBits = bits;
}

void CAudioBuffer::UpdateSampleBits() { m_sampleBits = m_layout == kLayoutInterleaved16 ? 16 : 32; }

// Storage, capacity, channels and frame rate survive, so old samples may still lie outside the now
// empty window.
void CAudioBuffer::ResetForUse()
{
    m_startFrame = 0;
    m_validFrames = 0;
    m_startTime = 0.0;
    m_endTime = 0.0;
    m_layout = kLayoutPlanarFloat;
    m_sampleBits = 32;
}

// The start is held below the capacity, then the count is cut to what remains: at capacity 1000,
// start 900 and count 200 give frames 900 to 999. The times are not adjusted.
void CAudioBuffer::SetRange(int32_t start, int32_t count)
{
    if (m_capacity <= 0) {
        m_startFrame = m_validFrames = 0;
        return;
    }
    m_startFrame = std::clamp(start, 0, m_capacity - 1);
    m_validFrames = std::clamp(count, 0, m_capacity - m_startFrame);
}

// Leaves an empty window, so the next append writes at this frame.
void CAudioBuffer::SetStart(int32_t start)
{
    m_startFrame = m_capacity > 0 ? std::clamp(start, 0, m_capacity - 1) : 0;
    m_validFrames = 0;
}

// A negative n shortens the window, at most to empty. The 64-bit sum cannot wrap before the clamp.
void CAudioBuffer::Extend(int32_t n)
{
    m_validFrames = int32_t(std::clamp<int64_t>(int64_t(m_validFrames) + n, 0, m_capacity - m_startFrame));
}

// Drops frames from the front without moving samples. m_startTime stays as it was, so DropBefore
// advances it itself.
void CAudioBuffer::Consume(int32_t n)
{
    n = std::min(n, m_validFrames);
    if (n <= 0) return;
    m_startFrame += n;
    m_validFrames -= n;
}

// Takes m_startTime as the time of the first valid frame and returns the frames left. From 1.0 s
// at 48000 Hz with 1024 valid frames, dropping before 1.01 s removes 480 and leaves 544. Without a
// frame rate nothing is dropped.
int32_t CAudioBuffer::DropBefore(double seconds)
{
    if (m_frameRate <= 0) return m_validFrames;
    const int64_t before = std::llround((seconds - m_startTime) * m_frameRate);
    if (before <= 0) return m_validFrames;
    const int32_t n = int32_t(std::min<int64_t>(before, m_validFrames));
    Consume(n);
    m_startTime += double(n) / m_frameRate;
    return m_validFrames;
}

// Points at the first valid frame only in the interleaved layouts. Planar and raw layouts get the
// storage start, whatever m_startFrame is.
uint8_t* CAudioBuffer::GetDataPtr() const
{
    if (m_storage && (m_layout == kLayoutInterleaved16 || m_layout == kLayoutInterleavedFloat))
        return m_storage + int64_t(m_startFrame) * m_channels * SampleBytes(m_layout);
    return m_storage;
}

float* CAudioBuffer::GetPlaneFloat(int32_t channel) const
{
    return channel >= 0 && channel < m_channels ? reinterpret_cast<float*>(m_planes[channel]) : nullptr;
}

int16_t* CAudioBuffer::GetPlane16(int32_t channel) const
{
    return channel >= 0 && channel < m_channels ? reinterpret_cast<int16_t*>(m_planes[channel]) : nullptr;
}

// Follows m_sampleBits, not the layout: 24 bits in stereo give 3 * 2 = 6 bytes.
int32_t CAudioBuffer::GetBytesPerFrame() const { return m_sampleBits > 0 ? (m_sampleBits + 7) / 8 * m_channels : 0; }

int32_t CAudioBuffer::GetValidBytes() const { return GetBytesPerFrame() * m_validFrames; }

// Follows the layout, not m_sampleBits, so raw PCM counts 4 bytes a sample whatever its width.
// Slack and plane padding are left out.
int32_t CAudioBuffer::GetCapacityBytes() const
{
    return m_capacity * m_channels * (m_layout == kLayoutPlanar16 || m_layout == kLayoutInterleaved16 ? 2 : 4);
}

int32_t CAudioBuffer::FramesInBytes(int64_t bytes) const
{
    int32_t perFrame = GetBytesPerFrame();
    if (perFrame <= 0 || bytes <= 0) return 0;
    return int32_t(std::min<int64_t>(bytes / perFrame, INT32_MAX));
}

void CAudioBuffer::ZeroStorage() { Qirn_Set8u(0, m_storage, m_storageSize); }

// Counts frame from the storage start and checks nothing: callers first cut the range to the
// capacity and rule out raw PCM.
void CAudioBuffer::ZeroFrames(int32_t frame, int32_t n)
{
    int64_t bytes = SampleBytes(m_layout);
    if (IsPlanar(m_layout)) {
        for (int32_t c = 0; c < m_channels; ++c) Qirn_Set8u(0, m_planes[c] + frame * bytes, int32_t(n * bytes));
    } else {
        Qirn_Set8u(0, m_storage + int64_t(frame) * m_channels * bytes, int32_t(n * m_channels * bytes));
    }
}

// Writes zeros after the valid frames and returns 1 even when fewer than n, or none, had room.
int CAudioBuffer::AppendSilence(int32_t n)
{
    if (!IsBlockLayout(m_layout)) return 0;
    n = std::min(n, FreeFrames());
    if (n <= 0) return 1;
    ZeroFrames(m_startFrame + m_validFrames, n);
    m_validFrames += n;
    return 1;
}

// The position counts from the storage start, and the window does not change.
int CAudioBuffer::SilenceRange(int32_t frame, int32_t n)
{
    if (!IsBlockLayout(m_layout)) return 0;
    frame = std::clamp(frame, 0, m_capacity);
    n = std::clamp(n, 0, m_capacity - frame);
    if (n > 0) ZeroFrames(frame, n);
    return 1;
}

// The samples sit in 32-bit slots and only their low 16 bits are kept, so they must already be in
// 16-bit range: 40000 would become -25536.
int CAudioBuffer::AppendPcm16(const int32_t* const* arrays, int32_t arrayCount, int32_t n)
{
    if (!IsBlockLayout(m_layout) || !HasSourceArrays(arrays, arrayCount, m_channels)) return 0;
    n = std::min(n, FreeFrames());
    if (n <= 0) return 1;
    int64_t end = m_startFrame + m_validFrames;
    int64_t step = m_channels;
    for (int32_t c = 0; c < m_channels; ++c) {
        const int32_t* src = arrays[std::min(c, arrayCount - 1)];
        switch (m_layout) {
        case kLayoutPlanar16: {
            int16_t* d = GetPlane16(c) + end;
            for (int32_t f = 0; f < n; ++f) d[f] = int16_t(src[f]);
            break;
        }
        case kLayoutInterleaved16: {
            // Channel c starts c samples into the frame: in stereo with end at 10, channel 1
            // writes samples 21, 23, 25.
            int16_t* d = reinterpret_cast<int16_t*>(m_storage) + end * step + c;
            for (int32_t f = 0; f < n; ++f) d[f * step] = int16_t(src[f]);
            break;
        }
        case kLayoutPlanarFloat: {
            float* d = GetPlaneFloat(c) + end;
            for (int32_t f = 0; f < n; ++f) d[f] = float(int16_t(src[f])) * kPcm16ToFloat;
            break;
        }
        default: {
            float* d = reinterpret_cast<float*>(m_storage) + end * step + c;
            for (int32_t f = 0; f < n; ++f) d[f * step] = float(int16_t(src[f])) * kPcm16ToFloat;
            break;
        }
        }
    }
    m_validFrames += n;
    return 1;
}

// Needs a float layout, and copies the values unscaled and unclamped.
int CAudioBuffer::AppendFloat(const float* const* arrays, int32_t arrayCount, int32_t n)
{
    if (m_layout != kLayoutPlanarFloat && m_layout != kLayoutInterleavedFloat) return 0;
    if (!HasSourceArrays(arrays, arrayCount, m_channels)) return 0;
    n = std::min(n, FreeFrames());
    if (n <= 0) return 1;
    int64_t end = m_startFrame + m_validFrames;
    int64_t step = m_channels;
    for (int32_t c = 0; c < m_channels; ++c) {
        const float* src = arrays[std::min(c, arrayCount - 1)];
        if (m_layout == kLayoutPlanarFloat) {
            Qirn_Copy8u(reinterpret_cast<const uint8_t*>(src), reinterpret_cast<uint8_t*>(GetPlaneFloat(c) + end),
                        n * 4);
        } else {
            float* d = reinterpret_cast<float*>(m_storage) + end * step + c;
            for (int32_t f = 0; f < n; ++f) d[f * step] = src[f];
        }
    }
    m_validFrames += n;
    return 1;
}

// Replaces the contents with interleaved 16-bit samples but keeps the block's channel count. Mono
// is repeated in each channel, stereo fills four channels as 0, 1, 0, 1, and surplus source
// channels are dropped. 10 bytes of 16-bit stereo give 2 frames, the rest being ignored. The frame
// rate is not set.
int CAudioBuffer::SetFromPcmBytes(int32_t bits, int32_t sourceChannels, const uint8_t* bytes, int32_t byteCount)
{
    int32_t sampleBytes = (bits + 7) / 8;
    if (bits < 1 || sampleBytes > 4 || sourceChannels < 1 || byteCount < 0 || (!bytes && byteCount > 0)) return 0;
    int64_t srcFrameBytes = int64_t(sampleBytes) * sourceChannels;
    int32_t frames = int32_t(byteCount / srcFrameBytes);
    Allocate(frames);
    // Allocate shows failure only by leaving no storage, so this must come before the first write.
    if (frames > 0 && !m_storage) throw CExcptMemory(kMemNoBuffer);
    auto* dst = reinterpret_cast<int16_t*>(m_storage);
    int32_t channels = m_channels;
    // The plain copy relies on a little-endian host; Pcm16From below builds each value from its
    // bytes instead.
    if (sampleBytes == 2 && sourceChannels == channels) {
        Qirn_Copy8u(bytes, m_storage, int32_t(frames * srcFrameBytes));
    } else {
        for (int64_t f = 0; f < frames; ++f) {
            const uint8_t* frame = bytes + f * srcFrameBytes;
            int16_t* out = dst + f * channels;
            for (int32_t c = 0; c < channels; ++c) out[c] = Pcm16From(frame + (c % sourceChannels) * sampleBytes, sampleBytes);
        }
    }
    m_layout = kLayoutInterleaved16;
    m_sampleBits = 16;
    m_startFrame = 0;
    m_validFrames = frames;
    return 1;
}

// Both blocks must share layout and channels, and the range must fit both; callers see to that.
// Each block uses its own planes, so capacities may differ.
void CAudioBuffer::CopyFrames(const CAudioBuffer& src, int32_t srcFrame, CAudioBuffer& dst, int32_t dstFrame, int32_t n)
{
    int64_t bytes = SampleBytes(src.m_layout);
    if (IsPlanar(src.m_layout)) {
        for (int32_t c = 0; c < src.m_channels; ++c)
            Qirn_Copy8u(src.m_planes[c] + srcFrame * bytes, dst.m_planes[c] + dstFrame * bytes, int32_t(n * bytes));
    } else {
        int64_t frameBytes = bytes * src.m_channels;
        Qirn_Copy8u(src.m_storage + srcFrame * frameBytes, dst.m_storage + dstFrame * frameBytes,
                    int32_t(n * frameBytes));
    }
}

// Moves frames: they are appended to other and leave this window. The smallest of n, the valid
// frames and the room in other decides the count. Neither block's times change.
int CAudioBuffer::CopyTo(CAudioBuffer& other, int32_t n)
{
    if (other.m_channels != m_channels || other.m_layout != m_layout || !IsBlockLayout(m_layout)) return 0;
    int32_t count = std::min({n, m_validFrames, other.FreeFrames()});
    if (count <= 0) return 1;
    CopyFrames(*this, m_startFrame, other, other.m_startFrame + other.m_validFrames, count);
    m_startFrame += count;
    m_validFrames -= count;
    other.m_validFrames += count;
    return 1;
}

// Copies without consuming. The capacity, not the valid count, limits the range, so a negative
// offset reaches frames before the window: from start 100, offset -100 copies from frame 0.
int CAudioBuffer::CopyRangeTo(int32_t offset, CAudioBuffer& other, int32_t n)
{
    if (other.m_channels != m_channels || other.m_layout != m_layout || !IsBlockLayout(m_layout)) return 0;
    if (m_capacity <= 0) return 1;
    auto from = int32_t(std::clamp<int64_t>(int64_t(m_startFrame) + offset, 0, m_capacity - 1));
    int32_t count = std::min({n, m_capacity - from, other.FreeFrames()});
    if (count <= 0) return 1;
    CopyFrames(*this, from, other, other.m_startFrame + other.m_validFrames, count);
    other.m_validFrames += count;
    return 1;
}

// Adds the source's valid frames onto the samples stored just after this window. m_validFrames is
// not raised, so those frames must already hold something to mix with, and they stay outside the
// window until the caller extends it.
int CAudioBuffer::MixAdd(const CAudioBuffer& source)
{
    if (source.m_channels != m_channels || source.m_layout != m_layout || m_capacity < source.m_capacity ||
        !IsBlockLayout(m_layout))
        return 0;
    int32_t end = m_startFrame + m_validFrames;
    int32_t count = std::min(source.m_validFrames, m_capacity - end);
    if (count <= 0) return 1;
    int32_t status = kQirnOk;
    switch (m_layout) {
    case kLayoutPlanar16:
        // Stops at the first channel that fails; those before it are already mixed when 0 is
        // returned.
        for (int32_t c = 0; c < m_channels && status == kQirnOk; ++c)
            status = Qirn_Add16s_I(source.GetPlane16(c) + source.m_startFrame, GetPlane16(c) + end, count);
        break;
    case kLayoutInterleaved16:
        status = Qirn_Add16s_I(reinterpret_cast<const int16_t*>(source.GetDataPtr()),
                               reinterpret_cast<int16_t*>(m_storage) + int64_t(end) * m_channels, count * m_channels);
        break;
    case kLayoutPlanarFloat:
        for (int32_t c = 0; c < m_channels && status == kQirnOk; ++c)
            status = Qirn_Add32f_I(source.GetPlaneFloat(c) + source.m_startFrame, GetPlaneFloat(c) + end, count);
        break;
    default:
        status = Qirn_Add32f_I(reinterpret_cast<const float*>(source.GetDataPtr()),
                               reinterpret_cast<float*>(m_storage) + int64_t(end) * m_channels, count * m_channels);
        break;
    }
    return status == kQirnOk ? 1 : 0;
}

// Exchanges only storage and planes. Window, layout, sample width and times stay with each object,
// so the caller must bring them into line, as ConvertLayout does.
int CAudioBuffer::SwapData(CAudioBuffer& other)
{
    // Equal capacities keep both windows inside their new storage.
    if (other.m_channels != m_channels || other.m_capacity != m_capacity) return 0;
    std::swap(m_storage, other.m_storage);
    std::swap(m_storageSize, other.m_storageSize);
    std::swap(m_planes, other.m_planes);
    return 1;
}

int CAudioBuffer::Reverse()
{
    switch (m_layout) {
    case kLayoutPlanarFloat:
        for (int32_t c = 0; c < m_channels; ++c) Qirn_Flip32f_I(GetPlaneFloat(c) + m_startFrame, m_validFrames);
        return 1;
    case kLayoutPlanar16:
        // Only the order changes, so handling signed samples as unsigned leaves their bits alone.
        for (int32_t c = 0; c < m_channels; ++c)
            Qirn_Flip16u_I(reinterpret_cast<uint16_t*>(GetPlane16(c) + m_startFrame), m_validFrames);
        return 1;
    case kLayoutInterleaved16:
        if (m_validFrames > 0) ReverseFrames(reinterpret_cast<int16_t*>(GetDataPtr()), m_channels, m_validFrames);
        return 1;
    case kLayoutInterleavedFloat:
        if (m_validFrames > 0) ReverseFrames(reinterpret_cast<float*>(GetDataPtr()), m_channels, m_validFrames);
        return 1;
    default:
        return 0;
    }
}

// Works in place on frames counted from the storage start, not from the window. Channel 0 takes
// the left gain and the others the right, so a mono block follows the left.
int CAudioBuffer::ApplyGain(const CAudioGain& gain)
{
    if (m_layout != kLayoutPlanarFloat) return 0;
    // Pan and balance outside their ranges would turn a side's gain negative.
    float pan = std::clamp(gain.pan, -100.0f, 100.0f);
    float balance = std::clamp(gain.balance, 0.0f, 100.0f);
    // Volume and the two further gains are percentages: 100 for each gives 1.
    float g = gain.volume * 0.01f * gain.secondGain * gain.thirdGain * 0.01f * 0.01f;
    float left = g;
    float right = g;
    // Pan weakens the side it moves away from: -50 halves the right and leaves the left at g.
    if (pan < 0.0f) right = (100.0f + pan) * 0.01f * g;
    else if (pan > 0.0f) left = (100.0f - pan) * 0.01f * g;
    // Balance is centred on 50 and applied on top of pan: 75 multiplies the left by 25 * 2 * 0.01
    // = 0.5.
    if (balance > 50.0f) left = (100.0f - balance) * 2.0f * 0.01f * left;
    else if (balance < 50.0f) right = balance * 2.0f * 0.01f * right;

    int32_t first = std::clamp(gain.firstFrame, 0, m_capacity);
    int32_t count = std::clamp(gain.frameCount, 0, m_capacity - first);
    if (count == 0) return 1;
    for (int32_t c = 0; c < m_channels; ++c) {
        float k = c == 0 ? left : right;
        // A channel skipped here also bypasses the limits of -1 and 1.
        if (std::fabs(k - 1.0f) <= 0.00001f) continue;
        Qirn_MulCThreshold32f_I(k, GetPlaneFloat(c) + first, count, -1.0f, 1.0f);
    }
    return 1;
}

// Converts into a scratch block and takes over its storage. When it returns 0, layout and samples
// are as before.
int CAudioBuffer::ConvertLayout(int32_t layout)
{
    if (layout == m_layout) return 1;
    if (!IsKnownLayout(layout)) return 0;
    // With nothing to convert, a known layout can be set even if no converter leads to it.
    if (m_validFrames <= 0) {
        m_layout = layout;
        UpdateSampleBits();
        return 1;
    }
    LayoutConverter convert = FindConverter(m_layout, layout);
    if (!convert) return 0;
    CAudioBuffer* temp = nullptr;
    try {
        // Asks for the same channels and capacity, because SwapData refuses a block that differs
        // in either.
        temp = MemMgr_GetAudioBuffer(m_channels, std::max(m_frameRate, 1), m_capacity, true);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (!temp) return 0;
    // Frames before the window are converted too, so m_startFrame still points at the same audio:
    // start 100 with 400 valid converts 500 frames.
    convert(*this, *temp, m_startFrame + m_validFrames);
    SwapData(*temp);
    m_layout = layout;
    UpdateSampleBits();
    // After the swap the scratch block owns the old storage, which goes with it.
    temp->Release();
    return 1;
}

}  // namespace velmor
