// CSoloMarks: the segment marks of a parsed audio file, forwards and mirrored for
// reverse playback. The audio parse job feeds it while decoding and stores it; the
// soloist stretch engine cuts its segments at the marks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/SegMarkStore.h"

namespace velmor {

class CAudioBuffer;
class CBinArchive;
class CSegAnalyzer;

class CSoloMarks {
public:
    static constexpr int32_t kBlockFrames = 2048;
    static constexpr int32_t kStoreSize = 8192;

    CSoloMarks();
    ~CSoloMarks();
    CSoloMarks(const CSoloMarks&) = delete;
    CSoloMarks& operator=(const CSoloMarks&) = delete;

    // A new list in owner (a previous one deleted), initialised for sampleRate; false
    // when its analyser cannot be made.
    static bool Create(std::unique_ptr<CSoloMarks>& owner, int32_t sampleRate);
    static void Delete(std::unique_ptr<CSoloMarks>& owner) { owner.reset(); }
    // Stores or loads owner's list inside one more chunk; an empty owner first gets an
    // empty list without an analyser.
    static void Load(CBinArchive& archive, std::unique_ptr<CSoloMarks>& owner);

    // Empty lists and a new analyser; false when it cannot be made.
    bool Init(int32_t sampleRate);
    // Interleaved 16-bit stereo; false once the analyser stops taking input.
    bool AddBuffer(const CAudioBuffer& buffer);
    bool AddSamples(int64_t byteCount, const int16_t* samples);
    // Ends the analysis and fills both lists.
    bool Finish();
    void BuildReverse();
    // One chunk: count and the forward marks. Loading takes only as many marks as the
    // bytes present hold, in order from 0 (CExcptFile 7 otherwise, with both lists
    // empty), and rebuilds the mirrored list.
    void Serialize(CBinArchive& archive);

    // The mark at position, else the nearer neighbour (ties to the lower); -1 before the
    // first or beyond the last mark.
    int32_t FindNearest(bool reverse, int32_t position) const;
    // Index clamped to the list: start 0 on an empty list; length 500 when the list is
    // empty or the mark gives none.
    int32_t GetSegStart(int32_t index, bool reverse) const;
    int32_t GetSegLength(int32_t index, bool reverse) const;
    int32_t GetCount() const { return int32_t(m_forward.size()); }
    void SetMarks(std::vector<SegMark> marks);

private:
    const std::vector<SegMark>& List(bool reverse) const { return reverse ? m_reverse : m_forward; }

    std::unique_ptr<CSegMarkStore> m_store;
    std::unique_ptr<CSegAnalyzer> m_analyzer;
    std::vector<float> m_left;
    std::vector<float> m_right;
    std::vector<SegMark> m_forward;
    std::vector<SegMark> m_reverse;
};

}  // namespace velmor
