// CVideoCompositor: stacking, per-item frames and the picture clock. Engine state of lanes
// and effects sits in their compositor attachment word and is owned by this object's
// lists; the items' word belongs to the render frame sources.
#include "engine/VideoCompositor.h"

#include <algorithm>
#include <cmath>

#include "analysis/ParseEntry.h"
#include "effects/VideoEffMgr.h"
#include "engine/FrameSourceSet.h"
#include "engine/Timeline.h"
#include "export/targets/TargetSize.h"
#include "foundation/GrowArray.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLaneIndex.h"
#include "mixdoc/SpecText.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecTrackFx.h"
#include "shell/picture/PicSize.h"

namespace velmor {

// Turns a timeline and a time into one composed picture, and keeps the effect engine objects in
// step with the document. Document events create and release the per-lane and per-effect state;
// RenderFrame takes the clock's time, Compose picks and orders the items, and each item's picture
// goes through BasicFrame, the crossfade and the lane transitions before the layers are blended
// bottom up. The lists and work vectors are shared under one recursive lock, which the private
// helpers expect to be held already. Frames are reference counted, and a frame pointer returned by
// a helper hands one reference to its caller.
struct CompositorLane {
    CSpecLane* lane = nullptr;
    CVideoEffMgr* effects = nullptr;  // one reference
};

// Holds its own manager reference, so the manager outlives the lane's state while an effect still
// needs it to release its entry. The effect pointer may outlast the document object and is
// dereferenced only after the object is known to be in the tree.
struct CompositorEffect {
    CSpecEffect* effect = nullptr;
    CVideoEffMgr* effects = nullptr;  // the lane's manager, one reference
    CVideoEffEntry* entry = nullptr;
};

namespace {

// Starts closer together than this count as equal. The same figure decides whether a zoom, angle
// or offset differs enough from neutral to be applied.
constexpr double kTolerance = 0.0001;
// A play range shorter than this, less the tolerance (0.0499), stops the clock in RenderFrame.
constexpr double kMinRange = 0.05;
// Only these two effect types get an instance: the first changes a single frame in place, the
// second combines two frames.
constexpr int32_t kEffectVideo = 1;
constexpr int32_t kEffectTransition = 2;

// Owns one reference. The constructor and Reset take over the reference they are given without
// adding another, so a borrowed frame needs an AddRef first, as in FitInto.
struct FrameRef {
    CVideoBuffer* frame = nullptr;
    FrameRef() = default;
    explicit FrameRef(CVideoBuffer* f) : frame(f) {}
    ~FrameRef()
    {
        if (frame) frame->Release();
    }
    FrameRef(const FrameRef&) = delete;
    FrameRef& operator=(const FrameRef&) = delete;
    // Takes a reference of its own, which may be to the frame already held.
    void Reset(CVideoBuffer* f)
    {
        // When the same frame is passed in with a second reference, the old one is dropped and
        // exactly one stays held.
        CVideoBuffer* old = frame;
        frame = f;
        if (old) old->Release();
    }
    // Gives the held reference to the caller and leaves the count alone; the destructor then has
    // nothing to release.
    CVideoBuffer* Release()
    {
        CVideoBuffer* f = frame;
        frame = nullptr;
        return f;
    }
    CVideoBuffer* operator->() const { return frame; }
    explicit operator bool() const { return frame != nullptr; }
};

// An empty size and an exception from the allocator both end as null, so callers have a single
// failure to test for.
CVideoBuffer* NewFrame(const CPointV& size)
{
    if (size.x < 1 || size.y < 1) return nullptr;
    try {
        return MemMgr_GetVideoBuffer(size, kPixelRgb32);
    } catch (...) {
        return nullptr;
    }
}

// The sides made even and kept within 2..20000.
CPointV Normalised(double width, double height)
{
    PicSize size;
    PicSize_SetFloat(size, float(width), float(height));
    PicSize_Normalise(size);
    return CPointV(size.width, size.height);
}

// The size scaled to fit the box, aspect kept, normalised.
CPointV FitSize(const CPointV& size, const CPointV& box)
{
    // The source is normalised first, which keeps the divisors at 2 or more. For 1920x1080 in a
    // 1280x1024 box the ratios are 0.667 and 0.948; the smaller one wins and gives 1280x720.
    const CPointV from = Normalised(size.x, size.y);
    const double scale = std::min(double(box.x) / from.x, double(box.y) / from.y);
    return Normalised(from.x * scale, from.y * scale);
}

bool SameSize(const CPointV& a, const CPointV& b) { return a.x == b.x && a.y == b.y; }

// Both the item and its lane must agree. An item for which this is false ends the stack in Compose
// and hides what lies below it.
bool IsBlending(const CSpecTrack* item, const CSpecLane* lane)
{
    return item->GetCollageMember() && lane->GetCollage();
}

bool IsFront(const CSpecTrack* item, const CSpecLane* lane)
{
    return item->GetOnTop() && lane->GetAlwaysOnTop();
}

// Text without a text object counts as transparent, the same rule WithTextBackground applies.
bool HasTransparentText(const CSpecTrack* item)
{
    return item->IsText() && (!item->GetText() || item->GetText()->GetOptionA() != 0);
}

// Climbs through the parents, so it finds the lane for an effect directly on it as well as for one
// in an item's slot. Null if no lane is above the object.
CSpecLane* NearestLane(CSpecObject* object)
{
    for (CSpecObject* p = object ? object->GetParent() : nullptr; p; p = p->GetParent())
        if (auto* lane = dynamic_cast<CSpecLane*>(p)) return lane;
    return nullptr;
}

}  // namespace

CVideoCompositor::CVideoCompositor(int32_t render, double framePeriod, CTimeline* owner, const CPointV& outputSize)
    : m_owner(owner), m_render(render), m_outputSize(outputSize), m_framePeriod(framePeriod)
{
    m_time = m_owner->GetPlayStart(false);
    // The source set exists only for a render, so each use of m_sources has to allow for null.
    if (m_render) m_sources = std::make_unique<CFrameSourceSet>(m_outputSize, m_owner);
    // Subscribing comes before the first Resync, so a change made afterwards arrives as an event.
    // A lane reported twice does no harm, as AddLaneState skips lanes that have state.
    OnEvent(kSpecEvtAttach, m_owner);
    OnEvent(kSpecEvtDocRebuilt, m_owner);
}

CVideoCompositor::~CVideoCompositor()
{
    // Notices stop first, so that no event adds state while the lists are being emptied.
    m_owner->Unsubscribe(this);
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // The document has been emptied by now (each lane's removal released its state);
    // what is left belongs to objects replaced without notice and goes without touching them.
    for (auto& state : m_effects) {
        if (state->entry) state->effects->ReleaseInstance(nullptr, &state->entry);
        state->effects->Release();
    }
    m_effects.clear();
    for (auto& state : m_lanes) state->effects->Release();
    m_lanes.clear();
    if (m_sources) m_sources->BeginTeardown();
    m_sources.reset();
}

// ---- engine state ----

CompositorLane* CVideoCompositor::LaneStateOf(const CSpecLane* lane) const
{
    if (!lane) return nullptr;
    // The word counts only when it is one of ours.
    auto* state = static_cast<CompositorLane*>(lane->GetAttachment(kSpecAttachCompositor));
    for (const auto& s : m_lanes)
        if (s.get() == state && s->lane == lane) return state;
    return nullptr;
}

// Applies the same two-sided check as LaneStateOf; a stale or foreign word counts as no state.
CompositorEffect* CVideoCompositor::EffectStateOf(const CSpecEffect* effect) const
{
    if (!effect) return nullptr;
    auto* state = static_cast<CompositorEffect*>(effect->GetAttachment(kSpecAttachCompositor));
    for (const auto& s : m_effects)
        if (s.get() == state && s->effect == effect) return state;
    return nullptr;
}

CVideoEffMgr* CVideoCompositor::GetLaneEffects(const CSpecLane* lane) const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    CompositorLane* state = LaneStateOf(lane);
    // No reference is added and the lock ends with the call, so the pointer is good only while the
    // lane keeps its state.
    return state ? state->effects : nullptr;
}

