// CDirViewCount: how many rows a file list of the browser holds, as the shell's controls
// that show that count read it. The directory view implements it; the shell never links
// the view itself.
#pragma once

#include <cstdint>

namespace velmor {

class CDirViewCount {
public:
    virtual ~CDirViewCount();
    // Any thread; the list's own lock is taken when it has one.
    virtual int32_t GetRowCount() const = 0;
};

}  // namespace velmor
