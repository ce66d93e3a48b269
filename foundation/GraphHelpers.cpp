/*
 * Saves and restores an object's settings through an in-memory stream, and walks filters pin by
 * pin to find, test and connect them. Pins obtained from graph calls carry a reference, so they
 * are kept in a Held that gives it back on every exit, unless release() passes it to the caller.
 * Connecting builds on the pin tests, while creating a filter searches a copy of the catalogue's
 * entries and calls the maker of the first match.
 */
#include "foundation/GraphHelpers.h"

#include <climits>
#include <cstring>
#include <new>

#include "foundation/FileStream.h"
#include "foundation/FilterCatalog.h"
#include "foundation/StreamAdapters.h"

namespace velmor {
namespace {

// One reference a graph call returned, released on every path.
template <class T>
class Held {
public:
    explicit Held(T* object) : m_object(object) {}
    // Two holders of one reference would release it twice, hence no copies.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held()
    {
        if (m_object) m_object->Release();
    }
    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    // Hands the reference to the caller; the null left behind keeps the destructor from releasing
    // it as well.
    T* release()
    {
        T* object = m_object;
        m_object = nullptr;
        return object;
    }

private:
    T* m_object;
};

bool IsFreePin(CGraphPin* pin, PinDirection direction, int32_t kind)
{
    return pin->GetDirection() == direction && !Dshow_IsPinConnected(pin) && Dshow_PinHasMajorType(pin, kind);
}

}  // namespace

// ---- settings blocks -------------------------------------------------------------

int32_t Dshow_GetFilterStateSize(CPersistState* object)
{
    if (!object) return 0;
    const uint64_t size = object->GetStateSizeMax();
    // No block that large can be kept: treated as no settings.
    return size > uint64_t(INT32_MAX) ? 0 : int32_t(size);
}

bool Dshow_SaveFilterState(CPersistState* object, int32_t size, void* block)
{
    // Tested before the pointers, so an object without settings, whose size is reported as 0,
    // counts as saved even when object and block are null.
    if (size <= 0) return true;
    if (!object || !block) return false;
    try {
        CFileStream memory;
        memory.InitInMemory(size);
        CFileIStream stream(&memory);
        if (object->SaveState(stream, true) < 0) return false;
        uint32_t got = 0;
        // Saving moved the stream position, so reading has to go back to the start. The count read
        // may be below size: with a size of 100 and 60 bytes saved, the last 40 bytes of the block
        // are zeroed.
        if (stream.Seek(0, StreamOrigin::Set, nullptr) < 0 || stream.Read(block, uint32_t(size), &got) < 0)
            return false;
        // The block is stored as it is: an object that saved less leaves no stale bytes.
        std::memset(static_cast<uint8_t*>(block) + got, 0, size_t(size) - got);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool Dshow_LoadFilterState(CPersistState* object, int32_t size, const void* block)
{
    if (size <= 0) return true;
    if (!object || !block) return false;
    CFileStream memory;
    memory.InitOnBuffer(block, size_t(size));
    CFileIStream stream(&memory);
    try {
        object->LoadState(stream);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// ---- pins and filters ------------------------------------------------------------

CGraphPin* Dshow_FindOutputPin(CGraphFilter* filter, bool connected)
{
    if (!filter) return nullptr;
    for (int32_t i = 0;; ++i) {
        Held<CGraphPin> pin(filter->GetPin(i));
        // Pins are numbered from 0 without gaps, and the first null marks the end of the list.
        if (!pin) return nullptr;
        if (pin->GetDirection() == PinDirection::Output && Dshow_IsPinConnected(pin.get()) == connected)
            return pin.release();
    }
}

bool Dshow_IsPinConnected(CGraphPin* pin)
{
    if (!pin) return false;
    Held<CGraphPin> peer(pin->GetConnectedPin());
    return bool(peer);
}

CGraphFilter* Dshow_GetDownstreamFilter(CGraphFilter* filter)
{
    Held<CGraphPin> output(Dshow_FindOutputPin(filter, true));
    if (!output) return nullptr;
    Held<CGraphPin> peer(output->GetConnectedPin());
    // The filter's reference goes to the caller, while both pins are released on return.
    return peer ? peer->GetFilter() : nullptr;
}

bool Dshow_PinHasMajorType(CGraphPin* pin, int32_t kind)
{
    if (!pin) return false;
    Guid major{};
    int32_t index = 0;
    // Stops at the first type that fits. A pin offering only video fails for audio with index at
    // 1, whereas a pin offering nothing leaves index at 0 and passes. A kind that is neither audio
    // nor video is met only by a stream type.
    for (; pin->GetMajorType(index, major); ++index) {
        if ((kind == kMediaKindAudio && major == kMajorTypeAudio) ||
            (kind == kMediaKindVideo && major == kMajorTypeVideo) || major == kMajorTypeStream)
            return true;
    }
    // A pin that names no media type takes any.
    return index == 0;
}

HResult Dshow_ConnectFilters(CGraphFilter* source, CGraphFilter* target, CGraphBuilder* graph, int32_t kind)
{
    if (!source || !target || !graph) return kHrFail;
    for (int32_t i = 0;; ++i) {
        Held<CGraphPin> output(source->GetPin(i));
        if (!output) break;
        if (!IsFreePin(output.get(), PinDirection::Output, kind)) continue;
        for (int32_t j = 0;; ++j) {
            Held<CGraphPin> input(target->GetPin(j));
            if (!input) break;
            // A pair the graph refuses is not final: the next input is tried, then the next output
            // with all inputs again. Two free outputs and two free inputs of the right kind give
            // up to four attempts, and the first success ends the search.
            if (IsFreePin(input.get(), PinDirection::Input, kind) && graph->Connect(output.get(), input.get()) >= 0)
                return kHrOk;
        }
    }
    return kHrFail;
}

HResult Dshow_ConnectFiltersAny(CGraphBuilder* graph, CGraphFilter* source, CGraphFilter* target)
{
    return Dshow_ConnectFilters(source, target, graph, kMediaKindAny);
}

// ---- catalogued filters ----------------------------------------------------------

CGraphFilter* Dshow_CreateFilterByClsid(const Guid& clsid, const Guid& category)
{
    for (const FilterCatalogEntry& entry : FilterCatalog_List(category)) {
        // The first entry with the class id decides: if it has no maker or its maker returns null,
        // later entries with the same id are not tried.
        if (entry.clsid == clsid) return entry.create ? entry.create() : nullptr;
    }
    return nullptr;
}

CGraphFilter* Dshow_CreateFilterByName(const CStr& friendlyName, const Guid& category)
{
    for (const FilterCatalogEntry& entry : FilterCatalog_List(category)) {
        if (friendlyName.IsEmpty() || friendlyName.CompareNoCase(entry.friendlyName.c_str()) == 0)
            return entry.create ? entry.create() : nullptr;
    }
    return nullptr;
}

}  // namespace velmor
