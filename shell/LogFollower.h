// CLogFollower: what the log viewer shows of the growing log file: read a bounded slice
// every 22nd timer call and hold at most a bounded tail, so a long run never stalls the
// window or fills memory.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/Str.h"

namespace velmor {

inline constexpr int32_t kLogPollEvery = 22;
inline constexpr int64_t kLogReadBytesMax = 1 << 20;
inline constexpr size_t kLogViewCharsMax = 8u << 20;

class CLogFollower {
public:
    // The file the log module writes, or another source of the same shape.
    struct Source {
        int64_t (*getSize)();
        void (*readText)(CStr& text, int64_t first, int64_t end);
    };

    explicit CLogFollower(size_t charsMax = kLogViewCharsMax);
    CLogFollower(Source source, size_t charsMax);

    // One call of the window's timer; true when the text changed.
    bool OnTimer();
    // Reads the next slice now; true when the text changed.
    bool Poll();

    const std::u16string& GetText() const { return m_text; }
    // Where the text the last change added begins; after a trim the whole text is new.
    size_t GetAppendedFrom() const { return m_appendedFrom; }
    bool WasTrimmed() const { return m_trimmed; }
    int64_t GetShownSize() const { return m_shown; }
    int64_t GetLastReadBytes() const { return m_lastRead; }

private:
    void DropOldest();

    Source m_source;
    size_t m_charsMax;
    std::u16string m_text;
    int64_t m_shown = 0;
    int64_t m_lastRead = 0;
    int32_t m_ticks = 0;
    size_t m_appendedFrom = 0;
    bool m_trimmed = false;
};

}  // namespace velmor
