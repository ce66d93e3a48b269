// CSpecEnvelope: a breakpoint curve over a time range (lane pan, volume and video level,
// item pitch, effect level), evaluated through the curve tables.
#pragma once

#include <cstdint>

#include "foundation/GrowArray.h"
#include "mixdoc/SpecCurveTables.h"
#include "mixdoc/SpecObject.h"

namespace velmor {

class CArchiveChunk;
class CStrArray;

// One point, in the form it has in the mix file. The time is relative to the envelope's
// start and length (normally 0..1); the shape is how the value is reached from the point
// before.
struct CSpecEnvPoint {
    double time;
    float value;  // 0..100
    int32_t shape;
};
static_assert(sizeof(CSpecEnvPoint) == 16);

// The shape presets of the envelope menus.
enum : int32_t {
    kSpecPresetFlat = 1,
    kSpecPresetTriangleUp = 2,
    kSpecPresetTriangleDown = 3,
    kSpecPresetRampUp = 4,
    kSpecPresetRampDown = 5,
    kSpecPresetFlatS = 6,
};

inline constexpr double kSpecMaxTime = 28800.0;

class CSpecEnvelope : public CSpecObject {
public:
    // Kind 6 with no points, current and initial default = defaultValue, range 0..28800,
    // disabled, 1000 value steps. Counts a change on the parent chain.
    CSpecEnvelope(CSpecObject* parent, int32_t ownerType, float defaultValue, int32_t panFlag);
    ~CSpecEnvelope() override;

    // ---- state ----
    int32_t GetPanFlag() const { return m_panFlag; }
    int32_t GetOwnerType() const { return m_ownerType; }
    // Set by the owner when it learns its media or effect type; no event.
    void SetOwnerType(int32_t type) { m_ownerType = type; }
    bool IsEnabled() const { return m_enabled != 0; }
    float GetDefault() const { return m_default; }
    float GetInitialDefault() const { return m_initialDefault; }
    int32_t GetValueSteps() const { return m_valueSteps; }
    double GetStart() const { return m_start; }
    double GetLength() const { return m_length; }
    int32_t GetPointCount() const { return m_points.GetCount(); }
    const CSpecEnvPoint& GetPoint(int32_t index) const { return m_points[index]; }
    bool IsChecksumStale() const { return m_checksumStale != 0; }

    // ---- evaluation; no allocation, safe on the audio and video paths ----
    // A timeline time as a point time: (time - start) / length, not below 0; 0 when the
    // length is not positive.
    double Normalise(double time) const;
    // The value at a timeline time, whether or not the envelope is enabled.
    float GetValueAt(double time) const;
    // The last point at or before the normalised time (within 1e-8); -1 before the
    // first point or without points.
    int32_t FindPoint(double x) const;
    int32_t FindPointAt(double time) const { return FindPoint(Normalise(time)); }
    // The point found for x and the one after it; a missing one stands at time 0 (or
    // 1) with the first (or last) point's value, the current default without points.
    void GetNeighbourPoints(double x, CSpecEnvPoint& p0, CSpecEnvPoint& p1) const;
    // The value between two points at x, on the curve of the second point's shape,
    // clamped to 0..100.
    static float InterpolatePoints(const CSpecEnvPoint& p0, const CSpecEnvPoint& p1, double x);
    // The point's value; the last one past the end; the current default for a negative
    // index or without points.
    float GetPointValue(int32_t index) const;
    // Whether the point found for the time lies exactly there with that shape and a
    // value within 1e-4.
    bool IsPointAt(double time, float value, int32_t shape) const;
    // CRC-32 of the current default and the points, recomputed when stale.
    uint32_t GetChecksum();