CVideoEffEntry* CVideoCompositor::GetEffectEntry(const CSpecEffect* effect) const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    CompositorEffect* state = EffectStateOf(effect);
    // The entry stays owned by the effect's state and goes when that state is released.
    return state ? state->entry : nullptr;
}

size_t CVideoCompositor::GetLaneStateCount() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_lanes.size();
}

size_t CVideoCompositor::GetEffectStateCount() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_effects.size();
}

std::vector<CSpecTrack*> CVideoCompositor::GetLastStack() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Returns a copy made under the lock. The item pointers in it are not owned, and it is empty
    // after a muted or empty picture.
    return m_lastStack;
}

void CVideoCompositor::AddLaneState(CSpecLane* lane)
{
    // Makes repeated calls harmless: a lane that already has state keeps its manager.
    if (!lane || !lane->IsPictureLane() || LaneStateOf(lane)) return;
    auto state = std::make_unique<CompositorLane>();
    state->lane = lane;
    state->effects = new CVideoEffMgr();
    // The word stores the address of the heap object. That address stays the same when the
    // unique_ptr is moved into the list and when the list grows.
    lane->SetAttachment(kSpecAttachCompositor, state.get());
    // Must come before the effects are added, because AddEffectInstance looks the lane up through
    // LaneStateOf, which accepts only states in this list.
    m_lanes.push_back(std::move(state));
    for (int32_t i = 0; i < lane->GetEffectCount(); ++i) AddEffectInstance(lane->GetEffectAt(i));
    // Slot effects made before the lane joined get theirs too.
    for (int32_t i = 0; i < lane->GetItemCount(); ++i)
        if (CSpecTrackFx* fx = lane->GetItemAt(i)->GetFxPtr())
            for (int32_t slot = 1; slot <= kSpecSlotCount; ++slot) AddEffectInstance(fx->GetSlot(slot));
}

// Needs the lane and its items still alive, since it walks them to release their effects and
// clears their words.
void CVideoCompositor::DropLaneState(CSpecLane* lane)
{
    CompositorLane* state = LaneStateOf(lane);
    if (!state) return;
    for (int32_t i = 0; i < lane->GetItemCount(); ++i) {
        CSpecTrack* item = lane->GetItemAt(i);
        ReleaseItemSlots(item);
        // The lane's items go with it, without a removal notice of their own.
        if (m_sources)
            for (int32_t type : {kSpecMediaVideo, kSpecMediaStill, kSpecMediaText})
                if (CFrameSourceGroup* group = m_sources->GetGroup(type)) group->RemoveItem(item);
    }
    for (int32_t i = 0; i < lane->GetEffectCount(); ++i) ReleaseEffectInstance(lane->GetEffectAt(i));
    // Effects of this lane that left it unnoticed: their entries go with the manager.
    for (auto it = m_effects.begin(); it != m_effects.end();) {
        // Matched by manager and not through the effect pointer, which may no longer point to a
        // live object.
        if ((*it)->effects != state->effects) {
            ++it;
            continue;
        }
        if ((*it)->entry) (*it)->effects->ReleaseInstance(nullptr, &(*it)->entry);
        (*it)->effects->Release();
        it = m_effects.erase(it);
    }
    // Cleared so the lane does not keep the address of a state that is about to be freed.
    lane->SetAttachment(kSpecAttachCompositor, nullptr);
    state->effects->Release();
    // Frees the state, so it has to come after the last use of it.
    std::erase_if(m_lanes, [&](const std::unique_ptr<CompositorLane>& p) { return p.get() == state; });
}

