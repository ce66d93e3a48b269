// CSegMarkStore: the growable list of segment marks that the segment analyser fills
// and the segment marks read back by index.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace velmor {

struct SegMark {
    int32_t start = 0;   // sample position in the analysed audio
    int32_t length = 0;  // samples; negative when no length is given
    bool operator==(const SegMark&) const = default;
};
static_assert(sizeof(SegMark) == 8);

class CSegMarkStore {
public:
    // Room for count marks before the list grows.
    void SetSize(int32_t count) { m_marks.reserve(size_t(std::max(count, 0))); }
    void Reset() { m_marks.clear(); }
    void Add(int32_t start, int32_t length) { m_marks.push_back(SegMark{start, length}); }

    int32_t GetCount() const { return int32_t(m_marks.size()); }
    // 0 outside the list.
    int32_t GetStart(int32_t index) const { return InRange(index) ? m_marks[size_t(index)].start : 0; }
    int32_t GetLength(int32_t index) const { return InRange(index) ? m_marks[size_t(index)].length : 0; }

private:
    bool InRange(int32_t index) const { return index >= 0 && index < int32_t(m_marks.size()); }

    std::vector<SegMark> m_marks;
};

}  // namespace velmor
