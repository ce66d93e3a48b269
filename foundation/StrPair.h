// Small string records: CStrPair (a word and two strings) and CStrTriple (three strings).
// The strings start empty and are released with the record.
#pragma once

#include <cstdint>

#include "foundation/Str.h"

namespace velmor {

struct CStrPair {
    CStrPair() = default;
    explicit CStrPair(CStringMgr* mgr) : first(mgr), second(mgr) {}

    int32_t value = 0;
    CStr first;
    CStr second;
};

struct CStrTriple {
    CStrTriple() = default;
    explicit CStrTriple(CStringMgr* mgr) : first(mgr), second(mgr), third(mgr) {}

    CStr first;
    CStr second;
    CStr third;
};

}  // namespace velmor
