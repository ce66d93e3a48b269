// CGrobTrackArea: the lanes of a mix window. So far it keeps the resume flag of the
// palette's Play button and starts the rubber-band selection.
#pragma once

#include <cstdint>

#include "toolkit/Grob.h"

namespace velmor {

class CSpecTimeline;

class CGrobTrackArea : public CGrob {
public:
    CGrobTrackArea(CGrob* parent, CSpecTimeline* document);

    // Set by Play while the mix plays; a click in the area clears it.
    void SetResume(bool resume) { m_resume = resume ? 1 : 0; }
    bool GetResume() const { return m_resume != 0; }
    // Starts a rubber band at the point when none is active, the view is idle (no
    // capture) and the document is a mix; whether it started.
    bool BeginLasso(const CPointV& point, int32_t flag);
    bool IsLassoActive() const { return m_lasso != 0; }
    const CPointV& GetLassoStart() const { return m_lassoStart; }
    void EndLasso() { m_lasso = 0; }

    void OnLButtonDown(CGrobMouseEvent& event) override;

private:
    CSpecTimeline* m_document;  // the window's, not owned
    int32_t m_resume = 0;
    int32_t m_lasso = 0;
    CPointV m_lassoStart;
};

}  // namespace velmor
