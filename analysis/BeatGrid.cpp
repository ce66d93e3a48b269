/*
 * Holds a list of beats and answers where the beats of a steady tempo lie around a given time. A
 * grid is filled with AddBeat, and MarkGrid then decides which entries count as grid beats. The
 * position searches first bisect by sample position and then step over unmarked entries. Where the
 * marked beats end, GetBeatsAround continues with the tempo's period. The private helpers take no
 * lock and rely on the public query that calls them to hold it.
 */
#include "analysis/BeatGrid.h"

#include <algorithm>
#include <cmath>

#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"

namespace velmor {
namespace {

// Grid chunks up to 3.1.1 hold a word after the length.
constexpr uint32_t kVersionSpareWord = 0x03010001;

// At 120 BPM this is 60 / 120 * 44100 = 22050 samples. The cap keeps a tiny tempo's huge or
// infinite quotient within what llround can return, and the minimum of 1 lets callers divide by
// the result.
int64_t PeriodOf(float bpm)
{
    if (!(bpm > 0.0f) || !std::isfinite(bpm)) bpm = 120.0f;
    const float samples = 60.0f / bpm * float(kBeatSampleRate);
    return std::max<int64_t>(std::llround(std::min(samples, 2e9f)), 1);
}

// Seconds to samples, halves away from zero.
int64_t ToSamples(double seconds) { return int64_t(seconds > 0 ? seconds * kBeatSampleRate + 0.5 : seconds * kBeatSampleRate - 0.5); }

}  // namespace

void CBeatGrid::Clear()
{
    m_beats.clear();
    m_bpm = 120.0f;
    m_length = 0.0;
}

// Appends without sorting, while SearchPos bisects by position, so beats have to be added in
// ascending order.
int32_t CBeatGrid::AddBeat(int32_t position)
{
    m_beats.push_back(BeatEntry{position, 0, 0});
    return int32_t(m_beats.size()) - 1;
}

void CBeatGrid::MarkGrid(int32_t start, float bpm)
{
    if (m_beats.empty()) return;
    m_bpm = bpm;
    const int64_t period = PeriodOf(bpm);
    // An eighth of a beat: 2756 samples at 120 BPM.
    const int64_t tolerance = period / 8;
    const int32_t count = int32_t(m_beats.size());
    const int32_t s = std::clamp(start, 0, count - 1);

    int64_t expected = m_beats[s].position;
    for (int32_t i = s; i < count; ++i) {
        BeatEntry& beat = m_beats[i];
        // Only earliness rules a beat out; a late one is taken, and the grid goes on from it. With
        // the start at 0 and 120 BPM, a beat at 10000 is 12050 early and stays off, while one at
        // 20000 is 2050 early, is taken and moves the next expected beat to 42050.
        beat.onGrid = expected - beat.position < tolerance ? 1 : 0;
        if (beat.onGrid) expected = beat.position + period;
    }
    expected = m_beats[s].position;
    for (int32_t i = s; i >= 0; --i) {
        BeatEntry& beat = m_beats[i];
        // The mirror image going backwards: a beat is ruled out when it lies too close to the grid
        // beat after it.
        beat.onGrid = beat.position - expected < tolerance ? 1 : 0;
        if (beat.onGrid) expected = beat.position - period;
    }
    int32_t number = 0;
    for (BeatEntry& beat : m_beats)
        if (beat.onGrid) beat.number = ++number;
}

void CBeatGrid::CopyFrom(const CBeatGrid& other)
{
    // Only this grid's lock is taken below, so the other grid must not change during the copy.
    if (&other == this) return;
    CCritLock lock(m_lock);
    m_bpm = other.m_bpm;
    m_length = other.m_length;
    m_beats = other.m_beats;
}

float CBeatGrid::GetBpm()
{
    CCritLock lock(m_lock);
    return m_bpm;
}

int32_t CBeatGrid::GetCount()
{
    CCritLock lock(m_lock);
    return int32_t(m_beats.size());
}

double CBeatGrid::GetLength()
{
    CCritLock lock(m_lock);
    return m_length;
}

bool CBeatGrid::IsEmpty()
{
    CCritLock lock(m_lock);
    return m_beats.empty();
}

double CBeatGrid::GetBeatPeriod()
{
    CCritLock lock(m_lock);
    // Half a second is the period at 120 BPM, the same fallback as in PeriodOf.
    return m_bpm > 0.0f && std::isfinite(m_bpm) ? 60.0 / double(m_bpm) : 0.5;
}

BeatEntry CBeatGrid::GetBeat(int32_t index)
{
    CCritLock lock(m_lock);
    if (index < 0 || index >= int32_t(m_beats.size())) return BeatEntry{};
    return m_beats[size_t(index)];
}

double CBeatGrid::GetBeatTime(int32_t index)
{
    return double(GetBeat(index).position) * (1.0 / kBeatSampleRate);
}

int32_t CBeatGrid::GetBeatValue(int32_t index) { return GetBeat(index).number; }

int32_t CBeatGrid::GetBeatPos(int32_t index)
{
    CCritLock lock(m_lock);
    if (index >= int32_t(m_beats.size())) return -1;
    return FindNextGridBeat(index);
}

int32_t CBeatGrid::GetFirstGridBeat()
{
    CCritLock lock(m_lock);
    return std::max(FindNextGridBeat(0), 0);
}

int32_t CBeatGrid::FindBeat(double seconds)
{
    CCritLock lock(m_lock);
    if (m_beats.empty()) return -1;
    return std::max(FindLastGridBeat(ToSamples(seconds)), 0);
}

int64_t CBeatGrid::Period() const { return PeriodOf(m_bpm); }

int32_t CBeatGrid::SearchPos(int64_t position) const
{
    // Finds the first beat beyond position, so the one before it is the answer; of several beats
    // at the same position, the last is returned.
    auto it = std::upper_bound(m_beats.begin(), m_beats.end(), position,
                               [](int64_t p, const BeatEntry& beat) { return p < beat.position; });
    return int32_t(it - m_beats.begin()) - 1;
}

int32_t CBeatGrid::FindLastGridBeat(int64_t position) const
{
    for (int32_t i = SearchPos(position); i >= 0; --i)
        if (m_beats[i].onGrid) return i;
    return -1;
}

int32_t CBeatGrid::FindNextGridBeat(int32_t index) const
{
    if (index < 0) return -1;
    for (int32_t i = index; i < int32_t(m_beats.size()); ++i)
        if (m_beats[i].onGrid) return i;
    return -1;
}

void CBeatGrid::GetBeatsAround(int64_t position, int64_t& before, int64_t& after)
{
    CCritLock lock(m_lock);
    const int64_t period = Period();
    // Without any grid beat, the grid is counted from sample 0: at 120 BPM, position 50000 gives
    // 44100 and 66150.
    before = period * (position / period);
    after = before + period;
    const int32_t first = FindNextGridBeat(0);
    if (first < 0) return;
    const int32_t last = FindLastGridBeat(position);
    if (last < 0) {
        // The grid extended backwards from its first beat.
        const int64_t f = m_beats[first].position;
        // The - 1 keeps a position exactly on an extended beat as before, not after. With the
        // first beat at 30000 and period 22050, position 5000 gives after 7950 and before -14100,
        // while position 7950 gives 30000 and 7950.
        after = f - period * ((f - position - 1) / period);
        before = after - period;
        return;
    }
    before = m_beats[last].position;
    const int32_t next = FindNextGridBeat(last + 1);
    if (next >= 0) {
        after = m_beats[next].position;
        return;
    }
    // The grid extended forwards from its last beat.
    before += period * ((position - before) / period);
    // With the last beat at 100000 and period 22050, position 150000 is two whole periods on,
    // giving 144100 and 166150.
    after = before + period;
}

void CBeatGrid::GetBeatTimesAround(double seconds, double& before, double& after)
{
    int64_t b = 0, a = 0;
    GetBeatsAround(ToSamples(seconds), b, a);
    before = double(b) * (1.0 / kBeatSampleRate);
    after = double(a) * (1.0 / kBeatSampleRate);
}

void CBeatGrid::Serialize(CBinArchive& archive)
{
    CCritLock lock(m_lock);
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        archive.WriteFloat(m_bpm);
        archive.WriteDouble(m_length);
        archive.WriteInt(int32_t(m_beats.size()));
        for (const BeatEntry& beat : m_beats) {
            archive.WriteInt(beat.position);
            archive.WriteInt(beat.onGrid);
            archive.WriteInt(beat.number);
        }
        chunk.End();
        return;
    }
    // The old beats go before anything is read, so a throw further down does not bring them back.
    m_beats.clear();
    m_bpm = archive.ReadFloat();
    m_length = archive.ReadDouble();
    if (chunk.GetVersion() <= kVersionSpareWord) archive.ReadInt();
    const int32_t count = archive.ReadInt();
    CFileStream* stream = archive.GetStream();
    // A chunk without a length is bounded by the end of the stream instead.
    const int64_t end = chunk.GetLength() > 0 ? chunk.GetStart() + chunk.GetLength() : stream->GetLength();
    // Checked before reserve, so a damaged count cannot ask for a huge allocation; 3 beats need 36
    // bytes. The product is taken in 64 bits because a large count would overflow 32.
    if (count < 0 || int64_t(count) * int64_t(sizeof(BeatEntry)) > end - stream->GetPosition())
        throw CExcptFile(kFileShortRead);
    m_beats.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        BeatEntry beat;
        beat.position = archive.ReadInt();
        beat.onGrid = archive.ReadInt();
        beat.number = archive.ReadInt();
        m_beats.push_back(beat);
    }
    chunk.End();
}

}  // namespace velmor
