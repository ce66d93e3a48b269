// Geometry of the pan, zoom and rotation of a picture, shared by the zoom operations of
// video frames and the clip editor's pan and crop preview.
#pragma once

#include "toolkit/draw/PointV.h"
#include "toolkit/draw/RectV.h"

namespace velmor {

// The centre about which rect is magnified by factor when the view should centre on
// point: the rectangle moved so that its centre lies on point and grown by the factor,
// with the centre pulled back by the share of the grown rectangle that misses rect.
// x and y receive the centre; point receives it rounded.
void ComputeZoomRect(const CRectV& rect, CPointV& point, double factor, double& x, double& y);

// point turned clockwise by angle degrees about rect's centre (as frames turn in
// CVideoBuffer::Rotate), rounded.
void ComputeRotatedRect(const CRectV& rect, double angle, CPointV& point);

}  // namespace velmor
