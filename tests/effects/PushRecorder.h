// A transform that keeps what the last property bag pushed into it held, in order, and
// answers Load as told: what a transition family handed its transform.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "effects/DXTransform.h"
#include "effects/PropBag.h"

namespace velmor {

using PushedPairs = std::vector<std::pair<std::u16string, std::u16string>>;

struct PushRecorder : CDXTransform {
    static inline PushedPairs pairs;
    static inline int loads = 0;
    static inline HResult answer = kHrOk;
    HResult Load(const CPropBag& bag) override
    {
        ++loads;
        pairs.clear();
        for (int32_t i = 0; i < bag.GetCount(); ++i)
            pairs.emplace_back(bag.GetNameAt(i).GetString(), bag.GetValueAt(i).GetString());
        return answer;
    }
    HResult Execute(const CVideoBuffer&, const CVideoBuffer&, CVideoBuffer&, float, float) override { return kHrOk; }
};

}  // namespace velmor
