// The overlay caches: the translucent overlays the timeline draws over its segments many
// times a second (envelope curves of effects, effect backgrounds, fade curves) are
// rendered once into 32-bit bitmaps with alpha and later only blended. An entry serves
// only an area it wholly covers; one not drawn between two maintenance passes (once a
// second on the periodic-task thread) is freed. The bitmaps are freed on that thread
// under the cache lock the UI thread's blends also hold.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/CritSection.h"
#include "foundation/PoolList.h"
#include "foundation/Str.h"
#include "toolkit/draw/DrawDC.h"
#include "toolkit/draw/RectV.h"

namespace velmor {

class CGrobEffectLevel;
class CGrobEnvelope;

// The list of one overlay kind: Key tells two overlays of equal size apart.
template <class Key>
class COvlStore {
public:
    struct Entry {
        std::unique_ptr<CDrawDC> bitmap;
        Key key{};
        int32_t width = 0, height = 0;  // of the object's rectangle
        int32_t x = 0, y = 0;           // the area's origin relative to that rectangle
        int32_t used = 0;
    };
    // What a miss renders: the content over area, in the target's coordinates.
    using Painter = void (*)(CDrawDC& dc, const CRectV& rect, const CRectV& area, const Key& key, void* user);

    COvlStore() : m_entries(nullptr, 4) {}
    COvlStore(const COvlStore&) = delete;
    COvlStore& operator=(const COvlStore&) = delete;
    ~COvlStore() { Clear(); }

    // Blends the overlay of rect within clip, rendering it on a miss; alpha 255 blends by
    // the pixels' alpha, any other value at that constant opacity. 0 when there is
    // nothing to draw (the lock is then not taken).
    int Draw(CDrawDC& target, const CRectV& rect, const CRectV& clip, const Key& key, uint8_t alpha, Painter paint,
             void* user);
    // Frees what was not drawn since the last pass; logs the count first.
    void Maintenance(const char* method, const char16_t* format);
    void Clear();
    int32_t GetCount();
    CCritSection& GetLock() { return m_lock; }

private:
    // seen: an entry of the same object (key and size) exists, covering another area.
    Entry* Find(const Key& key, const CRectV& rect, const CRectV& area, CPointV& offset, bool& seen);
    Entry* Render(const Key& key, CDrawDC& target, const CRectV& rect, const CRectV& area, Painter paint, void* user);

    CCritSection m_lock;
    CPoolList<Entry> m_entries;
};

// Envelope curves of effect level envelopes.
struct COvlEnvelopeKey {
    uint32_t checksum = 0;
    int32_t info[4] = {};  // the owner's drawing info
    float timeScale = 0.0f;
    bool operator==(const COvlEnvelopeKey& other) const;
};

class COvlCache : public COvlStore<COvlEnvelopeKey> {
public:
    int Draw(CDrawDC& dc, const CRectV& clip, CGrobEnvelope& grob);
    void Maintenance();
};

// Effect and transition backgrounds.
struct COvlEffectKey {
    int32_t type = 0;  // 0 audio effect, 1 video effect, 2 transition
    int32_t muted = 0;
    bool operator==(const COvlEffectKey& other) const { return type == other.type && muted == other.muted; }
};

// The colours an effect box is drawn in, the set of its muted state.
struct COvlEffectLook {
    COvlEffectKey key;
    DrawColour top = 0, bottom = 0, frame = 0;
};

class COvlBkdCache : public COvlStore<COvlEffectKey> {
public:
    // area: the part of the box to draw, already clipped by the caller.
    int Draw(const CRectV& area, CDrawDC& dc, const CRectV& rect, const COvlEffectLook& look);
    // The effect box's background in the colours of its muted state.
    int Draw(const CRectV& area, CDrawDC& dc, CGrobEffectLevel& grob);
    void Maintenance();
};

// Fade curves of segments and crossfades.
struct COvlFadeKey {
    int32_t wash = 0xFFFFFF;
    int32_t kind = 0;  // 0 rising, 1 falling, 2 both
    int32_t shape = 0;
    bool operator==(const COvlFadeKey& other) const
    {
        return wash == other.wash && kind == other.kind && shape == other.shape;
    }
};

class CCXOvlCache : public COvlStore<COvlFadeKey> {
public:
    int Draw(CDrawDC& dc, const CRectV& fadeRect, const CRectV& clip, int32_t kind, int32_t shape,
             double secondsPerPixel);
    void Maintenance();
};

// Effect name labels, one bitmap per name; UI thread only, emptied only at the end.
class COvlLabelCache {
public:
    int Draw(CDrawDC& dc, const CRectV& clip, const CRectV& labelRect, const CStr& name, DrawColour colour);
    // The effect's name at the box's label rectangle in its label colour.
    int Draw(CDrawDC& dc, const CRectV& clip, CGrobEffectLevel& grob);
    int32_t GetCount() const { return m_entries.GetCount(); }

private:
    struct Entry {
        std::unique_ptr<CDrawDC> bitmap;
        CStr name;
        CPointV size;
    };
    CPoolList<Entry> m_entries{nullptr, 4};
};

// The module functions of the start chain, in their order; each Init returns 1, or 0
// when its maintenance task could not be registered.
int CXOvlCache_Init();
int OvlBkdCache_Init();
int OvlCache_Init();
void CXOvlCache_Term();
void OvlBkdCache_Term();
void OvlCache_Term();
// The caches between their Init and Term; null outside.
CCXOvlCache* CXOvlCache_Get();
COvlBkdCache* OvlBkdCache_Get();
COvlLabelCache* OvlLabelCache_Get();
COvlCache* OvlCache_Get();

}  // namespace velmor
