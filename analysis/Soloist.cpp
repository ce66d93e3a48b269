/*
 * Changes tempo by choosing which marked segments of the source to play, skipping or repeating
 * them, and pitch by resampling each one; a cross-fade joins neighbours. Reset places the engine
 * at a mark, SetParams picks the rates and dry-runs the production loop to say how much input to
 * feed, Process takes that input and makes segments, and PopOutput hands frames out. Both buffers
 * keep kHistory frames before index 0, and m_in[c][0] lies at source position m_consumed -
 * m_inputFill. SetParams and Process must choose segments by the same steps, or the feed estimate
 * no longer matches the need.
 */
#include "analysis/Soloist.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "analysis/SoloMarks.h"
#include "analysis/SoloistTables.h"
#include "foundation/Log.h"
#include "media/AudioBuffer.h"

namespace velmor {
namespace {

constexpr int32_t kKeepBehind = 4096;
// Output kept back for the next cross-fade, and the production target beyond a segment.
constexpr int32_t kOutputLead = 2048;
// The farthest a cross-fade reads before its segment's start: the longest segment at
// the highest rate, plus the taps before the row's offset.
constexpr int64_t kMaxBack = 2 * int64_t(kSoloRows) + kSoloTapsBefore + 1;
// Shortest segment: every segment must yield at least one output frame.
constexpr int32_t kMinLength = 2;
// Frames fed at the least, so that a call always drives the production loop.
constexpr int32_t kMinFeed = 3;
constexpr int32_t kLogLevel = 5;

// One output sample of a polyphase row; three four-wide partial sums keep the
// reduction in vector registers.
inline float Dot12(const float* x, const float* h)
{
    float s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t k = 0; k < kSoloTaps; k += 4)
        for (int32_t i = 0; i < 4; ++i) s[i] += x[k + i] * h[k + i];
    return (s[0] + s[1]) + (s[2] + s[3]);
}

// Takes the fade weight from 0 at the first frame to 1 at the last: 500 frames give 1/499. A
// length of 1 would divide by zero.
inline float FadeStep(int32_t length) { return length < 2 ? 1.0f : 1.0f / float(length - 1); }

int32_t ToPosition(double position)
{
    // Written as a negation so that NaN also becomes 0; a double outside the int32_t range must
    // not reach the cast, which would be undefined.
    if (!(position > 0.0)) return 0;
    return position >= double(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                    : int32_t(position);
}

}  // namespace

CSoloist::CSoloist(CAudioBuffer& input, CAudioBuffer& output)
    : m_channels(std::min({input.GetChannels(), output.GetChannels(), 32})),
      m_inputCapacity(input.GetStorage() ? std::max(input.GetCapacity() - kHistory, 0) : 0),
      m_outputCapacity(output.GetStorage() ? std::max(output.GetCapacity() - kHistory, 0) : 0)
{
    SoloistTables_Get();
    if (m_inputCapacity == 0 || m_outputCapacity == 0) m_inputCapacity = m_outputCapacity = 0;
    for (int32_t c = 0; c < m_channels; ++c) {
        m_in[c] = m_inputCapacity ? input.GetPlaneFloat(c) + kHistory : nullptr;
        m_out[c] = m_outputCapacity ? output.GetPlaneFloat(c) + kHistory : nullptr;
    }
    SetPitchRate(1.0f);
}

const CSoloMarks* CSoloist::Marks(const SoloParams& block)
{
    const CSoloMarks* marks = block.marks ? block.marks->get() : nullptr;
    return marks && marks->GetCount() > 0 ? marks : nullptr;
}

// Only the table rates occur: factor 1.3 picks table 15 and becomes 1.25. Above rate 1 the sum of
// a row's taps grows with the rate, so the gain is divided by it; at 1.5 it is 0.66.
void CSoloist::SetPitchRate(float factor)
{
    m_table = SoloistTables_Index(factor);
    m_pitchRate = SoloistTables_Rate(m_table);
    m_readStep = 1.0f / m_pitchRate;
    if (m_readStep > 1.0f) {
        m_span = m_readStep;
        m_gain = kGain;
    } else {
        m_span = m_pitchRate;
        m_gain = m_readStep * kGain;
    }
    // A resampled segment has one filter row per output frame.
    m_maxLength = IsPlain() ? kSoloRows : std::min(kSoloRows, int32_t(std::floor(double(kSoloRows) * m_pitchRate)));
}

// The neighbouring rates are about 0.958 and 1.083, so only table 12, which has no rows, counts as
// plain.
bool CSoloist::IsPlain() const { return std::fabs(m_pitchRate - 1.0f) < 0.01f; }

int32_t CSoloist::EffectiveLength(int32_t length) const
{
    if (length <= 0) length = kDefaultLength;
    return std::clamp(length, kMinLength, m_maxLength);
}

int32_t CSoloist::OutputLength(int32_t length) const
{
    return std::min(int32_t(float(length) * m_readStep), kSoloRows);
}

// The last row reads up to six samples past its offset, hence offset + 7 as the end: 500 frames at
// rate 1.5 give 333 rows, a last offset of 498 and a reach of 505. Without output there is no row
// to look up.
int32_t CSoloist::Reach(int32_t length) const
{
    const int32_t n = OutputLength(length);
    if (IsPlain() || n <= 0) return n;
    return SoloistTables_Get().tables[m_table].rows[size_t(n - 1)].offset + (kSoloTaps - kSoloTapsBefore);
}

CSoloist::Segment CSoloist::Lookup(const CSoloMarks* marks, bool reverse, double position, int32_t current) const
{
    const int32_t t = ToPosition(position);
    // Without a mark the index returned is current + 1, which differs from the current one and so
    // ends a run of repeats.
    const int32_t index = marks ? marks->FindNearest(reverse, t) : -1;
    // Past the marks: segments of the default length wherever the read position lies.
    if (index < 0) return Segment{current + 1, EffectiveLength(kDefaultLength), t};
    return Segment{index, EffectiveLength(marks->GetSegLength(index, reverse)), marks->GetSegStart(index, reverse)};
}

void CSoloist::Reset(const SoloParams& block)
{
    const CSoloMarks* marks = Marks(block);
    const bool reverse = block.reverse != 0;
    const int64_t mirrored = int64_t(block.mediaStart) + block.mediaEnd - block.blockStart;
    const auto q = int32_t(std::clamp<int64_t>(reverse ? mirrored : block.blockStart, 0,
                                                std::numeric_limits<int32_t>::max()));
    int32_t m = 0;
    int32_t f = 0;
    if (marks) {
        const int32_t count = marks->GetCount();
        m = marks->FindNearest(reverse, q);
        // Beyond the last mark: the last one; before the first: the first.
        if (m < 0) m = q < marks->GetSegStart(0, reverse) ? 0 : count - 1;
        f = marks->GetSegStart(m, reverse);
        // FindNearest may choose the later neighbour: with marks at 1000 and 1500, position 1400
        // gives 1500 and steps back to 1000, so the block's start is not skipped.
        if (q < f) {
            m = std::max(m - 1, 0);
            f = marks->GetSegStart(m, reverse);
        }
    }
    m_currentIndex = m;
    m_currentLength = m_nextLength = EffectiveLength(marks ? marks->GetSegLength(m, reverse) : kDefaultLength);
    // The input is empty, so the next frame fed is taken to be source frame f.
    m_consumed = m_segmentStart = f;
    m_readPosition = f;
    m_inputFill = m_outputFill = 0;
    m_segmentWrite = 0;
    m_repeat = 1;
    const int32_t inClear = std::min(3 * kHistory, m_inputCapacity) + kHistory;
    // The first cross-fade reads output before index 0, so the history must be silent for the
    // first segment to fade in from nothing.
    const int32_t outClear = std::min(3 * kHistory, m_outputCapacity) + kHistory;
    for (int32_t c = 0; c < m_channels; ++c) {
        if (m_in[c]) std::fill_n(m_in[c] - kHistory, inClear, 0.0f);
        if (m_out[c]) std::fill_n(m_out[c] - kHistory, outClear, 0.0f);
    }
}

int32_t CSoloist::SetParams(const SoloParams& block)
{
    m_tempo = block.tempo == block.tempo ? std::clamp(block.tempo, 0.1f, 10.0f) : 1.0f;
    m_tempoFloor = std::max(m_tempo, 1.0f);
    SetPitchRate(block.pitch);
    const CSoloMarks* marks = Marks(block);
    if (!marks || m_inputCapacity == 0) return 0;

    // The production loop of Process, run without writing: the source reach of every
    // segment it would make before it has enough output.
    const bool reverse = block.reverse != 0;
    int64_t write = m_segmentWrite;
    int64_t fill = m_outputFill;
    int64_t repeat = m_repeat;
    int32_t index = m_currentIndex;
    int32_t length = m_currentLength;
    double position = m_readPosition;
    int64_t largest = 0;
    // With plain 500-frame segments marked from 0 on, right after Reset at tempo 1, seven segments
    // are taken. The first has the current index and counts as a repeat; write ends at 3000 and
    // fill at 3500, so largest is 3500 and the result 3503, given enough room.
    while (write < int64_t(length) * repeat + kOutputLead) {
        const Segment seg = Lookup(marks, reverse, position, index);
        const int32_t out = OutputLength(seg.length);
        if (fill + out > m_outputCapacity) break;
        const int64_t reach = std::max<int64_t>(int64_t(m_span * float(seg.length) * m_tempoFloor), Reach(seg.length));
        largest = std::max(largest, int64_t(seg.start) + reach - m_consumed);
        write = fill;
        fill += out;
        repeat = seg.index == index ? repeat + 1 : 1;
        index = seg.index;
        length = seg.length;
        position += double(seg.length) * m_readStep * m_tempo;
    }
    const int64_t room = m_inputCapacity - m_inputFill;
    return int32_t(std::max<int64_t>(std::min(largest + kMinFeed, room), kMinFeed));
}

void CSoloist::Process(const SoloParams& block, const CAudioBuffer& source)
{
    if (m_inputCapacity == 0) return;
    if (source.GetLayout() == kLayoutPlanarFloat && source.GetStorage() && source.GetChannels() > 0) {
        const int32_t n = std::clamp(source.GetValidFrames(), 0, m_inputCapacity - m_inputFill);
        for (int32_t c = 0; c < m_channels && n > 0; ++c) {
            // A source with fewer channels repeats its last one for the rest.
            const float* from = source.GetPlaneFloat(std::min(c, source.GetChannels() - 1)) + source.GetStartFrame();
            std::memcpy(m_in[c] + m_inputFill, from, size_t(n) * sizeof(float));
        }
        m_inputFill += n;
        m_consumed += n;
    }
    if (m_inputFill <= 0) return;

    const CSoloMarks* marks = Marks(block);
    const bool reverse = block.reverse != 0;
    const bool plain = IsPlain();
    bool waiting = false;
    int32_t pendingStart = 0;
    while (m_segmentWrite < int64_t(m_currentLength) * m_repeat + kOutputLead) {
        const Segment seg = Lookup(marks, reverse, m_readPosition, m_currentIndex);
        if (int64_t(m_outputFill) + OutputLength(seg.length) > m_outputCapacity) break;
        const int64_t d = int64_t(seg.start) - (m_consumed - m_inputFill);
        // The read position stays put here, so a later call can try the segment again with more
        // input.
        if (d + Reach(seg.length) > m_inputFill) {
            waiting = true;
            pendingStart = seg.start;
            break;
        }
        m_segmentStart = seg.start;
        m_nextLength = seg.length;
        // Both push functions take m_currentLength as the length of the segment before this one,
        // so it may change only after them.
        if (plain) PushIntoOutputBuffer();
        else PushIntoOutputBufferRes();
        m_repeat = seg.index == m_currentIndex ? m_repeat + 1 : 1;
        m_currentIndex = seg.index;
        m_currentLength = seg.length;
        // Output length times tempo, so pitch does not alter the duration. With marks every 500
        // frames at rate 1, tempo 2 advances 1000 and skips a segment, while 0.5 advances 250, a
        // tie that repeats the lower one.
        m_readPosition += double(seg.length) * m_readStep * m_tempo;
    }

    // Input before the latest segment's cross-fade reach is no longer needed; while a
    // segment waits for input, neither is anything before its own reach.
    const int64_t base = int64_t(m_consumed) - m_inputFill;
    int64_t keepFrom = int64_t(m_segmentStart) - std::min(int64_t(m_currentLength) * m_repeat, kMaxBack) - kKeepBehind;
    // With the latest segment at 10000, length 500 and no repeat, and another waiting at 30000,
    // keepFrom rises from 5404 to 21394, which frees room for the missing input.
    if (waiting) keepFrom = std::max(keepFrom, int64_t(pendingStart) - kMaxBack);
    const auto drop = int32_t(std::clamp<int64_t>(keepFrom - base, 0, m_inputFill));
    if (drop > 0) DropInput(drop);
}

// Moves the last kHistory dropped frames too, since cross-fades read below index 0. m_consumed
// stays, so the source position of index 0 rises by first.
void CSoloist::DropInput(int32_t first)
{
    for (int32_t c = 0; c < m_channels; ++c)
        std::memmove(m_in[c] - kHistory, m_in[c] - kHistory + first, size_t(m_inputFill - first + kHistory) * sizeof(float));
    m_inputFill -= first;
}

// With a previous length of 500, an output fill of 2000 and the segment at input index 700, input
// 200 to 699 fades in over output 1500 to 1999, and the body is copied from input 700 to output
// 2000 onwards.
void CSoloist::PushIntoOutputBuffer()
{
    const int32_t a = m_currentLength;
    const int32_t d = std::max(m_segmentStart - (m_consumed - m_inputFill), 0);
    m_fadeStep = FadeStep(a);
    const int32_t w = m_outputFill - a;
    // The a source frames before the segment fade in over the output's tail.
    int32_t from = d - a;
    if (from < -kHistory) {
        Log_Write(kLogLevel, "CSoloist::PushIntoOutputBuffer", __LINE__, u"Overrun, so offset was clamped");
        from = -kHistory;
    }
    // A fade reaching back beyond the output's history starts late: a = 3000 on an empty output
    // skips the first 952 frames.
    const int32_t j0 = std::max(0, -kHistory - w);
    const int32_t n = OutputLength(m_nextLength);
    for (int32_t c = 0; c < m_channels; ++c) {
        float* out = m_out[c] + w;
        const float* in = m_in[c] + from;
        for (int32_t j = j0; j < a; ++j) {
            const float f = float(j) * m_fadeStep;
            out[j] = out[j] * (1.0f - f) + in[j] * f;
        }
        std::memcpy(m_out[c] + m_outputFill, m_in[c] + d, size_t(n) * sizeof(float));
    }
    m_segmentWrite = m_outputFill;
    m_outputFill += n;
}

void CSoloist::PushIntoOutputBufferRes()
{
    const SoloTable& table = SoloistTables_Get().tables[m_table];
    const int32_t a = m_currentLength;
    const int32_t d = std::max(m_segmentStart - (m_consumed - m_inputFill), 0);
    // Places row 0 so that the fade ends where the body begins: a = 500 at rate 1.5 gives e = d -
    // 749, and row 499, with offset 748, sits at d - 1.
    int32_t e = d - int32_t(float(a) * m_pitchRate - 0.5f);
    // Each negative e is logged, but only one below -2043 is changed, because the history covers
    // the others.
    if (e < 0) {
        Log_Write(kLogLevel, "CSoloist::PushIntoOutputBufferRes", __LINE__, u"Overrun, so offset was clamped");
        // The first tap of a row reads five frames before its offset.
        e = std::max(e, -kHistory + kSoloTapsBefore);
    }
    m_fadeStep = FadeStep(a);
    const int32_t w = m_outputFill - a;
    const int32_t j0 = std::max(0, -kHistory - w);
    const int32_t rows = std::min(a, kSoloRows);
    const int32_t n = OutputLength(m_nextLength);
    for (int32_t c = 0; c < m_channels; ++c) {
        float* out = m_out[c] + w;
        const float* in = m_in[c] - kSoloTapsBefore;
        for (int32_t j = j0; j < rows; ++j) {
            const SoloRow& row = table.rows[size_t(j)];
            const float f = float(j) * m_fadeStep;
            out[j] = out[j] * (1.0f - f) + m_gain * f * Dot12(in + e + row.offset, row.taps);
        }
        float* body = m_out[c] + m_outputFill;
        for (int32_t j = 0; j < n; ++j) {
            const SoloRow& row = table.rows[size_t(j)];
            body[j] = m_gain * Dot12(in + d + row.offset, row.taps);
        }
    }
    m_segmentWrite = m_outputFill;
    m_outputFill += n;
}

int32_t CSoloist::PopOutput(CAudioBuffer* dest, int32_t n)
{
    // With 3500 frames filled, at most 1452 can leave.
    int32_t m = std::max(std::min(n, m_outputFill - kOutputLead), 0);
    if (dest) {
        const int32_t room = dest->GetCapacity() - dest->GetStartFrame() - dest->GetValidFrames();
        // An unsuitable dest yields 0 and leaves the output untouched, whereas a null one discards
        // the frames.
        if (dest->GetLayout() != kLayoutPlanarFloat || !dest->GetStorage()) m = 0;
        m = std::clamp(m, 0, room);
        if (m > 0) dest->AppendFloat(m_out, m_channels, m);
    }
    if (m <= 0) return 0;
    for (int32_t c = 0; c < m_channels; ++c)
        std::memmove(m_out[c] - kHistory, m_out[c] - kHistory + m, size_t(m_outputFill - m + kHistory) * sizeof(float));
    m_outputFill -= m;
    m_segmentWrite -= m;
    return m;
}

}  // namespace velmor
