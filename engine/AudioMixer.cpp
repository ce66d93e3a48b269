// CAudioMixer: lanes of two stretch managers each, items bound to one of them, mixed block
// by block into the destination through fixed scratch buffers.
#include "engine/AudioMixer.h"

#include <algorithm>
#include <cmath>

#include "engine/LanePool.h"

#include "analysis/AudioParseJob.h"
#include "analysis/AudioReader.h"
#include "analysis/LevelMeter.h"
#include "analysis/MediaFile.h"
#include "analysis/ParseEntry.h"
#include "analysis/SyntMgr.h"
#include "effects/AudioEffMgr.h"
#include "foundation/Exceptions.h"
#include "foundation/SysTimer.h"
#include "media/AudioBuffer.h"
#include "media/MemMgr.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecObject.h"
#include "mixdoc/SpecTimeline.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecTrackFx.h"

namespace velmor {

namespace {
// Slack in timeline seconds, for comparing times that went through floating-point sums.
constexpr double kTolerance = 0.0001;
// A play range shorter than 50 ms is neither read ahead nor played.
constexpr double kMinRange = 0.05;
// Caps a span before it is turned into frames, so that the count fits int32_t: at 44100 frames a
// second, 28800 s make 1,270,080,000, below the limit of 2,147,483,647.
constexpr double kMaxBlockSeconds = 28800.0;
// Capacity of a lane's read buffer, and so the largest chunk that can be fed to a stretch manager
// in one step.
constexpr int32_t kReadFrames = 16384;
constexpr double kReadAheadSeconds = 2.0;

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. The value must fit int32_t.
int32_t Round(double v) { return int32_t(std::lround(v)); }

// The entry hands its job out with a reference added.
struct JobRef {
    // Takes over the reference that the caller got and adds none; a null job is allowed.
    explicit JobRef(CAudioParseJob* job) : job(job) {}
    ~JobRef()
    {
        if (job) job->Release();
    }
    // A copy would release the one reference twice.
    JobRef(const JobRef&) = delete;
    JobRef& operator=(const JobRef&) = delete;
    CAudioParseJob* job;
};
}  // namespace

// Each lane mixes into buffers of its own, so that lanes can be mixed side by side; the
// mixer adds them to the output in lane order afterwards.
struct AudioMixerLane {
    // Also runs for a lane whose buffers could not all be had, so each pointer is tested. The
    // meter's reference is not given back here but in DropLaneState.
    ~AudioMixerLane()
    {
        for (CAudioBuffer* buffer : {mix, tail, read})
            if (buffer) buffer->Release();
    }
    CSpecLane* lane = nullptr;
    // Set by MixBlock before the lanes are handed out, read by RenderItem on whichever thread
    // mixes the lane.
    int32_t audible = 0;
    CLevelMeter* meter = nullptr;
    // Two managers, so that two overlapping items can each keep a stretcher of their own;
    // AssignManagers shares them out.
    std::unique_ptr<CSyntMgr> managerA;
    std::unique_ptr<CSyntMgr> managerB;
    std::unique_ptr<CAudioEffMgr> effects;
    CAudioBuffer* mix = nullptr;   // the lane's sound of the block
    CAudioBuffer* tail = nullptr;  // the outgoing item under a crossfade
    CAudioBuffer* read = nullptr;  // source frames from the cache
    // Scratch lists of the lane itself, since a list shared by the mixer would be written by
    // several threads at once.
    CGrowArray<CSpecTrack*> inRange;
    CGrowArray<CSpecEffect*> effectsInRange;
};

// The mixer's state for one audio item. m_items owns it, and the item carries a plain pointer to
// it as its mixer attachment. The manager stays null until AssignManagers has run, and RenderItem
// skips the item until then.
struct AudioMixerItem {
    CSpecTrack* item = nullptr;
    SyntContext context;
    CSyntMgr* manager = nullptr;
};

// Subscribes to the document first and then builds the state of the lanes it already has, both
// through OnEvent. An audio lane still without an attachment afterwards means that its buffers
// could not be had. A constructor that throws gets no destructor call, so everything is undone by
// hand before the exception.
CAudioMixer::CAudioMixer(CSpecTimeline* document, int32_t render) : m_document(document), m_render(render)
{
    m_position = m_document->GetPlayStart(false);
    m_meter = new CLevelMeter(kChannels, kRate, kMeterDelay);
    OnEvent(kSpecEvtAttach, m_document);
    OnEvent(kSpecEvtDocRebuilt, m_document);
    for (int32_t i = 0; i < m_document->GetLaneCount(); ++i) {
        CSpecLane* lane = m_document->GetLaneAt(i);
        if (lane->GetLaneType() == kSpecLaneAudio && !lane->GetAttachment(kSpecAttachMixer)) {
            m_document->Unsubscribe(this);
            while (!m_lanes.empty()) DropLaneState(m_lanes.back()->lane);
            m_meter->Release();
            throw CExcptMemory(kMemNoBuffer);
        }
    }
}

CAudioMixer::~CAudioMixer()
{
    // Unsubscribing comes first, so that no document event reaches a mixer that is half taken
    // down. DropLaneState erases the entry it is given, which is what ends the loop.
    m_document->Unsubscribe(this);
    while (!m_lanes.empty()) DropLaneState(m_lanes.back()->lane);
    m_meter->Release();
}

void CAudioMixer::SetMixThreads(int32_t threads)
{
    // The lock keeps the pool from being reset while Mix is using it.
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (threads == m_threads) return;
    m_threads = threads;
    // The next block with more than one audible lane builds a pool with the new count; with a
    // count of 1 the lanes are mixed on the calling thread.
    m_pool.reset();
}

// The meter comes with a reference added, which the caller must release. Null for a null lane, or
// for one without mixer state.
CLevelMeter* CAudioMixer::GetLaneLevelMeter(CSpecLane* lane) const
{
    auto* state = lane ? static_cast<AudioMixerLane*>(lane->GetAttachment(kSpecAttachMixer)) : nullptr;
    if (!state || !state->meter) return nullptr;
    state->meter->AddRef();
    return state->meter;
}

// ---- engine state ----

void CAudioMixer::AddLaneState(CSpecLane* lane)
{
    // A lane that has its state already is left alone, so several events for the same lane do no
    // harm.
    if (!lane || lane->GetLaneType() != kSpecLaneAudio || lane->GetAttachment(kSpecAttachMixer)) return;
    auto state = std::make_unique<AudioMixerLane>();
    state->mix = MemMgr_GetAudioBuffer(kChannels, kRate, kBlockFrames, true);
    state->tail = MemMgr_GetAudioBuffer(kChannels, kRate, kBlockFrames, true);
    state->read = MemMgr_GetAudioBuffer(kChannels, kRate, kReadFrames, false);
    // Without its buffers the lane stays without state, unheard; the constructor reports it.
    if (!state->mix || !state->tail || !state->read) return;
    state->lane = lane;
    state->managerA = std::make_unique<CSyntMgr>();
    state->managerB = std::make_unique<CSyntMgr>();
    state->meter = new CLevelMeter(kChannels, kRate, kMeterDelay);
    state->effects = std::make_unique<CAudioEffMgr>(kChannels, kRate);
    // The attachment is a plain pointer. It outlives the move into m_lanes and later growth of
    // that vector, because only the unique_ptr moves and not the state. It must be set before the
    // effects are added below, since EffectsOf finds the effect manager through it.
    lane->SetAttachment(kSpecAttachMixer, state.get());
    m_lanes.push_back(std::move(state));
    // Mix fills this list every block and must not reach the heap for it.
    m_active.reserve(m_lanes.size());
    for (int32_t i = 0; i < lane->GetItemCount(); ++i) AddItemState(lane->GetItemAt(i));
    for (int32_t i = 0; i < lane->GetEffectCount(); ++i) AddEffectInstance(lane->GetEffectAt(i));
}

// Climbs from the effect through its parents to the nearest lane and returns that lane's effect
// manager. Null when the effect's type is not 0, when no lane is above it or when the lane has no
// state.
CAudioEffMgr* CAudioMixer::EffectsOf(CSpecEffect* effect) const
{
    if (!effect || effect->GetType() != 0) return nullptr;
    for (CSpecObject* p = effect->GetParent(); p; p = p->GetParent())
        if (auto* lane = dynamic_cast<CSpecLane*>(p)) {
            auto* state = static_cast<AudioMixerLane*>(lane->GetAttachment(kSpecAttachMixer));
            return state ? state->effects.get() : nullptr;
        }
    return nullptr;
}

void CAudioMixer::AddEffectInstance(CSpecEffect* effect)
{
    CAudioEffMgr* effects = EffectsOf(effect);
    // An effect that has a running instance keeps it, so a second event for it creates nothing.
    if (effects && !effect->GetRunningInstance()) effect->SetRunningInstance(effects->GetInstance(effect));
}

void CAudioMixer::ReleaseEffectInstance(CSpecEffect* effect)
{
    CAudioEffMgr* effects = EffectsOf(effect);
    if (!effects || !effect->GetRunningInstance()) return;
    effects->ReleaseInstance(effect, effect->GetRunningInstance());
    effect->SetRunningInstance(nullptr);
}

// The order matters. Items go first, because DropItemState may still call one of the lane's
// managers; effects go before the attachment is cleared, because EffectsOf needs it to find their
// manager. Erasing the entry comes last, as it destroys the state used up to that point.
void CAudioMixer::DropLaneState(CSpecLane* lane)
{
    if (!lane) return;
    auto* state = static_cast<AudioMixerLane*>(lane->GetAttachment(kSpecAttachMixer));
    if (!state) return;
    for (int32_t i = 0; i < lane->GetItemCount(); ++i) DropItemState(lane->GetItemAt(i));
    for (int32_t i = 0; i < lane->GetEffectCount(); ++i) ReleaseEffectInstance(lane->GetEffectAt(i));
    lane->SetAttachment(kSpecAttachMixer, nullptr);
    state->meter->Release();
    state->managerA->Release();
    state->managerB->Release();
    std::erase_if(m_lanes, [&](const std::unique_ptr<AudioMixerLane>& p) { return p.get() == state; });
}

// Items that are not audio, have no parse entry yet or already carry state are passed over. An
// item whose entry comes later needs another event to get its state.
void CAudioMixer::AddItemState(CSpecTrack* item)
{
    if (!item || item->GetMediaType() != kSpecMediaAudio || !item->GetParseEntry() ||
        item->GetAttachment(kSpecAttachMixer))
        return;
    auto state = std::make_unique<AudioMixerItem>();
    state->item = item;
    JobRef job(item->GetParseEntry()->GetAudioJob());
    // The marks point into the job, whose reference ends with this method; RenderItem sets them
    // again under a reference of its own before each use.
    if (job.job) state->context.marks = &job.job->GetSoloMarks();
    item->SetAttachment(kSpecAttachMixer, state.get());
    m_items.push_back(std::move(state));
    // The new item has no manager yet, and it may change which one its neighbours should use, so
    // the next Mix assigns them afresh.
    m_orderDirty = 1;
}

void CAudioMixer::DropItemState(CSpecTrack* item)
{
    if (!item) return;
    auto* state = static_cast<AudioMixerItem*>(item->GetAttachment(kSpecAttachMixer));
    if (!state) return;
    // A manager still following this item's context must not read it after it goes.
    if (state->manager) state->manager->UpdateContext(nullptr);
    item->SetAttachment(kSpecAttachMixer, nullptr);
    std::erase_if(m_items, [&](const std::unique_ptr<AudioMixerItem>& p) { return p.get() == state; });
    m_orderDirty = 1;
}

void CAudioMixer::OnSpecEvent(const CSpecEvent* event)
{
    if (event) OnEvent(event->code, event->source);
}

// Called by OnSpecEvent and directly by the constructor. The mutex is recursive, so an event
// raised on a thread that already holds it does not block itself.
void CAudioMixer::OnEvent(int32_t code, CSpecObject* object)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    switch (code) {
    case kSpecEvtAttach:
        // A code handled below but absent from this list would not be delivered; a subscribed code
        // without a case falls to the default and changes nothing.
        for (int32_t c : {2, 30, 31, 29, 53, 52, 56, 66, 51, 69, 68, 67, 79}) m_document->Subscribe(c, this);
        break;
    case kSpecEvtDocRebuilt:
        for (int32_t i = 0; i < m_document->GetLaneCount(); ++i) AddLaneState(m_document->GetLaneAt(i));
        break;
    case kSpecEvtLaneRemoved:
        DropLaneState(dynamic_cast<CSpecLane*>(object));
        break;
    case kSpecEvtLaneAdded:
    case kSpecEvtLaneBodyLoaded:
        AddLaneState(dynamic_cast<CSpecLane*>(object));
        break;
    case 51:
    case 53:
        AddItemState(dynamic_cast<CSpecTrack*>(object));
        break;
    case 52:
        DropItemState(dynamic_cast<CSpecTrack*>(object));
        break;
    case 66:
        if (auto* item = dynamic_cast<CSpecTrack*>(object)) {
            // Dropping and adding gives the item a fresh context and tests its parse entry again;
            // an item that has lost its entry ends up without state, unheard.
            DropItemState(item);
            AddItemState(item);
        }
        break;
    case 67:
    case 69:
        AddEffectInstance(dynamic_cast<CSpecEffect*>(object));
        break;
    case 68:
        ReleaseEffectInstance(dynamic_cast<CSpecEffect*>(object));
        break;
    case 56:
    case 79:
        // No state comes or goes here, but the managers are shared out again before the next
        // block.
        m_orderDirty = 1;
        break;
    default:
        break;
    }
}

