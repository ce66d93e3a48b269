// CVideoReaderHQ: the frames of one video file for a play cursor that moves forward or
// backward at the caller's own rate: the last frame is kept for forward play, a cache of
// up to 201 frames for backward play, and the file is sought only when the cursor jumps.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Str.h"
#include "media/FrameSource.h"

namespace velmor {

class CMediaReader;

// Frames the backward cache holds at most.
inline constexpr int32_t kHqCacheFrames = 201;

class CVideoReaderHQ : public CFrameSource {
public:
    // Opens the file's video in RGB32 at the largest size inside the box with the file's
    // display aspect. ok is false without a record of the file's display size, or when
    // the file or its video cannot be opened.
    CVideoReaderHQ(const CStr& path, const CPointV& box, bool& ok);
    ~CVideoReaderHQ() override;

    // The frame for the cursor at time, turned upright; the last three arguments are
    // not used.
    CVideoBuffer* GetFrame(double time, int32_t reverse, int32_t oriented, double itemLength) override;
    // The display size turned by the file's orientation.
    void GetSize(CPointV& size) const override;

    // Moves the play position (negative becomes 0) and seeks there.
    int SetPosition(double seconds);
    int DoSeek();
    void ClearCache();

    // The size frames are delivered at, seeks made so far and frames cached (diagnostics).
    const CPointV& GetOutputSize() const { return m_outputSize; }
    int32_t GetSeekCount() const { return m_seeks; }
    int32_t GetCacheSize() const { return int32_t(m_cache.size()); }

private:
    // The frame for the cursor, with one reference for the caller.
    CVideoBuffer* BleedFrameFwd(double t);
    CVideoBuffer* BleedFrameRev(double t);
    // Drops the cached frames that start at or after t and gives the last one that
    // starts before it (kept in the cache, no reference added); null when none.
    CVideoBuffer* DropFramesFrom(double t);

    CStr m_path;
    CPointV m_displaySize{0, 0};
    int32_t m_orientation = 0;
    CPointV m_outputSize{0, 0};
    std::unique_ptr<CMediaReader> m_reader;
    int32_t m_reverse = 0;
    CVideoBuffer* m_current = nullptr;
    double m_playPosition = 0.0;
    // In decoding order, ascending times; backward play only.
    std::vector<CVideoBuffer*> m_cache;
    int32_t m_seeks = 0;
};

}  // namespace velmor
