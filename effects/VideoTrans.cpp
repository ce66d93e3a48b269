/*
 * Builds transitions from class ids, gives document effects their transition defaults and marks
 * the catalogue rows that can be used. ParseVideoTrans sets the available flags, and
 * VideoTrans_CreateForEffect and VideoTrans_InitEffect depend on them through
 * VideoTrans_FindByGuid, so the scan has to run first. VideoTrans_Create and
 * VideoTrans_HasSettingsDialog go by the row number alone and work for unavailable rows too.
 */
#include "effects/VideoTrans.h"

#include <memory>

#include "effects/DXTransform.h"
#include "effects/VTransBase.h"
#include "effects/VTransFade.h"
#include "effects/VTransFamilies.h"
#include "effects/VTransSized.h"
#include "effects/VTransSplitScreen.h"
#include "effects/tables/VideoTransCatalogue.h"
#include "foundation/FilterCatalog.h"
#include "foundation/Log.h"
#include "foundation/Utils.h"
#include "mixdoc/SpecEffect.h"

namespace velmor {

CVTransBase* VideoTrans_Create(const Guid& clsid)
{
    // An unknown id gives a negative row and ends in the default case. A family added to the
    // catalogue needs its own case here, or it is listed but cannot be created. The caller owns
    // the new object.
    switch (VideoTrans_RowOfGuid(clsid)) {
    case kVideoTransRowBarnDoors: return new CVTransBarnDoors;
    case kVideoTransRowBlinds: return new CVTransBlinds;
    case kVideoTransRowCheckerBoard: return new CVTransCheckerBoard;
    case kVideoTransRowCompositor1: return new CVTransCompositor1;
    case kVideoTransRowCompositor2: return new CVTransCompositor2;
    case kVideoTransRowFade: return new CVTransFade;
    case kVideoTransRowGradientWipe: return new CVTransGradientWipe;
    case kVideoTransRowInset: return new CVTransInset;
    case kVideoTransRowIris: return new CVTransIris;
    case kVideoTransRowPixelate: return new CVTransPixelate;
    case kVideoTransRowRadialWipe: return new CVTransRadialWipe;
    case kVideoTransRowRandomBars: return new CVTransRandomBars;
    case kVideoTransRowRandomDissolve: return new CVTransRandomDissolve;
    case kVideoTransRowSlide: return new CVTransSlide;
    case kVideoTransRowSpiral: return new CVTransSpiral;
    case kVideoTransRowSplitScreen: return new CVTransSplitScreen;
    case kVideoTransRowSmpteWipes: return new CVTransSmpteWipes;
    case kVideoTransRowStretch: return new CVTransStretch;
    case kVideoTransRowStrips: return new CVTransStrips;
    case kVideoTransRowWheel: return new CVTransWheel;
    case kVideoTransRowZigZag: return new CVTransZigZag;
    default: return nullptr;
    }
}

CVTransBase* VideoTrans_CreateForEffect(CSpecEffect* effect)
{
    if (!effect || !VideoTrans_FindByGuid(effect->GetClassId())) return nullptr;
    CVTransBase* trans = VideoTrans_Create(effect->GetClassId());
    if (trans) trans->Attach(effect);
    return trans;
}

bool VideoTrans_InitEffect(CSpecEffect* effect, const Guid& clsid)
{
    if (!effect) return false;
    const VideoTransRow* row = VideoTrans_FindByGuid(clsid);
    // Type 2 marks a transition, which VideoFX_CreateInstance later reads to choose the side of
    // the pair. As this precedes the row check, a false result can still leave the effect
    // initialised.
    if (effect->GetClassId() == Guid{}) effect->Init(clsid, CStr(row ? row->name : u""), 2);
    if (!row) return false;
    std::unique_ptr<CVTransBase> temp(VideoTrans_Create(clsid));
    return temp && temp->SaveParams(effect);
}

int VideoTrans_HasSettingsDialog(const Guid& clsid)
{
    // The answer comes from the family object, so one is built and dropped at once; an unknown id
    // answers 0.
    std::unique_ptr<CVTransBase> temp(VideoTrans_Create(clsid));
    return temp ? temp->HasSettingsDialog() : 0;
}

bool ParseVideoTrans()
{
    // Clearing first lets a repeated scan drop transforms that are no longer registered.
    VideoTrans_ClearAvailable();
    for (const FilterCatalogEntry& entry : FilterCatalog_List(kCategoryVideoTransitions)) {
        const CStr guidText = GuidToString(entry.clsid);
        Log_Write(1, "ParseVideoTrans", __LINE__, u"%s : %s", entry.friendlyName.c_str(), guidText.GetString());
        const int32_t row = VideoTrans_RowOfGuid(entry.clsid);
        // The category may list transforms outside the catalogue; a negative row must not reach
        // the calls below.
        if (row < 0) continue;
        VideoTrans_SetAvailable(row, true);
        Log_Write(1, "ParseVideoTrans", __LINE__, u"Using %s", VideoTrans_GetRow(row)->name);
    }
    // Has to come after the clear, which would wipe these flags. With an empty category these are
    // the only available rows.
    for (int32_t row = 0; row < kVideoTransCount; ++row)
        if (!VideoTrans_GetRow(row)->needsRegistration) VideoTrans_SetAvailable(row, true);
    return true;
}

}  // namespace velmor