// Walks each lane in item order and gives an item manager A, unless the item it is set against
// holds A, in which case it gets B. Three items crossfaded in a chain thus get A, B, A, so both
// sides of each crossfade have a stretcher of their own.
void CAudioMixer::AssignManagers()
{
    m_orderDirty = 0;
    for (auto& lane : m_lanes) {
        CSpecTrack* previous = nullptr;
        for (int32_t i = 0; i < lane->lane->GetItemCount(); ++i) {
            CSpecTrack* item = lane->lane->GetItemAt(i);
            auto* state = static_cast<AudioMixerItem*>(item->GetAttachment(kSpecAttachMixer));
            if (!state) continue;
            CSpecTrack* against = nullptr;
            CSpecTrackFx* fx = item->GetFxPtr();
            CSpecTrack* partner = fx ? fx->GetPrevious() : nullptr;
            // A crossfade partner counts first. Without one, the item before counts if it outlasts
            // this one: with a previous item at 0 to 10 s and this one at 4 to 6 s, the two get
            // different managers. The partner should come earlier in the lane, so that its manager
            // is already this pass's choice.
            if (partner && partner->GetAttachment(kSpecAttachMixer)) against = partner;
            else if (previous && previous->GetEnd() > item->GetEnd() + kTolerance) against = previous;
            auto* other = against ? static_cast<AudioMixerItem*>(against->GetAttachment(kSpecAttachMixer)) : nullptr;
            CSyntMgr* a = lane->managerA.get();
            state->manager = (other && other->manager == a) ? lane->managerB.get() : a;
            previous = item;
        }
    }
}

