/*
 * Evaluates and edits a curve of levels from 0 to 100 over a stretch of the timeline. Points are
 * fractions of the span given by m_start and m_length, so a new span carries the curve along
 * unless a method rescales the points; they must stay in time order. A lookup normalises the time,
 * finds the neighbouring points and blends them through a curve table. m_default stands in when
 * there are no points and otherwise follows the first one. The checksum is computed lazily: point
 * edits only set its stale flag.
 */
#include "mixdoc/SpecEnvelope.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Crc.h"
#include "foundation/StrArray.h"
#include "mixdoc/SpecAddrMap.h"
#include "mixdoc/SpecArchiveBounds.h"
#include "mixdoc/SpecFactory.h"

namespace velmor {
namespace {

// A point within this of a time counts as at it.
constexpr double kAtTime = 1e-8;
// Points closer than this take the first curve entry (the single-precision 1e-8).
constexpr double kMinSpan = double(1e-8f);
constexpr double kTimeTolerance = 1e-4;
// Seconds. SetRange and CropTo set no shorter span, so that Normalise has a length to divide by.
constexpr double kMinLength = 0.05;

// Versions of the envelope chunk's layouts.
constexpr uint32_t kVersionOldest = 0x0200006C;     // 2.0.108: times in seconds over 28800, no shapes
// Major and minor take a byte each and the build the low 16 bits: 0x03010001 is 3, 1 and 1. Later
// versions thus compare as larger integers, which the tests in Serialize rely on.
constexpr uint32_t kVersionShapes = 0x03010001;     // above 3.1.1: normalised points
constexpr uint32_t kVersionChecksum = 0x03320040;   // 3.50.64: checksum and stale flag stored
constexpr uint32_t kVersionSpareWord = 0x040000F4;  // up to 4.0.244: a word after the start
constexpr uint32_t kVersionEndTime = 0x04010007;    // up to 4.1.7: the end time in place of the length

struct ShapeRow {
    int32_t shape;
    const char16_t* name;
    int32_t image;
    int32_t command;
};

// The row number is the index the shape getters take; it need not equal the shape value. Each row
// needs a name, since ShapeFromName cannot compare a null one.
constexpr ShapeRow kShapeRows[kSpecCurveCount] = {
    {kSpecCurveLinear, u"Linear", 236, 40120},
    {kSpecCurveSmooth, u"Smooth", 237, 40135},
    {kSpecCurveSharp, u"Sharp", 238, 40136},
    {kSpecCurveSlow, u"Slow", 239, 40121},
    {kSpecCurveVerySlow, u"Very Slow", 240, 40123},
    {kSpecCurveFast, u"Fast", 241, 40122},
    {kSpecCurveVeryFast, u"Very Fast", 242, 40124},
    {kSpecCurveSingleStep, u"Single Step", 253, 40125},
    {kSpecCurve5Step, u"5 Step", 254, 40126},
    {kSpecCurve10Step, u"10 Step", 255, 40127},
    {kSpecCurve20Step, u"20 Step", 256, 40128},
};

// The menu commands of the presets, from Flat (preset 1) on.
constexpr int32_t kFirstPresetCommand = 40300;
// Commands 40300 to 40305 thus stand for presets 1 to 6.
constexpr int32_t kPresetCount = 6;

struct PresetPoint {
    double time;
    float value;
};

int32_t ClampRow(int32_t row) { return std::clamp(row, 0, kSpecCurveCount - 1); }

double ClampTime(double t) { return std::clamp(t, 0.0, kSpecMaxTime); }

}  // namespace

CSpecEnvelope* SpecEnvelope_New(CSpecObject* parent, int32_t ownerType, float defaultValue, int32_t panFlag)
{
    return SpecObject_New<CSpecEnvelope>(parent, ownerType, defaultValue, panFlag);
}

// The default is kept twice: m_default follows the first point, while m_initialDefault is
// untouched by point edits and is what Clear returns to and SnapValue snaps to.
CSpecEnvelope::CSpecEnvelope(CSpecObject* parent, int32_t ownerType, float defaultValue, int32_t panFlag)
    : CSpecObject(parent, kSpecKindEnvelope),
      m_panFlag(panFlag),
      m_ownerType(ownerType),
      m_default(defaultValue),
      m_initialDefault(defaultValue),
      m_points(GetPool())
{
    SpecCurve_Init();
    MarkChanged();
}

CSpecEnvelope::~CSpecEnvelope() = default;

// ---- evaluation ------------------------------------------------------------------------

double CSpecEnvelope::Normalise(double time) const
{
    // Written so that a zero, negative or NaN length gives 0 instead of a division. There is no
    // upper limit: with start 5 and length 10, time 10 gives 0.5 and time 20 gives 1.5.
    if (!(m_length > 0.0)) return 0.0;
    double x = (time - m_start) / m_length;
    return x < 0.0 ? 0.0 : x;
}

float CSpecEnvelope::GetValueAt(double time) const
{
    double x = Normalise(time);
    CSpecEnvPoint p0, p1;
    GetNeighbourPoints(x, p0, p1);
    return InterpolatePoints(p0, p1, x);
}

// Gives the last point at or before x, or -1, so the result + 1 is where a new point goes. Needs
// the points in time order. With times 0, 0.5 and 1 and x = 0.5, mid 1 passes and lo becomes 2,
// mid 2 fails, and the result is 1.
int32_t CSpecEnvelope::FindPoint(double x) const
{
    // The first point after x (beyond the tolerance), found by halving.
    int32_t lo = 0, hi = m_points.GetCount();
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (m_points[mid].time <= x + kAtTime) lo = mid + 1;
        else hi = mid;
    }
    return lo - 1;
}