void CVideoCompositor::AddEffectInstance(CSpecEffect* effect)
{
    // Null is accepted because callers pass empty slots straight in.
    if (!effect || (effect->GetType() != kEffectVideo && effect->GetType() != kEffectTransition)) return;
    if (EffectStateOf(effect)) return;
    // The lane must have its state first. An effect whose lane has none is left without an
    // instance, as is one that is under no lane.
    CompositorLane* lane = LaneStateOf(NearestLane(effect));
    if (!lane) return;
    CVideoEffEntry* entry = lane->effects->GetInstance(effect);
    // Without an entry no state is kept, and the frame steps skip the effect. A later parameter or
    // assignment event tries again.
    if (!entry) return;
    auto state = std::make_unique<CompositorEffect>();
    state->effect = effect;
    state->effects = lane->effects;
    // This reference belongs to the effect's state and is returned wherever that state is dropped.
    state->effects->AddRef();
    state->entry = entry;
    effect->SetAttachment(kSpecAttachCompositor, state.get());
    m_effects.push_back(std::move(state));
}

void CVideoCompositor::ReleaseEffectInstance(CSpecEffect* effect)
{
    CompositorEffect* state = EffectStateOf(effect);
    if (!state) return;
    // The effect is still alive here, so it is passed along; the clean-up paths for vanished
    // objects pass null instead.
    if (state->entry) state->effects->ReleaseInstance(effect, &state->entry);
    state->effects->Release();
    effect->SetAttachment(kSpecAttachCompositor, nullptr);
    std::erase_if(m_effects, [&](const std::unique_ptr<CompositorEffect>& p) { return p.get() == state; });
}

// Covers the slots from 1 to kSpecSlotCount; an empty slot or an effect without state falls
// through ReleaseEffectInstance unharmed.
void CVideoCompositor::ReleaseItemSlots(CSpecTrack* item)
{
    CSpecTrackFx* fx = item ? item->GetFxPtr() : nullptr;
    for (int32_t slot = 1; fx && slot <= kSpecSlotCount; ++slot) ReleaseEffectInstance(fx->GetSlot(slot));
}

// Works in three passes: list what the document holds now, drop state that no longer matches it,
// then create what is lacking. The drop has to come first, since it compares stored pointers with
// the live tree.
void CVideoCompositor::Resync()
{
    std::vector<const CSpecLane*> lanes;
    std::vector<const CSpecEffect*> effects;
    for (int32_t i = 0; i < m_owner->GetLaneCount(); ++i) {
        CSpecLane* lane = m_owner->GetLaneAt(i);
        if (!lane || !lane->IsPictureLane()) continue;
        lanes.push_back(lane);
        for (int32_t j = 0; j < lane->GetEffectCount(); ++j) effects.push_back(lane->GetEffectAt(j));
        for (int32_t j = 0; j < lane->GetItemCount(); ++j)
            if (CSpecTrackFx* fx = lane->GetItemAt(j)->GetFxPtr())
                for (int32_t slot = 1; slot <= kSpecSlotCount; ++slot)
                    if (CSpecEffect* e = fx->GetSlot(slot)) effects.push_back(e);
    }
    // Compares addresses only, so it may be asked about a pointer to a deleted object.
    const auto has = [](const auto& list, const void* p) { return std::find(list.begin(), list.end(), p) != list.end(); };
    // State of objects no longer in the tree: released without touching them.
    for (auto it = m_effects.begin(); it != m_effects.end();) {
        CompositorEffect& s = **it;
        // The order of the tests matters: the word is read only once the object is known to be in
        // the tree. The word test also catches a new object placed at a deleted one's address,
        // which does not carry this state and so must not inherit it.
        if (has(effects, s.effect) && s.effect->GetAttachment(kSpecAttachCompositor) == &s) {
            ++it;
            continue;
        }
        if (s.entry) s.effects->ReleaseInstance(nullptr, &s.entry);
        s.effects->Release();
        it = m_effects.erase(it);
    }
    for (auto it = m_lanes.begin(); it != m_lanes.end();) {
        CompositorLane& s = **it;
        // The same order as for effects: membership first, then the word.
        if (has(lanes, s.lane) && s.lane->GetAttachment(kSpecAttachCompositor) == &s) {
            ++it;
            continue;
        }
        s.effects->Release();
        it = m_lanes.erase(it);
    }
    for (int32_t i = 0; i < m_owner->GetLaneCount(); ++i) {
        CSpecLane* lane = m_owner->GetLaneAt(i);
        // Null lanes and lanes without a picture come here too; AddLaneState turns them away.
        if (!LaneStateOf(lane)) {
            // A restored lane may carry a word that is not ours any more.
            if (lane && lane->IsPictureLane()) lane->SetAttachment(kSpecAttachCompositor, nullptr);
            AddLaneState(lane);
        } else {
            AddLaneState(lane);  // nothing for a lane with state; its effects below
        }
    }
    // Catches effects added to a lane that kept its state. Those under a new lane got theirs from
    // AddLaneState and are skipped here.
    for (const CSpecEffect* e : effects) {
        auto* effect = const_cast<CSpecEffect*>(e);
        if (!EffectStateOf(effect)) {
            // The word was just found not to be valid, so it is cleared; if no instance can be
            // made, no stale address stays behind.
            effect->SetAttachment(kSpecAttachCompositor, nullptr);
            AddEffectInstance(effect);
        }
    }
}

