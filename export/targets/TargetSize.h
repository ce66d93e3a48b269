// The target frame-size table: the frame sizes a render or a slide show can produce, with
// the encoding of the upload and device presets. Constant data of the program, read by
// id (what documents, renders and slide shows store).
#pragma once

#include <cstdint>
#include <span>

#include "foundation/Str.h"

namespace velmor {

struct CTargetSizeRow {
    int32_t id;               // 0 for separator rows
    int32_t layout;           // 1 for rows with an encoding
    int32_t width;
    int32_t height;
    const char16_t* aspect;
    int32_t isDefault;        // set on one row
    const char16_t* extension;
    int32_t audioEncoder;
    int32_t audioBitRate;     // -1 none
    int32_t videoEncoder;
    int32_t level;
    float frameRate;          // -1 none
    const char16_t* name;
    const char16_t* sizeText;
};

// The row of an id (never null): ids outside 0..303 are taken as 3 (320 x 240); an id no
// row carries gives the first row.
const CTargetSizeRow* TargetSize_Get(int32_t id);

// Every row in table order.
std::span<const CTargetSizeRow> TargetSize_GetRows();

// The id of the first row whose default mark is set; 0 when none is.
int32_t TargetSize_GetDefaultId();

// Rows of the video web service's uploads: ids 200 to 203.
bool TargetSize_IsUploadTarget(int32_t id);
// The device family the MP4 writer marks its output with: 100 -> 1, 101 -> 2, 102 -> 3,
// 300..303 -> 4, else 0.
int32_t TargetSize_GetDeviceKind(int32_t id);
bool TargetSize_IsSeparator(int32_t id);
struct CTargetFrameSize {
    int32_t width;
    int32_t height;
};
CTargetFrameSize TargetSize_GetFrameSize(int32_t id);
// "mp4" for the upload targets, else empty (the device rows' containers are chosen in
// the save dialog).
CStr TargetSize_GetExtension(int32_t id);
// The save dialog's filter of an upload target, "(*.mp4)|*.mp4|"; else empty.
CStr TargetSize_GetFilter(int32_t id);
// The row's container and encoding; true when the row names a container.
bool TargetSize_GetEncoding(int32_t id, CStr& extension, int32_t& audioEncoder, int32_t& audioBitRate,
                            int32_t& videoEncoder, int32_t& level, float& frameRate);
// The row's line in the size list, its columns split by tabs or by two blanks; empty for
// an id above 303.
CStr TargetSize_GetDisplayText(int32_t id, bool tabs);

// The frame-rate choices offered beside the sizes: 5 to 60 in steps of 5.
inline constexpr int32_t kFrameRateChoices = 12;
float GetFrameRateValue(int32_t index);  // 0 outside 0..11
CStr GetFrameRateText(int32_t index);    // empty outside 0..11

}  // namespace velmor