void CSpecEnvelope::GetNeighbourPoints(double x, CSpecEnvPoint& p0, CSpecEnvPoint& p1) const
{
    const int32_t count = m_points.GetCount();
    const int32_t found = FindPoint(x);
    p0 = found >= 0 ? m_points[found] : CSpecEnvPoint{0.0, count ? m_points[0].value : m_default, kSpecCurveLinear};
    p1 = found + 1 < count ? m_points[found + 1]
                           : CSpecEnvPoint{1.0, count ? m_points[count - 1].value : m_default, kSpecCurveLinear};
}

float CSpecEnvelope::InterpolatePoints(const CSpecEnvPoint& p0, const CSpecEnvPoint& p1, double x)
{
    const double span = p1.time - p0.time;
    int index = 0;
    if (span >= kMinSpan) {
        // The position within the segment picks one of kSpecCurveSteps table entries: x = 0.5
        // between points at 0.25 and 0.75 lands halfway. Positions outside the segment stay at the
        // first or last entry.
        double r = (x - p0.time) / span * kSpecCurveSteps;
        if (r >= kSpecCurveSteps - 1) index = kSpecCurveSteps - 1;
        else if (r > 0.0) index = int(r);  // also keeps a NaN at entry 0
    }
    // The shape of the right-hand point governs the segment leading to it. The table entry is the
    // share of the way from p0 to p1: 0.25 between levels 20 and 60 gives 30.
    float v = SpecCurve_GetTable(p1.shape)[index] * (p1.value - p0.value) + p0.value;
    return std::clamp(v, 0.0f, 100.0f);
}

float CSpecEnvelope::GetPointValue(int32_t index) const
{
    const int32_t count = m_points.GetCount();
    if (index < 0 || count == 0) return m_default;
    return m_points[std::min(index, count - 1)].value;
}

bool CSpecEnvelope::IsPointAt(double time, float value, int32_t shape) const
{
    const double x = Normalise(time);
    const int32_t i = FindPoint(x);
    return i >= 0 && m_points[i].time == x && m_points[i].shape == shape && std::fabs(m_points[i].value - value) <= 1e-4f;
}

uint32_t CSpecEnvelope::GetChecksum()
{
    // Covers the default and the points but not the span, the enabled state or the step count, so
    // equal curves over different spans have equal checksums.
    if (m_checksumStale) {
        uint32_t crc = Crc32_Update(&m_default, sizeof m_default, 0xFFFFFFFFu);
        m_checksum = Crc32_Update(m_points.GetData(), size_t(m_points.GetCount()) * sizeof(CSpecEnvPoint), crc);
        m_checksumStale = 0;
    }
    return m_checksum;
}