// ---- mixing ----

float CAudioMixer::MixRate() const
{
    // A mix document has a rate of its own. Other documents play at the rate of the first item in
    // their first lane that has items, or at 1 when there is none.
    if (m_document->GetDocType() == kSpecDocMix) return m_document->GetRateFactor();
    CSpecTrack* first = nullptr;
    for (int32_t i = 0; i < m_document->GetLaneCount() && !first; ++i) {
        CSpecLane* lane = m_document->GetLaneAt(i);
        if (lane->GetItemCount() > 0) first = lane->GetItemAt(0);
    }
    return first ? first->GetRate() : 1.0f;
}

void CAudioMixer::ReadAhead(int32_t reverse)
{
    // A render does not read ahead; it passes its render flag to FillBuffer instead.
    if (m_render) return;
    const double now = SysTimer_GetSeconds();
    // At most once a second. As each window is two seconds long, neighbouring ones overlap at
    // normal speed: 10 to 12 s, then 11 to 13 s.
    if (now - m_lastReadAhead < 1.0) return;
    m_lastReadAhead = now;
    const double start = m_document->GetPlayStart(false);
    const double end = m_document->GetPlayEnd(false);
    if (end - start < kMinRange) return;
    // Two seconds in the direction of play, the part past the range's end from its other end.
    double from = reverse ? m_position - kReadAheadSeconds : m_position;
    double to = reverse ? m_position : m_position + kReadAheadSeconds;
    // With a range of 0 to 60 s and the position at 59 s, this asks for 59 to 60 s and the next
    // line for 0 to 1 s. In reverse at 0.5 s it asks for 0 to 0.5 s, then for 58.5 to 60 s.
    RequestWindow(std::max(from, start), std::min(to, end), reverse);
    if (!reverse && to > end) RequestWindow(start, std::min(end, start + (to - end)), reverse);
    if (reverse && from < start) RequestWindow(std::max(start, end - (start - from)), end, reverse);
}

