// CTrackTimeMap: the track area's time-to-column mapping, the one conversion every
// timeline object of a view goes through. Client pixels of the host; times in seconds.
#pragma once

#include <cstdint>

#include "toolkit/draw/PointV.h"
#include "toolkit/draw/RectV.h"

namespace velmor {

class CDrawDC;
class CGrob;
class CGrobSegment;
class CGrobTrackLane;
class CSpecObject;
class CSpecTrack;
struct CGrobMouseEvent;

// A dragged segment edge and, once snapped, where it snapped to.
struct CTrackSnapState {
    int32_t x = 0;  // the dragged edge's column
    CGrobTrackLane* lane = nullptr;
    CSpecTrack* item = nullptr;
    int32_t startEdge = 0;  // the target is a start edge
    int32_t fromAbove = 0;  // the target lies on the lane above
    int32_t fromBelow = 0;  // or on the lane below
    double time = 0.0;
};

// TimeToX modes: the column of a time rounded down or up.
inline constexpr int32_t kTimeToXDown = 4;
inline constexpr int32_t kTimeToXUp = 8;

class CTrackTimeMap {
public:
    virtual CRectV GetAreaRect() const = 0;
    virtual CGrob* GetGrob() = 0;
    // The neighbouring segment whose edge the dragged edge snaps to (the result is then
    // in the snap state), or null; only while snapping to segments is on.
    virtual CGrobSegment* FindSnapTarget(CTrackSnapState& snap) = 0;
    virtual double PixelsToDuration(int32_t pixels) const = 0;
    virtual double XToTime(int32_t x) const = 0;
    virtual int32_t TimeToX(double seconds, int32_t mode) const = 0;
    virtual int32_t EdgeScrollPosition(int32_t x) const = 0;
    virtual void BeginAutoScroll(bool accelerate, const CPointV& minimum, const CPointV& maximum) = 0;
    virtual void EndAutoScroll() = 0;
    // The snap mark of a snapped edge inside the rectangle, when snapping is on.
    virtual void DrawSnapMarker(const CTrackSnapState& snap, CDrawDC& dc, const CRectV& rect) = 0;
    // Starts moving the pressed object with the selection and its group; 0 when no move
    // started.
    virtual int32_t BeginGroupDrag(CSpecObject* object, const CGrobMouseEvent& event) = 0;
    // The segment properties dialog of an item; false when it did not open.
    virtual bool OpenSegmentProperties(CSpecTrack* item) = 0;

protected:
    ~CTrackTimeMap() = default;
};

}  // namespace velmor