void CVideoCompositor::OnSpecEvent(const CSpecEvent* event)
{
    if (event) OnEvent(event->code, event->source);
}

// Also called directly by the constructor. An object of an unexpected type becomes null in the
// casts below, and the helpers take null as nothing to do.
void CVideoCompositor::OnEvent(int32_t code, CSpecObject* object)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    switch (code) {
    // Comes from the constructor and is not itself among the subscribed codes.
    case kSpecEvtAttach:
        for (int32_t c : {kSpecEvtDocRebuilt, kSpecEvtDocRestored, kSpecEvtLaneAdded, kSpecEvtLaneBodyLoaded,
                          kSpecEvtLaneRemoved, kSpecEvtItemAdded, kSpecEvtItemRemoved, kSpecEvtItemRebound,
                          kSpecEvtItemAssigned, kSpecEvtEffectParams, kSpecEvtEffectRemoved, kSpecEvtEffectAssigned,
                          kSpecEvtItemReversed})
            m_owner->Subscribe(c, this);
        break;
    case kSpecEvtDocRebuilt:
    case kSpecEvtDocRestored:
        Resync();
        break;
    case kSpecEvtLaneRemoved:
        DropLaneState(dynamic_cast<CSpecLane*>(object));
        break;
    // Whichever of the two notices arrives first for a picture lane creates the state; the other
    // finds it present.
    case kSpecEvtLaneAdded:
    case kSpecEvtLaneBodyLoaded:
        AddLaneState(dynamic_cast<CSpecLane*>(object));
        break;
    case kSpecEvtItemAdded:
    case kSpecEvtItemAssigned:
        // The item's own word belongs to the render frame sources, which follow these
        // events themselves; its slot effects get their instances here.
        if (auto* item = dynamic_cast<CSpecTrack*>(object); item && item->GetFxPtr())
            for (int32_t slot = 1; slot <= kSpecSlotCount; ++slot) AddEffectInstance(item->GetFxPtr()->GetSlot(slot));
        break;
    case kSpecEvtItemRemoved:
        ReleaseItemSlots(dynamic_cast<CSpecTrack*>(object));
        break;
    case kSpecEvtItemRebound:
        if (auto* item = dynamic_cast<CSpecTrack*>(object)) {
            // The old instances must go first: AddEffectInstance leaves an effect that has state
            // alone, so without this it would keep its former entry.
            ReleaseItemSlots(item);
            if (item->GetFxPtr())
                for (int32_t slot = 1; slot <= kSpecSlotCount; ++slot) AddEffectInstance(item->GetFxPtr()->GetSlot(slot));
        }
        break;
    case kSpecEvtEffectAssigned:
    // An effect that has an instance is unaffected. One that could not get an instance before gets
    // another attempt.
    case kSpecEvtEffectParams:
        AddEffectInstance(dynamic_cast<CSpecEffect*>(object));
        break;
    case kSpecEvtEffectRemoved:
        if (auto* effect = dynamic_cast<CSpecEffect*>(object)) ReleaseEffectInstance(effect);
        break;
    default:
        break;
    }
}

// ---- clock ----

float CVideoCompositor::ClockRate() const
{
    if (m_owner->IsMix()) return m_owner->GetRateFactor();
    CSpecTrack* audio = nullptr;
    for (int32_t i = 0; i < m_owner->GetLaneCount(); ++i) {
        CSpecLane* lane = m_owner->GetLaneAt(i);
        if (!lane || lane->GetItemCount() == 0) continue;
        CSpecTrack* first = lane->GetItemAt(0);
        if (lane->IsPictureLane()) return first->GetRate();
        if (!audio) audio = first;
    }
    return audio ? audio->GetRate() : 1.0f;
}

void CVideoCompositor::Seek(double time)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    const double start = m_owner->GetPlayStart(false);
    const double end = m_owner->GetPlayEnd(false);
    // std::clamp needs its upper bound not below the lower one. With a start of 5 and an end of 3
    // both bounds become 5.
    m_time = std::clamp(time, start, std::max(start, end));
}

CVideoBuffer* CVideoCompositor::RenderFrame(int32_t show, double elapsed)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    const double rate = ClockRate();
    if (m_render) {
        // A render ignores the caller's arguments: each call makes a frame and moves by one fixed
        // period, so the result does not depend on how long a frame takes.
        show = 1;
        elapsed = m_framePeriod;
    }
    const double start = m_owner->GetPlayStart(false);
    const double end = m_owner->GetPlayEnd(false);
    // Only the clock stops; the frame for the current time is still composed below.
    if (end - start < kMinRange - kTolerance) m_running = 0;
    // Composed before the clock moves, so the first call shows the starting time itself.
    CVideoBuffer* frame = show ? Compose(m_time) : nullptr;
    if (!m_running) return frame;
    const double step = rate * elapsed;
    const bool backwards = m_owner->GetClipReversed() != 0;
    // The clock reaches an end within a microsecond: a frame period summed over a long
    // range must not add a frame past it.
    constexpr double kReach = 1e-6;
    // Tested on the time before clamping. With steps of 0.04 towards an end of 10.0, the 250th sum
    // may come out a hair below 10; it still counts as reached, and no 251st frame follows.
    bool reached;
    if (backwards) {
        const double t = m_time - step;
        m_time = std::min(std::max(t, start), end);
        reached = t <= start + kReach;
    } else {
        const double t = m_time + step;
        m_time = std::max(std::min(t, end), start);
        reached = t >= end - kReach;
    }
    if (reached) {
        // Seek takes the lock again, which the recursive mutex allows. The part of the step beyond
        // the end is dropped, so a repeat begins exactly at the other end.
        if (m_owner->GetRepeat()) Seek(backwards ? end : start);
        else m_running = 0;
    }
    return frame;
}

