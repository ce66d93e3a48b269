// The target frame-size table: the frame sizes a render or a slide show can produce, with
// the encoding of the upload and device presets. Constant data of the program, read by
// id (what documents, renders and slide shows store).
#pragma once

#include <cstdint>
#include <span>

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

}  // namespace velmor
