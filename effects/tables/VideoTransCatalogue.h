// The video transition catalogue: the 21 transition families in menu order, each with
// its class id, the skin icon its menu command shows, whether it needs the platform to
// register it and whether it is available here. Lookups see available rows only.
#pragma once

#include <cstdint>

#include "foundation/Guid.h"
#include "foundation/Str.h"

namespace velmor {

struct VideoTransRow {
    const char16_t* name;
    Guid clsid;
    int32_t id;  // the skin icon of the row's menu command
    bool needsRegistration;
};

inline constexpr int32_t kVideoTransMenuBase = 46000;

inline constexpr int32_t kVideoTransCount = 21;
inline constexpr int32_t kVideoTransRowBarnDoors = 0;
inline constexpr int32_t kVideoTransRowBlinds = 1;
inline constexpr int32_t kVideoTransRowCheckerBoard = 2;
inline constexpr int32_t kVideoTransRowCompositor1 = 3;
inline constexpr int32_t kVideoTransRowCompositor2 = 4;
inline constexpr int32_t kVideoTransRowFade = 5;
inline constexpr int32_t kVideoTransRowGradientWipe = 6;
inline constexpr int32_t kVideoTransRowInset = 7;
inline constexpr int32_t kVideoTransRowIris = 8;
inline constexpr int32_t kVideoTransRowPixelate = 9;
inline constexpr int32_t kVideoTransRowRadialWipe = 10;
inline constexpr int32_t kVideoTransRowRandomBars = 11;
inline constexpr int32_t kVideoTransRowRandomDissolve = 12;
inline constexpr int32_t kVideoTransRowSlide = 13;
inline constexpr int32_t kVideoTransRowSpiral = 14;
inline constexpr int32_t kVideoTransRowSplitScreen = 15;
inline constexpr int32_t kVideoTransRowSmpteWipes = 16;
inline constexpr int32_t kVideoTransRowStretch = 17;
inline constexpr int32_t kVideoTransRowStrips = 18;
inline constexpr int32_t kVideoTransRowWheel = 19;
inline constexpr int32_t kVideoTransRowZigZag = 20;

int32_t VideoTrans_GetCount();
// The row's skin icon; 0 outside 0..20.
int32_t VideoTrans_GetId(int32_t row);
// Any row 0..20; null outside.
const VideoTransRow* VideoTrans_GetRow(int32_t row);

// The start scan's flags: cleared all, then set row by row. Written on the UI thread
// before any reader.
void VideoTrans_ClearAvailable();
void VideoTrans_SetAvailable(int32_t row, bool available);
bool VideoTrans_IsRowAvailable(int32_t row);
// The row with that class id, available or not; -1 when none.
int32_t VideoTrans_RowOfGuid(const Guid& clsid);

// Lookups of available rows (names compared ignoring case); null when missing or
// unavailable.
const VideoTransRow* VideoTrans_FindByName(const char16_t* name);
const VideoTransRow* VideoTrans_FindByGuid(const Guid& clsid);
bool VideoTrans_GetName(const Guid& clsid, CStr& name);
bool VideoTrans_GetNameByIndex(int32_t row, CStr& name);
bool VideoTrans_GetGuidByName(const char16_t* name, Guid& clsid);
bool VideoTrans_IsAvailable(const Guid& clsid);

// Appends every available row as command 46000 + row (ids of unavailable rows are not
// reused) and checks the row of the current class id, when given.
template <class Menu>
int VideoTrans_BuildMenu(Menu& menu, const Guid* current)
{
    for (int32_t row = 0; row < kVideoTransCount; ++row) {
        if (!VideoTrans_IsRowAvailable(row)) continue;
        const VideoTransRow* r = VideoTrans_GetRow(row);
        menu.AppendItem(kVideoTransMenuBase + row, r->name);
        if (current && *current == r->clsid) menu.CheckItem(kVideoTransMenuBase + row, true);
    }
    return 1;
}

}  // namespace velmor
