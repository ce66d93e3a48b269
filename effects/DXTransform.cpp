#include "effects/DXTransform.h"

#include <mutex>
#include <string>
#include <vector>

#include "effects/DXTFade.h"
#include "effects/VideoTransCatalogue.h"
#include "foundation/FilterCatalog.h"

namespace velmor {
namespace {

struct Maker {
    Guid clsid;
    DXTransformMaker make;
};

std::mutex g_lock;
std::vector<Maker>& Makers()
{
    static std::vector<Maker> makers;
    return makers;
}

}  // namespace

void DXTransform_Register(const Guid& clsid, const char16_t* friendlyName, DXTransformMaker maker)
{
    {
        std::lock_guard lock(g_lock);
        auto& makers = Makers();
        std::erase_if(makers, [&](const Maker& m) { return m.clsid == clsid; });
        makers.push_back({clsid, std::move(maker)});
    }
    FilterCatalog_Remove(kCategoryVideoTransitions, clsid);
    // A transform has no pins: the entry only announces the class id.
    FilterCatalog_Add({kCategoryVideoTransitions, clsid, friendlyName ? friendlyName : u"", {}});
}

void DXTransform_Unregister(const Guid& clsid)
{
    {
        std::lock_guard lock(g_lock);
        std::erase_if(Makers(), [&](const Maker& m) { return m.clsid == clsid; });
    }
    FilterCatalog_Remove(kCategoryVideoTransitions, clsid);
}

std::unique_ptr<CDXTransform> DXTransform_Create(const Guid& clsid)
{
    DXTransformMaker make;
    {
        std::lock_guard lock(g_lock);
        for (const Maker& m : Makers())
            if (m.clsid == clsid) make = m.make;
    }
    return make ? make() : nullptr;
}

void DXTransform_RegisterBuiltIn()
{
    const VideoTransRow* fade = VideoTrans_GetRow(kVideoTransRowFade);
    DXTransform_Register(fade->clsid, fade->name, [] { return std::make_unique<CDXTFade>(); });
}

}  // namespace velmor
