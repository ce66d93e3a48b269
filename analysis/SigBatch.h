// CSigBatch: while one lives on a thread, media signatures asked for by path on that
// thread are read once per path, so that loading a mix whose items share files reads
// each file once and every item of a file gets the same answer.
#pragma once

#include <string>

#include "analysis/MediaSig.h"

namespace velmor {

class CSigBatch {
public:
    // Batches on one thread nest: the outermost one holds the answers.
    CSigBatch();
    ~CSigBatch();
    CSigBatch(const CSigBatch&) = delete;
    CSigBatch& operator=(const CSigBatch&) = delete;

    // The answer for path in the calling thread's batch; false without one.
    static bool Find(const std::u16string& path, MediaSig& sig, bool& readable);
    // Keeps the answer for the rest of the calling thread's batch, if there is one.
    static void Remember(const std::u16string& path, const MediaSig& sig, bool readable);
};

}  // namespace velmor
