// CSoloist: the segment-based stretch engine. It cuts the source at the media's segment
// marks, repeats or skips segments to change tempo, resamples each through a polyphase
// filter to change pitch, and cross-fades every segment into the output.
#pragma once

#include <cstdint>
#include <memory>

namespace velmor {

class CAudioBuffer;
class CSoloMarks;

// What the time-stretch manager tells the soloist about the block in hand.
struct SoloParams {
    float tempo = 1.0f;   // source speed factor, 2 = twice as fast
    float pitch = 1.0f;   // frequency factor
    // The parse job's hold on the media's marks; either may be null.
    const std::unique_ptr<CSoloMarks>* marks = nullptr;
    int32_t mediaStart = 0;
    int32_t mediaEnd = 0;
    int32_t blockStart = 0;
    int32_t reverse = 0;
};

class CSoloist {
public:
    static constexpr int32_t kHistory = 2048;         // frames before every channel's start
    static constexpr int32_t kDefaultLength = 500;    // segments of marks without a length
    static constexpr float kGain = 0.99f;

    // Works in the manager's input and output buffers (planar float, same channels),
    // which outlive it. Builds the filter tables on first use.
    CSoloist(CAudioBuffer& input, CAudioBuffer& output);

    // Restarts at the mark at or before the block start (mirrored when reversed).
    void Reset(const SoloParams& block);
    // Takes tempo and pitch; the source frames to feed next, 0 when the media has no marks.
    int32_t SetParams(const SoloParams& block);
    // Chooses the filter table for a pitch factor.
    void SetPitchRate(float factor);
    // Appends the source's valid frames (as many as the input has room for) and produces
    // segments.
    void Process(const SoloParams& block, const CAudioBuffer& source);
    // Moves up to n finished frames to the end of dest (dropped when dest is null),
    // keeping the last 2048 for the next cross-fade; returns how many.
    int32_t PopOutput(CAudioBuffer* dest, int32_t n);

    // Source position just after the last input frame taken, on the selected mark list.
    int32_t GetConsumed() const { return m_consumed; }
    float GetPitchRate() const { return m_pitchRate; }
    int32_t GetTableIndex() const { return m_table; }
    float GetReadStep() const { return m_readStep; }
    float GetSpan() const { return m_span; }
    float GetGain() const { return m_gain; }
    float GetTempo() const { return m_tempo; }
    int32_t GetInputFill() const { return m_inputFill; }
    int32_t GetOutputFill() const { return m_outputFill; }
    int32_t GetInputCapacity() const { return m_inputCapacity; }
    int32_t GetOutputCapacity() const { return m_outputCapacity; }
    double GetReadPosition() const { return m_readPosition; }

private:
    struct Segment {
        int32_t index;
        int32_t length;
        int32_t start;
    };
    static const CSoloMarks* Marks(const SoloParams& block);
    Segment Lookup(const CSoloMarks* marks, bool reverse, double position, int32_t current) const;
    int32_t EffectiveLength(int32_t length) const;
    int32_t OutputLength(int32_t length) const;
    // Frames past the segment start that the segment's body reads.
    int32_t Reach(int32_t length) const;
    bool IsPlain() const;
    void PushIntoOutputBuffer();
    void PushIntoOutputBufferRes();
    // Drops input frames below first (an index into the input), history included.
    void DropInput(int32_t first);

    int32_t m_channels;
    int32_t m_inputCapacity;
    int32_t m_outputCapacity;
    float* m_in[32] = {};
    float* m_out[32] = {};
    float m_fadeStep = 1.0f;
    float m_tempo = 1.0f;
    float m_readStep = 1.0f;
    float m_span = 1.0f;
    float m_tempoFloor = 1.0f;
    float m_pitchRate = 1.0f;
    float m_gain = kGain;
    int32_t m_table = 12;
    int32_t m_maxLength = 0;
    int32_t m_inputFill = 0;
    int32_t m_outputFill = 0;
    int32_t m_segmentWrite = 0;
    int32_t m_currentLength = kDefaultLength;
    int32_t m_nextLength = kDefaultLength;
    int32_t m_currentIndex = 0;
    int64_t m_repeat = 1;
    int32_t m_consumed = 0;
    int32_t m_segmentStart = 0;
    double m_readPosition = 0.0;
};

}  // namespace velmor
