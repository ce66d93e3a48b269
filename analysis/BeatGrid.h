// CBeatGrid: the beats of one audio file at sample positions of 44100 per second, with
// the beats on the regular grid of its tempo marked and numbered. The audio parse job
// publishes it; items snap and stretch to it from any thread, so every query takes the
// grid's own lock.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/CritSection.h"

namespace velmor {

class CBinArchive;

inline constexpr double kBeatSampleRate = 44100.0;

// One beat, in its stored form.
struct BeatEntry {
    int32_t position = 0;  // samples at 44100 Hz
    int32_t onGrid = 0;
    int32_t number = 0;    // 1-based among the on-grid beats; 0 when never marked
};
static_assert(sizeof(BeatEntry) == 12);

class CBeatGrid {
public:
    CBeatGrid() = default;
    CBeatGrid(const CBeatGrid&) = delete;
    CBeatGrid& operator=(const CBeatGrid&) = delete;

    // ---- building, by the owner alone or under the lock ----
    // No beats, 120 BPM, length 0.
    void Clear();
    // Appends an unmarked beat; its index.
    int32_t AddBeat(int32_t position);
    // Appends a copy of an entry, flags and number included.
    void AddEntry(const BeatEntry& entry) { m_beats.push_back(entry); }
    void SetLength(double seconds) { m_length = seconds; }
    // Stores the tempo and marks the beats that lie on its grid, walking both ways from
    // the beat at start; nothing on an empty list.
    void MarkGrid(int32_t start, float bpm);

    // ---- queries and copies, each under the lock ----
    // Takes the other grid's tempo, length and beats (the other is read without its lock).
    void CopyFrom(const CBeatGrid& other);
    float GetBpm();
    int32_t GetCount();
    bool IsEmpty();
    double GetLength();
    // 60 / BPM, in seconds.
    double GetBeatPeriod();
    // The entry at index; all fields 0 outside the list.
    BeatEntry GetBeat(int32_t index);
    // The entry's position in seconds, 0 outside the list.
    double GetBeatTime(int32_t index);
    // The entry's beat number, 0 outside the list.
    int32_t GetBeatValue(int32_t index);
    // The first on-grid entry at or after index; -1 outside the list or when none follows.
    int32_t GetBeatPos(int32_t index);
    // The first on-grid entry, 0 when there is none.
    int32_t GetFirstGridBeat();
    // The last on-grid entry at or before the time; 0 when none precedes it, -1 on an
    // empty list.
    int32_t FindBeat(double seconds);
    // The beat at or before position and the next beat after it, in samples; beats
    // beyond the marked ones are extended at the tempo's period.
    void GetBeatsAround(int64_t position, int64_t& before, int64_t& after);
    // The same for a time in seconds.
    void GetBeatTimesAround(double seconds, double& before, double& after);

    // One chunk: BPM, length, count, beats. A count beyond the bytes present throws
    // CExcptFile 7; loading replaces the beats.
    void Serialize(CBinArchive& archive);

    CCritSection& GetLock() { return m_lock; }

private:
    // The tempo's period in samples (a tempo that is no tempo counts as 120 BPM).
    int64_t Period() const;
    // The last beat at or before position, -1 before the first or without beats.
    int32_t SearchPos(int64_t position) const;
    int32_t FindLastGridBeat(int64_t position) const;
    int32_t FindNextGridBeat(int32_t index) const;

    CCritSection m_lock;
    double m_length = 0.0;
    std::vector<BeatEntry> m_beats;
    float m_bpm = 120.0f;
};

}  // namespace velmor
