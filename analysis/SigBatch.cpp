/*
 * Holds signature answers in one map per thread, with a depth that each batch raises and lowers.
 * Lookups and additions work only while the depth is above zero, so a batch must end on the thread
 * it began on.
 */
#include "analysis/SigBatch.h"

#include <unordered_map>

namespace velmor {
namespace {

struct Answer {
    MediaSig sig;
    // False is an answer too: Find still returns true for it.
    bool readable;
};

struct ThreadBatch {
    int depth = 0;
    std::unordered_map<std::u16string, Answer> answers;
};

thread_local ThreadBatch t_batch;

}  // namespace

CSigBatch::CSigBatch() { ++t_batch.depth; }

CSigBatch::~CSigBatch()
{
    if (--t_batch.depth == 0) t_batch.answers.clear();
}

bool CSigBatch::Find(const std::u16string& path, MediaSig& sig, bool& readable)
{
    if (t_batch.depth == 0) return false;
    auto found = t_batch.answers.find(path);
    if (found == t_batch.answers.end()) return false;
    sig = found->second.sig;
    readable = found->second.readable;
    return true;
}

void CSigBatch::Remember(const std::u16string& path, const MediaSig& sig, bool readable)
{
    if (t_batch.depth > 0) t_batch.answers.insert_or_assign(path, Answer{sig, readable});
}

}  // namespace velmor
