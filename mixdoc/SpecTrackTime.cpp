// The time mapping of CSpecTrack: segments, resizing, trimming, tempo and beat snapping.
#include <algorithm>
#include <cmath>

#include "analysis/BeatGrid.h"
#include "foundation/Log.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecTimeGrid.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecTrackFx.h"

namespace velmor {
namespace {

// The single-precision 1e-4 of the mapping's comparisons.
constexpr double kTolerance = double(1e-4f);
// Growth and shrinking stop within this; no piece shorter stays at a shrinking end.
constexpr double kPiece = 0.01;
// Beat-locked pieces: one media beat plays in half a second.
constexpr double kBeatSlot = 0.5;
// A table never needs more pieces than this to cover the longest mix.
constexpr int kMaxGrowSteps = 1 << 20;
// SetRate and SetTempoFactor clamp to this range. Its lower end keeps the tempo factor, a divisor
// in EffectiveRate, above zero.
constexpr float kRateMin = 0.1f;
constexpr float kRateMax = 10.0f;
constexpr float kRateTolerance = 1e-5f;

double ClampTime(double t) { return std::clamp(t, 0.0, kSpecMaxTime); }

// A piece starts with length 0, and the growing methods read that as not yet laid out. Whoever
// adds one must set the length; RecomputeStarts sets its start.
CSpecSegment Piece(double mediaIn, double mediaOut, float rate)
{
    return CSpecSegment{0.0, 0.0, mediaIn, mediaOut, rate, 0};
}

// The cast truncates towards zero, so the half is added with the sign of the value: 2.5 samples
// become 3 and -2.5 become -3.
int64_t ToSamples(double seconds)
{
    return int64_t(seconds > 0 ? seconds * kBeatSampleRate + 0.5 : seconds * kBeatSampleRate - 0.5);
}

}  // namespace

// ---- segments ---------------------------------------------------------------------------------

double CSpecTrack::EffectiveRate(float rate) const
{
    // Media seconds played per timeline second. Outside beat-locked and plain mode the tempo
    // factor divides the rate: rate 1.5 with factor 1.2 gives 1.25.
    double r = 1.0;
    if (m_mode == kSpecMapBeatLocked) r = rate;
    else if (m_mode != kSpecMapPlain) r = double(rate) / m_tempoFactor;
    // A rate that is no rate (a damaged file) plays the media as it is.
    return r > 0.0 && std::isfinite(r) ? r : 1.0;
}

double CSpecTrack::SegmentLength(const CSpecSegment& segment) const
{
    // Six media seconds at an effective rate of 1.5 last 4 s on the timeline. EffectiveRate does
    // not return 0, so the division holds for damaged rates too.
    return (segment.mediaOut - segment.mediaIn) / EffectiveRate(segment.rate);
}

const CSpecSegment* CSpecTrack::SegmentAt(int32_t n) const
{
    // Pieces are numbered from 1, so the 0 that FindSegment returns for a miss gives null here.
    return n >= 1 && n <= m_segments.GetCount() ? &m_segments[n - 1] : nullptr;
}

int32_t CSpecTrack::GetSegmentCount() const
{
    if (m_segments.IsEmpty()) return 0;
    // A reversed item reports a single piece however many the table holds, so walks over the table
    // must use m_segments.GetCount().
    return m_reversed ? 1 : m_segments.GetCount();
}

void CSpecTrack::AddSegment(double mediaOut, float rate, double mediaIn)
{
    // Takes m_length as the new piece's start, so it must be up to date; after growing or
    // shrinking that is so only once RecomputeStarts has run.
    CSpecSegment segment = Piece(mediaIn, mediaOut, rate);
    segment.localStart = m_length;
    segment.length = SegmentLength(segment);
    m_segments.Add(segment);
    m_length += segment.length;
}

void CSpecTrack::PrependSegments(const CGrowArray<CSpecSegment>& front)
{
    // The front array is ordered nearest first and goes in turned round: front {A, B} before table
    // {C} gives {B, A, C}. The old pieces move up within the same array, hence the copy from the
    // back. Starts are stale until RecomputeStarts.
    const int32_t added = front.GetCount();
    if (added == 0) return;
    const int32_t count = m_segments.GetCount();
    m_segments.SetSize(count + added);
    CSpecSegment* data = m_segments.GetData();
    std::copy_backward(data, data + count, data + count + added);
    for (int32_t i = 0; i < added; ++i) data[i] = front[added - 1 - i];
}

void CSpecTrack::ClearSegments()
{
    // Also zeroes the item length, so callers that rebuild to the same length read it first, along
    // with the first piece's media position.
    m_segments.RemoveAll();
    m_length = 0.0;
}

void CSpecTrack::RecomputeStarts()
{
    // Shrinking and growing change only piece lengths; the starts and m_length are wrong until
    // this has run.
    double t = 0.0;
    for (CSpecSegment& segment : m_segments) {
        segment.localStart = t;
        t += segment.length;
    }
    m_length = t;
    // A new mapping: a lookup outside it is worth reporting again.
    __atomic_store_n(&m_outOfRange, 0, __ATOMIC_RELAXED);
}

// ---- lookups ------------------------------------------------------------------------------------

void CSpecTrack::ReportOutOfRange()
{
    // The exchange returns the old flag, so of several lookups failing at once just one writes to
    // the log, until a lookup succeeds or the mapping changes.
    if (__atomic_exchange_n(&m_outOfRange, 1, __ATOMIC_RELAXED)) return;
    if (Log_IsOn()) Log_Write(1, "CSpecTrack::GetMediaTime", __LINE__, u"Out of range");
}

double CSpecTrack::GetMediaTime(double time)
{
    if (time < m_start - kTolerance) {
        ReportOutOfRange();
        return 0.0;
    }
    const double x = time - m_start;
    const int32_t n = FindSegment(x);
    if (!n) {
        ReportOutOfRange();
        return 0.0;
    }
    // Reading before writing spares the usual successful lookup a store to a flag that other
    // threads may be reading.
    if (__atomic_load_n(&m_outOfRange, __ATOMIC_RELAXED)) __atomic_store_n(&m_outOfRange, 0, __ATOMIC_RELAXED);
    return SegmentToMediaTime(n, x - GetSegmentStart(n));
}

int32_t CSpecTrack::FindSegment(double x) const
{
    // The table stays in media order when the item plays backwards; the time is mirrored instead.
    // In a reversed 10 s item, 2 s in is looked up at 8.
    if (m_reversed) x = m_length - x;
    // Both bounds lie outside the candidates, so an empty table falls through to 0. Within the
    // tolerance of a joint two pieces match, and the one the search meets first is returned.
    int32_t lo = -1, hi = m_segments.GetCount();
    while (hi - lo > 1) {
        const int32_t mid = (lo + hi) / 2;
        const CSpecSegment& s = m_segments[mid];
        if (x >= s.localStart - kTolerance && x <= s.localStart + s.length + kTolerance) return mid + 1;
        if (x < s.localStart - kTolerance) hi = mid;
        else lo = mid;
    }
    return 0;
}

int32_t CSpecTrack::FindSegmentAt(double time) const
{
    // Unlike GetMediaTime, a miss here is not reported.
    if (time < m_start - kTolerance) return 0;
    return FindSegment(time - m_start);
}

double CSpecTrack::SegmentToMediaTime(int32_t n, double offset) const
{
    const CSpecSegment* s = SegmentAt(n);
    if (!s) return 0.0;
    const double r = EffectiveRate(s->rate);
    // The offset counts from where the piece starts playing. For media 4 to 8 at rate 2, an offset
    // of 0.5 gives 5 forwards and 7 backwards. The clamp keeps offsets just outside the piece,
    // which FindSegment tolerates, within its media.
    const double m = m_reversed ? s->mediaOut - r * offset : s->mediaIn + r * offset;
    return std::max(std::min(m, s->mediaOut), s->mediaIn);
}

double CSpecTrack::GetSegmentStart(int32_t n) const
{
    const CSpecSegment* s = SegmentAt(n);
    if (!s) return 0.0;
    // Mirrors the piece for reversed play: in a 10 s item the piece at 6 with length 4 starts
    // playing at 0.
    return m_reversed ? m_length - s->localStart - s->length : s->localStart;
}

void CSpecTrack::GetSegmentRange(int32_t n, double& start, double& length) const
{
    // An unknown number gives the item's start and a length of 0.
    const CSpecSegment* s = SegmentAt(n);
    start = m_start + GetSegmentStart(n);
    length = s ? s->length : 0.0;
}

double CSpecTrack::GetMediaTimeInSegment(int32_t n, double time) const
{
    if (time < m_start) return m_mediaIn;
    return SegmentToMediaTime(n, time - m_start - GetSegmentStart(n));
}

bool CSpecTrack::IsLoopPoint(int32_t n) const
{
    const CSpecSegment* s = SegmentAt(n);
    if (!s) return false;
    if (!m_reversed) {
        // A piece is a loop point if it ends at the media's out point, or if the piece that
        // follows jumps back in the media.
        if (std::fabs(s->mediaOut - m_mediaOut) <= kTolerance) return true;
        const CSpecSegment* next = SegmentAt(n + 1);
        return next && next->mediaIn < s->mediaOut - kTolerance;
    }
    // Played backwards, the piece before it in the table follows it.
    if (std::fabs(s->mediaIn - m_mediaIn) <= kTolerance) return true;
    const CSpecSegment* next = SegmentAt(n - 1);
    return next && next->mediaOut > s->mediaIn + kTolerance;
}

int32_t CSpecTrack::NextLoopPoint(int32_t n) const
{
    // The search starts after n, so passing the last result finds the next one; any n below 1
    // starts at the first piece. It follows table order for reversed items too.
    for (int32_t m = std::max(n, 0) + 1; m <= m_segments.GetCount(); ++m)
        if (IsLoopPoint(m)) return m;
    return 0;
}

double CSpecTrack::GetMediaRange(int32_t endFlag) const
{
    // Projects the media's in and out points onto the timeline from one edge of the item and
    // returns the nearer. For an item from 10 to 14 at rate 1, with media 0 to 10 and its last
    // piece ending at 9, the end edge gives c = 1 and d = -9, so the result is 15.
    const double edge = m_start + (endFlag ? m_length : 0.0);
    if (m_segments.IsEmpty()) return edge;
    const CSpecSegment& first = m_segments[0];
    const CSpecSegment& last = m_segments[m_segments.GetCount() - 1];
    double c, d;
    if (!m_reversed) {
        const double p = endFlag ? last.mediaOut : first.mediaIn;
        c = m_mediaOut - p;
        d = m_mediaIn - p;
    } else {
        const double p = endFlag ? first.mediaIn : last.mediaOut;
        c = p - m_mediaOut;
        d = p - m_mediaIn;
    }
    const double taken = std::fabs(d) < std::fabs(c) ? d : c;
    return edge + taken / EffectiveRate(m_rate);
}

double CSpecTrack::GetTimelineTime(double mediaTime) const
{
    if (mediaTime < m_mediaIn || mediaTime > m_mediaOut) return -1.0;
    for (const CSpecSegment& s : m_segments) {
        // Looped media can hold the time in several pieces; the first in the table wins, which for
        // a reversed item is the one played last. A time found nowhere gives -1.
        if (mediaTime < s.mediaIn || mediaTime > s.mediaOut) continue;
        double local = s.localStart + (mediaTime - s.mediaIn) / EffectiveRate(s.rate);
        if (m_reversed) local = m_length - local;
        return m_start + local;
    }
    return -1.0;
}

// Without a grid 120 is used, at which one beat lasts half a second and the length conversions
// come out as a factor of 1.
float CSpecTrack::GetBpm() const { return m_grid ? m_grid->GetBpm() : 120.0f; }

void CSpecTrack::BeatsAround(double time, bool strictlyBefore, double& before, double& after) const
{
    int64_t b = 0, a = 0;
    // Needs a grid; m_grid is used unchecked. Asking one sample earlier puts a time that lies on a
    // beat at the end of the interval before it, which growth towards the front needs.
    m_grid->GetBeatsAround(ToSamples(time) - (strictlyBefore ? 1 : 0), b, a);
    before = double(b) * (1.0 / kBeatSampleRate);
    after = double(a) * (1.0 / kBeatSampleRate);
}

// ---- resizing -------------------------------------------------------------------------------------

double CSpecTrack::SnapToGrid(double time) const
{
    const double step = GetGridStep(GetTimeScale());
    // Rounds to the nearest step, an exact half going up: with a step of 0.5, 1.2 becomes 1.0 and
    // 1.3 becomes 1.5.
    const double h = std::fmod(time, step);
    return h < step / 2 ? time - h : time - h + step;
}

// Brings the piece table to the wanted length by growing or shrinking what is there; a table the
// caller has cleared is regrown from mediaTime. With atEnd the start stays put and the end moves,
// otherwise the end stays put and the start moves.
void CSpecTrack::RebuildSegments(bool snap, bool atEnd, double mediaTime, double length)
{
    const double oldLength = m_length;
    // No item outlasts the timeline, whatever tempo a file gives.
    length = std::isfinite(length) ? std::clamp(length, 0.0, kSpecMaxTime) : 0.0;
    if (m_mediaIn >= m_mediaOut && !IsText()) {
        ClearSegments();
        return;
    }
    if (IsText()) {
        m_mediaIn = 0.0;
        // A text item's media range is derived from the length instead of limiting it: 3 s at rate
        // 2 and factor 1 gives a range of 0 to 6.
        m_mediaOut = double(m_rate) / m_tempoFactor * length;
        ClearSegments();
        AddSegment(m_mediaOut, m_rate, m_mediaIn);
        RecomputeStarts();
        if (!atEnd) m_start = ClampTime(m_start - (length - oldLength));
        m_pitch->SetRange(m_start, m_length, true);
        NotifyChange(kSpecEvtItemMoved);
        return;
    }
    // Plain mode ignores the requested length and plays the media range once at rate 1.
    if (m_mode == kSpecMapPlain) {
        ClearSegments();
        AddSegment(m_mediaOut, m_rate, m_mediaIn);
        RecomputeStarts();
        return;
    }

    // An empty table gets a piece of zero length at mediaTime, because the growing methods extend
    // an existing end piece.
    if (m_segments.IsEmpty()) AddSegment(mediaTime, 1.0f, mediaTime);
    const bool snapToGrid = snap && m_mode == kSpecMapBeatLocked;
    const double step = GetGridStep(GetTimeScale());
    if (atEnd) {
        if (snapToGrid) {
            // The end position is snapped, not the length, so an item starting off the grid still
            // ends on it. A result shorter than one step gets a step added.
            length = SnapToGrid(m_start + length) - m_start;
            if (length < step) length += step;
        }
        // A reversed item plays its media front at its end.
        if (length > m_length) {
            if (m_mode == kSpecMapBeatLocked && m_grid) {
                if (m_reversed) GrowBeatLockedFront(length - m_length);
                else GrowBeatLockedBack(length - m_length);
            } else {
                GrowPlain(!m_reversed, length - m_length);
            }
        } else if (length < m_length) {
            // The flag names the end of the table, not of the item: a reversed item loses its end
            // at the front of the table.
            Shrink(!m_reversed, m_length - length);
        }
        RecomputeStarts();
    } else {
        // Taken before the pieces change, as this is the position that must hold still.
        const double end = m_start + m_length;
        if (snapToGrid) {
            length = end - SnapToGrid(end - length);
            if (length < step) length += step;
        }
        if (length > m_length) {
            if (m_mode == kSpecMapBeatLocked && m_grid) {
                if (m_reversed) GrowBeatLockedBack(length - m_length);
                else GrowBeatLockedFront(length - m_length);
            } else {
                GrowPlain(m_reversed, length - m_length);
            }
        } else if (length < m_length) {
            Shrink(m_reversed, m_length - length);
        }
        RecomputeStarts();
        // Uses the length actually reached, because growing and shrinking may stop slightly short
        // of the requested one.
        m_start = ClampTime(end - m_length);
    }
    // The fades are clamped against the item's start and length, so both must be final here. The
    // event comes last, and a linked CSpecTrackFx then marks its overlap as stale.
    m_fx->ClampFades();
    m_pitch->SetRange(m_start, m_length, true);
    NotifyChange(kSpecEvtItemMoved);
}

void CSpecTrack::Shrink(bool atBack, double excess)
{
    // Whole pieces go first and the one left at the end is cut. Taking 4 s off the back of pieces
    // lasting 2 and 3 s removes the second and shortens the first to 1 s. An excess within kPiece
    // is left in place.
    while (excess > kPiece && !m_segments.IsEmpty()) {
        const int32_t index = atBack ? m_segments.GetCount() - 1 : 0;
        CSpecSegment& s = m_segments[index];
        if (s.length <= excess) {
            excess -= s.length;
            m_segments.RemoveAt(index);
            continue;
        }
        const double r = EffectiveRate(s.rate);
        // The excess is timeline time, so it is turned into media time before the piece is cut.
        if (atBack) s.mediaOut -= r * excess;
        else s.mediaIn += r * excess;
        s.length = SegmentLength(s);
        if (s.length < kPiece) m_segments.RemoveAt(index);
        excess = 0.0;
    }
}

void CSpecTrack::GrowPlain(bool atBack, double missing)
{
    if (m_segments.IsEmpty()) return;
    // A pass through the whole media range that lasts less than a piece would add pieces
    // without end: such a range is played once and never looped.
    const bool canLoop = (m_mediaOut - m_mediaIn) / EffectiveRate(m_rate) >= kPiece;
    // Pieces grown at the front gather here, nearest first, and go in with one move.
    CGrowArray<CSpecSegment> front;
    for (int guard = 0; missing > kPiece && guard < kMaxGrowSteps; ++guard) {
        // Fetched anew in each pass and again after each Add, since adding may move the array's
        // storage.
        CSpecSegment* s = atBack ? &m_segments[m_segments.GetCount() - 1]
                                 : front.IsEmpty() ? &m_segments[0] : &front[front.GetCount() - 1];
        if (atBack && s->mediaOut >= m_mediaOut - kTolerance) {
            // The media loops from its in point.
            if (!canLoop) break;
            // Added with no media span; the lines below stretch it. For media 0 to 4 at rate 1
            // with the piece 1..1 and 5 s missing, the first pass makes it 1..4 and leaves 2, then
            // this adds 0..0, which becomes 0..2.
            m_segments.Add(Piece(m_mediaIn, m_mediaIn, m_rate));
            s = &m_segments[m_segments.GetCount() - 1];
        } else if (!atBack && s->mediaIn <= m_mediaIn + kTolerance) {
            if (!canLoop) break;
            front.Add(Piece(m_mediaOut, m_mediaOut, m_rate));
            s = &front[front.GetCount() - 1];
        }
        // The end piece is fitted again as a whole at the item's current rate, so its old length
        // goes into the span and only the gain is taken off missing.
        const double old = s->length;
        s->rate = m_rate;
        const double span = EffectiveRate(s->rate) * (old + missing);
        if (atBack) s->mediaOut = std::min(s->mediaIn + span, m_mediaOut);
        else s->mediaIn = std::max(s->mediaOut - span, m_mediaIn);
        s->length = SegmentLength(*s);
        missing -= s->length - old;
    }
    PrependSegments(front);
}

void CSpecTrack::GrowBeatLockedBack(double missing)
{
    // Each pass lays one piece that reaches to the next beat, the end of the media or the end of
    // the missing time, whichever comes first.
    for (int guard = 0; missing > kPiece && guard < kMaxGrowSteps; ++guard) {
        int32_t index = m_segments.GetCount() - 1;
        double b0, b1;
        BeatsAround(m_segments[index].mediaOut, false, b0, b1);
        // A finished piece ending on a beat is followed by a new whole beat. Otherwise the piece
        // is stretched to the next beat, and its old length goes back into missing because the
        // whole piece is counted again below.
        if (std::fabs(m_segments[index].mediaOut - b0) <= kTolerance && m_segments[index].length > 0.0) {
            m_segments.Add(Piece(b0, b1, 1.0f));
            ++index;
        } else {
            missing += m_segments[index].length;
            m_segments[index].mediaOut = b1;
        }
        CSpecSegment& s = m_segments[index];
        // Makes a whole beat last kBeatSlot: a beat of 0.6 media seconds gets rate 1.2 and plays
        // in 0.5 s.
        const float fullRate = float(2.0 * (b1 - b0));
        s.rate = fullRate;
        s.length = kBeatSlot;
        // The first piece may start in the middle of a beat, so its length comes from its real
        // span: 0.3 media seconds at rate 1.2 last 0.25 s.
        if (m_segments.GetCount() == 1) {
            if (s.mediaOut - s.mediaIn <= 0.0) s.mediaOut = s.mediaIn + kPiece;
            s.length = SegmentLength(s);
        }
        if (std::fabs(s.mediaIn - m_mediaIn) <= kTolerance && !m_startsOnBeat) {
            // The partial first beat of the media.
            if (index > 0) s.rate = m_beatAligned ? m_segments[index - 1].rate : float(2.0 * (s.mediaOut - s.mediaIn));
            s.length = SegmentLength(s);
        }
        // The media that fits the remaining time. With 0.2 s missing at rate 1.2 that is 0.24, so
        // a beat of 0.6 is cut there and the growth ends.
        const double room = EffectiveRate(s.rate) * missing;
        if (s.mediaOut - s.mediaIn > room) {
            s.mediaOut = s.mediaIn + room;
            s.rate = fullRate;
            s.length = missing;
        }
        if (s.mediaOut >= m_mediaOut - kTolerance) {
            s.mediaOut = m_mediaOut;
            // Too little media is left for a piece, so this one is reused as the start of the next
            // loop.
            if (s.mediaOut - s.mediaIn < kPiece) {
                s = Piece(m_mediaIn, m_mediaIn + kPiece, 1.0f);
                continue;
            }
            if (index > 0) {
                // The partial last beat; a beat-aligned item completes it with the
                // partial first beat that follows when the media loops.
                double lead = 0.0;
                if (m_beatAligned && !m_endsOnBeat) {
                    double before, after;
                    BeatsAround(m_mediaIn, false, before, after);
                    lead = after - m_mediaIn;
                }
                // With 0.2 left at the end and a lead of 0.4 the rate is 1.2, so this part lasts
                // about 0.17 s and the lead fills the rest of the slot.
                s.rate = float(2.0 * (s.mediaOut - s.mediaIn + lead));
                s.length = SegmentLength(s);
            }
            // Read before the Add, since s refers into the array and may not survive it. The piece
            // added has length 0, so the next pass stretches it to its beat.
            const double grown = s.length;
            m_segments.Add(Piece(m_mediaIn, m_mediaIn + kPiece, 1.0f));
            missing -= grown;
            continue;
        }
        missing -= s.length;
    }
    const int32_t last = m_segments.GetCount() - 1;
    // Drops the piece added for another loop if the missing time ran out before it was laid out.
    if (last > 0 && m_segments[last].length <= kTolerance) m_segments.RemoveAt(last);
}

void CSpecTrack::GrowBeatLockedFront(double missing)
{
    // Pieces grown at the front gather here, nearest first, and go in with one move; the
    // table reads as these (last first) followed by m_segments.
    CGrowArray<CSpecSegment> front;
    auto piece = [&](int32_t k) -> CSpecSegment& {
        const int32_t grown = front.GetCount();
        return k < grown ? front[grown - 1 - k] : m_segments[k - grown];
    };
    for (int guard = 0; missing > kPiece && guard < kMaxGrowSteps; ++guard) {
        double a0, a1;
        // The mirror of the growth at the back: the interval ends at the piece's start, so a piece
        // starting on a beat has a1 there and is preceded by the beat from a0 to a1.
        BeatsAround(piece(0).mediaIn, true, a0, a1);
        if (std::fabs(piece(0).mediaIn - a1) <= kTolerance && piece(0).length > 0.0) {
            front.Add(Piece(a0, a1, 1.0f));
        } else {
            missing += piece(0).length;
            piece(0).mediaIn = a0;
        }
        CSpecSegment& s = piece(0);
        const int32_t count = front.GetCount() + m_segments.GetCount();
        const float fullRate = float(2.0 * (a1 - a0));
        s.rate = fullRate;
        s.length = kBeatSlot;
        if (count == 1) {
            // An empty first piece gets its minimum span by moving its start, as its end is the
            // fixed side here.
            if (s.mediaOut - s.mediaIn <= 0.0) s.mediaIn = s.mediaOut - kPiece;
            s.length = SegmentLength(s);
        }
        if (std::fabs(s.mediaOut - m_mediaOut) <= kTolerance && !m_endsOnBeat) {
            // Towards the front the partial last beat comes after the partial first beat was laid,
            // so an aligned item takes the rate from piece(1), the neighbour behind it.
            if (count > 1) s.rate = m_beatAligned ? piece(1).rate : float(2.0 * (s.mediaOut - s.mediaIn));
            s.length = SegmentLength(s);
        }
        const double room = EffectiveRate(s.rate) * missing;
        if (s.mediaOut - s.mediaIn > room) {
            s.mediaIn = s.mediaOut - room;
            s.rate = fullRate;
            s.length = missing;
        }
        if (s.mediaIn <= m_mediaIn + kTolerance) {
            s.mediaIn = m_mediaIn;
            if (s.mediaOut - s.mediaIn < kPiece) {
                s = Piece(m_mediaOut - kPiece, m_mediaOut, 1.0f);
                continue;
            }
            if (count > 1) {
                double lead = 0.0;
                if (m_beatAligned && !m_startsOnBeat) {
                    double before, after;
                    BeatsAround(m_mediaOut, true, before, after);
                    // The part of the last beat that plays just before this partial first beat
                    // when the media loops; together they share one slot.
                    lead = m_mediaOut - before;
                }
                s.rate = float(2.0 * (s.mediaOut - s.mediaIn + lead));
                s.length = SegmentLength(s);
            }
            // Read before the Add, which may move the storage s refers to.
            const double grown = s.length;
            front.Add(Piece(m_mediaOut - kPiece, m_mediaOut, 1.0f));
            missing -= grown;
            continue;
        }
        missing -= s.length;
    }
    PrependSegments(front);
    if (m_segments.GetCount() > 1 && m_segments[0].length <= kTolerance) m_segments.RemoveAt(0);
}

int CSpecTrack::Trim(bool updateMediaBounds, double from, double to)
{
    const double length = m_length;
    from = std::clamp(from, 0.0, std::max(length, 0.0));
    to = std::clamp(to, 0.0, std::max(length, 0.0));
    // The part of each fade that survives the cut: in a 10 s item with fades of 3, keeping 1 to 9
    // leaves 2 of each. They are worked out now because the rebuild clamps the stored fades to the
    // new length.
    const double fadeIn = m_fx->GetFadeIn() > 0.0 ? std::max(0.0, m_fx->GetFadeIn() - from) : 0.0;
    const double fadeOut = m_fx->GetFadeOut() > 0.0 ? std::max(0.0, to - (length - m_fx->GetFadeOut())) : 0.0;

    const int32_t reversed = m_reversed;
    // Turns the range into table time: in a reversed 10 s item, 2 to 5 becomes 5 to 8.
    const double a = reversed ? length - to : from;
    const double b = reversed ? length - from : to;
    // The lookups mirror by m_reversed, and a and b are already mirrored, so the flag is off until
    // both positions are found. The early return must put it back.
    m_reversed = 0;
    const int32_t n1 = FindSegment(a);
    const int32_t n2 = FindSegment(b);
    if (!n1 || !n2) {
        m_reversed = reversed;
        return 0;
    }
    const double m1 = SegmentToMediaTime(n1, a - m_segments[n1 - 1].localStart);
    const double m2 = SegmentToMediaTime(n2, b - m_segments[n2 - 1].localStart);
    if (updateMediaBounds) {
        double low = std::min(m1, m2), high = std::max(m1, m2);
        // A range over several pieces plays the first up to its end and the last from its start,
        // so with loops the bounds can reach beyond m1 and m2. The loop below adds the pieces
        // lying wholly between them.
        if (n2 > n1) {
            low = std::min(low, m_segments[n2 - 1].mediaIn);
            high = std::max(high, m_segments[n1 - 1].mediaOut);
        }
        for (int32_t i = n1; i < n2 - 1; ++i) {
            low = std::min(low, m_segments[i].mediaIn);
            high = std::max(high, m_segments[i].mediaOut);
        }
        m_mediaIn = low;
        m_mediaOut = high;
    }
    // The media at the new timeline start, where the rebuilt table begins.
    const double mediaTime = reversed ? m2 : m1;
    // The growing methods read the beat flags, so these must match the new media bounds before the
    // rebuild. The call may itself shift the bounds or drop the grid.
    UpdateBeatOffsets();
    // Restored before the rebuild, which picks the end of the table to grow by it.
    m_reversed = reversed;
    ClearSegments();
    if (b - a >= m_minLength - kTolerance) RebuildSegments(false, true, mediaTime, b - a);
    m_pitch->CropTo(m_start + from, m_start + to);
    if (IsText()) {
        m_mediaOut -= m_mediaIn;
        m_mediaIn = 0.0;
    }
    SetStart(m_start + from);
    // Set after the rebuild, since the setters clamp to the item's current length.
    m_fx->SetFadeIn(fadeIn);
    m_fx->SetFadeOut(fadeOut);
    MarkChanged();
    return 1;
}

// ---- rate, mode and tempo ----------------------------------------------------------------------------

void CSpecTrack::SetTimeMapMode(int32_t mode)
{
    if (mode == m_mode || m_segments.IsEmpty()) return;
    const double mediaTime = m_segments[0].mediaIn;
    double length = m_length;
    // Keeps about the same stretch of media across the switch: at 150 bpm a beat of 0.4 s takes
    // 0.5 s when beat-locked, so 8 s become 10, and leaving that mode divides by the same 1.25.
    const float ratio = GetBpm() * (1.0f / 120.0f);
    if (mode == kSpecMapBeatLocked) length *= ratio;
    else if (m_mode == kSpecMapBeatLocked) length /= ratio;
    // Must precede the rebuild, which chooses its method by the mode. An item without pieces
    // returns above and keeps its old mode.
    m_mode = mode;
    ClearSegments();
    RebuildSegments(false, true, mediaTime, length);
}

void CSpecTrack::SetRate(float rate, bool force)
{
    if (m_segments.IsEmpty()) return;
    rate = std::clamp(rate, kRateMin, kRateMax);
    if (std::fabs(rate - m_rate) < kRateTolerance && !force) return;
    m_rate = rate;
    // Beat-locked pieces take their rates from the beats, so only the stored rate changes for
    // them. In other modes the length is kept, and snapping does not apply although it is asked
    // for.
    if (m_mode != kSpecMapBeatLocked) {
        const double mediaTime = m_segments[0].mediaIn, length = m_length;
        ClearSegments();
        RebuildSegments(true, true, mediaTime, length);
    }
    NotifyChange(kSpecEvtItemRate);
}

void CSpecTrack::SetTempoFactor(float factor)
{
    factor = std::clamp(factor, kRateMin, kRateMax);
    if (std::fabs(factor - m_tempoFactor) <= kRateTolerance) return;
    m_tempoFactor = factor;
    // EffectiveRate leaves the factor out in beat-locked mode, so that table stays valid and is
    // not rebuilt.
    if (m_mode != kSpecMapBeatLocked && !m_segments.IsEmpty()) {
        const double mediaTime = m_segments[0].mediaIn, length = m_length;
        ClearSegments();
        RebuildSegments(true, true, mediaTime, length);
    }
    MarkChanged();
}

void CSpecTrack::RemapToBpm()
{
    const float bpm = GetBpm();
    // Read before SetRate, which may rebuild the table.
    double length = m_length;
    if (IsAudio()) {
        float rate = m_rate;
        // Keeps the played tempo between 30 and 300 bpm: rate 3 at 150 bpm would be 450 and
        // becomes 2. SetRate then applies its own limits.
        if (rate * bpm < 30.0f) rate = 30.0f / bpm;
        else if (rate * bpm > 300.0f) rate = 300.0f / bpm;
        SetRate(rate, true);
    }
    const double mediaTime = m_segments.IsEmpty() ? m_mediaIn : m_segments[0].mediaIn;
    ClearSegments();
    if (m_mediaReady && !m_loaded && !IsStill()) {
        // Here the length comes from the media range, not from the old table; beat-locked, 4 s at
        // 150 bpm become 5.
        length = m_mediaOut - m_mediaIn;
        if (m_mode == kSpecMapBeatLocked) length *= bpm * (1.0f / 120.0f);
    }
    RebuildSegments(false, true, mediaTime, length);
    m_bpmSeen = m_grid ? bpm : -1.0f;
    Notify(kSpecEvtItemAdded);
}

void CSpecTrack::UpdateBeatOffsets()
{
    // Without a grid the three flags stay 0.
    m_startsOnBeat = m_endsOnBeat = m_beatAligned = 0;
    if (!m_grid) return;
    double inBefore, inAfter, outBefore, outAfter;
    m_grid->GetBeatTimesAround(m_mediaIn, inBefore, inAfter);
    m_grid->GetBeatTimesAround(m_mediaOut, outBefore, outAfter);
    m_startsOnBeat = std::fabs(m_mediaIn - inBefore) <= kTolerance ? 1 : 0;
    m_endsOnBeat = std::fabs(m_mediaOut - outAfter) <= kTolerance ? 1 : 0;
    // The media from the in point to its next beat plus that from the last beat to the out point.
    // At 120 bpm the period is 0.5 s, so parts of 0.3 and 0.2 are under the limit of 0.75 and the
    // item counts as beat-aligned.
    const double partials = (inAfter - m_mediaIn) + (m_mediaOut - outBefore);
    const double period = 60.0 / m_grid->GetBpm();
    if (!m_startsOnBeat && !m_endsOnBeat && partials <= 1.5 * period) {
        m_beatAligned = 1;
    } else {
        // Ends a hair from a beat move onto it.
        if (float(inAfter - m_mediaIn) * 2.0f < 0.1f) {
            // Reached when the next beat is less than 0.05 s away, as the difference is doubled
            // before it is compared with 0.1.
            m_mediaIn = inAfter;
            m_startsOnBeat = 1;
        }
        if (float(m_mediaOut - outBefore) * 2.0f < 0.1f) {
            m_mediaOut = outBefore;
            m_endsOnBeat = 1;
        }
    }
    if (m_mediaOut - m_mediaIn < 0.05) {
        m_mediaOut = m_mediaIn + 0.05;
        // With so short a range the grid is given up, and RebuildSegments then grows the item with
        // GrowPlain even in beat-locked mode.
        m_grid = nullptr;
    }
}

void CSpecTrack::SnapToLaneGrid(CSpecLane* lane, double start)
{
    // Without a lane in stretch mode the start is taken as given.
    if (!lane || !lane->GetStretchMode()) {
        SetStart(start);
        return;
    }
    const double step = GetGridStep(lane->GetTimeScale());
    // How far the media's first full beat lies into the item, in media seconds.
    double lead = 0.0;
    if (m_grid && !m_segments.IsEmpty()) {
        // The media position where the item starts playing, which for a reversed item is the end
        // of its last piece.
        const double point = m_reversed ? m_segments[m_segments.GetCount() - 1].mediaOut : m_segments[0].mediaIn;
        const int64_t position = ToSamples(point);
        int64_t before = 0, after = 0;
        m_grid->GetBeatsAround(position, before, after);
        if (before != position) lead = m_reversed ? point - double(before) / kBeatSampleRate : double(after) / kBeatSampleRate - point;
    }
    // Converts the lead to timeline time at one beat per half second: 0.4 media seconds at 150 bpm
    // are 0.5 s.
    const double e = lead * GetBpm() / 120.0;
    const double f = e > step ? std::fmod(e, step) : e;
    // Looks for a start h at which the first full beat, not the item's edge, falls on the grid.
    // With step 0.5, start 3.2 and f = 0.2, the candidates are 2.8 and 3.3; 3.3 is nearer and puts
    // the beat at 3.5. A negative candidate moves up one step, so the item does not start before
    // 0.
    double h = step * std::floor(start / step) - f;
    if (h < 0.0) h += step;
    SetStart(start - h <= h + step - start ? h : h + step);
    lane->SetItemsChanged();
}

}  // namespace velmor
