/*
 * Renders timeline overlays into bitmaps once and blends them from there on. A template store
 * finds, renders and blends; the envelope, effect and fade caches each add a key and a painter
 * callback, and hand both to its Draw. The painter runs inside that call, under the store's lock,
 * so its user pointer may refer to the caller's locals. Init registers a periodic task that drops
 * entries left undrawn, and Term unregisters it before deleting the cache. Labels are kept apart
 * in a plain list without lock or task.
 */
#include "timeline/OvlCache.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/Log.h"
#include "foundation/SysTimer.h"
#include "mixdoc/SpecEnvelope.h"
#include "platform/draw/DrawDevice.h"
#include "shell/skin/PictureDraw.h"
#include "shell/skin/SkinGraphics.h"
#include "mixdoc/SpecEffect.h"
#include "timeline/GrobEffectLevel.h"
#include "timeline/GrobEnvelope.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawHelpers.h"
#include "toolkit/draw/GdipShapes.h"

namespace velmor {
namespace {

constexpr double kScaleTolerance = 1e-5;  // seconds per pixel
constexpr uint8_t kPerPixel = 255;
constexpr uint8_t kEffectOpacity = 204;   // 0.8
constexpr uint8_t kFadeWash = 50;
constexpr int32_t kLabelMargin = 6;
constexpr int32_t kLabelFont = 2;

CCXOvlCache* g_fades = nullptr;
COvlBkdCache* g_effects = nullptr;
COvlLabelCache* g_labels = nullptr;
COvlCache* g_envelopes = nullptr;

// What a miss renders: the whole object while it is of a size worth keeping. Of a larger
// one, the area asked for; once the object's entry no longer covers what is asked (the
// view scrolled), that area with a margin on each side, so that the following frames
// find the entry instead of rendering each step anew.
constexpr int32_t kWholeExtent = 4096;
constexpr int32_t kAheadMargin = 1024;

// Example: an object spans x 0 to 10000 and 3000 to 3800 is asked for. The first miss renders just
// that area; a later miss with an entry already present renders 1976 to 4824. The margins are cut
// at the object's edges, and a side of up to 4096 is then taken whole.
CRectV Ahead(const CRectV& rect, const CRectV& area, bool scrolled)
{
    CRectV r = rect;
    if (rect.Width() > kWholeExtent && !scrolled) return area;
    if (rect.Height() > kWholeExtent && !scrolled) return area;
    if (rect.Width() > kWholeExtent) {
        r.left = std::max(rect.left, area.left - kAheadMargin);
        r.right = std::min(rect.right, area.right + kAheadMargin);
    }
    if (rect.Height() > kWholeExtent) {
        r.top = std::max(rect.top, area.top - kAheadMargin);
        r.bottom = std::min(rect.bottom, area.bottom + kAheadMargin);
    }
    return r;
}

}  // namespace

// ---- the common list ----

template <class Key>
typename COvlStore<Key>::Entry* COvlStore<Key>::Find(const Key& key, const CRectV& rect, const CRectV& area,
                                                     CPointV& offset, bool& seen)
{
    // The area is compared relative to the object's top left corner, so an entry still serves
    // after the object has moved on screen.
    CRectV wanted = area;
    wanted.Offset(-rect.left, -rect.top);
    for (auto* node = m_entries.GetHead(); node; node = node->next) {
        Entry& e = *node->Data();
        // Size and key identify an object, not its position, so two objects equal in both share
        // one bitmap.
        if (e.width != rect.Width() || e.height != rect.Height() || !(e.key == key)) continue;
        // Set before the coverage test, so a miss can tell a scrolled object from a new one; Ahead
        // picks its margin by this.
        seen = true;
        const CPointV size = e.bitmap->GetSize();
        const CRectV covered(e.x, e.y, e.x + size.x, e.y + size.y);
        // Only an entry holding the whole area serves: a partial one is passed over.
        CRectV inside = wanted;
        // The overlap must equal the whole wanted area. With 20 to 820 wanted and 0 to 800 covered
        // it is 20 to 800, so the search goes on.
        if (!inside.IntersectWith(covered) || !inside.Equals(wanted)) continue;
        e.used = 1;
        offset = CPointV(wanted.left - covered.left, wanted.top - covered.top);
        return &e;
    }
    return nullptr;
}

// Paints area into a new bitmap and appends it as an entry. Returns null when the bitmap or the
// list node can't be made; the bitmap is then released and the list gains no entry.
template <class Key>
typename COvlStore<Key>::Entry* COvlStore<Key>::Render(const Key& key, CDrawDC& target, const CRectV& rect,
                                                       const CRectV& area, Painter paint, void* user)
{
    auto bitmap = std::make_unique<CDrawDC>();
    // A fresh bitmap is fully transparent.
    if (!bitmap->CreateCompatible(&target) || !bitmap->ResizeBitmap(area.Height(), area.Width())) return nullptr;
    // Lets the painter use the target's coordinates: with area.left at 3000, a pixel drawn at x
    // 3000 lands in column 0.
    bitmap->SetWindowOrg(area.left, area.top);
    paint(*bitmap, rect, area, key, user);
    // Back to 0, because the blend's source rectangle counts from the bitmap's own corner.
    bitmap->SetWindowOrg(0, 0);
    auto* node = m_entries.AddTail();
    if (!node) return nullptr;
    Entry& e = *node->Data();
    e.bitmap = std::move(bitmap);
    e.key = key;
    e.width = rect.Width();
    e.height = rect.Height();
    e.x = area.left - rect.left;
    e.y = area.top - rect.top;
    e.used = 1;
    return &e;
}

// Find, Render and the blend run under one hold of the lock, as Maintenance on its own thread
// could otherwise free the entry between them.
template <class Key>
int COvlStore<Key>::Draw(CDrawDC& target, const CRectV& rect, const CRectV& clip, const Key& key, uint8_t alpha,
                         Painter paint, void* user)
{
    CRectV area = rect;
    if (!area.IntersectWith(clip)) return 0;
    CCritLock lock(m_lock);
    CPointV offset;
    bool seen = false;
    Entry* e = Find(key, rect, area, offset, seen);
    if (!e) {
        e = Render(key, target, rect, Ahead(rect, area, seen), paint, user);
        if (!e) return 0;
        // Ahead may have rendered more than area, so the offset is seldom simply 0: with the
        // bitmap starting at 1976 and area.left at 3000 it is 1024.
        offset = CPointV(area.left - rect.left - e->x, area.top - rect.top - e->y);
    }
    const CRectV source = CRectV::FromXYWH(offset.x, offset.y, area.Width(), area.Height());
    // Overlays blended at a constant opacity paint every pixel of their bitmap opaque
    // (backgrounds), so their own alpha serves too, and the blend reads the entry in place.
    return DrawDev_AlphaBlend(target.GetDC(), ToDrawRect(area), e->bitmap->GetDC(), ToDrawRect(source), alpha, true)
               ? 1
               : 0;
}

// Each pass clears the used marks and removes entries whose mark was already clear. An entry drawn
// just before a pass thus survives it and goes at the next one, unless it is drawn in between.
template <class Key>
void COvlStore<Key>::Maintenance(const char* method, const char16_t* format)
{
    CCritLock lock(m_lock);
    if (!m_entries.IsEmpty() && Log_IsOn()) Log_Write(1, method, __LINE__, format, int(m_entries.GetCount()));
    for (auto* node = m_entries.GetHead(); node;) {
        // Read before the node may be removed, since its link can't be relied on afterwards.
        auto* next = node->next;
        Entry& e = *node->Data();
        if (e.used) e.used = 0;
        else m_entries.RemoveNode(node);
        node = next;
    }
}

template <class Key>
void COvlStore<Key>::Clear()
{
    CCritLock lock(m_lock);
    m_entries.RemoveAll();
}

template <class Key>
int32_t COvlStore<Key>::GetCount()
{
    CCritLock lock(m_lock);
    return m_entries.GetCount();
}

// The template bodies exist only in this file, so a store with a new key type needs its own line
// here to link from elsewhere.
template class COvlStore<COvlEnvelopeKey>;
template class COvlStore<COvlEffectKey>;
template class COvlStore<COvlFadeKey>;

// ---- envelope curves ----

bool COvlEnvelopeKey::operator==(const COvlEnvelopeKey& other) const
{
    for (int i = 0; i < 4; ++i)
        if (info[i] != other.info[i]) return false;
    // The scale is compared with a tolerance because it is a computed value: 0.01 and 0.010005
    // match, 0.01 and 0.01002 do not.
    return checksum == other.checksum && std::fabs(double(timeScale) - double(other.timeScale)) < kScaleTolerance;
}

int COvlCache::Draw(CDrawDC& dc, const CRectV& clip, CGrobEnvelope& grob)
{
    COvlEnvelopeKey key;
    CSpecEnvelope* envelope = grob.GetEnvelope();
    // The checksum stands in for the curve's points. When it or the drawing info changes, the
    // lookup misses, and the old entry ages out in Maintenance.
    key.checksum = envelope->GetChecksum();
    CGrobEnvelopeDrawInfo info;
    grob.GetOwner()->GetDrawInfo(envelope, info);
    key.info[0] = info.colour;
    key.info[1] = info.node;
    key.info[2] = info.hotNode;
    key.info[3] = info.ownerFlag;
    key.timeScale = float(grob.TimeScale());
    // The painter is a plain function pointer, so the lambda can't capture; the grob reaches it
    // through user.
    auto paint = [](CDrawDC& bitmap, const CRectV&, const CRectV& area, const COvlEnvelopeKey&, void* user) {
        static_cast<CGrobEnvelope*>(user)->DrawCurve(bitmap, area);
    };
    return COvlStore::Draw(dc, grob.GetRect(), clip, key, kPerPixel, paint, &grob);
}

void COvlCache::Maintenance() { COvlStore::Maintenance("COvlCache::Maintenance", u"%d cached grob envelope overlays"); }

// ---- effect backgrounds ----

int COvlBkdCache::Draw(const CRectV& area, CDrawDC& dc, const CRectV& rect, const COvlEffectLook& look)
{
    auto paint = [](CDrawDC& bitmap, const CRectV& r, const CRectV& part, const COvlEffectKey&, void* user) {
        const auto* colours = static_cast<const COvlEffectLook*>(user);
        // The gradient and frame are laid out over the whole box r even when only a part is
        // rendered, so a partial bitmap shows the same shades as a full one.
        Draw_GradientRect(CRectV(r.left, r.top, r.right, r.bottom), bitmap, part, colours->top, colours->bottom,
                          kGradientVertical);
        Gdip_DrawRoundRect(bitmap, r, 1.0f, colours->frame, 10);
    };
    // Only look.key is compared, so looks with equal keys must carry equal colours.
    return COvlStore::Draw(dc, rect, area, look.key, kEffectOpacity, paint, const_cast<COvlEffectLook*>(&look));
}

int COvlBkdCache::Draw(const CRectV& area, CDrawDC& dc, CGrobEffectLevel& grob)
{
    const COvlEffectLook look = grob.GetLook();
    return Draw(area, dc, grob.GetRect(), look);
}

void COvlBkdCache::Maintenance() { COvlStore::Maintenance("COvlBkdCache::Maintenance", u"%d cached grob effect overlays"); }

// ---- fade curves ----

int CCXOvlCache::Draw(CDrawDC& dc, const CRectV& fadeRect, const CRectV& clip, int32_t kind, int32_t shape,
                      double secondsPerPixel)
{
    COvlFadeKey key;
    key.kind = kind;
    key.shape = shape;
    auto paint = [](CDrawDC& bitmap, const CRectV& r, const CRectV& area, const COvlFadeKey& k, void* user) {
        const double spp = *static_cast<const double*>(user);
        // The wash goes down first, so that the curves lie on top of it.
        GIDX_FillRect(bitmap, DrawColour(k.wash), kFadeWash, area);
        const double width = double(r.Width()) * spp;
        std::vector<CPointV> points(size_t(area.Width()));
        for (int rising = 1; rising >= 0; --rising) {
            // Kind 0 keeps the rising pass, 1 the falling one, and 2 runs both.
            if ((rising && k.kind == 1) || (!rising && k.kind == 0)) continue;
            const CSpecEnvPoint p0{0.0, rising ? 0.0f : 100.0f, k.shape};
            const CSpecEnvPoint p1{1.0, rising ? 100.0f : 0.0f, k.shape};
            for (int32_t i = 0; i < area.Width(); ++i) {
                // The fraction of the fade at this column: column 50 of a 200 pixel fade gives
                // 0.25. A positive spp cancels out, which is why the key does not hold it.
                const double f = width > 0.0 ? double(area.left - r.left + i) * spp / width : 0.0;
                const float v = CSpecEnvelope::InterpolatePoints(p0, p1, f);
                // Level 100 lies at the top of the fade. In a height of 40, level 25 lies 30
                // pixels below it.
                points[size_t(i)] = CPointV(area.left + i, int32_t(r.Height() * (1.0 - v / 100.0)) + r.top);
            }
            GIDX_DrawPolyline(points.data(), int32_t(points.size()), bitmap, 2, 0xFFFFFF);
        }
    };
    return COvlStore::Draw(dc, fadeRect, clip, key, kPerPixel, paint, &secondsPerPixel);
}

void CCXOvlCache::Maintenance() { COvlStore::Maintenance("CCXOvlCache::Maintenance", u"%d cached grob crossfade overlays"); }

// ---- labels ----

int COvlLabelCache::Draw(CDrawDC& dc, const CRectV& clip, const CRectV& labelRect, const CStr& name, DrawColour colour)
{
    Entry* found = nullptr;
    for (auto* node = m_entries.GetHead(); node && !found; node = node->next)
        if (node->Data()->name == name) found = node->Data();
    if (!found) {
        const CFontHolder* font = GIDX_GetFont(kLabelFont);
        // Failures before the node is added cache nothing, so the next draw tries again.
        if (!font) return 0;
        const CPointV text = Draw_MeasureTextFont(font, name.GetString(), false, 0);
        auto bitmap = std::make_unique<CDrawDC>();
        // A text of 60 by 14 gets a bitmap of 66 by 20.
        const CPointV size(text.x + kLabelMargin, text.y + kLabelMargin);
        if (!bitmap->CreateCompatible(&dc) || !bitmap->ResizeBitmap(size.y, size.x)) return 0;
        GIDX_DrawString(*bitmap, name.GetString(), font, colour, 0, 0);
        auto* node = m_entries.AddTail();
        if (!node) return 0;
        found = node->Data();
        found->bitmap = std::move(bitmap);
        found->name = name;
        found->size = size;
    }
    // The bitmap sits at the label's top left corner, so a name too long for the label loses its
    // right end.
    CRectV part = CRectV::FromXYWH(labelRect.left, labelRect.top, found->size.x, found->size.y);
    if (!part.IntersectWith(labelRect) || !part.IntersectWith(clip)) return 0;
    // With the label at 100 and the clip starting at 130, copying starts at column 30 of the
    // bitmap.
    const CRectV source = CRectV::FromXYWH(part.left - labelRect.left, part.top - labelRect.top, part.Width(),
                                           part.Height());
    return Draw_AlphaBlendPixels(source, part, dc, *found->bitmap) ? 1 : 0;
}

int COvlLabelCache::Draw(CDrawDC& dc, const CRectV& clip, CGrobEffectLevel& grob)
{
    if (grob.GetLabelRect().IsEmpty()) return 0;
    return Draw(dc, clip, grob.GetLabelRect(), grob.GetEffect()->GetName(), grob.GetLabelColour());
}

// ---- the module ----

namespace {

// Fits the periodic task's callback to a cache type. Each type yields its own function, and
// TermCache unregisters by that function's address.
template <class Cache>
void RunMaintenance(double /*now*/, void* user)
{
    static_cast<Cache*>(user)->Maintenance();
}

// A repeated call returns 1 and keeps the existing cache. The global is set only after
// registration succeeds; on failure the new cache is deleted here.
template <class Cache>
int InitCache(Cache*& cache)
{
    if (cache) return 1;
    auto made = std::make_unique<Cache>();
    if (!PeriodicMaint_Register(made.get(), &RunMaintenance<Cache>)) return 0;
    cache = made.release();
    return 1;
}

template <class Cache>
void TermCache(Cache*& cache)
{
    if (!cache) return;
    // The task goes first, so that no pass runs over a cache being destroyed.
    PeriodicMaint_Unregister(&RunMaintenance<Cache>);
    delete cache;
    cache = nullptr;
}

}  // namespace

int CXOvlCache_Init() { return InitCache(g_fades); }
int OvlBkdCache_Init()
{
    if (!InitCache(g_effects)) return 0;
    // Labels are created only once the effect cache exists, and need no registration as they have
    // no maintenance pass.
    if (!g_labels) g_labels = new COvlLabelCache;
    return 1;
}
int OvlCache_Init() { return InitCache(g_envelopes); }
void CXOvlCache_Term() { TermCache(g_fades); }
void OvlBkdCache_Term()
{
    TermCache(g_effects);
    delete g_labels;
    g_labels = nullptr;
}
void OvlCache_Term() { TermCache(g_envelopes); }
CCXOvlCache* CXOvlCache_Get() { return g_fades; }
COvlBkdCache* OvlBkdCache_Get() { return g_effects; }
COvlLabelCache* OvlLabelCache_Get() { return g_labels; }
COvlCache* OvlCache_Get() { return g_envelopes; }

}  // namespace velmor