// ---- composing ----

CVideoBuffer* CVideoCompositor::Compose(double t)
{
    // The lists keep their storage between frames. m_lastStack is emptied before the mute test, so
    // GetLastStack does not report items of an earlier frame.
    m_atTime.clear();
    m_stack.clear();
    m_front.clear();
    m_lastStack.clear();
    if (m_owner->GetPictureMuted()) return nullptr;
    for (int32_t i = 0; i < m_owner->GetLaneCount(); ++i) {
        CSpecLane* lane = m_owner->GetLaneAt(i);
        if (!lane || !lane->IsPictureLane() || !lane->IsPlaying()) continue;
        lane->UpdateEndTime();
        const CSpecLaneIndex& index = lane->GetTimeIndex();
        CSpecTrack* item = index.FindAt(t, nullptr, nullptr);
        if (!item) {
            // An item starting within the tolerance ahead counts as started.
            CSpecTrack* ahead = index.FindAt(t + kTolerance, nullptr, nullptr);
            if (ahead && ahead->GetStart() <= t + kTolerance) item = ahead;
        }
        // A muted item is left out here, before stacking, so it neither shows nor hides what lies
        // on other lanes.
        if (item && !item->IsMuted()) m_atTime.push_back(Layer{item, lane, i});
    }
    if (m_atTime.empty()) return nullptr;
    // Later start first, then the higher lane; an insertion sort, as the tolerance makes
    // the order no strict one and the lists are short.
    const auto before = [](const Layer& a, const Layer& b) {
        const double sa = a.item->GetStart(), sb = b.item->GetStart();
        // An item starting at 12.0 goes before one at 10.0 whatever their lanes, while 10.0 and
        // 10.00005 count as equal and the lane index decides. Such equality does not carry over:
        // 0, 0.00008 and 0.00016 are equal in neighbouring pairs but not end to end, which
        // std::sort does not permit.
        if (std::fabs(sa - sb) > kTolerance) return sa > sb;
        return a.laneIndex > b.laneIndex;
    };
    for (size_t i = 1; i < m_atTime.size(); ++i)
        for (size_t j = i; j > 0 && before(m_atTime[j], m_atTime[j - 1]); --j) std::swap(m_atTime[j], m_atTime[j - 1]);
    // Taken from the front until an item that does not blend, which is included and covers the
    // rest. With a blending A, a plain B and then C, the stack is A, B, and no layer is made for
    // C.
    for (const Layer& layer : m_atTime) {
        m_stack.push_back(layer);
        if (!IsBlending(layer.item, layer.lane)) break;
    }
    // Blending items with front flags go before the others, each group in its order.
    for (const Layer& layer : m_stack)
        if (IsBlending(layer.item, layer.lane) && IsFront(layer.item, layer.lane)) m_front.push_back(layer);
    // Both passes keep the order inside their group. A non-blending item was last in the stack and
    // is never in the front group, so it remains the bottom layer.
    if (!m_front.empty()) {
        for (const Layer& layer : m_stack)
            if (!(IsBlending(layer.item, layer.lane) && IsFront(layer.item, layer.lane))) m_front.push_back(layer);
        m_stack.swap(m_front);
    }
    for (const Layer& layer : m_stack) m_lastStack.push_back(layer.item);

    FrameRef result;
    const int32_t last = int32_t(m_stack.size()) - 1;
    for (int32_t k = last; k >= 0; --k) {
        const Layer layer = m_stack[size_t(k)];
        const Layer* partner = nullptr;
        // A lane transition needs a second picture. An upper layer uses the one directly below it;
        // a single layer uses the next item in time order, which it otherwise hides. The bottom of
        // a larger stack gets none.
        if (k < last) partner = &m_stack[size_t(k + 1)];
        else if (m_stack.size() == 1 && m_atTime.size() > 1) partner = &m_atTime[1];
        // Only the bottom layer is not layered, so a reduced level darkens it instead of making it
        // transparent.
        const bool layered = k != last;
        const bool textOverBlack = !layered && HasTransparentText(layer.item);
        FrameRef frame(FrameWithLaneTransitions(layer, partner, layered, textOverBlack, t));
        // A layer without a frame is left out, and the first one that succeeds from the bottom
        // becomes the base and sets the picture's size.
        if (!frame) continue;
        if (!result) {
            result.Reset(frame.Release());
            continue;
        }
        if (!SameSize(result->GetSize(), frame->GetSize())) {
            // Layers of another size are centred on transparency first.
            FrameRef fitted(NewFrame(result->GetSize()));
            if (!fitted || !fitted->CopyWithBorder(true, *frame.frame)) continue;
            frame.Reset(fitted.Release());
        }
        // Earlier steps may have left alpha in the base; it has to count as solid before the next
        // layer is blended onto it.
        if (result->IsRGB32()) result->SetAlphaOpaque();
        result->AlphaComposite(*frame.frame);
    }
    // Needed as well as the call in the loop, because a picture made of a single layer never gets
    // that far.
    if (result && result->IsRGB32()) result->SetAlphaOpaque();
    return result.Release();
}

