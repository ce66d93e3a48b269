// Test helper: a string manager that counts what it hands out and can be told to run dry.
#pragma once

#include <cstdlib>
#include <vector>

#include "foundation/StringMgr.h"

namespace velmor {

class CountingMgr : public CStringMgr {
public:
    ~CountingMgr() override { FreeNil(); }
    void* Allocate(size_t bytes) override
    {
        if (dry) return nullptr;
        sizes.push_back(bytes);
        ++allocations;
        ++live;
        return std::malloc(bytes);
    }
    void Free(void* p) override
    {
        --live;
        std::free(p);
    }
    bool dry = false;
    int allocations = 0;
    int live = 0;
    std::vector<size_t> sizes;
};

}  // namespace velmor
