// CSpecViewElement: what the document model knows of the view element that draws an
// object (attachment word 9). The undo thread reads both answers, so they must be safe
// to call from any thread.
#pragma once

#include <cstdint>

namespace velmor {

// A rectangle in the 16-byte form of the view layer.
struct SpecViewRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};
static_assert(sizeof(SpecViewRect) == 16);

class CSpecViewElement {
public:
    virtual SpecViewRect GetRect() = 0;
    // The host window that shows the element is being closed.
    virtual bool IsClosing() = 0;

protected:
    ~CSpecViewElement() = default;
};

}  // namespace velmor
