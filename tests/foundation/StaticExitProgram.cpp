// A program whose objects of static lifetime still hold strings and elements when it
// ends: each releases them through the default manager, which must outlive them all.
// Run under AddressSanitizer, it exits cleanly only when that order holds.
#include <cstdio>

#include "foundation/CritSection.h"
#include "foundation/GrowArray.h"
#include "foundation/HashMap.h"
#include "foundation/PoolList.h"
#include "foundation/Str.h"
#include "foundation/StrArray.h"

using namespace velmor;

namespace {

// Constructed before anything asks for the default manager, so the manager comes into
// being inside the first container's construction.
CCritSection g_lock;
CGrowArray<CStr> g_array;
CPoolList<CStr> g_list;
CHashMap<CStr, CStr> g_map;
CStrArray g_strings;
CStr g_text;

}  // namespace

int main()
{
    CCritLock hold(g_lock);
    for (int i = 0; i < 100; ++i) {
        CStr value;
        value.Format(u"element %d", i);
        g_array.Add(value);
        g_list.AddTail(value);
        g_map.SetAt(value, value + u" value");
        g_strings.Add(value);
    }
    g_text = g_array[99];
    std::printf("%d %d %d %d\n", g_array.GetCount(), g_list.GetCount(), g_map.GetCount(), g_strings.GetCount());
    return g_text.GetLength() == 10 ? 0 : 1;
}