// Turns a stretch of the timeline into media frames, item by item and segment by segment, and asks
// the reader for them. Muted lanes and items, and items without a job, ask for nothing.
void CAudioMixer::RequestWindow(double from, double to, int32_t reverse)
{
    if (to - from <= 0.0) return;
    for (auto& state : m_lanes) {
        CSpecLane* lane = state->lane;
        if (lane->GetMute()) continue;
        lane->GetItemsInRange(m_inRange, from, to);
        for (int32_t i = 0; i < m_inRange.GetCount(); ++i) {
            CSpecTrack* item = m_inRange[i];
            if (item->IsMuted() || !item->GetParseEntry()) continue;
            const JobRef held(item->GetParseEntry()->GetAudioJob());
            if (!held.job) continue;
            const double a = std::max(from, item->GetStart());
            const double b = std::min(to, item->GetEnd());
            // Segments count from 1, so a result of 0 or less from the search skips the loop.
            for (int32_t seg = item->FindSegmentAt(a); seg >= 1 && seg <= item->GetSegmentCount(); ++seg) {
                double segStart = 0.0, segLength = 0.0;
                item->GetSegmentRange(seg, segStart, segLength);
                if (segStart >= b) break;
                const double cs = std::max(a, segStart);
                const double ce = std::min(b, segStart + segLength);
                if (ce <= cs) continue;
                const int32_t m0 = Round(item->GetMediaTimeInSegment(seg, cs) * kRate);
                const int32_t m1 = Round(item->GetMediaTimeInSegment(seg, ce) * kRate);
                // The two directions cancel out: a reversed item played in reverse reads its media
                // forwards.
                const bool backwards = (reverse != 0) != item->IsReversed();
                // Media time can fall while the timeline rises, so the two ends are put in
                // ascending order.
                CAudioReader::RequestBlocks(*held.job, std::min(m0, m1), std::max(m0, m1), backwards);
            }
        }
    }
}

void CAudioMixer::Seek(double time)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    const double start = m_document->GetPlayStart(false);
    const double end = m_document->GetPlayEnd(false);
    // The inner max keeps the upper bound from falling below the lower one, for which std::clamp
    // is undefined.
    m_position = std::clamp(time, start, std::max(start, end));
    m_meter->Clear();
    for (auto& lane : m_lanes) {
        lane->meter->Clear();
        lane->effects->ResetAll();
    }
    m_lastSeek = SysTimer_GetSeconds();
    // Counts as a read-ahead just done, so the next one comes a second after the seek at the
    // earliest.
    m_lastReadAhead = m_lastSeek;
}

