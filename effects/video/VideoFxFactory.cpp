// The factory of the video effect families: one per catalogue row and Borders.
#include <memory>

#include "effects/VideoFX.h"
#include "effects/tables/VideoFxCatalogue.h"
#include "effects/video/VFXBlur.h"
#include "effects/video/VFXBorders.h"
#include "effects/video/VFXClone.h"
#include "effects/video/VFXHix.h"
#include "effects/video/VFXInset.h"
#include "effects/video/VFXMirror.h"
#include "effects/video/VFXMonoChrome.h"
#include "effects/video/VFXNegative.h"
#include "effects/video/VFXPixelate.h"
#include "effects/video/VFXRotate.h"
#include "effects/video/VFXSepia.h"
#include "effects/video/VFXSlideIn.h"
#include "effects/video/VFXSlideOut.h"
#include "effects/video/VFXSwirl.h"
#include "effects/video/VFXTinge.h"
#include "effects/video/VFXVibrate.h"
#include "effects/video/VFXWarp.h"
#include "effects/video/VFXZoom.h"

namespace velmor {

// Maps a class id to a new effect object with its default record. The caller owns the result and
// must delete it; null means the id belongs to no family here.
CVFXBase* VideoFX_Create(const Guid& clsid)
{
    // Borders is tested by its own id first because it has no row in the catalogue.
    if (clsid == kVideoFxBorders) return new CVFXBorders;
    // The catalogue's rows, in its order.
    switch (VideoFX_RowOfGuid(clsid)) {
    // The numbers are positions in the catalogue, so inserting or moving a row there means
    // renumbering these cases, or an id would create the wrong effect.
    case 0: return new CVFXBlur;
    case 1: return new CVFXClone;
    case 2: return new CVFXHix;
    case 3: return new CVFXInset;
    case 4: return new CVFXMirror;
    case 5: return new CVFXMonoChrome;
    case 6: return new CVFXNegative;
    case 7: return new CVFXPixelate;
    case 8: return new CVFXRotate;
    case 9: return new CVFXSepia;
    case 10: return new CVFXSlideIn;
    case 11: return new CVFXSlideOut;
    case 12: return new CVFXSwirl;
    case 13: return new CVFXTinge;
    case 14: return new CVFXVibrate;
    case 15: return new CVFXWarp;
    case 16: return new CVFXZoom;
    // Reached for any row number outside 0..16, including a catalogue row added without a case
    // here.
    default: return nullptr;
    }
}

}  // namespace velmor
