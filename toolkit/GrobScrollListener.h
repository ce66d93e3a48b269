// The listener through which a scroll bar reports position changes to its owner.
#pragma once

namespace velmor {

class CGrobScrollBar;

class CGrobScrollListener {
public:
    // increased: the new position is greater than the old one.
    virtual void OnScrollChanged(CGrobScrollBar* bar, bool increased) = 0;

protected:
    ~CGrobScrollListener() = default;
};

}  // namespace velmor
