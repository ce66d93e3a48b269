/*
 * Keeps a process-wide list of makers by class id and mirrors it in the filter catalogue.
 * Registering and unregistering change the list under g_lock, then the catalogue once the lock is
 * released. Creating looks a maker up under the lock and runs it outside. The built-in transforms
 * go through the same registration, with class id and name taken from their catalogue rows.
 */
#include "effects/DXTransform.h"

#include <mutex>
#include <string>
#include <vector>

#include "effects/DXTBarnDoors.h"
#include "effects/DXTBlinds.h"
#include "effects/DXTCheckerBoard.h"
#include "effects/DXTCompositor.h"
#include "effects/DXTCompositor2.h"
#include "effects/DXTFade.h"
#include "effects/DXTGradientWipe.h"
#include "effects/DXTInset.h"
#include "effects/DXTIris.h"
#include "effects/DXTPixelate.h"
#include "effects/DXTRadialWipe.h"
#include "effects/DXTRandomBars.h"
#include "effects/DXTRandomDissolve.h"
#include "effects/DXTSlide.h"
#include "effects/DXTSmpteWipe.h"
#include "effects/DXTSpiral.h"
#include "effects/DXTStretch.h"
#include "effects/DXTStrips.h"
#include "effects/DXTWheel.h"
#include "effects/DXTZigZag.h"
#include "effects/tables/VideoTransCatalogue.h"
#include "foundation/FilterCatalog.h"

namespace velmor {
namespace {

struct Maker {
    Guid clsid;
    DXTransformMaker make;
};

// Gives each built-in the same plain function signature, so that the table below can hold function
// pointers.
template <class Transform>
std::unique_ptr<CDXTransform> Make()
{
    return std::make_unique<Transform>();
}

// Guards the list that Makers() returns; take it before touching the list.
std::mutex g_lock;
std::vector<Maker>& Makers()
{
    // Built on first use, so a registration made during static initialisation finds a live list.
    static std::vector<Maker> makers;
    return makers;
}

}  // namespace

void DXTransform_Register(const Guid& clsid, const char16_t* friendlyName, DXTransformMaker maker)
{
    {
        std::lock_guard lock(g_lock);
        auto& makers = Makers();
        // Erasing first keeps at most one maker per class id, so the latest registration wins.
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
    // The maker is copied out and runs without the lock: one that calls the registry itself would
    // otherwise lock g_lock twice, and an unregistration meanwhile cannot destroy the function
    // being run.
    DXTransformMaker make;
    {
        std::lock_guard lock(g_lock);
        for (const Maker& m : Makers())
            if (m.clsid == clsid) make = m.make;
    }
    // make is also empty when an empty function was registered, and that gives null too.
    return make ? make() : nullptr;
}

void DXTransform_RegisterBuiltIn()
{
    struct BuiltIn {
        int32_t row;
        std::unique_ptr<CDXTransform> (*make)();
    };
    static const BuiltIn kBuiltIns[] = {
        {kVideoTransRowBarnDoors, Make<CDXTBarnDoors>},
        {kVideoTransRowBlinds, Make<CDXTBlinds>},
        {kVideoTransRowCheckerBoard, Make<CDXTCheckerBoard>},
        {kVideoTransRowCompositor1, Make<CDXTCompositor>},
        {kVideoTransRowCompositor2, Make<CDXTCompositor2>},
        {kVideoTransRowFade, Make<CDXTFade>},
        {kVideoTransRowGradientWipe, Make<CDXTGradientWipe>},
        {kVideoTransRowInset, Make<CDXTInset>},
        {kVideoTransRowIris, Make<CDXTIris>},
        {kVideoTransRowPixelate, Make<CDXTPixelate>},
        {kVideoTransRowRadialWipe, Make<CDXTRadialWipe>},
        {kVideoTransRowRandomBars, Make<CDXTRandomBars>},
        {kVideoTransRowRandomDissolve, Make<CDXTRandomDissolve>},
        {kVideoTransRowSlide, Make<CDXTSlide>},
        {kVideoTransRowSmpteWipes, Make<CDXTSmpteWipe>},
        {kVideoTransRowSpiral, Make<CDXTSpiral>},
        {kVideoTransRowStretch, Make<CDXTStretch>},
        {kVideoTransRowStrips, Make<CDXTStrips>},
        {kVideoTransRowWheel, Make<CDXTWheel>},
        {kVideoTransRowZigZag, Make<CDXTZigZag>},
    };
    for (const BuiltIn& builtIn : kBuiltIns) {
        const VideoTransRow* row = VideoTrans_GetRow(builtIn.row);
        DXTransform_Register(row->clsid, row->name, builtIn.make);
    }
}

}  // namespace velmor