void CVideoCompositor::LaneEffectsAt(CSpecLane* lane, double t, std::vector<CSpecEffect*>& out)
{
    out.clear();
    CGrowArray<CSpecEffect*> found;
    // A range with both ends at t asks for the effects active at that moment.
    lane->GetEffectsInRange(found, t, t);
    for (int32_t i = 0; i < found.GetCount(); ++i) out.push_back(found[i]);
}

// Makes the item's picture and then runs the lane's active transitions on it in list order, each
// one working on the result of the one before.
CVideoBuffer* CVideoCompositor::FrameWithLaneTransitions(const Layer& layer, const Layer* partner, bool layered,
                                                          bool textOverBlack, double t)
{
    LaneEffectsAt(layer.lane, t, m_itemLaneFx);
    // The loop walks a copy, so refilling the work list during the calls below cannot disturb it.
    const std::vector<CSpecEffect*> laneFx = m_itemLaneFx;
    FrameRef frame(FrameWithCrossfade(layer, laneFx, layered, textOverBlack, t));
    if (!frame) return nullptr;
    FrameRef partnerFrame;
    bool partnerMade = false;
    for (CSpecEffect* effect : laneFx) {
        if (effect->GetType() != kEffectTransition || effect->IsMuted()) continue;
        CompositorEffect* state = EffectStateOf(effect);
        if (!state || !state->entry) continue;
        // The partner's picture is made only once a usable transition is found, and at most once.
        // The flag is set before the attempt, so a failure is not repeated for each further
        // transition.
        if (!partnerMade && partner) {
            partnerMade = true;
            LaneEffectsAt(partner->lane, t, m_partnerLaneFx);
            const std::vector<CSpecEffect*> partnerFx = m_partnerLaneFx;
            // The partner is made as a picture standing on its own: not layered, and with black
            // behind transparent text.
            partnerFrame.Reset(FrameWithCrossfade(*partner, partnerFx, false, true, t));
            if (partnerFrame && !SameSize(partnerFrame->GetSize(), frame->GetSize())) {
                FrameRef fitted(NewFrame(frame->GetSize()));
                if (fitted && fitted->CopyWithBorder(false, *partnerFrame.frame)) partnerFrame.Reset(fitted.Release());
                else partnerFrame.Reset(nullptr);
            }
        }
        // Null means no new picture, and the current frame is kept.
        if (CVideoBuffer* out = state->effects->Transform(effect, frame.frame, partnerFrame.frame, &state->entry, t))
            frame.Reset(out);
    }
    return frame.Release();
}

void CVideoCompositor::ApplyLevel(CVideoBuffer* frame, double percent, bool layered)
{
    // Near 100 the frame is left untouched. Above 100 it is brightened in either case; below, 50
    // for example, an upper layer becomes half transparent, while the bottom layer is dimmed.
    if (std::fabs(percent - 100.0) < 0.001) return;
    if (percent > 100.0 || !layered) frame->SetBrightness(percent);
    else frame->SetOpacity(percent);
}

// Makes the item's picture and, during a crossfade, that of the previous item on the same lane,
// then joins the two. It falls back to whichever picture exists, and returns null only when there
// is neither.
CVideoBuffer* CVideoCompositor::FrameWithCrossfade(const Layer& layer, const std::vector<CSpecEffect*>& laneFx,
                                                   bool layered, bool textOverBlack, double t)
{
    CSpecTrackFx* fx = layer.item->GetFxPtr();
    CSpecTrack* partner = fx && fx->IsCrossfadedWithPrevious() ? fx->GetPrevious() : nullptr;
    if (partner && partner->IsMuted()) partner = nullptr;
    FrameRef partnerFrame;
    // The partner is wrapped with the item's own lane, so the same lane effects and lane levels
    // apply to both pictures.
    if (partner) partnerFrame.Reset(BasicFrame(Layer{partner, layer.lane, layer.laneIndex}, laneFx, layered,
                                               textOverBlack, t));
    FrameRef frame(BasicFrame(layer, laneFx, layered, textOverBlack, t));
    if (!frame) return partnerFrame.Release();
    const double fade = fx ? fx->GetFadeLevelAt(1, t) : 100.0;
    // Outside a crossfade, or when the partner yields no picture at this time, the item's own fade
    // level applies.
    if (!partnerFrame) {
        ApplyLevel(frame.frame, fade, layered);
        return frame.Release();
    }
    if (!SameSize(partnerFrame->GetSize(), frame->GetSize())) {
        FrameRef fitted(NewFrame(frame->GetSize()));
        // If the partner cannot be brought to the item's size, the item is shown as if it had no
        // partner.
        if (!fitted || !fitted->CopyWithBorder(true, *partnerFrame.frame)) {
            ApplyLevel(frame.frame, fade, layered);
            return frame.Release();
        }
        partnerFrame.Reset(fitted.Release());
    }
    // Slot 2 works on the partner and slot 3 on the item, before slot 1 joins them. The fx pointer
    // is not null here, since a partner can only have come from it.
    for (int32_t slot = 2; slot <= 3; ++slot) {
        CSpecEffect* effect = fx->GetSlot(slot);
        CompositorEffect* state = effect && !effect->IsMuted() ? EffectStateOf(effect) : nullptr;
        if (!state || !state->entry) continue;
        CVideoBuffer* target = slot == 2 ? partnerFrame.frame : frame.frame;
        state->effects->ApplyEffect(target, effect->GetLevelAt(t), effect, &state->entry, t);
    }
    CSpecEffect* transition = fx->GetSlot(1);
    CompositorEffect* state = transition && !transition->IsMuted() ? EffectStateOf(transition) : nullptr;
    if (!state || !state->entry) {
        // The partner's fade-out level alone carries the crossfade: ramping the item in as
        // well would darken the picture halfway through.
        const double level = partner->GetFxPtr() ? partner->GetFxPtr()->GetFadeLevelAt(1, t) : 0.0;
        // A partner without fx gives level 0, and a level this close to 0 leaves the item's
        // picture as it is.
        if (std::fabs(level) > 0.01) frame->BlendConst(level, *partnerFrame.frame);
        return frame.Release();
    }
    if (CVideoBuffer* out =
            state->effects->Transform(transition, frame.frame, partnerFrame.frame, &state->entry, t))
        frame.Reset(out);
    return frame.Release();
}