// ---- edits -------------------------------------------------------------------------------

void CSpecEnvelope::PointsChanged()
{
    MarkChanged();
    m_checksumStale = 1;
    Notify(kSpecEvtEnvPoints);
}

void CSpecEnvelope::FollowFirstPoint()
{
    if (m_points.GetCount() > 0) m_default = m_points[0].value;
}

float CSpecEnvelope::RoundToSteps(float value) const
{
    float v = value >= 0.0f ? std::min(value, 100.0f) : 0.0f;  // a NaN becomes 0
    // Rounds to the nearest step. With 20 steps of 5 each, 52 is 10 steps and 2 over, less than
    // half a step, and gives 50; 53 is 3 over and gives 55. Exactly half rounds down.
    const float step = 100.0f / float(m_valueSteps);
    int32_t n = int32_t(v / step);
    if (v - float(n) * step > step * 0.5f) ++n;
    return std::clamp(float(n) * step, 0.0f, 100.0f);
}

void CSpecEnvelope::InsertPoint(int32_t index, const CSpecEnvPoint& point)
{
    // index may run from 0 to the count. The point must not lie in the array itself, which is
    // resized and shifted before the point is read.
    const int32_t count = m_points.GetCount();
    m_points.SetSize(count + 1);
    CSpecEnvPoint* data = m_points.GetData();
    std::memmove(data + index + 1, data + index, size_t(count - index) * sizeof(CSpecEnvPoint));
    data[index] = point;
}

void CSpecEnvelope::StorePoint(int32_t index, double x, float value, int32_t shape)
{
    // Points added singly are rounded to the value steps here. An index outside the array appends,
    // as FindPoint + 1 does at the end of the curve. A point that lands first becomes the default.
    const CSpecEnvPoint point{x, RoundToSteps(value), shape};
    if (index < 0 || index >= m_points.GetCount()) index = m_points.Add(point);
    else InsertPoint(index, point);
    if (index == 0) m_default = point.value;
}

void CSpecEnvelope::SetPoints(const CSpecEnvPoint* points, int32_t count)
{
    // Neither marks a change nor touches default or checksum; the callers see to those.
    if (!points || count <= 0) {
        m_points.RemoveAll();
        return;
    }
    m_points.SetSize(count);
    std::memmove(m_points.GetData(), points, size_t(count) * sizeof(CSpecEnvPoint));
}

int32_t CSpecEnvelope::InsertPointAt(float value, int32_t shape, double time)
{
    const double x = Normalise(time);
    const int32_t index = FindPoint(x) + 1;
    StorePoint(index, x, value, shape);
    PointsChanged();
    return index;
}

bool CSpecEnvelope::RemovePoint(int32_t index)
{
    if (index < 0 || index >= m_points.GetCount()) return false;
    m_points.RemoveAt(index);
    FollowFirstPoint();
    MarkChanged();
    m_checksumStale = 1;
    return true;
}

void CSpecEnvelope::MovePoint(int32_t index, double time)
{
    if (index < 0 || index >= m_points.GetCount()) return;
    // The index is kept and nothing is sorted again, so the new time has to lie between those of
    // the neighbours.
    m_points[index].time = Normalise(time);
    PointsChanged();
}

void CSpecEnvelope::SnapValue(int32_t index, float value, int32_t coarseSteps)
{
    const bool valid = index >= 0 && index < m_points.GetCount();
    // A negative index, or 0 on an empty curve, edits the default alone; 0 on a filled one sets
    // point and default together.
    if (!valid && index > 0) return;
    float v = RoundToSteps(value);
    const float grid = 100.0f / float(std::max(coarseSteps, 1));
    const int32_t n = int32_t(grid);
    if (n == 0) {
        if (std::fabs(v - m_initialDefault) <= grid) v = m_initialDefault;
    } else {
        // Values drop to the grid line below, and the initial default attracts lines within one
        // grid step. With 10 coarse steps n is 10: 57 goes to 50, while 93 goes to 90, which is 10
        // from an initial default of 100 and so becomes 100. More than 100 coarse steps make n 0.
        const int32_t h = n * (int32_t(v) / n);
        const int32_t home = int32_t(m_initialDefault);
        v = float(std::abs(home - h) <= n ? home : h);
    }
    v = std::clamp(v, 0.0f, 100.0f);
    if (valid) m_points[index].value = v;
    if (index <= 0) m_default = v;
    PointsChanged();
}