    // ---- edits; unless said otherwise each counts a change, makes the checksum stale
    // and sends 78 ----
    // A new point at a timeline time, after the point found there; its index.
    int32_t InsertPointAt(float value, int32_t shape, double time);
    // Stores a point with its value rounded to the value steps and clamped to 0..100:
    // appended for an index outside the points, else inserted there. Index 0 also sets
    // the current default. Counts nothing and sends nothing: callers do.
    void StorePoint(int32_t index, double x, float value, int32_t shape);
    // No event. False for an index outside the points.
    bool RemovePoint(int32_t index);
    // Moves a point to a timeline time; the order of the points is left as it is.
    void MovePoint(int32_t index, double time);
    // Rounds the value to the value steps, then snaps it to a grid of coarseSteps over
    // 0..100 or to the initial default near it; stores it into the point and, for an
    // index of 0 or below, into the current default.
    void SnapValue(int32_t index, float value, int32_t coarseSteps);
    // The shape of the menu command (0 when the command is no shape) for the point.
    int SetPointShape(int32_t index, int32_t command);
    // Replaces the points by a preset's, each with shape (1 for 0); Flat or an unknown
    // preset leaves no points and a current default of 100.
    void SetShape(int32_t preset, int32_t shape);
    // The preset of a menu command with Linear points; 0 for another command.
    int ApplyShapePreset(int32_t command);
    // No points; the current default back to the initial default.
    void Clear();
    // Removes the points between two timeline times; 0 when there are none.
    int ClearRange(double from, double to);
    // Replaces the points between two timeline times by the other envelope's points
    // there, at the same timeline times. 0 when the other is disabled or has no points.
    int CopyRangeFrom(CSpecEnvelope* other, double from, double to);
    // The other's current default, points and checksum, unless both checksums match.
    void CopyPointsFrom(CSpecEnvelope* other);
    // Moves the start; a delta within 1e-4 is ignored.
    void ShiftBy(double delta);
    // A new range (start 0..28800, length 0.05..28800). With keepPositions the points
    // keep their timeline times; otherwise they move and stretch with the range.
    void SetRange(double start, double length, bool keepPositions);
    // Keeps the part between two timeline times, with points added at both ends where
    // the curve would otherwise change.
    void CropTo(double start, double end);

    // Sends 77 when the flag changes, then counts the change.
    void SetEnabled(bool enabled);
    // At least 2; counts a change, no event.
    void SetValueSteps(int32_t count);
    // Everything of the other envelope; sends 76.
    void CopyFrom(const CSpecEnvelope* other);

    // ---- shape and preset tables of the user interface ----
    static int32_t GetShapeCount() { return kSpecCurveCount; }
    // The row of a shape, -1 when it is none.
    static int32_t FindShapeRow(int32_t shape);
    // Rows are clamped to 0..10.
    static int32_t GetShapeAt(int32_t row);
    static const char16_t* GetShapeName(int32_t row);
    static int32_t GetShapeImage(int32_t row);
    // The shape named so, 0 when none is.
    static int32_t ShapeFromName(const char16_t* name);
    // The eleven names in row order, replacing what the array held.
    static void FillShapeNames(CStrArray& names);
    // Appends one entry per shape (its command, its name) to a popup menu.
    template <class Menu>
    static void AppendShapeMenu(Menu& menu)
    {
        for (int32_t row = 0; row < kSpecCurveCount; ++row) menu.AppendItem(GetShapeCommand(row), GetShapeName(row));
    }
    static int32_t GetShapeCommand(int32_t row);

    // ---- document object ----
    // The base chunk, then: owner type, pan flag, initial default, enabled, value steps,
    // start, current default, checksum, stale flag, point count, points, length. Loads
    // every older layout; a point count beyond the bytes present throws CExcptFile 7.
    // Sends 76 after loading.
    void Serialize(CBinArchive& archive) override;
    // Takes everything but the identity from another envelope, which may be a copy in a
    // document image (its point storage is then found through the map); sends 75.
    int Assign(const CSpecObject* other, const CSpecAddrMap* map) override;

private:
    void SetPoints(const CSpecEnvPoint* points, int32_t count);
    // The current default follows the first point after points were removed.
    void FollowFirstPoint();
    // Counts a change, makes the checksum stale and sends 78.
    void PointsChanged();
    float RoundToSteps(float value) const;
    void InsertPoint(int32_t index, const CSpecEnvPoint& point);
    // Reads a point count and the points; the oldest layout has no shape (Linear).
    void ReadPoints(CBinArchive& archive, const CArchiveChunk& chunk, bool withShape);

    int32_t m_panFlag;
    int32_t m_ownerType;
    int32_t m_enabled = 0;
    float m_default;
    float m_initialDefault;
    int32_t m_valueSteps = 1000;
    CGrowArray<CSpecEnvPoint> m_points;
    double m_start = 0.0;
    double m_length = kSpecMaxTime;
    uint32_t m_checksum = 0;
    int32_t m_checksumStale = 1;
};

// The envelope factory: the new envelope in its parent's pool (the heap without one),
// with one reference; null when memory runs out.
CSpecEnvelope* SpecEnvelope_New(CSpecObject* parent, int32_t ownerType, float defaultValue, int32_t panFlag);

}  // namespace velmor
