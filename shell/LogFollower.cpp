#include "shell/LogFollower.h"

#include <algorithm>

#include "foundation/Log.h"

namespace velmor {
namespace {

constexpr std::u16string_view kDroppedLine = u"[earlier lines dropped]\r\n";

}  // namespace

CLogFollower::CLogFollower(size_t charsMax) : CLogFollower(Source{&Log_GetSize, &Log_ReadText}, charsMax) {}

CLogFollower::CLogFollower(Source source, size_t charsMax)
    : m_source(source), m_charsMax(std::max(charsMax, kDroppedLine.size() * 2))
{
}

bool CLogFollower::OnTimer()
{
    if (++m_ticks < kLogPollEvery) return false;
    m_ticks = 0;
    return Poll();
}

bool CLogFollower::Poll()
{
    m_lastRead = 0;
    const int64_t size = m_source.getSize();
    if (size <= m_shown) return false;  // a log never shrinks while it is written
    // Whole characters only: the file is UTF-16 after its two-byte mark.
    int64_t end = std::min(size, m_shown + kLogReadBytesMax);
    if ((end - m_shown) % 2 != 0 && end < size) --end;
    if (end <= m_shown) return false;
    CStr slice;
    m_source.readText(slice, m_shown, end);
    m_lastRead = end - m_shown;
    m_shown = end;
    const char16_t* chars = slice.GetString();
    size_t count = size_t(slice.GetLength());
    if (end - m_lastRead == 0 && count > 0 && chars[0] == 0xFEFF) {  // the file's byte-order mark
        ++chars;
        --count;
    }
    if (count == 0) return false;
    m_appendedFrom = m_text.size();
    m_trimmed = false;
    m_text.append(chars, count);
    if (m_text.size() > m_charsMax) {
        DropOldest();
        m_appendedFrom = 0;
        m_trimmed = true;
    }
    return true;
}

void CLogFollower::DropOldest()
{
    // Keep the newest text, starting at a line's beginning, behind one notice line.
    const size_t keep = m_charsMax - kDroppedLine.size();
    size_t cut = m_text.size() - keep;
    const size_t lineEnd = m_text.find(u'\n', cut > 0 ? cut - 1 : 0);
    if (lineEnd != std::u16string::npos && lineEnd + 1 < m_text.size()) cut = lineEnd + 1;
    std::u16string kept(kDroppedLine);
    kept.append(m_text, cut, std::u16string::npos);
    m_text = std::move(kept);
}

}  // namespace velmor
