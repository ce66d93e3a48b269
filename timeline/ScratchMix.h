// CScratchMix: a parentless mix root for a copy on its way to the clipboard, released at
// the end of the scope; and the text of a time range as the view's tooltips show it.
#pragma once

#include <cstdint>

#include "foundation/Str.h"
#include "mixdoc/SpecTimeline.h"

namespace velmor {

class CScratchMix {
public:
    explicit CScratchMix(int32_t docType) : m_root(CSpecTimeline::New(docType)) {}
    ~CScratchMix()
    {
        if (m_root) m_root->Release();
    }
    CScratchMix(const CScratchMix&) = delete;
    CScratchMix& operator=(const CScratchMix&) = delete;
    // Null when memory ran out.
    CSpecTimeline* Get() const { return m_root; }

private:
    CSpecTimeline* m_root;
};

// "start -> end ( length )" in source time: mix times divided by the tempo factor.
CStr Timeline_RangeText(double start, double end, double tempo);

}  // namespace velmor