// Delivers a frame of exactly the output size or null, so BasicFrame does no further fitting in a
// render.
CVideoBuffer* CVideoCompositor::FetchRender(CSpecTrack* item, double mediaTime, double t)
{
    // The shared parse entry maps the time; nothing is set on it (the live timeline and
    // other renders read the same entry).
    CParseEntry* entry = item->GetParseEntry();
    // Only video goes through the entry's time mapping; stills, text and items without an entry
    // use the media time unchanged.
    const double mapped = entry && item->IsVideo() ? entry->MapVideoTime(mediaTime) : mediaTime;
    // Counted before the request, so a request that yields no frame is included.
    ++m_fetched;
    FrameRef frame(m_sources ? m_sources->GetFrame(item, t, mapped) : nullptr);
    if (!frame) return nullptr;
    if (SameSize(frame->GetSize(), m_outputSize)) return frame.Release();
    return FitInto(frame.frame, m_outputSize);
}

CVideoBuffer* CVideoCompositor::FetchLive(CSpecTrack* item, double mediaTime)
{
    CParseEntry* entry = item->GetParseEntry();
    ++m_fetched;
    FrameRef frame(entry ? entry->GetFrame(mediaTime, item->GetMediaOut() - item->GetMediaIn()) : nullptr);
    if (frame) {
        // The converted frame comes with its own reference, and Reset then lets go of the
        // original. If the conversion gives null, the test pattern below takes over.
        CVideoBuffer* rgb = frame->GetRGB32();
        frame.Reset(rgb);
    }
    if (frame) return frame.Release();
    // Not analysed yet: the test pattern in its place.
    FrameRef pattern(NewFrame(m_outputSize));
    if (!pattern || !pattern->FillTestImage()) return nullptr;
    return pattern.Release();
}

// Scales with the aspect kept and fills the rest with a border, so a result has exactly the area's
// size. The caller keeps its own reference to the input. A 1440x1080 frame in 1920x1080 needs no
// scaling and gets 240 columns on each side.
CVideoBuffer* CVideoCompositor::FitInto(CVideoBuffer* frame, const CPointV& area)
{
    const CPointV fitted = FitSize(frame->GetSize(), area);
    FrameRef scaled;
    if (!SameSize(fitted, frame->GetSize())) {
        scaled.Reset(NewFrame(fitted));
        if (!scaled || !scaled->ResizeFromBuffer(*frame)) return nullptr;
    } else {
        // The unscaled path takes a reference of its own, so both paths leave one for the code
        // below to release or return.
        frame->AddRef();
        scaled.Reset(frame);
    }
    if (SameSize(scaled->GetSize(), area)) return scaled.Release();
    FrameRef out(NewFrame(area));
    if (!out || !out->CopyWithBorder(true, *scaled.frame)) return nullptr;
    return out.Release();
}

// Takes over the caller's reference and returns one in exchange, either to the same frame or to a
// new one with the background.
CVideoBuffer* CVideoCompositor::WithTextBackground(CVideoBuffer* frame, CSpecTrack* item, bool textOverBlack)
{
    CSpecText* text = item->GetText();
    const bool transparent = !text || text->GetOptionA() != 0;
    if (transparent && !textOverBlack) return frame;
    FrameRef background(NewFrame(frame->GetSize()));
    // Without memory for the background the text is still shown, just without it.
    if (!background) return frame;
    // Transparent text gets here only when black is wanted behind it; other text uses its own
    // background colour.
    background->Fill(transparent ? 0u : uint32_t(text->GetOptionB()), 255);
    background->AlphaComposite(*frame);
    frame->Release();
    return background.Release();
}

// Works in a fixed order of mirroring, zoom, rotation and offset. The steps do not commute: an
// offset made before the rotation would be turned along with the picture.
void CVideoCompositor::ApplyGeometry(CVideoBuffer*& frame, CSpecTrack* item)
{
    const SpecPicturePlacement& p = item->GetPictureProperties();
    if (p.mirror) frame->MirrorLeftRight();
    if (p.upsideDown) frame->Mirror(true);
    const int32_t width = frame->GetWidth(), height = frame->GetHeight();
    const double zoom = p.zoom;
    // A zoom of zero or less is ignored, which also keeps it out of the calls below.
    if (std::fabs(zoom - 1.0) >= kTolerance && zoom > 0.0) {
        // The centre is a fraction of the frame: 0.5 at a width of 1920 gives 960. It matters only
        // when enlarging, as the reduction takes no centre.
        const CPointV centre(int32_t(std::lround(p.zoomCentreX * width)), int32_t(std::lround(p.zoomCentreY * height)));
        if (zoom > 1.0) frame->PanZoom(centre, zoom);
        else frame->Zoom(zoom);
    }
    if (std::fabs(p.angle) > kTolerance) frame->Rotate(p.angle);
    if (std::fabs(p.offsetX) >= kTolerance || std::fabs(p.offsetY) >= kTolerance) {
        // Offsets are fractions of the frame size, and the conversion cuts towards zero.
        const int32_t dx = int32_t(p.offsetX * frame->GetWidth());
        const int32_t dy = int32_t(p.offsetY * frame->GetHeight());
        // An enlarged picture gets a correcting move first. With dx 100 and zoom 2 it is (50 -
        // 100) / 2 = -25, so together with the full offset the picture moves by 75.
        if (zoom > 1.0)
            frame->Offset(int32_t((std::lround(dx / zoom) - dx) / 2), int32_t((std::lround(dy / zoom) - dy) / 2));
        frame->Offset(dx, dy);
    }
}

