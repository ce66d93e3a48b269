// The listener through which buttons report to their owners, held by an owner as a
// secondary base; every operation has a do-nothing default.
#pragma once

#include "toolkit/GrobEvents.h"

namespace velmor {

class CGrob;
class CGrobButton;

class CGrobButtonListener {
public:
    virtual void OnButtonDown(CGrobButton* /*button*/, CGrobMouseEvent& /*event*/) {}
    virtual void OnButtonUp(CGrobButton* /*button*/, CGrobMouseEvent& /*event*/) {}
    // May replace the tooltip text the button wrote into the event.
    virtual void OnButtonHover(CGrobButton* /*button*/, CGrobMouseEvent& /*event*/) {}
    virtual void OnButtonClick(CGrobButton* /*button*/) {}
    virtual void OnButtonDblClk(CGrobButton* /*button*/, CGrobMouseEvent& /*event*/) {}
    // The object that accepts the drag, or null.
    virtual CGrob* OnButtonDrag(CGrobButton* /*button*/, CGrobDragEvent& /*event*/) { return nullptr; }

protected:
    ~CGrobButtonListener() = default;
};

}  // namespace velmor