// Appends blocks of at most kBlockFrames to the destination until the frames are done, the buffer
// is full, the range ends without repeat or MixBlock refuses the buffer. The caller may thus get
// fewer frames than it asked for.
void CAudioMixer::Mix(CAudioBuffer& dest, int32_t frames, const AudioMixOptions* options)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_orderDirty) AssignManagers();
    // Comes before the test of m_running, so blocks are requested while the mixer stands still
    // too.
    ReadAhead(options ? options->reverse : m_document->GetClipReversed());
    if (!m_running) return;

    Context ctx;
    ctx.playStart = m_document->GetPlayStart(false);
    ctx.playEnd = m_document->GetPlayEnd(false);
    ctx.repeat = m_repeat;
    ctx.reverse = m_document->GetClipReversed() ? 1 : 0;
    // The caller's options replace the document's direction and turn repeat off.
    if (options) {
        ctx.reverse = options->reverse;
        ctx.repeat = 0;
    }
    ctx.muted = m_document->GetAudioMuted();
    ctx.rate = MixRate();
    // Written as a negation so that NaN is caught along with zero and negative rates; the rate is
    // a divisor below.
    if (!(ctx.rate > 0.0f)) ctx.rate = 1.0f;
    ctx.secondsPerFrame = m_secondsPerFrame / ctx.rate;
    if (ctx.playEnd - ctx.playStart < kMinRange - kTolerance) {
        m_running = 0;
        return;
    }
    // Handed on to FillBuffer: 0 during the first tenth of a second after a seek, 1 after that.
    ctx.request = SysTimer_GetSeconds() - m_lastSeek > 0.1;

    const double oldPosition = m_position;
    const double rate = ctx.rate;
    // Half an output frame in timeline seconds. A shorter rest would round to n = 0 and leave the
    // loop without wrapping round or clearing m_running, so the tests below catch it first.
    const double halfFrame = 0.5 * rate / kRate;
    while (frames > 0) {
        const int32_t offset = dest.GetStartFrame() + dest.GetValidFrames();
        const int32_t room = dest.GetCapacity() - offset;
        if (room <= 0) break;
        int32_t n = 0;
        if (!ctx.reverse) {
            m_position = std::max(m_position, ctx.playStart);
            // Less than half an output frame (rate / kRate of the timeline) left: the end.
            if (m_position >= ctx.playEnd - halfFrame) {
                if (!ctx.repeat) {
                    m_running = 0;
                    break;
                }
                m_position = ctx.playStart;
            }
            // Timeline seconds become output seconds here: 10 s left at rate 2 are 5 s of sound.
            const double left = std::min((ctx.playEnd - m_position) / rate, kMaxBlockSeconds);
            n = std::min({frames, kBlockFrames, room, Round(left * kRate)});
            if (n <= 0) break;
            ctx.blockStart = m_position;
            // The new position follows from the whole frames mixed, not from the time asked for:
            // 4410 frames at 44100 Hz and rate 1.5 move it by 0.15 s.
            ctx.blockEnd = m_position + double(n) / kRate * rate;
            // After a refusal neither the position nor the destination's valid frames have moved.
            if (!MixBlock(dest, offset, n, ctx)) break;
            m_position = ctx.blockEnd;
        } else {
            m_position = std::min(m_position, ctx.playEnd);
            if (m_position <= ctx.playStart + halfFrame) {
                if (!ctx.repeat) {
                    m_running = 0;
                    break;
                }
                m_position = ctx.playEnd;
            }
            const double left = std::min((m_position - ctx.playStart) / rate, kMaxBlockSeconds);
            n = std::min({frames, kBlockFrames, room, Round(left * kRate)});
            if (n <= 0) break;
            ctx.blockEnd = m_position;
            // In reverse blockStart is still the earlier time, though it is heard last; the
            // position moves down to it.
            ctx.blockStart = m_position - double(n) / kRate * rate;
            if (!MixBlock(dest, offset, n, ctx)) break;
            m_position = ctx.blockStart;
        }
        dest.Extend(n);
        frames -= n;
    }
    // In reverse the position has moved down, so the two ends swap: playing from 10 s back to 9.5
    // s gives a start of 9.5 and an end of 10.
    dest.SetStartTime(ctx.reverse ? m_position : oldPosition);
    dest.SetEndTime(ctx.reverse ? oldPosition : m_position);
}

bool CAudioMixer::MixBlock(CAudioBuffer& dest, int32_t offset, int32_t n, Context& ctx)
{
    if (dest.GetLayout() != kLayoutPlanarFloat || dest.GetChannels() != kChannels) return false;
    // Silence goes in first, so a muted document, or one with no audible lane, still delivers n
    // frames and Mix moves on.
    dest.SilenceRange(offset, n);
    if (ctx.muted) return true;
    m_active.clear();
    for (int32_t i = 0; i < m_document->GetLaneCount(); ++i) {
        CSpecLane* lane = m_document->GetLaneAt(i);
        if (lane->IsPictureLane()) continue;
        auto* state = static_cast<AudioMixerLane*>(lane->GetAttachment(kSpecAttachMixer));
        if (!state) continue;
        state->audible = lane->IsPlaying() ? 1 : 0;
        if (!state->audible) continue;
        // The item index is rebuilt here, before the lanes go to other threads.
        lane->UpdateEndTime();
        m_active.push_back(state);
    }
    // The lanes are independent until they are added up: each is mixed on whichever
    // thread of the pool takes it, then added in lane order, so the sum is the same
    // whatever the number of threads.
    LaneWork work{this, n, &ctx};
    // The pool is built when first needed and kept. The work record lives on this stack and the
    // sum below reads the lanes' buffers, so Run must not return before all its tasks are done.
    if (m_active.size() > 1 && m_threads != 1) {
        if (!m_pool) m_pool = std::make_unique<CLanePool>(m_threads);
        m_pool->Run(int32_t(m_active.size()), &CAudioMixer::MixLaneTask, &work);
    } else {
        for (int32_t i = 0; i < int32_t(m_active.size()); ++i) MixLaneTask(&work, i);
    }
    for (AudioMixerLane* state : m_active) {
        // The valid range is set back to end at offset for each lane, so that all of them are
        // added over the same n frames.
        dest.SetRange(dest.GetStartFrame(), offset - dest.GetStartFrame());
        dest.MixAdd(*state->mix);
    }
    CAudioGain master;
    master.firstFrame = offset;
    master.frameCount = n;
    master.volume = m_document->GetOutputLevel();
    master.pan = m_document->GetMasterPan();
    dest.ApplyGain(master);
    // Clipping comes after the master gain: two lanes at 0.8 add up to 1.6, which a gain of one
    // half brings to 0.8 unclipped, while at full gain it is cut to 1. The meter sees the clipped
    // samples.
    for (int32_t c = 0; c < kChannels; ++c) {
        float* plane = dest.GetPlaneFloat(c) + offset;
        for (int32_t i = 0; i < n; ++i) plane[i] = std::clamp(plane[i], -1.0f, 1.0f);
    }
    m_meter->AddSamples(dest, offset, n);
    return true;
}

