// CSnipdeckTrackPanel: the right part of a Snipdeck window, where the clip lies on its
// time line. It carries the clip's copy and paste, which the window's commands, keys and
// drops use.
#pragma once

#include <cstdint>

#include "foundation/UniqueId.h"
#include "toolkit/Grob.h"

namespace velmor {

class CTimeline;
class ClipOffer;
class SegPropDlg;

class CSnipdeckTrackPanel : public CGrob {
public:
    CSnipdeckTrackPanel(CGrob* parent, CTimeline* doc, SegPropDlg* owner);
    ~CSnipdeckTrackPanel() override;

    // The clip onto the clipboard in the private format, or dragged out with drag; a
    // first play range of 0.05 s or more cuts it to that range. 1 when something was
    // copied; 0 for an empty clip or when the clipboard refused (it says why).
    int32_t Copy(bool drag);
    // The clip becomes the first clip of the data (the clipboard's when null), playing on
    // when it played. 1 when the clip was replaced; 0 when the data holds nothing that
    // plays (a file no loader takes is named in a message), or came from this panel by a
    // drag.
    int32_t Paste(const ClipOffer* data);
    // The identity copies and drags of this panel carry.
    const CUniqueId& GetSourceId() const { return m_id; }
    bool IsInDialog() const { return m_owner != nullptr; }

    // One chunk; the time line's own state joins it with the track area.
    int32_t Serialize(CBinArchive& archive) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;

private:
    CUniqueId m_id;
    CTimeline* m_doc;
    SegPropDlg* m_owner;
};

}  // namespace velmor
