// Helpers of the code that builds media graphs or keeps an object's settings: the
// settings of a CPersistState object as a byte block, pins and neighbours of a filter,
// connecting two filters for one media kind, and making a catalogued filter.
#pragma once

#include <cstdint>

#include "foundation/DataStream.h"
#include "foundation/Guid.h"
#include "foundation/MediaGraph.h"
#include "foundation/Str.h"

namespace velmor {

// The most bytes the object's settings take; 0 for null (an object without settings).
int32_t Dshow_GetFilterStateSize(CPersistState* object);
// Saves the settings into block[0..size); bytes the object did not write are zero.
// True at once for a size of 0 or less; false for null or when saving fails.
bool Dshow_SaveFilterState(CPersistState* object, int32_t size, void* block);
// Loads the settings from block[0..size). True at once for a size of 0 or less; false
// for null or when the block cannot be handed over. The object's own verdict on the
// block does not change the result.
bool Dshow_LoadFilterState(CPersistState* object, int32_t size, const void* block);

// The first output pin whose connected state equals connected, with a reference; null
// when there is none.
CGraphPin* Dshow_FindOutputPin(CGraphFilter* filter, bool connected);
bool Dshow_IsPinConnected(CGraphPin* pin);
inline bool Dshow_IsPinUnconnected(CGraphPin* pin) { return !Dshow_IsPinConnected(pin); }
// The filter connected to the first connected output pin, with a reference, or null.
CGraphFilter* Dshow_GetDownstreamFilter(CGraphFilter* filter);
// Whether the pin can carry the kind: a media type of major type audio (kind 0), video
// (kind 1) or stream (any kind) among those it offers, or no media type offered at all.
bool Dshow_PinHasMajorType(CGraphPin* pin, int32_t kind);
// Connects the first free output pin of the source with the first free input pin of
// the target that both pass Dshow_PinHasMajorType for the kind and that the graph can
// connect. kHrOk when a connection was made, else kHrFail.
HResult Dshow_ConnectFilters(CGraphFilter* source, CGraphFilter* target, CGraphBuilder* graph, int32_t kind);
HResult Dshow_ConnectFiltersAny(CGraphBuilder* graph, CGraphFilter* source, CGraphFilter* target);

// A new filter of the catalogue's category (FilterCatalog.h) with a reference, or null:
// by class id, or by friendly name compared without case (the first of the category
// for an empty name).
CGraphFilter* Dshow_CreateFilterByClsid(const Guid& clsid, const Guid& category);
CGraphFilter* Dshow_CreateFilterByName(const CStr& friendlyName, const Guid& category);

}  // namespace velmor
