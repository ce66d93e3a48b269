/*
 * Writes a time span as start, end and length, each divided by tempo; a tempo not above 0 counts
 * as 1.
 */
#include "timeline/ScratchMix.h"

#include "foundation/TimeValues.h"

namespace velmor {

CStr Timeline_RangeText(double start, double end, double tempo)
{
    if (!(tempo > 0.0)) tempo = 1.0;
    return Time_FormatMinSecMs(start / tempo) + u" -> " + Time_FormatMinSecMs(end / tempo) + u" ( " +
           Time_FormatMinSecMs((end - start) / tempo) + u" )";
}

}  // namespace velmor
