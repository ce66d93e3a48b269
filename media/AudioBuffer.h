// CAudioBuffer: the pooled block of audio samples passed from readers through the mixer
// to the writers; CAudioGain: the volume, pan and balance of one ApplyGain call.
#pragma once

#include <cstdint>

#include "media/PooledBuffer.h"

namespace velmor {

// Sample layouts.
inline constexpr int32_t kLayoutPlanar16 = 1;
inline constexpr int32_t kLayoutInterleaved16 = 2;
inline constexpr int32_t kLayoutPlanarFloat = 3;      // full scale ±1.0; what the pool hands out
inline constexpr int32_t kLayoutInterleavedFloat = 4;
inline constexpr int32_t kLayoutRawPcm = 6;           // interleaved PCM of the stated sample width

inline constexpr int32_t kAudioMaxChannels = 32;

// Full scale of 16-bit samples against float samples of ±1.0.
inline constexpr float kPcm16FullScale = 32768.0f;

struct CAudioGain {
    int32_t firstFrame = 0;   // from the storage start
    int32_t frameCount = 0;
    float volume = 100.0f;    // percent
    float pan = 0.0f;         // -100 left .. +100 right
    float secondGain = 100.0f;  // percent
    float balance = 50.0f;    // 0 .. 100, 50 centre
    float thirdGain = 100.0f;   // percent
};

class CAudioBuffer : public CPooledBuffer {
public:
    // Planar float with no valid frames; channels are clamped to 1..32. A failed
    // allocation leaves GetStorage null.
    CAudioBuffer(int32_t channels, int32_t frameRate, int32_t frames);
    ~CAudioBuffer() override;

    // Bytes of storage that channels planes of frames samples need.
    static int64_t StorageNeed(int32_t channels, int32_t frames);

    // Set-up.
    // New storage when the capacity is below frames (empty window, times 0).
    void Allocate(int32_t frames);
    // New rate, channels and capacity over the existing storage; false, with nothing
    // changed, when the storage is too small for them.
    bool Replan(int32_t frameRate, int32_t channels, int32_t frames);
    // The frames SetRawPcm keeps for that channel count over the current storage.
    int32_t GetRawPcmFrames(int32_t channels) const;
    // The storage holds byteCount bytes of interleaved PCM written by a decoder.
    void SetRawPcm(int32_t frameRate, int32_t channels, int32_t bits, double startTime, int32_t byteCount);
    void SetRawLayout(int32_t bits);
    void UpdateSampleBits();
    // The state the pool hands a block out in: empty planar float, times 0.
    void ResetForUse();

    // Window.
    void SetRange(int32_t start, int32_t count);
    void SetStart(int32_t start);
    void Extend(int32_t n);
    void Consume(int32_t n);
    // Drops the frames that begin before the time (half a frame's slack), moving the start
    // time with them; returns the frames left.
    int32_t DropBefore(double seconds);
    bool IsEmpty() const { return m_validFrames <= 0; }

    int32_t GetStartFrame() const { return m_startFrame; }
    int32_t GetValidFrames() const { return m_validFrames; }
    int32_t GetCapacity() const { return m_capacity; }
    int32_t GetChannels() const { return m_channels; }
    int32_t GetFrameRate() const { return m_frameRate; }
    int32_t GetLayout() const { return m_layout; }
    int32_t GetSampleBits() const { return m_sampleBits; }
    int32_t GetStorageSize() const { return m_storageSize; }
    double GetStartTime() const { return m_startTime; }
    double GetEndTime() const { return m_endTime; }
    void SetStartTime(double seconds) { m_startTime = seconds; }
    void SetEndTime(double seconds) { m_endTime = seconds; }

    uint8_t* GetStorage() const { return m_storage; }
    // The first valid frame in the interleaved layouts, else the storage start.
    uint8_t* GetDataPtr() const;
    // Channel planes; null beyond the channel count.
    float* GetPlaneFloat(int32_t channel) const;
    int16_t* GetPlane16(int32_t channel) const;

    int32_t GetBytesPerFrame() const;
    int32_t GetValidBytes() const;
    int32_t GetCapacityBytes() const;
    // Whole frames that bytes bytes hold at the current width and channels.
    int32_t FramesInBytes(int64_t bytes) const;
    void ZeroStorage();

    // Filling; each returns 0 for a layout it does not handle, 1 otherwise.
    int AppendSilence(int32_t n);
    // Silence over n frames from frame (from the storage start); the window stays.
    int SilenceRange(int32_t frame, int32_t n);
    // Per-channel arrays of 32-bit values whose low 16 bits are the samples; a channel
    // beyond arrayCount repeats the last array.
    int AppendPcm16(const int32_t* const* arrays, int32_t arrayCount, int32_t n);
    int AppendFloat(const float* const* arrays, int32_t arrayCount, int32_t n);
    // Interleaved little-endian PCM of 1 to 4 bytes a sample becomes interleaved 16-bit
    // samples; missing channels repeat the source's, extra source channels are dropped.
    int SetFromPcmBytes(int32_t bits, int32_t sourceChannels, const uint8_t* bytes, int32_t byteCount);

    // Moving and mixing between blocks of the same channels and layout.
    // Moves up to n frames from the front of this window to the end of other's.
    int CopyTo(CAudioBuffer& other, int32_t n);
    // Copies up to n frames from start frame + offset to the end of other's window;
    // this window stays.
    int CopyRangeTo(int32_t offset, CAudioBuffer& other, int32_t n);
    // Adds the source's valid frames onto the frames after this window.
    int MixAdd(const CAudioBuffer& source);
    // Exchanges the storages of two blocks of the same channels and capacity.
    int SwapData(CAudioBuffer& other);
    int Reverse();
    // Planar float only; channel 0 takes the left gain, the others the right one.
    int ApplyGain(const CAudioGain& gain);
    // Converts the frames up to the window's end into another layout; 0, with nothing
    // changed, for a pair of layouts it does not convert.
    int ConvertLayout(int32_t layout);

private:
    void LayPlanes();
    // Writes n frames of zeros from frame in the current layout.
    void ZeroFrames(int32_t frame, int32_t n);
    int32_t FreeFrames() const { return m_capacity - (m_startFrame + m_validFrames); }
    // Copies n frames between blocks of the same channels and layout (1 to 4).
    static void CopyFrames(const CAudioBuffer& src, int32_t srcFrame, CAudioBuffer& dst, int32_t dstFrame, int32_t n);

    int32_t m_channels;
    int32_t m_frameRate;
    int32_t m_sampleBits = 32;
    int32_t m_capacity = 0;
    int32_t m_storageSize = 0;
    double m_startTime = 0.0;
    double m_endTime = 0.0;
    uint8_t* m_storage = nullptr;
    uint8_t* m_planes[kAudioMaxChannels] = {};
    int32_t m_layout = kLayoutPlanarFloat;
    int32_t m_startFrame = 0;
    int32_t m_validFrames = 0;
};

}  // namespace velmor
