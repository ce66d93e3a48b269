// The listener through which a combo box tells its owner of selection changes, right
// clicks and an opening drop list; the base does nothing.
#pragma once

#include <cstdint>

namespace velmor {

class CGrobComboBox;
struct CGrobMouseEvent;

class CGrobComboListener {
public:
    // The keyboard or the wheel changed the selection, or a drop list closed.
    virtual void OnComboChange(CGrobComboBox* /*combo*/) {}
    // index: the selected index on the combo, the row on a drop list.
    virtual void OnComboRButtonUp(CGrobComboBox* /*combo*/, int32_t /*index*/, CGrobMouseEvent& /*event*/) {}
    // The drop list is about to open: the items may still change.
    virtual void OnComboDropDown(CGrobComboBox* /*combo*/) {}

protected:
    ~CGrobComboListener() = default;
};

}  // namespace velmor
