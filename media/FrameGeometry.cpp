/*
 * Works out where a zoom is centred and where a rotated point lands, by plain arithmetic on the
 * caller's rectangle. Both functions overwrite point with the result and keep no state between
 * calls.
 */
#include "media/FrameGeometry.h"

#include <cmath>

namespace velmor {

void ComputeZoomRect(const CRectV& rect, CPointV& point, double factor, double& x, double& y)
{
    CRectV zoomed = rect;
    // The shift brings what lies at point to the centre of rect. With rect 0 to 100, x 80 and
    // factor 1.5 the span becomes -55 to 95: 5 of 150 are missing on the right, so x drops by 3.3
    // to 76.7.
    zoomed.Offset((rect.left + rect.right) / 2 - point.x, (rect.top + rect.bottom) / 2 - point.y);
    int32_t width = zoomed.Width(), height = zoomed.Height();
    zoomed.Inflate((int32_t(width * factor) - width) / 2, (int32_t(height * factor) - height) / 2);
    x = point.x;
    y = point.y;
    double zoomedWidth = zoomed.Width(), zoomedHeight = zoomed.Height();
    if (zoomedWidth > 0) {
        if (rect.left < zoomed.left) x += (zoomed.left - rect.left) / zoomedWidth * rect.Width();
        if (zoomed.right < rect.right) x -= (rect.right - zoomed.right) / zoomedWidth * rect.Width();
    }
    if (zoomedHeight > 0) {
        if (rect.top < zoomed.top) y += (zoomed.top - rect.top) / zoomedHeight * rect.Height();
        if (zoomed.bottom < rect.bottom) y -= (rect.bottom - zoomed.bottom) / zoomedHeight * rect.Height();
    }
    point = CPointV(int32_t(x + 0.5), int32_t(y + 0.5));
}

void ComputeRotatedRect(const CRectV& rect, double angle, CPointV& point)
{
    double cx = (double(rect.left) + rect.right) * 0.5, cy = (double(rect.top) + rect.bottom) * 0.5;
    double radians = angle * M_PI / 180.0;
    double c = std::cos(radians), s = std::sin(radians);
    double dx = point.x - cx, dy = point.y - cy;
    // In a 100 by 100 rect at the origin, 90 degrees take (100, 50) to (50, 100).
    point = CPointV(int32_t(std::lround(cx + dx * c - dy * s)), int32_t(std::lround(cy + dx * s + dy * c)));
}

}  // namespace velmor
