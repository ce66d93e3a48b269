// The listener through which the toolkit's value controls report to their owners, held
// by an owner as a secondary base. A control calls only what it needs.
#pragma once

#include <cstdint>

#include "foundation/Str.h"
#include "toolkit/GrobEvents.h"

namespace velmor {

class CGrob;

class CGrobCtrlListener {
public:
    // The user changed the control's value.
    virtual void OnCtrlChanged(CGrob* control) = 0;
    // The owner may set the tooltip shown over the control; the answer becomes the
    // control's mouse-move result.
    virtual int32_t OnCtrlTooltip(CGrob* control, CStr& tooltip) = 0;
    // The right button was released over the control.
    virtual void OnCtrlRButtonUp(CGrob* control, CGrobMouseEvent& event) = 0;

protected:
    ~CGrobCtrlListener() = default;
};

}  // namespace velmor