int CSpecEnvelope::SetPointShape(int32_t index, int32_t command)
{
    const ShapeRow* row = std::find_if(std::begin(kShapeRows), std::end(kShapeRows),
                                       [command](const ShapeRow& r) { return r.command == command; });
    // The result tells whether the command names a shape, so 1 comes back even when index names no
    // point.
    if (row == std::end(kShapeRows)) return 0;
    if (index >= 0 && index < m_points.GetCount()) {
        m_points[index].shape = row->shape;
        PointsChanged();
    }
    return 1;
}

void CSpecEnvelope::SetShape(int32_t preset, int32_t shape)
{
    static constexpr PresetPoint kTriangleUp[] = {{0.0, 0.0f}, {0.5, 100.0f}, {1.0, 0.0f}};
    static constexpr PresetPoint kTriangleDown[] = {{0.0, 100.0f}, {0.5, 0.0f}, {1.0, 100.0f}};
    static constexpr PresetPoint kRampUp[] = {{0.0, 0.0f}, {1.0, 100.0f}};
    static constexpr PresetPoint kRampDown[] = {{0.0, 100.0f}, {1.0, 0.0f}};
    static constexpr PresetPoint kFlatS[] = {{0.0, 50.0f}, {0.25, 0.0f}, {0.75, 100.0f}, {1.0, 50.0f}};

    const PresetPoint* points = nullptr;
    int32_t count = 0;
    auto use = [&](const auto& table) {
        points = table;
        count = int32_t(std::size(table));
    };
    switch (preset) {
    case kSpecPresetTriangleUp: use(kTriangleUp); break;
    case kSpecPresetTriangleDown: use(kTriangleDown); break;
    case kSpecPresetRampUp: use(kRampUp); break;
    case kSpecPresetRampDown: use(kRampDown); break;
    case kSpecPresetFlatS: use(kFlatS); break;
    default: break;
    }
    if (shape == 0) shape = kSpecCurveLinear;
    m_points.RemoveAll();
    // A preset without a table ends with no points, and the curve is then 100 throughout. For the
    // others StorePoint replaces this default with the first point's level.
    m_default = 100.0f;
    for (int32_t i = 0; i < count; ++i) StorePoint(i, points[i].time, points[i].value, shape);
    PointsChanged();
}

int CSpecEnvelope::ApplyShapePreset(int32_t command)
{
    const int32_t preset = command - kFirstPresetCommand + 1;
    if (preset < 1 || preset > kPresetCount) return 0;
    SetShape(preset, kSpecCurveLinear);
    return 1;
}

void CSpecEnvelope::Clear()
{
    m_points.RemoveAll();
    m_default = m_initialDefault;
    PointsChanged();
}

int CSpecEnvelope::ClearRange(double from, double to)
{
    const double a = Normalise(from), b = Normalise(to);
    CSpecEnvPoint* data = m_points.GetData();
    const int32_t count = m_points.GetCount();
    // Survivors are packed towards the front in one pass, which keeps their order. When nothing
    // falls in the range, no event is sent.
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i)
        if (!(data[i].time >= a - kAtTime && data[i].time <= b)) data[kept++] = data[i];
    if (kept == count) return 0;
    m_points.SetSize(kept);
    FollowFirstPoint();
    PointsChanged();
    return 1;
}