// Entry point for the pool's threads and for the single-threaded loop. The index is one into
// m_active; the context is shared by the lanes and passed on as const.
void CAudioMixer::MixLaneTask(void* context, int32_t index)
{
    auto* work = static_cast<LaneWork*>(context);
    AudioMixerLane& state = *work->mixer->m_active[size_t(index)];
    work->mixer->MixLane(state.lane, state, work->frames, *work->ctx);
}

// Mixes one lane's block into its own A buffer: items first, then the crossfade tail, the lane's
// gain, the lane's effects and last the meter. It may run beside other lanes, so what it writes
// must belong to this lane.
void CAudioMixer::MixLane(CSpecLane* lane, AudioMixerLane& state, int32_t n, const Context& ctx)
{
    CAudioBuffer& a = *state.mix;
    CAudioBuffer& b = *state.tail;
    b.SetRange(0, 0);
    a.SetRange(0, 0);
    // A starts as n frames of silence, and items write their pieces into it; gaps between items
    // stay silent.
    a.AppendSilence(n);

    lane->GetItemsInRange(state.inRange, ctx.blockStart, ctx.blockEnd);
    const int32_t count = state.inRange.GetCount();
    CSpecTrack** items = count > 0 ? &state.inRange[0] : nullptr;
    // By start, and for equal starts the shorter item first, so the longer one is rendered last.
    std::sort(items, items + count, [](const CSpecTrack* x, const CSpecTrack* y) {
        if (x->GetStart() != y->GetStart()) return x->GetStart() < y->GetStart();
        return x->GetLength() < y->GetLength();
    });
    // At most the two items that start last are rendered, in line with the lane's two managers; of
    // three items in the block those are indexes 1 and 2.
    const int32_t first = std::max(0, count - 2);
    bool tail = false;
    for (int32_t i = first; i < count; ++i) {
        CSpecTrack* item = items[i];
        if (item->IsMuted()) continue;
        CSpecTrackFx* fx = item->GetFxPtr();
        // Not for the first item of the pair: the outgoing sound has to be in A already, from the
        // turn before.
        CSpecTrack* partner = (i > first && fx && fx->IsCrossfadedWithPrevious()) ? fx->GetPrevious() : nullptr;
        if (partner && partner->GetFxPtr()) {
            // The outgoing item's sound over the overlap, before the incoming one replaces
            // it in A. It went through its own item stage, fade-out included: fading it
            // again here would dip the crossfade to a quarter level at its middle.
            const float level = partner->GetFxPtr()->GetFadeLevelAt(1, ctx.blockStart);
            // A tail below one percent is left out.
            if (std::fabs(level) >= 0.01f) {
                if (!tail) {
                    b.SetRange(0, 0);
                    b.AppendSilence(n);
                    tail = true;
                }
                const double from = std::max(item->GetStart(), ctx.blockStart);
                const double to = std::min(item->GetEnd(), ctx.blockEnd);
                // Frames count from where the sound begins, which in reverse is blockEnd.
                // Forwards, with a block from 10 s and the incoming item at 10.05 s, the copy
                // starts at frame 2205 for rate 1 and 44100 Hz.
                const double base = ctx.reverse ? ctx.blockEnd - to : from - ctx.blockStart;
                const int32_t at = std::clamp(Round(base / ctx.rate * kRate), 0, n);
                const int32_t len = std::clamp(Round((to - from) / ctx.rate * kRate), 0, n - at);
                if (len > 0) {
                    // Ends B's valid range at the overlap, so the copied frames land at the same
                    // place in B as they had in A.
                    b.SetRange(0, at);
                    a.SetRange(at, len);
                    a.CopyRangeTo(0, b, len);
                }
            }
        }
        RenderItem(item, state, n, ctx);
    }
    if (tail) {
        // The crossfade's own effects: slot 2 on the incoming sound, slot 3 on the tail.
        CSpecTrackFx* fx = items[count - 1]->GetFxPtr();
        for (int32_t slot = 2; fx && slot <= 3; ++slot) {
            CSpecEffect* effect = fx->GetSlot(slot);
            if (!effect || effect->IsMuted() || !effect->GetRunningInstance()) continue;
            CSpecEnvelope* env = effect->GetEnvelope();
            const float level = (env && env->IsEnabled()) ? env->GetValueAt(ctx.blockStart) : 100.0f;
            CAudioBuffer& target = slot == 2 ? a : b;
            target.SetRange(0, n);
            state.effects->Process(target, level, effect, effect->GetRunningInstance(), ctx.blockStart);
            // The next steps need planar float, whatever layout the effect leaves behind.
            target.ConvertLayout(kLayoutPlanarFloat);
        }
        b.SetRange(0, n);
        a.SetRange(0, 0);
        a.MixAdd(b);
    }

    a.SetRange(0, n);
    CAudioGain gain;
    gain.firstFrame = 0;
    gain.frameCount = n;
    // The envelope is in percent and read once per block: a lane volume of 0.8 with the envelope
    // at 50 gives 0.4 for all n frames.
    gain.volume = lane->GetVolume();
    if (CSpecEnvelope* env = lane->GetVolumeEnvelope(); env && env->IsEnabled())
        gain.volume *= env->GetValueAt(ctx.blockStart) * 0.01f;
    gain.pan = lane->GetPan();
    if (CSpecEnvelope* env = lane->GetPanEnvelope(); env && env->IsEnabled()) gain.balance = env->GetValueAt(ctx.blockStart);
    a.ApplyGain(gain);

    // The lane's effects come after its gain, each working on the result of the one before.
    lane->GetEffectsInRange(state.effectsInRange, ctx.blockStart, ctx.blockEnd);
    for (int32_t i = 0; i < state.effectsInRange.GetCount(); ++i) {
        CSpecEffect* effect = state.effectsInRange[i];
        if (effect->IsMuted() || !effect->GetRunningInstance()) continue;
        CSpecEnvelope* env = effect->GetEnvelope();
        const float level = (env && env->IsEnabled()) ? env->GetValueAt(ctx.blockStart) : 100.0f;
        state.effects->Process(a, level, effect, effect->GetRunningInstance(), ctx.blockStart);
        a.ConvertLayout(kLayoutPlanarFloat);
        a.SetRange(0, n);
    }

    state.meter->AddSamples(a, 0, n);
}

