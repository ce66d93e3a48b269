// CAudioParseJob: the parse job of a media file's audio. Besides its progress it
// publishes the media's beat grid, which items read for as long as they hold the
// job's parse entry.
#pragma once

#include "analysis/BeatGrid.h"
#include "analysis/ParseJob.h"

namespace velmor {

class CAudioParseJob : public CParseJob {
public:
    explicit CAudioParseJob(const CStr& path) : CParseJob(path, kParseAudio) {}

    // The published grid: it lives as long as the job.
    CBeatGrid* GetBeatGrid() { return &m_grid; }

private:
    CBeatGrid m_grid;
};

}  // namespace velmor