int CSpecEnvelope::CopyRangeFrom(CSpecEnvelope* other, double from, double to)
{
    // A disabled or empty source leaves this curve untouched, including its points in the range.
    if (!other || !other->m_enabled || other->m_points.GetCount() == 0) return 0;

    // The other's points in the range, as timeline times: from the one at the range
    // start (the first when none lies at or before it) up to the one found for the end.
    std::vector<CSpecEnvPoint> taken;
    {
        const double a = other->Normalise(from), b = other->Normalise(to);
        int32_t first = other->FindPoint(a);
        if (first < 0) first = 0;
        else if (std::fabs(other->m_points[first].time - a) > kAtTime) ++first;
        // No point at or before the end: none lies in the range.
        const int32_t last = other->FindPoint(b);
        for (int32_t i = first; i <= last; ++i) {
            CSpecEnvPoint p = other->m_points[i];
            // Timeline seconds are the common measure of two different spans: 0.25 of a source at
            // 10 with length 20 is 15 s, which is 0.5 here if this envelope starts at 0 with
            // length 30.
            p.time = other->m_start + p.time * other->m_length;
            taken.push_back(p);
        }
    }

    const double a = Normalise(from), b = Normalise(to);
    CSpecEnvPoint* data = m_points.GetData();
    const int32_t count = m_points.GetCount();
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i)
        if (!(data[i].time >= a - kAtTime && data[i].time <= b + kAtTime)) data[kept++] = data[i];
    m_points.SetSize(kept);
    FollowFirstPoint();

    // Found after the removal, so that a point that stood at the range start and was
    // removed does not shift the copies.
    int32_t index = FindPoint(a) + 1;
    for (const CSpecEnvPoint& p : taken) StorePoint(index++, Normalise(p.time), p.value, p.shape);
    PointsChanged();
    return 1;
}

void CSpecEnvelope::CopyPointsFrom(CSpecEnvelope* other)
{
    // Matching checksums are taken to mean the same default and points. The test also brings both
    // checksums up to date, so other's can be copied along with its points.
    if (!other || other == this || GetChecksum() == other->GetChecksum()) return;
    m_default = other->m_default;
    SetPoints(other->m_points.GetData(), other->m_points.GetCount());
    m_checksum = other->m_checksum;
    m_checksumStale = other->m_checksumStale;
    MarkChanged();
    Notify(kSpecEvtEnvPoints);
}

void CSpecEnvelope::ShiftBy(double delta)
{
    // The points are fractions of the span, so moving the start moves the whole curve.
    if (!(std::fabs(delta) > kTimeTolerance)) return;
    m_start = ClampTime(m_start + delta);
    PointsChanged();
}

void CSpecEnvelope::SetRange(double start, double length, bool keepPositions)
{
    start = ClampTime(start);
    length = std::clamp(length, kMinLength, kSpecMaxTime);
    if (std::fabs(start - m_start) <= kTimeTolerance && std::fabs(length - m_length) <= kTimeTolerance) return;
    if (keepPositions && m_points.GetCount() > 0) {
        // Uses the old start and length, so it has to run before they are replaced. With start 0
        // and length 10 a point at 0.5 lies at 5 s; for start 2 and length 12 it becomes 3 / 12 =
        // 0.25.
        for (CSpecEnvPoint& p : m_points) p.time = std::max((m_start + p.time * m_length - start) / length, 0.0);
        m_checksumStale = 1;
    }
    m_start = start;
    m_length = length;
    MarkChanged();
    Notify(kSpecEvtEnvPoints);
}

void CSpecEnvelope::CropTo(double start, double end)
{
    // Both levels are sampled before anything moves, so that they can be restored afterwards. A
    // linear ramp from 0 to 100 over 0..10 s cropped to 2..8 loses both points; new ones at 0 and
    // 1 then take the sampled levels of about 20 and 80, rounded to the value steps.
    const float valueAtStart = GetValueAt(start);
    const float valueAtEnd = GetValueAt(end);

    const double a = Normalise(start), b = Normalise(end);
    CSpecEnvPoint* data = m_points.GetData();
    int32_t first = 0, last = m_points.GetCount();
    while (first < last && data[first].time < a - kAtTime) ++first;
    while (last > first && data[last - 1].time > b + kAtTime) --last;
    if (first > 0) std::memmove(data, data + first, size_t(last - first) * sizeof(CSpecEnvPoint));
    m_points.SetSize(last - first);

    // The kept points stay at their timeline times in the new range.
    const double newStart = ClampTime(start);
    const double newLength = std::clamp(end - start, kMinLength, kSpecMaxTime);
    for (CSpecEnvPoint& p : m_points) p.time = std::max((m_start + p.time * m_length - newStart) / newLength, 0.0);
    m_start = newStart;
    m_length = newLength;
    FollowFirstPoint();

    if (std::fabs(GetValueAt(newStart) - valueAtStart) > 0.01f) {
        StorePoint(FindPoint(0.0) + 1, 0.0, valueAtStart, kSpecCurveLinear);
        PointsChanged();
    }
    const double x = Normalise(end);
    if (std::fabs(GetValueAt(end) - valueAtEnd) > 0.01f) {
        StorePoint(FindPoint(x) + 1, x, valueAtEnd, kSpecCurveLinear);
        PointsChanged();
    }
    PointsChanged();
}

