#include "media/MediaSource.h"

#include <algorithm>

namespace velmor {

CMediaSource::CMediaSource(const CStr& path, int32_t fallback) : m_fallback(fallback), m_path(path) {}

// Members go in reverse order: tags, video format, audio format, path.
CMediaSource::~CMediaSource() = default;

double CMediaSource::GetProgress() const
{
    const double duration = GetDuration();
    if (m_position <= 0.0 || duration <= 0.0) return 0.0;
    return m_position / duration * 100.0;
}

double CMediaSource::GetDuration() const
{
    return std::max(m_audioFormat.GetDuration(), m_videoFormat.GetDuration());
}

}  // namespace velmor