// Makes one item's picture before any crossfade: fetch, text background, size, geometry, lane
// effects and level, in that order. Null when the item has no picture at this time.
CVideoBuffer* CVideoCompositor::BasicFrame(const Layer& layer, const std::vector<CSpecEffect*>& laneFx, bool layered,
                                           bool textOverBlack, double t)
{
    CSpecTrack* item = layer.item;
    // Uses the same tolerance as Compose, which may pick an item just before its start.
    if (t < item->GetStart() - kTolerance) return nullptr;
    const int32_t segment = item->FindSegment(t - item->GetStart());
    // Segments count from 1, so a lower number means that the time falls in none.
    if (segment < 1) return nullptr;
    // A time up to the tolerance before the start would give a negative offset into the item; the
    // media's first position is used instead.
    const double mediaTime =
        t <= item->GetStart() ? item->GetMediaIn() : item->SegmentToMediaTime(segment, t - item->GetStart());

    FrameRef frame;
    if (m_render) {
        frame.Reset(FetchRender(item, mediaTime, t));
        if (!frame) return nullptr;
        if (item->IsText()) frame.Reset(WithTextBackground(frame.Release(), item, textOverBlack));
    } else {
        frame.Reset(FetchLive(item, mediaTime));
        if (!frame) return nullptr;
        if (item->IsText()) frame.Reset(WithTextBackground(frame.Release(), item, textOverBlack));
        CPointV area = frame->GetSize();
        // In a mix the area takes the shape of the target format: 720x576 in an output of 1280x720
        // has a scale of 1.25 and becomes 900x720. Otherwise the frame keeps its own shape.
        if (m_owner->IsMix()) {
            const CTargetSizeRow* row = TargetSize_Get(m_owner->GetTargetFrameSize());
            area = CPointV(row->width, row->height);
        }
        area = FitSize(area, m_outputSize);
        if (!SameSize(frame->GetSize(), area)) frame.Reset(FitInto(frame.frame, area));
        if (!frame) return nullptr;
    }
    if (item->IsStill() && frame->IsRGB32()) frame->FlattenAlpha();

    ApplyGeometry(frame.frame, item);

    for (CSpecEffect* effect : laneFx) {
        // Transitions in the same list need two pictures and are left to FrameWithLaneTransitions.
        if (effect->GetType() != kEffectVideo || effect->IsMuted()) continue;
        CompositorEffect* state = EffectStateOf(effect);
        if (!state || !state->entry) continue;
        state->effects->ApplyEffect(frame.frame, effect->GetLevelAt(t), effect, &state->entry, t);
    }

    double level = item->GetRangeLow();
    if (CSpecEnvelope* env = layer.lane->GetVideoEnvelope(); env && env->IsEnabled()) level *= env->GetValueAt(t) / 100.0;
    // The factors are percentages and multiply. An item level of 80 with an envelope at 50 gives
    // 40, a lane volume of 50 makes it 20, and a second level of 100 leaves it there.
    level = level * layer.lane->GetVolume() / 100.0 * m_owner->GetSecondLevel() / 100.0;
    ApplyLevel(frame.frame, level, layered);

    // Outlines a moved picture in live display outside a mix. It is drawn after the level is
    // applied, so the outline is not dimmed with the picture.
    if (!m_owner->IsMix() && !m_render) {
        const SpecPicturePlacement& p = item->GetPictureProperties();
        if (std::fabs(p.offsetX) >= kTolerance || std::fabs(p.offsetY) >= kTolerance) {
            const int32_t dx = int32_t(p.offsetX * frame->GetWidth());
            const int32_t dy = int32_t(p.offsetY * frame->GetHeight());
            CRectV rect = frame->GetRect();
            rect.Offset(dx, dy);
            frame->DrawFrameBorder(rect, 2, 0xFFFFFF);
        }
    }
    return frame.Release();
}

int CVideoCompositor::ShowEffectSettings(CSpecTrack* item, CSpecEffect* effect, CWndCore* parent, CPointV position,
                                         double time)
{
    // Held until ShowSettings returns, so a RenderFrame on another thread waits that long.
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    CompositorEffect* state = EffectStateOf(effect);
    // The preview is not made for an effect without state, as there is no manager to show its
    // settings.
    if (!state) return 0;
    FrameRef preview;
    if (item) {
        CSpecLane* lane = NearestLane(item);
        if (lane) {
            LaneEffectsAt(lane, time, m_itemLaneFx);
            const std::vector<CSpecEffect*> laneFx = m_itemLaneFx;
            // The item is shown as a bottom layer, with its crossfade but without lane
            // transitions. The lane index is only passed along on this path and orders nothing, so
            // 0 will do.
            preview.Reset(FrameWithCrossfade(Layer{item, lane, 0}, laneFx, false, HasTransparentText(item), time));
        }
    }
    if (!preview) {
        preview.Reset(NewFrame(m_outputSize));
        if (preview) preview->Clear(255);
    }
    return state->effects->ShowSettings(effect, preview.frame, parent, position);
}

}  // namespace velmor