void CSpecEnvelope::SetEnabled(bool enabled)
{
    const int32_t value = enabled ? 1 : 0;
    if (value == m_enabled) return;
    m_enabled = value;
    Notify(kSpecEvtEnvEnabled);
    MarkChanged();
}

void CSpecEnvelope::SetValueSteps(int32_t count)
{
    // RoundToSteps divides by this count. Points already stored are not rounded again.
    count = std::max(count, 2);
    if (count == m_valueSteps) return;
    m_valueSteps = count;
    MarkChanged();
}

void CSpecEnvelope::CopyFrom(const CSpecEnvelope* other)
{
    if (!other || other == this) return;
    m_panFlag = other->m_panFlag;
    m_ownerType = other->m_ownerType;
    m_initialDefault = other->m_initialDefault;
    m_default = other->m_default;
    m_enabled = other->m_enabled;
    m_start = other->m_start;
    m_length = other->m_length;
    m_valueSteps = other->m_valueSteps;
    m_checksum = other->m_checksum;
    m_checksumStale = other->m_checksumStale;
    SetPoints(other->m_points.GetData(), other->m_points.GetCount());
    MarkChanged();
    Notify(kSpecEvtEnvCopied);
}

// ---- shape tables ----------------------------------------------------------------------

int32_t CSpecEnvelope::FindShapeRow(int32_t shape)
{
    for (int32_t row = 0; row < kSpecCurveCount; ++row)
        if (kShapeRows[row].shape == shape) return row;
    // The row getters clamp -1 to row 0, so an unknown shape passed on to them shows as Linear.
    return -1;
}

int32_t CSpecEnvelope::GetShapeAt(int32_t row) { return kShapeRows[ClampRow(row)].shape; }

const char16_t* CSpecEnvelope::GetShapeName(int32_t row) { return kShapeRows[ClampRow(row)].name; }

int32_t CSpecEnvelope::GetShapeImage(int32_t row) { return kShapeRows[ClampRow(row)].image; }

int32_t CSpecEnvelope::GetShapeCommand(int32_t row) { return kShapeRows[ClampRow(row)].command; }

int32_t CSpecEnvelope::ShapeFromName(const char16_t* name)
{
    // The match is exact and case-sensitive. The 0 for an unknown name is what SetShape takes as
    // linear.
    if (!name) return 0;
    for (const ShapeRow& row : kShapeRows)
        if (std::u16string_view(row.name) == name) return row.shape;
    return 0;
}

void CSpecEnvelope::FillShapeNames(CStrArray& names)
{
    names.RemoveAll();
    for (const ShapeRow& row : kShapeRows) names.AddText(row.name);
}

// ---- serialisation and images ------------------------------------------------------------

void CSpecEnvelope::ReadPoints(CBinArchive& archive, const CArchiveChunk& chunk, bool withShape)
{
    const int32_t count = archive.ReadInt();
    // Checked before the count sizes the array, so that no storage is set aside for points the
    // archive does not hold.
    SpecArchive_CheckAhead(archive, chunk, count, sizeof(CSpecEnvPoint));
    m_points.SetSize(count);
    for (CSpecEnvPoint& p : m_points) {
        p.time = archive.ReadDouble();
        p.value = archive.ReadFloat();
        p.shape = archive.ReadInt();
        if (!withShape) p.shape = kSpecCurveLinear;
    }
}