// Renders the part of one item that falls in the block into the lane's A buffer. Each segment is
// placed by its timeline time, stretched by the item's manager, fed from the reader as that
// manager asks for frames, and then given the item's own gain.
void CAudioMixer::RenderItem(CSpecTrack* item, AudioMixerLane& lane, int32_t n, const Context& ctx)
{
    auto* state = static_cast<AudioMixerItem*>(item->GetAttachment(kSpecAttachMixer));
    if (!lane.audible || !state || !state->manager || !item->GetParseEntry()) return;
    const double rate = ctx.rate;
    const double clipStart = std::max(item->GetStart(), ctx.blockStart);
    const double clipEnd = std::min(item->GetEnd(), ctx.blockEnd);
    // Less than one output frame of overlap, which is rate / kRate of the timeline, gives nothing
    // to render.
    if (clipEnd - clipStart < rate / kRate) return;
    const JobRef held(item->GetParseEntry()->GetAudioJob());
    CAudioParseJob* job = held.job;
    if (!job) return;

    const bool backward = ctx.reverse != 0;
    // Backwards the walk begins at the clip's end. The tolerance keeps an end on a boundary in the
    // segment before it: with segments 0 to 4 s and 4 to 8 s and an end at 4 s, the search at
    // 3.9999 finds the first.
    int32_t segment = item->FindSegmentAt(backward ? clipEnd - kTolerance : clipStart);
    if (segment <= 0) return;
    SyntContext& record = state->context;
    record.engine = 0;
    if (item->IsBeatLocked()) {
        if (CMediaFile* media = item->GetMediaFile()) {
            record.engine = media->GetBpmMode();
            media->Release();
        }
    }
    const bool reversed = item->IsReversed();
    // The media runs backwards when exactly one of item and playback is reversed.
    record.reverse = (reversed != backward) ? 1 : 0;
    record.marks = &job->GetSoloMarks();
    record.mediaStart = Round(item->GetMediaIn() * kRate);
    record.mediaEnd = Round(item->GetMediaOut() * kRate);
    // A reversed item walks its segments backwards; playing backwards flips that again.
    const int32_t step = (reversed != backward) ? -1 : 1;
    const int32_t segments = item->GetSegmentTableSize();
    CSyntMgr& manager = *state->manager;
    CAudioBuffer& a = *lane.mix;
    CAudioBuffer& read = *lane.read;
    const float pitch = (item->GetPitchEnvelope() && item->GetPitchEnvelope()->IsEnabled())
                            ? item->GetPitchEnvelope()->GetValueAt(clipStart)
                            : 50.0f;

    // The lower limit of 1 lets an item with a segment count of 0 through once, as segment 1;
    // without a table entry its factor is 1.
    for (; segment >= 1 && segment <= std::max(1, item->GetSegmentCount()); segment += step) {
        double segStart = 0.0, segLength = 0.0;
        item->GetSegmentRange(segment, segStart, segLength);
        const double cs = std::max(clipStart, segStart);
        const double ce = std::min(clipEnd, segStart + segLength);
        if (ce - cs < rate / kRate) break;
        const double mediaAtStart = item->GetMediaTimeInSegment(segment, cs);
        const double mediaAtEnd = item->GetMediaTimeInSegment(segment, ce);
        // Start and end follow the direction of play, not the order of the numbers, so blockStart
        // can be the larger one.
        record.blockStart = Round((backward ? mediaAtEnd : mediaAtStart) * kRate);
        record.blockEnd = Round((backward ? mediaAtStart : mediaAtEnd) * kRate);
        const float factor = segment - 1 < segments ? item->GetSegments()[segment - 1].rate : 1.0f;
        const float f = factor > 0.0f ? factor : 1.0f;
        int32_t out = 0;
        float speed = f;
        // In mode 1 the length comes from the timeline and the playing rate goes into the stretch:
        // 0.2 s at rate 2 and 44100 Hz make 4410 frames, and a segment factor of 1.5 gives speed
        // 3. Otherwise the length comes from the media span and the factor alone: 0.3 s of media
        // at 1.5 make 0.2 s, 8820 frames.
        if (item->GetTimeMapMode() == 1) {
            out = Round((ce - cs) / rate * kRate);
            speed = float(rate) * f;
        } else {
            out = Round(std::fabs(mediaAtEnd - mediaAtStart) / f * kRate);
        }
        // Backwards the offset is measured from blockEnd, which sounds first: with a block end of
        // 10.1 s and a piece ending at 10.08 s, it is 882 frames at rate 1 and 44100 Hz.
        const int32_t at = backward ? Round((ctx.blockEnd - ce) / rate * kRate) : Round((cs - ctx.blockStart) / rate * kRate);
        // Rounding offset and length separately can run past the block, so the length is cut to
        // what is left of it.
        out = std::min(out, n - at);
        if (out <= 0) continue;
        a.SetStart(at);
        if (manager.UpdateContext(&record) && record.engine == kSyntEngineSoloist) {
            // The soloist restarts ahead of the block: feed it up to the block and drop
            // what it makes meanwhile.
            const int32_t distance = std::abs(manager.GetBufferedFrames() - record.blockStart);
            // The distance is in media frames and divided by the speed: 3000 at speed 1.5 make
            // 2000, capped at the manager's output size.
            int32_t left = std::min(Round(distance / speed), CSyntMgr::kOutputFrames);
            while (left > 0) {
                const int32_t chunk = std::min(left, kBlockFrames);
                int32_t from = manager.GetBufferedFrames();
                // Reading backwards, the chunk ends at the buffered position, so it starts a
                // chunk's length before it: 50000 less 4096 is 45904.
                if (record.reverse) from -= chunk;
                read.ResetForUse();
                CAudioReader::FillBuffer(*job, from, read, chunk, record.reverse != 0, ctx.request != 0,
                                         m_render != 0);
                manager.Process(read);
                manager.ReadOutput(nullptr, CSyntMgr::kOutputFrames);
                left -= chunk;
            }
        }

        // Counts rounds in a row in which the manager neither gave output nor asked for input.
        // Four of them end the loop, which could otherwise run for ever; the piece is then shorter
        // than planned.
        int32_t stalls = 0;
        while (a.GetValidFrames() < out && stalls < 4) {
            const int32_t got = manager.ReadOutput(&a, out - a.GetValidFrames());
            if (a.GetValidFrames() >= out) break;
            const int32_t need = manager.SetPitch(pitch, speed);
            int32_t fed = 0;
            // Process even for no frames: the library stretcher hands out what it holds.
            do {
                const int32_t chunk = std::min(need - fed, kReadFrames);
                int32_t from = manager.GetBufferedFrames();
                if (record.reverse) from -= chunk;
                read.ResetForUse();
                if (chunk > 0)
                    CAudioReader::FillBuffer(*job, from, read, chunk, record.reverse != 0, ctx.request != 0,
                                             m_render != 0);
                manager.Process(read);
                fed += chunk;
            } while (fed < need);
            stalls = (got == 0 && need == 0) ? stalls + 1 : 0;
        }

        CAudioGain gain;
        // Covers just the frames this piece wrote, so the gain of one segment does not touch its
        // neighbours. The fade level is read once, at the piece's start.
        gain.firstFrame = at;
        gain.frameCount = a.GetValidFrames();
        gain.volume = item->GetRangeLow();
        gain.pan = item->GetPan();
        if (CSpecTrackFx* fx = item->GetFxPtr()) gain.thirdGain = fx->GetFadeLevelAt(1, cs);
        a.ApplyGain(gain);
        // The piece that reaches the clip's far end in the direction of play is the last one.
        if (backward ? ce <= clipStart + kTolerance : ce >= clipEnd - kTolerance) break;
    }
}

}  // namespace velmor