void CSpecEnvelope::Serialize(CBinArchive& archive)
{
    CSpecObject::Serialize(archive);
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        archive.WriteInt(m_ownerType);
        archive.WriteInt(m_panFlag);
        archive.WriteFloat(m_initialDefault);
        archive.WriteInt(m_enabled);
        archive.WriteInt(m_valueSteps);
        archive.WriteDouble(m_start);
        archive.WriteFloat(m_default);
        // Written as it stands, with the stale flag behind it; a stale value is recomputed after
        // loading by the first GetChecksum.
        archive.WriteUInt(m_checksum);
        archive.WriteInt(m_checksumStale);
        archive.WriteInt(m_points.GetCount());
        for (const CSpecEnvPoint& p : m_points) {
            archive.WriteDouble(p.time);
            archive.WriteFloat(p.value);
            archive.WriteInt(p.shape);
        }
        archive.WriteDouble(m_length);
        chunk.End();
        return;
    }

    const uint32_t version = chunk.GetVersion();
    m_points.RemoveAll();
    m_ownerType = archive.ReadInt();
    m_panFlag = archive.ReadInt();
    m_initialDefault = archive.ReadFloat();
    // The oldest layout stores no current default: the file's initial one stands for it.
    m_default = m_initialDefault;
    m_enabled = archive.ReadInt() != 0 ? 1 : 0;
    // Every value is rounded by the step count: fewer than 2 steps cannot hold a value.
    m_valueSteps = std::max(archive.ReadInt(), 2);
    m_start = archive.ReadDouble();
    if (version <= kVersionSpareWord) archive.ReadInt();
    m_checksum = 0;
    m_checksumStale = 1;

    if (version > kVersionShapes) {
        m_default = archive.ReadFloat();
        if (version >= kVersionChecksum) {
            m_checksum = archive.ReadUInt();
            m_checksumStale = archive.ReadInt();
        }
        ReadPoints(archive, chunk, true);
        const double last = archive.ReadDouble();
        // With a start of 5, a stored end of 25 gives a length of 20.
        m_length = version <= kVersionEndTime ? last - m_start : last;
    } else {
        // Older points count seconds from the start: over the stored span, or over the
        // whole timeline in the oldest layout.
        const bool oldest = version <= kVersionOldest;
        if (!oldest) m_default = archive.ReadFloat();
        ReadPoints(archive, chunk, !oldest);
        m_length = oldest ? kSpecMaxTime : archive.ReadDouble() - m_start;
        // Seconds become fractions: in the oldest layout 7200 s is 7200 / 28800 = 0.25. A span
        // that is not positive puts each point at 0.
        for (CSpecEnvPoint& p : m_points) p.time = m_length > 0.0 ? std::max(p.time / m_length, 0.0) : 0.0;
    }
    chunk.End();
    Notify(kSpecEvtEnvCopied);
}

int CSpecEnvelope::Assign(const CSpecObject* other, const CSpecAddrMap* map)
{
    if (!other || other->GetKind() != kSpecKindEnvelope) return 0;
    CSpecObject::Assign(other, map);
    const auto* copy = static_cast<const CSpecEnvelope*>(other);
    m_panFlag = copy->m_panFlag;
    m_ownerType = copy->m_ownerType;
    m_enabled = copy->m_enabled;
    m_default = copy->m_default;
    m_initialDefault = copy->m_initialDefault;
    m_valueSteps = std::max(copy->m_valueSteps, 2);
    m_start = copy->m_start;
    m_length = copy->m_length;
    m_checksum = copy->m_checksum;
    m_checksumStale = copy->m_checksumStale;

    const CSpecEnvPoint* points = copy->m_points.GetData();
    int32_t count = copy->m_points.GetCount();
    if (map && points) {
        // The storage of the copy is a block of the image: never read past it.
        points = static_cast<const CSpecEnvPoint*>(map->Lookup(points));
        if (!points) count = 0;
        else {
            const int64_t room = CSpecPool::HeaderOf(const_cast<CSpecEnvPoint*>(points))->size - int64_t(kSpecBlockHeader);
            // Just the whole points that fit the block are taken: with 16-byte points, 40 bytes of
            // room allow 2, whatever the copied count says.
            count = int32_t(std::clamp<int64_t>(count, 0, room / int64_t(sizeof(CSpecEnvPoint))));
        }
    }
    SetPoints(points, count);
    Notify(kSpecEvtEnvAssigned);
    return 1;
}

}  // namespace velmor
