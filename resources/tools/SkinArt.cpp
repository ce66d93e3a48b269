// Paints the skin's pictures, icons and cursors of the resource library: flat shapes in
// one palette, written as PNG pictures, icon groups (16, 24, 32 and 48 pixels, PNG
// images) and PNG cursors with their hot spot in the "HotspotX"/"HotspotY" text keys.
// Usage: velmor_skinart <resources folder>   (writes images/, icons/ and cursors/)
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The palette.
const QColor kGlyph(0x3A, 0x4A, 0x5C);
// kAccent and kAccentDark often work as a pair: the darker one outlines a shape or ends a gradient
// that starts at the lighter one, as in the active slider thumb. A change to one of them therefore
// shows in pictures, icons and cursors alike and should be checked against the other.
const QColor kAccent(0x1E, 0x6F, 0xD0);
const QColor kAccentDark(0x17, 0x4F, 0x9A);
const QColor kFrame(0x9A, 0xA6, 0xB4);
const QColor kFaceTop(0xF7, 0xF8, 0xFA);
const QColor kFaceBottom(0xDC, 0xE1, 0xE8);
// The pressed pair is darker than kFaceTop and kFaceBottom in each channel, for example red 0xC9
// against 0xF7 at the top and 0xAE against 0xDC at the bottom. ScrollArrow swaps one pair for the
// other, so the button looks sunk while its shape stays the same.
const QColor kPressTop(0xC9, 0xD3, 0xDF);
const QColor kPressBottom(0xAE, 0xBB, 0xCB);
const QColor kHot(0xE8, 0x6A, 0x1C);

// Set once by main before the painters run. Save, Icon and WideIcon put it and a slash in front of
// their relative names, so the argument needs no trailing slash of its own.
QString g_root;
// Starts true and is only ever cleared, by whichever writer fails. A failed file does not stop the
// run: the remaining pictures are still written, and main turns the flag into the exit code at the
// end.
bool g_ok = true;

// The fill is needed because a new QImage has undefined pixels. Whatever a painter leaves
// untouched stays fully transparent, which gives the icons and cursors their free shape. The
// premultiplied format is the one QPainter blends into most directly; the writers convert it
// before encoding.
QImage NewImage(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Writes one PNG below g_root. The hot spot is optional: Cursor passes the address of its own
// parameter, which is read before this call returns, while Picture leaves it null and so gets a
// file without the two text keys.
void Save(const QImage& image, const QString& name, const QPoint* hotSpot = nullptr)
{
    // PNG stores straight alpha, so the premultiplied pixels are converted first. The text keys
    // are set on this converted copy, which leaves the caller's image as it was.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    if (hotSpot) {
        // QImage hands its text entries to the PNG writer as text chunks, so they have to be set
        // before save is called. The values are whole pixels in decimal, for example 16 and 14 for
        // the open hand.
        out.setText(QStringLiteral("HotspotX"), QString::number(hotSpot->x()));
        out.setText(QStringLiteral("HotspotY"), QString::number(hotSpot->y()));
    }
    // save reports failure by its return value, for instance when the target folder does not
    // exist. The message names the relative path, and g_ok carries the failure on to main.
    if (!out.save(g_root + u'/' + name, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
        g_ok = false;
    }
}

// A gradient from the top edge of r to its bottom edge. It is tied to r and not to the shape that
// is later filled: a shape reaching beyond r continues in the end colours, and one smaller than r
// shows just a part of the run. Callers therefore pass the bounds of what they fill or of the
// whole picture.
QLinearGradient Vertical(const QRectF& r, const QColor& top, const QColor& bottom)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return g;
}

// A picture painted at its size by a function of the painter.
void Picture(const QString& name, int w, int h, const std::function<void(QPainter&)>& paint)
{
    // Coordinates here are real pixels, unlike the 48-unit grid of Icon. The function is called
    // once, before this one returns, so callers may capture loop variables and other locals by
    // reference.
    QImage image = NewImage(w, h);
    QPainter p(&image);
    // Antialiasing is on for the whole picture, which is why so many coordinates below end in .5:
    // a 1-wide line centred on a pixel's middle fills that pixel row or column exactly, while one
    // on a whole number would smear over two.
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    // Painting ends before the image is read, so the pixels are complete when Save converts them.
    p.end();
    Save(image, name);
}

// A rounded button face filling the picture.
void Face(QPainter& p, int w, int h, const QColor& top, const QColor& bottom, const QColor& frame, qreal radius)
{
    // Inset by half a pixel because the 1-wide frame is centred on the outline. For a width of 24
    // the rectangle runs from 0.5 to 23.5 and the stroke from 0 to 24, so the frame fills the
    // outermost pixels without being cut off.
    QRectF r(0.5, 0.5, w - 1, h - 1);
    p.setPen(QPen(frame, 1));
    p.setBrush(Vertical(r, top, bottom));
    p.drawRoundedRect(r, radius, radius);
}

// A filled triangle pointing at angle degrees (0 right, 90 down) around a centre.
void Triangle(QPainter& p, QPointF centre, qreal size, qreal angle, const QColor& colour)
{
    QPainterPath t;
    // Built around the origin, pointing right. The tip lies 0.55 × size ahead and the base 0.45 ×
    // size behind, so the length equals size and the base is 1.2 × size wide. For size 10 the tip
    // is at 5.5, the base at -4.5 and its corners at ±6.
    t.moveTo(size * 0.55, 0);
    t.lineTo(-size * 0.45, -size * 0.6);
    t.lineTo(-size * 0.45, size * 0.6);
    t.closeSubpath();
    QTransform m;
    // QTransform applies the call made last first: the triangle is turned about the origin and
    // then moved to its centre. With the calls swapped the centre itself would swing around the
    // picture's corner.
    m.translate(centre.x(), centre.y());
    m.rotate(angle);
    // The painter is left without a pen and with this colour as its brush. Code that draws lines
    // after a Triangle has to set its pen again, as the lane height arrows do.
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(m.map(t));
}

// One scroll button in one state. The angle is Triangle's: 0 right, 90 down, 180 left, 270 up. The
// two states differ in the face's gradient and in where the arrow sits.
void ScrollArrow(const QString& name, qreal angle, bool pressed)
{
    Picture(name, 16, 16, [&](QPainter& p) {
        Face(p, 16, 16, pressed ? kPressTop : kFaceTop, pressed ? kPressBottom : kFaceBottom, kFrame, 2.5);
        // The pressed arrow moves half a pixel right and down, from (8, 8) to (8.5, 8.5), so that
        // it seems to go in with the face.
        qreal shift = pressed ? 0.5 : 0;
        Triangle(p, QPointF(8 + shift, 8 + shift), 7, angle, kGlyph);
    });
}

// Pictures, by resource id.
void PaintPictures()
{
    Picture("images/btn_pressed.png", 24, 24, [](QPainter& p) { Face(p, 24, 24, kPressTop, kPressBottom, QColor(0x7F, 0x98, 0xBB), 3); });
    Picture("images/btn_hover.png", 24, 24, [](QPainter& p) {
        Face(p, 24, 24, QColor(0xF4, 0xF8, 0xFD), QColor(0xD9, 0xE6, 0xF6), QColor(0xA7, 0xBC, 0xDB), 3);
    });
    ScrollArrow("images/scroll_left.png", 180, false);
    ScrollArrow("images/scroll_left_pressed.png", 180, true);
    ScrollArrow("images/scroll_right.png", 0, false);
    ScrollArrow("images/scroll_right_pressed.png", 0, true);
    ScrollArrow("images/scroll_up.png", 270, false);
    ScrollArrow("images/scroll_up_pressed.png", 270, true);
    ScrollArrow("images/scroll_down.png", 90, false);
    ScrollArrow("images/scroll_down_pressed.png", 90, true);

    Picture("images/dial_face.png", 30, 30, [](QPainter& p) {
        // The highlight is centred at (11, 9), up and to the left of the dial's own centre (15,
        // 15), so the face seems lit from there. Its radius of 22 lets the shade deepen towards
        // the lower right rim.
        QRadialGradient g(QPointF(11, 9), 22);
        g.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
        g.setColorAt(1, QColor(0xC4, 0xCB, 0xD4));
        p.setPen(QPen(QColor(0x86, 0x92, 0xA0), 1));
        p.setBrush(g);
        p.drawEllipse(QRectF(1.5, 1.5, 27, 27));
        // A partly transparent white ring just inside the grey frame gives the dial a bevelled
        // edge. The brush is cleared first; otherwise the ring's ellipse would be filled with the
        // gradient again.
        p.setPen(QPen(QColor(0xFF, 0xFF, 0xFF, 0xB0), 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(3, 3, 24, 24));
    });
    Picture("images/menu_check.png", 12, 12, [](QPainter& p) {
        // An open path is still filled if a brush is set. A new QPainter has no brush, so here
        // only the stroke appears; the icons that draw a tick after a filled box clear the brush
        // first.
        QPainterPath check;
        check.moveTo(2, 6.5);
        check.lineTo(5, 9.5);
        check.lineTo(10.5, 2.5);
        p.setPen(QPen(kGlyph, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(check);
    });
    Picture("images/combo_arrow.png", 10, 6, [](QPainter& p) { Triangle(p, QPointF(5, 2.6), 7, 90, kGlyph); });
    Picture("images/drop_arrow.png", 8, 5, [](QPainter& p) { Triangle(p, QPointF(4, 2.2), 6, 90, kGlyph); });

    // The slider's thumb and the zoom slider's round knob, plain, hovered and active.
    struct Thumb {
        // One row gives two files that share their colours: name is the pointed 11 × 16 thumb and
        // zoomName the round 13 × 13 knob. Top and bottom are the ends of the gradient, frame the
        // outline.
        const char* name;
        const char* zoomName;
        QColor top, bottom, frame;
    };
    const Thumb thumbs[] = {
        {"images/slider_thumb.png", "images/zoom_thumb.png", kFaceTop, QColor(0xC6, 0xCD, 0xD6), QColor(0x7D, 0x8A, 0x99)},
        {"images/slider_thumb_hover.png", "images/zoom_thumb_hover.png", QColor(0xFF, 0xFF, 0xFF),
         QColor(0xBF, 0xD6, 0xF2), QColor(0x4A, 0x86, 0xD0)},
        {"images/slider_thumb_active.png", "images/zoom_thumb_active.png", QColor(0x6F, 0xA8, 0xEE), kAccent,
         kAccentDark},
    };
    for (const Thumb& t : thumbs) {
        Picture(t.name, 11, 16, [&t](QPainter& p) {
            // Starts below the upper left corner and runs clockwise. The two quadTo calls round
            // the upper corners by 2 units, and the lower sides meet in a point at x = 5.5, the
            // middle of the 11-pixel width, so the tip sits on one pixel column.
            QPainterPath shape;
            shape.moveTo(1.5, 2.5);
            shape.quadTo(1.5, 0.5, 3.5, 0.5);
            shape.lineTo(7.5, 0.5);
            shape.quadTo(9.5, 0.5, 9.5, 2.5);
            shape.lineTo(9.5, 10.5);
            shape.lineTo(5.5, 15);
            shape.lineTo(1.5, 10.5);
            shape.closeSubpath();
            p.setPen(QPen(t.frame, 1));
            p.setBrush(Vertical(QRectF(0, 0, 11, 16), t.top, t.bottom));
            p.drawPath(shape);
        });
        Picture(t.zoomName, 13, 13, [&t](QPainter& p) {
            p.setPen(QPen(t.frame, 1));
            // The gradient spans the full 13 pixels while the knob runs from 0.5 to 12.5, so its
            // rim starts and ends almost exactly on the two end colours.
            p.setBrush(Vertical(QRectF(0, 0, 13, 13), t.top, t.bottom));
            p.drawEllipse(QRectF(0.5, 0.5, 12, 12));
        });
    }
}

// The centre picker's marker: a ring with a cross through its middle, plain, hovered and
// dragged.
void PaintCentreMarkers()
{
    struct Marker {
        // The ring colour is used for the circle and the cross lines. The fills have an alpha
        // below 0xFF (0x50, 0x60 and 0x70), so the picture under the marker stays visible through
        // it.
        const char* name;
        QColor ring, fill;
    };
    const Marker markers[] = {
        {"images/centre_marker.png", QColor(0xFF, 0xFF, 0xFF), QColor(0x00, 0x00, 0x00, 0x50)},
        {"images/centre_marker_hover.png", QColor(0xBF, 0xD6, 0xF2), QColor(0x1E, 0x6F, 0xD0, 0x60)},
        {"images/centre_marker_drag.png", kHot, QColor(0xE8, 0x6A, 0x1C, 0x70)},
    };
    for (const Marker& m : markers) {
        Picture(m.name, 15, 15, [&m](QPainter& p) {
            // A dark ring 3 wide goes down first and the coloured one of 1.5 over it. This leaves
            // 0.75 of dark on either side, so that a white ring can still be told from a bright
            // picture.
            p.setPen(QPen(QColor(0x00, 0x00, 0x00, 0xA0), 3));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(2.5, 2.5, 10, 10));
            p.setPen(QPen(m.ring, 1.5));
            p.setBrush(m.fill);
            p.drawEllipse(QRectF(2.5, 2.5, 10, 10));
            p.setPen(QPen(m.ring, 1));
            // The cross runs through 7.5, the middle of an odd-sized 15-pixel picture. Each 1-wide
            // line thus fills exactly pixel column or row 7; an even size would have no such
            // middle pixel.
            p.drawLine(QPointF(7.5, 0), QPointF(7.5, 15));
            p.drawLine(QPointF(0, 7.5), QPointF(15, 7.5));
        });
    }
    // The time display's clock dial: a face with quarter ticks; the hand is drawn over it.
    Picture("images/clock_dial.png", 18, 18, [](QPainter& p) {
        QRadialGradient g(QPointF(7, 6), 13);
        g.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
        g.setColorAt(1, QColor(0xD4, 0xDA, 0xE2));
        p.setPen(QPen(QColor(0x86, 0x92, 0xA0), 1));
        p.setBrush(g);
        p.drawEllipse(QRectF(1, 1, 16, 16));
        p.setPen(QPen(kGlyph, 1));
        // The same short line is turned by 0, 90, 180 and 270 degrees about the centre (9, 9). It
        // runs from 7 to 5.5 units out, inside the rim at radius 8. The save and restore in the
        // loop are needed because translate and rotate add up: without them the second tick would
        // start from the first one's coordinates.
        for (int i = 0; i < 4; ++i) {
            p.save();
            p.translate(9, 9);
            p.rotate(90 * i);
            p.drawLine(QPointF(0, -7), QPointF(0, -5.5));
            p.restore();
        }
    });
}

// The ruler's play marker: a tag standing on the ruler's bottom edge whose point marks the
// play position at its middle column; lighter under the mouse, the accent while held.
void PaintPlayMarkers()
{
    struct Marker {
        // Separate from the centre picker's Marker, since both are local to their functions. Top
        // and bottom are the ends of the tag's gradient, frame its outline.
        const char* name;
        QColor top, bottom, frame;
    };
    const Marker markers[] = {
        {"images/play_marker.png", QColor(0x4A, 0x8C, 0xE0), kAccentDark, QColor(0x0F, 0x3A, 0x73)},
        {"images/play_marker_hover.png", QColor(0x8D, 0xBC, 0xF5), kAccent, kAccentDark},
        {"images/play_marker_pressed.png", QColor(0xF5, 0x9A, 0x5C), kHot, QColor(0x9A, 0x40, 0x0E)},
    };
    for (const Marker& m : markers) {
        Picture(m.name, 11, 12, [&m](QPainter& p) {
            // The sides fall to y = 6.5 and then run to the point at (5.5, 11.5). With a width of
            // 11 that is the middle of pixel column 5, so the tip names one column; a change of
            // the width has to keep it odd and move the tip along.
            QPainterPath tag;
            tag.moveTo(0.5, 0.5);
            tag.lineTo(10.5, 0.5);
            tag.lineTo(10.5, 6.5);
            tag.lineTo(5.5, 11.5);
            tag.lineTo(0.5, 6.5);
            tag.closeSubpath();
            p.setPen(QPen(m.frame, 1));
            p.setBrush(Vertical(QRectF(0, 0, 11, 12), m.top, m.bottom));
            p.drawPath(tag);
        });
    }
}

// The snap marks at a dragged segment edge: a bar at the snapped edge with a notch
// pointing into the segment; marks from the lane above or below carry an arrow that
// points to that lane.
void PaintSnapMarks()
{
    struct Mark {
        const char* name;
        // True draws the bar at the picture's left edge with the notch to the right of it, false
        // the mirror image. This agrees with the file names: the segment lies to the right of its
        // start and to the left of its end.
        bool start;
        int from;  // 0 same lane, -1 above, 1 below
    };
    const Mark marks[] = {
        {"images/snap_start.png", true, 0},  {"images/snap_start_above.png", true, -1},
        {"images/snap_start_below.png", true, 1}, {"images/snap_end.png", false, 0},
        {"images/snap_end_above.png", false, -1}, {"images/snap_end_below.png", false, 1},
    };
    for (const Mark& m : marks) {
        Picture(m.name, 8, 12, [&m](QPainter& p) {
            // The bar is 2 wide at 0..2 or 6..8, flush with one edge of the 8-pixel picture. Code
            // that places the mark can therefore line up the picture's own edge with the snapped
            // position.
            const qreal bar = m.start ? 0.0 : 6.0;
            p.setPen(Qt::NoPen);
            p.setBrush(kHot);
            p.drawRect(QRectF(bar, 0, 2, 12));
            // The notch starts at the bar's inner side and stops one pixel short of the far edge:
            // from 2 to 7 for a start, from 6 to 1 for an end.
            const qreal tip = m.start ? 7.0 : 1.0;
            const qreal base = m.start ? 2.0 : 6.0;
            // The notch is 6 high, y ± 3. Centred at 3, 6 or 9 it covers 0..6, 3..9 or 6..12, so
            // it stays within the 12-pixel height while moving towards the lane it refers to.
            const qreal y = m.from < 0 ? 3.0 : m.from > 0 ? 9.0 : 6.0;
            p.drawPolygon(QPolygonF({QPointF(base, y - 3), QPointF(tip, y), QPointF(base, y + 3)}));
            if (m.from != 0) {
                // The line runs along the middle of the bar from the notch's height to the edge
                // facing the other lane: from 3 up to 0 for -1, from 9 down to 12 for 1. It has to
                // follow the bar, or the hot colour would cover it.
                const qreal end = m.from < 0 ? 0.0 : 12.0;
                p.setPen(QPen(kAccentDark, 1));
                p.drawLine(QPointF(bar + 1, y), QPointF(bar + 1, end));
            }
        });
    }
}

// What a segment of the timeline shows at its edges and corners: the marks of an edge
// trimmed onto the media's first or last sample (a bracket facing into the segment),
// the loop seams at the top and bottom of a segment where its media starts again, and
// the badges: properties, text properties, lock, and the groups numbered 1 to 9.
void Icon(const QString& name, const std::function<void(QPainter&)>& paint);

// Mixes two coordinate systems: the marks and seams are Pictures in real pixels, the badges are
// Icons on the 48-unit grid. Icon is declared just above because its definition comes further
// down.
void PaintSegmentMarks()
{
    for (bool start : {true, false}) {
        Picture(start ? "images/media_start.png" : "images/media_end.png", 8, 14, [start](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(kAccent);
            // The bracket is a 2-wide bar with two 6-wide arms. For a start the bar and arms begin
            // at 0; for an end the bar is at 6 and the arms run from 2 to 8, so the opening faces
            // the other way. The arrow between the arms covers y 4 to 10, clear of both.
            const qreal bar = start ? 0.0 : 6.0;
            p.drawRect(QRectF(bar, 0, 2, 14));
            p.drawRect(QRectF(start ? 0.0 : 2.0, 0, 6, 2));
            p.drawRect(QRectF(start ? 0.0 : 2.0, 12, 6, 2));
            const qreal tip = start ? 7.0 : 1.0, base = start ? 2.0 : 6.0;
            p.drawPolygon(QPolygonF({QPointF(base, 4), QPointF(tip, 7), QPointF(base, 10)}));
        });
    }
    for (bool top : {true, false}) {
        Picture(top ? "images/seam_top.png" : "images/seam_bottom.png", 9, 9, [top](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xFF, 0xFF, 0xFF, 0xE0));
            // A wedge that is widest at the right edge. The top seam has the corners (0, 0), (9,
            // 0) and (9, 8), the bottom one (0, 9), (9, 9) and (9, 1). The line at 8.5 closes the
            // right side in pixel column 8, so the seam itself lies at the picture's right edge.
            const qreal edge = top ? 0.0 : 9.0, inner = top ? 8.0 : 1.0;
            p.drawPolygon(QPolygonF({QPointF(0, edge), QPointF(9, edge), QPointF(9, inner)}));
            p.setPen(QPen(kGlyph, 1));
            p.drawLine(QPointF(8.5, 0), QPointF(8.5, 9));
        });
    }
    Icon("icons/segment_props.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 3));
        p.setBrush(kFaceTop);
        p.drawRoundedRect(QRectF(5, 5, 38, 38), 6, 6);
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        for (int i = 0; i < 3; ++i) p.drawRect(QRectF(12, 13 + 9 * i, 24, 4));
    });
    Icon("icons/text_props.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 3));
        p.setBrush(kFaceTop);
        p.drawRoundedRect(QRectF(5, 5, 38, 38), 6, 6);
        p.setPen(Qt::NoPen);
        p.setBrush(kAccentDark);
        p.drawRect(QRectF(12, 12, 24, 5));
        p.drawRect(QRectF(21.5, 12, 5, 25));
    });
    // Effect boxes: properties (a slider panel), expanded (a chevron up) and collapsed
    // (a chevron down).
    Icon("icons/effect_props.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 3));
        p.setBrush(kFaceTop);
        p.drawRoundedRect(QRectF(5, 5, 38, 38), 6, 6);
        // Three slider tracks at y 14, 24 and 34 with knobs at x 16, 24 and 32. The pen is set
        // anew in each round because the knob is drawn without one, and the track comes first so
        // that the knob covers it.
        for (int i = 0; i < 3; ++i) {
            const qreal y = 14 + 10 * i;
            p.setPen(QPen(kGlyph, 3));
            p.drawLine(QPointF(11, y), QPointF(37, y));
            p.setPen(Qt::NoPen);
            p.setBrush(kAccent);
            p.drawEllipse(QPointF(16 + 8 * i, y), 4.5, 4.5);
        }
    });
    for (bool expanded : {true, false}) {
        Icon(expanded ? "icons/effect_expanded.ico" : "icons/effect_collapsed.ico", [expanded](QPainter& p) {
            p.setPen(QPen(kGlyph, 3));
            p.setBrush(kFaceTop);
            p.drawRoundedRect(QRectF(5, 5, 38, 38), 6, 6);
            // y grows downwards, so a tip at 15 over a base at 31 points up (expanded) and a tip
            // at 33 under a base at 17 points down (collapsed).
            const qreal tip = expanded ? 15 : 33, base = expanded ? 31 : 17;
            p.setPen(QPen(kAccentDark, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(QPolygonF({QPointF(13, base), QPointF(24, tip), QPointF(35, base)}));
        });
    }
    Icon("icons/lock_badge.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 4));
        p.setBrush(Qt::NoBrush);
        // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock, so 0 to
        // 180 * 16 is the upper half. It ends at y = 17, the middle of its rectangle, where the
        // two straight legs carry on; the body drawn afterwards hides their lower ends at 21.
        p.drawArc(QRectF(14, 5, 20, 24), 0, 180 * 16);
        p.drawLine(QPointF(14, 17), QPointF(14, 22));
        p.drawLine(QPointF(34, 17), QPointF(34, 22));
        p.setPen(Qt::NoPen);
        p.setBrush(kHot);
        p.drawRoundedRect(QRectF(8, 21, 32, 23), 4, 4);
        p.setBrush(kFaceTop);
        p.drawEllipse(QRectF(21, 27, 6, 6));
        p.drawRect(QRectF(22.5, 31, 3, 7));
    });
    // Group badges: a number in a disc, one colour each so that groups tell apart.
    const QColor discs[] = {QColor(0x1E, 0x6F, 0xD0), QColor(0x2F, 0x9E, 0x7A), QColor(0xE8, 0x6A, 0x1C),
                            QColor(0x8E, 0x44, 0xAD), QColor(0xC0, 0x39, 0x2B), QColor(0x16, 0xA0, 0x85),
                            QColor(0xD4, 0xAC, 0x0D), QColor(0x34, 0x49, 0x5E), QColor(0xB0, 0x3A, 0x8E)};
    // The file number is one less than the digit shown: group_0.ico carries a 1 and group_8.ico a
    // 9. The lambda takes g by value and the colour table by reference, which holds because Icon
    // has finished painting before the table goes away.
    for (int g = 0; g < 9; ++g) {
        Icon(QStringLiteral("icons/group_%1.ico").arg(g), [&discs, g](QPainter& p) {
            p.setPen(QPen(Qt::white, 3));
            p.setBrush(discs[g]);
            p.drawEllipse(QRectF(3, 3, 42, 42));
            // The digit as strokes: no font is needed, so every machine paints the same.
            static const char* const kSegments[] = {"abcdef", "bc", "abged", "abgcd", "fgbc", "afgcd", "afgedc",
                                                    "abc", "abcdefg", "abcdfg"};
            // The six corners of a seven-segment digit: left and right at x 17 and 31, top, middle
            // and bottom at y 11, 24 and 37. The letters a to g name the strokes between them, a
            // being the top one and g the middle one.
            const QPointF tl(17, 11), tr(31, 11), ml(17, 24), mr(31, 24), bl(17, 37), br(31, 37);
            p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
            // Entry n of the table is the digit n. For g = 3 the index is 4 and the string "fgbc"
            // draws upper left, middle, upper right and lower right: a 4. As g + 1 runs from 1 to
            // 9, entry 0 is there to keep index and digit equal.
            for (const char* c = kSegments[(g + 1) % 10]; *c; ++c) {
                switch (*c) {
                case 'a': p.drawLine(tl, tr); break;
                case 'b': p.drawLine(tr, mr); break;
                case 'c': p.drawLine(mr, br); break;
                case 'd': p.drawLine(bl, br); break;
                case 'e': p.drawLine(ml, bl); break;
                case 'f': p.drawLine(tl, ml); break;
                case 'g': p.drawLine(ml, mr); break;
                default: break;
                }
            }
        });
    }
}

// Envelope nodes: a square with a light rim in the envelope's colour, and a larger
// bright one for the node under the mouse. Volume, pan, brightness, pitch.
void PaintEnvelopeNodes()
{
    // A row yields the plain and the hot picture of one envelope from a single colour; the hot
    // one's shades are derived from it, so there is no second colour to keep in step.
    struct Node {
        const char* name;
        const char* hotName;
        QColor colour;
    };
    const Node nodes[] = {
        {"images/env_node_volume.png", "images/env_node_volume_hot.png", QColor(0x1C, 0x6B, 0xE0)},
        {"images/env_node_pan.png", "images/env_node_pan_hot.png", QColor(0xE0, 0x50, 0x20)},
        {"images/env_node_video.png", "images/env_node_video_hot.png", QColor(0xE8, 0xC0, 0x20)},
        {"images/env_node_pitch.png", "images/env_node_pitch_hot.png", QColor(0x30, 0xA0, 0x40)},
        // Level envelopes of audio effects, video effects and transitions.
        {"images/env_node_audio_fx.png", "images/env_node_audio_fx_hot.png", QColor(0x2B, 0x6A, 0x33)},
        {"images/env_node_video_fx.png", "images/env_node_video_fx_hot.png", QColor(0x20, 0x40, 0x80)},
        {"images/env_node_transition.png", "images/env_node_transition_hot.png", QColor(0x50, 0x20, 0x68)},
    };
    // Both pictures are 9 × 9 with their squares centred at 4.5: the plain square covers 7 pixels
    // with its rim, the hot one all 9. Swapping one for the other therefore does not move the
    // node. The hot form is filled with a lighter shade and framed with a darker one, in place of
    // the light rim.
    for (const Node& n : nodes) {
        Picture(n.name, 9, 9, [&n](QPainter& p) {
            p.setPen(QPen(QColor(0xFF, 0xFF, 0xFF, 0xE0), 1));
            p.setBrush(n.colour);
            p.drawRect(QRectF(1.5, 1.5, 6, 6));
        });
        Picture(n.hotName, 9, 9, [&n](QPainter& p) {
            p.setPen(QPen(n.colour.darker(150), 1));
            p.setBrush(n.colour.lighter(150));
            p.drawRect(QRectF(0.5, 0.5, 8, 8));
        });
    }
}

// The splash picture: a dark stage with a timeline of segments and a waveform; the
// lower left stays calm for the version and status texts drawn over it.
void PaintSplash()
{
    Picture("images/splash.png", 732, 341, [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(QRectF(0, 0, 732, 341), Vertical(QRectF(0, 0, 732, 341), QColor(0x1B, 0x26, 0x36), QColor(0x0B, 0x10, 0x18)));
        const QColor lanes[] = {QColor(0x1E, 0x6F, 0xD0), QColor(0x2F, 0x9E, 0x7A), QColor(0xE8, 0x6A, 0x1C)};
        for (int lane = 0; lane < 3; ++lane) {
            const qreal y = 40 + lane * 42;
            for (int seg = 0; seg < 5; ++seg) {
                // Products and remainders are taken from left to right, so the three lanes start
                // 0, 31 and 62 % 47 = 15 pixels further in and do not line up. Segments follow
                // each other every 92 pixels.
                const qreal x = 250 + seg * 92 + (lane * 31 % 47);
                p.setPen(QPen(lanes[lane].lighter(130), 1));
                p.setBrush(lanes[lane]);
                // The width cycles through 80, 66 and 52. As 80 is less than the step of 92, at
                // least 12 pixels stay free between neighbours. The rightmost end is 713 (the last
                // segment of the third lane), inside the 732 of the picture.
                p.drawRoundedRect(QRectF(x, y, 80 - (seg + lane) % 3 * 14, 30), 4, 4);
            }
        }
        p.setPen(QPen(QColor(0x8F, 0xC3, 0xF5), 1.5));
        p.setBrush(Qt::NoBrush);
        QPainterPath wave;
        for (int x = 250; x <= 712; x += 2) {
            // Runs from 0 to 1 over the 462 pixels between 250 and 712. If either limit changes,
            // this divisor has to change with it, or the swell below no longer closes at the ends.
            const qreal t = (x - 250) / 462.0;
            // The large wave of 18 is multiplied by half a sine period, so it grows from nothing
            // at the left and dies away at the right; a fixed ripple of 5 lies on top. Together
            // they stay within 23 of y = 205, which keeps them below the lanes and above the line
            // at 255.
            const qreal y = 205 + std::sin(t * 37.0) * 18 * std::sin(t * 3.14159) + std::sin(t * 91.0) * 5;
            if (x == 250) wave.moveTo(x, y);
            else wave.lineTo(x, y);
        }
        p.drawPath(wave);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF, 0xFF, 0xFF, 40));
        p.drawRect(QRectF(0, 255, 732, 1));
        p.setBrush(kAccent);
        p.drawEllipse(QPointF(120, 120), 56, 56);
        p.setBrush(QColor(0xFF, 0xFF, 0xFF));
        QPolygonF play;
        // The triangle's centre of gravity is at about (119.3, 120), close to the disc's centre
        // (120, 120). Centring its bounding box instead would make the play sign look shifted to
        // the left.
        play << QPointF(104, 92) << QPointF(104, 148) << QPointF(150, 120);
        p.drawPolygon(play);
    });
}

// The shape masks of the Borders video effect: white shapes on opaque black, 800 × 800,
// whose brightness becomes the picture's opacity.
QPainterPath RegularPolygon(int corners, qreal radius, qreal startDegrees, QPointF centre = QPointF(400, 400))
{
    QPainterPath path;
    for (int i = 0; i < corners; ++i) {
        // 360.0 makes the division a floating-point one; whole numbers would round the angles. As
        // y grows downwards the corners run clockwise. With 4 corners, radius 395 and -90 degrees
        // they are (400, 5), (795, 400), (400, 795) and (5, 400): a diamond that leaves 5 units to
        // each side.
        const qreal a = (startDegrees + 360.0 * i / corners) * M_PI / 180;
        const QPointF pt = centre + QPointF(radius * std::cos(a), radius * std::sin(a));
        if (i == 0) path.moveTo(pt);
        else path.lineTo(pt);
    }
    path.closeSubpath();
    return path;
}

// Common form of the masks. The background is filled to be opaque, since Picture starts out
// transparent, and no pen is used so that the shape keeps its exact size. Antialiasing leaves grey
// pixels along the edge, which count as partial opacity.
void Shape(const QString& name, const QPainterPath& shape)
{
    Picture(name, 800, 800, [&shape](QPainter& p) {
        p.fillRect(QRectF(0, 0, 800, 800), Qt::black);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPath(shape);
    });
}

void PaintShapes()
{
    QPainterPath circle;
    circle.addEllipse(QPointF(400, 400), 390, 390);
    Shape("images/shape_circle.png", circle);

    // Puffs around a body, with bubbles trailing to the lower left.
    QPainterPath cloud;
    // The puffs overlap. Under the default odd-even rule an area covered twice would count as
    // outside and leave holes, so the winding rule is set before the path is merged into one
    // outline by simplified.
    cloud.setFillRule(Qt::WindingFill);
    const qreal puffs[][3] = {{250, 330, 140}, {400, 250, 170}, {560, 320, 150}, {620, 450, 120},
                              {470, 520, 150}, {300, 500, 140}, {180, 420, 110}};
    // A row holds centre x, centre y and radius; the radius is passed twice to make circles.
    for (const auto& puff : puffs) cloud.addEllipse(QPointF(puff[0], puff[1]), puff[2], puff[2]);
    cloud.addEllipse(QPointF(170, 650), 55, 55);
    cloud.addEllipse(QPointF(85, 735), 35, 35);
    Shape("images/shape_cloud_callout.png", cloud.simplified());

    Shape("images/shape_diamond.png", RegularPolygon(4, 395, -90));

    QPainterPath heart;
    // Starts at the lower point, goes up the left side to the notch at (400, 150) and comes back
    // down the right side. The right half mirrors the left with x replaced by 800 - x, for example
    // 235 and 565, so an edit on one side needs its counterpart on the other.
    heart.moveTo(400, 770);
    heart.cubicTo(170, 600, 10, 450, 10, 270);
    heart.cubicTo(10, 120, 120, 30, 235, 30);
    heart.cubicTo(320, 30, 380, 80, 400, 150);
    heart.cubicTo(420, 80, 480, 30, 565, 30);
    heart.cubicTo(680, 30, 790, 120, 790, 270);
    heart.cubicTo(790, 450, 630, 600, 400, 770);
    heart.closeSubpath();
    Shape("images/shape_heart.png", heart);

    // Starting at 0 degrees puts corners at the far right and far left, (795, 400) and (5, 400),
    // and makes the top and bottom edges flat.
    Shape("images/shape_hexagon.png", RegularPolygon(6, 395, 0));
    // Point up, centred on its circle; the base lies at 400 + 395 × cos 36°.
    Shape("images/shape_pentagon.png", RegularPolygon(5, 395, -90, QPointF(400, 420)));

    QPainterPath arrow;
    // The arrow is symmetric about y = 400: its shaft runs from 250 to 550 and its head from 70 to
    // 730. The loop below also visits the first point again, which adds nothing to the outline.
    const QPointF points[] = {{10, 250}, {460, 250}, {460, 70}, {790, 400}, {460, 730}, {460, 550}, {10, 550}};
    arrow.moveTo(points[0]);
    for (const QPointF& pt : points) arrow.lineTo(pt);
    arrow.closeSubpath();
    Shape("images/shape_right_arrow.png", arrow);

    QPainterPath star;
    for (int i = 0; i < 12; ++i) {
        // Twelve corners 30 degrees apart, alternately outer and inner. An inner radius of 395 /
        // √3, about 228, is where the sides of two crossed triangles meet, so the edges of
        // opposite points lie on straight lines. The first corner is (400, 5), the second about
        // (514, 202).
        const qreal a = (-90 + 30.0 * i) * M_PI / 180, r = i % 2 ? 395 / std::sqrt(3.0) : 395;
        const QPointF pt(400 + r * std::cos(a), 400 + r * std::sin(a));
        if (i == 0) star.moveTo(pt);
        else star.lineTo(pt);
    }
    star.closeSubpath();
    Shape("images/shape_six_point_star.png", star);

    // Point up, resting on the bottom with a side of 780.
    QPainterPath triangle;
    // An equilateral triangle is √3 / 2 times its side high: 780 gives about 675.5, which puts the
    // tip at y = 114.5 above the base at 790.
    triangle.moveTo(400, 790 - 780 * std::sqrt(3.0) / 2);
    triangle.lineTo(790, 790);
    triangle.lineTo(10, 790);
    triangle.closeSubpath();
    Shape("images/shape_triangle.png", triangle);
}

// Icons: drawn on a 48-unit grid and rendered at each size of the group.
using IconPainter = std::function<void(QPainter&)>;

// Encodes to memory because an icon file states the length and position of each image ahead of the
// image data. As in Save, the pixels are converted to straight alpha first.
QByteArray Png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG");
    return bytes;
}

// Appends the lowest bytes of value, least significant first, whatever the byte order of the
// machine. The value 70 in 4 bytes becomes 46 00 00 00 in hexadecimal. Higher bytes that do not
// fit are dropped without notice, and bytes must not exceed 4, the width of the value.
void PutLe(QByteArray& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.append(char(value >> (8 * i) & 0xFF));
}

// Defines the function declared above PaintSegmentMarks; IconPainter is another name for the same
// std::function type. It paints the drawing once for each size, encodes the results and joins them
// into one file. The paint function therefore runs four times and must give the same drawing on
// each call.
void Icon(const QString& name, const IconPainter& paint)
{
    // The directory below takes its width and height from this array by the index of the image, so
    // sizes and images have to stay in the same order.
    const int sizes[] = {16, 24, 32, 48};
    std::vector<QByteArray> images;
    for (int size : sizes) {
        QImage image = NewImage(size, size);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Pen widths scale along with the shapes. A 3-unit pen is 1 pixel wide at size 16, 1.5 at
        // 24, 2 at 32 and 3 at 48; much thinner strokes turn faint in the smallest image.
        p.scale(size / 48.0, size / 48.0);
        paint(p);
        p.end();
        images.push_back(Png(image));
    }
    // The icon file: a header, one 16-byte entry per image, then the PNG images.
    QByteArray file;
    // The 6-byte header: a reserved zero, type 1 for icons (2 would mean cursors) and the number
    // of images.
    PutLe(file, 0, 2);
    PutLe(file, 1, 2);
    PutLe(file, uint32_t(images.size()), 2);
    // Image data starts behind the header and the entries: 6 + 16 × 4 = 70 for the four sizes.
    // Each entry stores its image's offset from the start of the file.
    uint32_t offset = uint32_t(6 + 16 * images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        // An entry holds width and height in one byte each, two zero bytes for the palette size
        // and a reserved field, one colour plane, 32 bits per pixel, the data length and the
        // offset. That adds up to 1 + 1 + 2 + 2 + 2 + 4 + 4 = 16 bytes, the figure used for the
        // first offset.
        PutLe(file, uint32_t(sizes[i]), 1);
        PutLe(file, uint32_t(sizes[i]), 1);
        PutLe(file, 0, 2);
        PutLe(file, 1, 2);
        PutLe(file, 32, 2);
        PutLe(file, uint32_t(images[i].size()), 4);
        PutLe(file, offset, 4);
        // The next image follows without a gap, so its offset is this one plus this length. The
        // images are appended in the same order further down; any padding added there would have
        // to be counted here.
        offset += uint32_t(images[i].size());
    }
    for (const QByteArray& image : images) file.append(image);
    QFile out(g_root + u'/' + name);
    // A short write counts as a failure just like a file that cannot be opened.
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
        g_ok = false;
    }
}

// The checkbox body on the 48-unit grid. The 3-wide frame is centred on an outline from 6.5 to
// 41.5, so the box covers 5 to 43. The brush stays set to fill afterwards, and callers that stroke
// an open path over it clear the brush first.
void Box(QPainter& p, const QColor& frame, const QColor& fill)
{
    p.setPen(QPen(frame, 3));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(6.5, 6.5, 35, 35), 6, 6);
}

// Two diagonals centred on the icon, from inset to 48 - inset. A larger inset gives a smaller
// cross: 16.5 runs from 16.5 to 31.5 and fits inside Box, 11 runs from 11 to 37. The round caps
// add half the width at each end.
void Cross(QPainter& p, qreal inset, qreal width, const QColor& colour)
{
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(inset, inset), QPointF(48 - inset, 48 - inset));
    p.drawLine(QPointF(48 - inset, inset), QPointF(inset, 48 - inset));
}

void PaintIcons()
{
    Icon("icons/program.ico", [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(Vertical(QRectF(0, 0, 48, 48), QColor(0x3B, 0x8C, 0xE8), kAccentDark));
        p.drawRoundedRect(QRectF(2, 2, 44, 44), 10, 10);
        QPainterPath wave;
        wave.moveTo(8, 24);
        // With u running from 0 to 1 across the icon, three half waves are multiplied by a single
        // one, so the curve starts and ends on the middle line and swings widest in the centre. At
        // u = 0.5 the product is -1 and y is 24 + 11 = 35, the lowest point.
        for (int x = 8; x <= 40; ++x) wave.lineTo(x, 24 - 11 * std::sin((x - 8) / 32.0 * 3 * M_PI) * std::sin((x - 8) / 32.0 * M_PI));
        p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(wave);
    });
    Icon("icons/check_on.ico", [](QPainter& p) {
        Box(p, kAccentDark, kAccent);
        QPainterPath check;
        check.moveTo(14, 24.5);
        check.lineTo(21, 31.5);
        check.lineTo(34, 16);
        p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(check);
    });
    Icon("icons/check_off.ico", [](QPainter& p) { Box(p, QColor(0x86, 0x92, 0xA0), Qt::white); });
    Icon("icons/close_box.ico", [](QPainter& p) {
        Box(p, kFrame, QColor(0xEE, 0xF0, 0xF3));
        Cross(p, 16.5, 4.5, kGlyph);
    });
    // The tick beside close_box's cross: OK buttons and checked toggles.
    Icon("icons/ok.ico", [](QPainter& p) {
        Box(p, kFrame, QColor(0xEE, 0xF0, 0xF3));
        QPainterPath check;
        check.moveTo(13, 25);
        check.lineTo(21, 33);
        check.lineTo(35, 15);
        p.setPen(QPen(QColor(0x2E, 0x8B, 0x3E), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(check);
    });
    Icon("icons/full_screen.ico", [](QPainter& p) {
        // Square caps and mitred joins keep the brackets angular; the round ones used for most
        // other strokes would blur the corners at 16 pixels.
        p.setPen(QPen(kGlyph, 5, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        // Four brackets of three points each, the middle point being the corner. They are drawn as
        // open lines, and the count passed to drawPolyline has to match the inner dimension.
        const QPointF corners[4][3] = {{{7, 18}, {7, 7}, {18, 7}},
                                      {{30, 7}, {41, 7}, {41, 18}},
                                      {{41, 30}, {41, 41}, {30, 41}},
                                      {{18, 41}, {7, 41}, {7, 30}}};
        for (const auto& c : corners) p.drawPolyline(c, 3);
    });
    Icon("icons/close.ico", [](QPainter& p) { Cross(p, 11, 6, kGlyph); });
    // The main frame's pane headers: clip editors, video output, prompts, media browser.
    Icon("icons/pane_snipdeck.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 3));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(5, 12, 38, 24));
        p.setBrush(kAccent);
        for (int x : {9, 19, 29}) p.drawRect(QRectF(x, 18, 8, 12));
    });
    Icon("icons/pane_video.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 3));
        p.setBrush(QColor(0x20, 0x24, 0x2A));
        p.drawRoundedRect(QRectF(4, 9, 40, 28), 3, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawPolygon(QPolygonF({QPointF(19, 15), QPointF(31, 23), QPointF(19, 31)}));
        p.setPen(QPen(kGlyph, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(16, 43), QPointF(32, 43));
    });
    Icon("icons/pane_prompt.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 3));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(5, 5, 38, 38));
        p.setPen(QPen(kAccent, 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(24, 22), QPointF(24, 34));
        // A point is drawn as a dot of the pen's width in the shape of its cap, so the round cap
        // gives a 5-unit disc. Together with the bar below it forms the letter i.
        p.drawPoint(QPointF(24, 14));
    });
    Icon("icons/pane_browser.ico", [](QPainter& p) {
        QPainterPath folder;
        folder.moveTo(4, 12);
        folder.lineTo(18, 12);
        folder.lineTo(22, 16);
        folder.lineTo(44, 16);
        folder.lineTo(44, 40);
        folder.lineTo(4, 40);
        folder.closeSubpath();
        p.setPen(QPen(kGlyph, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(QColor(0xF4, 0xC8, 0x5C));
        p.drawPath(folder);
        p.setPen(QPen(kAccent, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(14, 28), QPointF(34, 28));
    });
    Icon("icons/tree_collapsed.ico", [](QPainter& p) {
        // A box with a plus for a closed branch; tree_expanded leaves out the upright stroke and
        // so shows a minus. Flat caps end the strokes exactly at 14 and 34.
        Box(p, kFrame, Qt::white);
        p.setPen(QPen(kGlyph, 4.5, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(14, 24), QPointF(34, 24));
        p.drawLine(QPointF(24, 14), QPointF(24, 34));
    });
    Icon("icons/tree_expanded.ico", [](QPainter& p) {
        Box(p, kFrame, Qt::white);
        p.setPen(QPen(kGlyph, 4.5, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(14, 24), QPointF(34, 24));
    });
    // Triangle reaches further ahead of its centre than behind it, so the two centres are moved to
    // 26 and 22. The arrows then span about 11.7 to 37.7 and 10.3 to 36.3, exact mirror images
    // about the middle line y = 24.
    Icon("icons/sort_up.ico", [](QPainter& p) { Triangle(p, QPointF(24, 26), 26, 270, kGlyph); });
    Icon("icons/sort_down.ico", [](QPainter& p) { Triangle(p, QPointF(24, 22), 26, 90, kGlyph); });
    Icon("icons/blink.ico", [](QPainter& p) {
        QRadialGradient g(QPointF(19, 17), 22);
        g.setColorAt(0, QColor(0xFF, 0xB3, 0x7A));
        g.setColorAt(1, kHot);
        p.setPen(QPen(QColor(0xB4, 0x4A, 0x0C), 2.5));
        p.setBrush(g);
        p.drawEllipse(QRectF(7, 7, 34, 34));
    });
    Icon("icons/document.ico", [](QPainter& p) {
        QPainterPath page;
        page.moveTo(10, 4);
        page.lineTo(29, 4);
        page.lineTo(38, 13);
        page.lineTo(38, 44);
        page.lineTo(10, 44);
        page.closeSubpath();
        p.setPen(QPen(kGlyph, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::white);
        p.drawPath(page);
        p.drawPolyline(QPolygonF({QPointF(29, 4), QPointF(29, 13), QPointF(38, 13)}));
        p.setPen(QPen(kAccent, 3));
        for (int y : {22, 29, 36}) p.drawLine(QPointF(16, y), QPointF(32, y));
    });
    // A stack of files: the badge beside it counts what a browser panel lists.
    Icon("icons/file_count.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        // Drawn from back to front: the sheet shifted by 12 first, then 6, then the white one at
        // offset 0 that the text lines below lie on. In the reverse order the grey sheets would
        // cover the white one.
        for (int offset : {12, 6, 0}) {
            p.setBrush(offset ? QColor(0xD8, 0xDE, 0xE6) : QColor(Qt::white));
            p.drawRect(QRectF(6 + offset, 16 - offset, 24, 28));
        }
        p.setPen(QPen(kAccent, 3));
        for (int y : {24, 31, 38}) p.drawLine(QPointF(11, y), QPointF(25, y));
    });
}

// A page with a folded corner, the shape of the file icons.
void Page(QPainter& p, qreal left, qreal top, qreal right, qreal bottom)
{
    // The upper right corner is cut off by 9 units both ways and the fold is drawn as a separate
    // angle over it. The page has to be clearly wider and taller than 9. The pen and the white
    // brush stay set afterwards.
    QPainterPath page;
    page.moveTo(left, top);
    page.lineTo(right - 9, top);
    page.lineTo(right, top + 9);
    page.lineTo(right, bottom);
    page.lineTo(left, bottom);
    page.closeSubpath();
    p.setPen(QPen(kGlyph, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::white);
    p.drawPath(page);
    p.drawPolyline(QPolygonF({QPointF(right - 9, top), QPointF(right - 9, top + 9), QPointF(right, top + 9)}));
}

// A magnifying glass: its lens centred at (x, y).
void Lens(QPainter& p, qreal x, qreal y, qreal radius)
{
    p.setPen(QPen(kGlyph, 6, Qt::SolidLine, Qt::RoundCap));
    // The handle runs diagonally from about the rim, as 0.7 × √2 is 0.99 of the radius, to 2.5
    // radii from the centre. The lens is drawn over its inner end. A lens at (19, 19) with radius
    // 12 has its handle end at (40, 40), so a larger radius needs a centre closer to the upper
    // left.
    p.drawLine(QPointF(x + radius * 0.7, y + radius * 0.7), QPointF(x + radius * 1.75, y + radius * 1.75));
    p.setPen(QPen(kAccentDark, 3.5));
    p.setBrush(QColor(0xDD, 0xEB, 0xFA));
    p.drawEllipse(QPointF(x, y), radius, radius);
}

// A round badge in the lower right corner of an icon.
void Badge(QPainter& p, const QColor& fill)
{
    // The white rim sets the badge off from the page it is drawn over, so it has to be painted
    // after the page. It covers 22 to 46 both ways, and signs on it are centred at 34, not at the
    // icon's middle.
    p.setPen(QPen(Qt::white, 2.5));
    p.setBrush(fill);
    p.drawEllipse(QPointF(34, 34), 12, 12);
}

void PaintFileIcons()
{
    Icon("icons/cancel.ico", [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xC8, 0x32, 0x2A));
        p.drawEllipse(QRectF(5, 5, 38, 38));
        Cross(p, 16, 5.5, Qt::white);
    });
    // Two upright bars: the render dialog's pause.
    Icon("icons/pause.ico", [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x3A, 0x6E, 0xB4));
        p.drawRoundedRect(QRectF(11, 8, 10, 32), 2, 2);
        p.drawRoundedRect(QRectF(27, 8, 10, 32), 2, 2);
    });
    Icon("icons/search.ico", [](QPainter& p) { Lens(p, 19, 19, 12); });
    // A page with a question mark: a file that cannot be found.
    Icon("icons/missing_file.ico", [](QPainter& p) {
        Page(p, 8, 4, 40, 44);
        QPainterPath mark;
        mark.moveTo(18, 19);
        // The hook of the question mark is two curves that join at (31, 19) and end at (24, 31).
        // The dot is a separate filled disc, and the brush is cleared before the stroke so that
        // the open curve is not filled.
        mark.cubicTo(18, 11, 31, 11, 31, 19);
        mark.cubicTo(31, 25, 24, 25, 24, 31);
        p.setPen(QPen(kHot, 4.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(mark);
        p.setPen(Qt::NoPen);
        p.setBrush(kHot);
        p.drawEllipse(QPointF(24, 38), 3, 3);
    });
    Icon("icons/search_file.ico", [](QPainter& p) {
        Page(p, 4, 4, 32, 40);
        Lens(p, 29, 27, 9);
    });
    // A folder with an arrow into it: the file is at a place the user knows.
    Icon("icons/locate_file.ico", [](QPainter& p) {
        QPainterPath folder;
        folder.moveTo(4, 14);
        folder.lineTo(17, 14);
        folder.lineTo(21, 18);
        folder.lineTo(44, 18);
        folder.lineTo(44, 42);
        folder.lineTo(4, 42);
        folder.closeSubpath();
        p.setPen(QPen(QColor(0xA8, 0x7A, 0x1E), 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(QColor(0xF5, 0xC9, 0x5C));
        p.drawPath(folder);
        p.setPen(QPen(kAccentDark, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(24, 4), QPointF(24, 30));
        p.drawPolyline(QPolygonF({QPointF(16, 22), QPointF(24, 30), QPointF(32, 22)}));
    });
    Icon("icons/remove_segments.ico", [](QPainter& p) {
        Page(p, 4, 4, 32, 40);
        Badge(p, QColor(0xC8, 0x32, 0x2A));
        p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(28, 34), QPointF(40, 34));
    });
    // Two pages crossed out: every missing file's segments go.
    Icon("icons/remove_all_segments.ico", [](QPainter& p) {
        // The rear page first, then the front one, then the badge, each covering part of what lies
        // under it.
        Page(p, 10, 2, 36, 34);
        Page(p, 4, 8, 30, 40);
        Badge(p, QColor(0xC8, 0x32, 0x2A));
        p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
        // The cross is drawn by hand because Cross is centred on the icon's middle at 24, while
        // the badge's centre is at 34: 29.5 to 38.5 is 4.5 units to either side of it.
        p.drawLine(QPointF(29.5, 29.5), QPointF(38.5, 38.5));
        p.drawLine(QPointF(38.5, 29.5), QPointF(29.5, 38.5));
    });
}

// A mix: three lanes of segments on a page. The hover form lights the segments.
void MixPage(QPainter& p, const QColor& segments)
{
    // Leaves the outline and the page's colours to Page and varies just the segments' colour, so
    // mix and mix_hover have identical shapes and swapping them does not make the icon jump.
    Page(p, 6, 4, 42, 44);
    p.setPen(Qt::NoPen);
    p.setBrush(segments);
    p.drawRoundedRect(QRectF(11, 15, 16, 6), 2, 2);
    p.drawRoundedRect(QRectF(19, 24, 18, 6), 2, 2);
    p.drawRoundedRect(QRectF(11, 33, 22, 6), 2, 2);
}

// A globe: a web page.
void Globe(QPainter& p, const QColor& fill)
{
    p.setPen(QPen(kAccentDark, 3));
    p.setBrush(fill);
    p.drawEllipse(QRectF(5, 5, 38, 38));
    // The brush is cleared after the disc; otherwise the narrow ellipse of the meridians would be
    // filled as well. The two outer parallels lie 10 units from the centre, where the circle of
    // radius 19 is about 16 wide to each side, so lines from 9 to 39 stay inside it.
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(15, 5, 18, 38));
    p.drawLine(QPointF(5, 24), QPointF(43, 24));
    p.drawLine(QPointF(24, 5), QPointF(24, 43));
    p.drawLine(QPointF(9, 14), QPointF(39, 14));
    p.drawLine(QPointF(9, 34), QPointF(39, 34));
}

void PaintDocumentIcons()
{
    Icon("icons/mix.ico", [](QPainter& p) { MixPage(p, kAccent); });
    Icon("icons/mix_hover.ico", [](QPainter& p) { MixPage(p, kHot); });
    Icon("icons/web_page.ico", [](QPainter& p) { Globe(p, QColor(0xDD, 0xEB, 0xFA)); });
    Icon("icons/web_page_hover.ico", [](QPainter& p) { Globe(p, QColor(0xFF, 0xD9, 0xB8)); });
    // A clock face: the places used last.
    Icon("icons/recent.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 3.5));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(5, 5, 38, 38));
        p.setPen(QPen(kAccentDark, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // One open line through three points: the tip of the minute hand, the centre, the tip of
        // the hour hand. The round join makes the bend at the centre look like a hub.
        p.drawPolyline(QPolygonF({QPointF(24, 12), QPointF(24, 24), QPointF(33, 29)}));
    });
}

// The clip-editor tabs: what a loaded clip holds, and the empty tab's hover sign.
void Wave(QPainter& p, qreal left, qreal right, qreal middle, qreal height, const QColor& colour)
{
    QPainterPath wave;
    // Two full sine periods are multiplied by half a period, so the curve begins and ends on
    // middle and stays within height of it. The width is a divisor, so right must be greater than
    // left, and x moves in steps of 1, so whole-numbered limits make the last point land on right.
    wave.moveTo(left, middle);
    for (qreal x = left; x <= right; x += 1)
        wave.lineTo(x, middle - height * std::sin((x - left) / (right - left) * 4 * M_PI) *
                                   std::sin((x - left) / (right - left) * M_PI));
    p.setPen(QPen(colour, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);
}

// A strip of film with its sprocket holes.
void Film(QPainter& p, const QColor& frame)
{
    p.setPen(QPen(kGlyph, 3));
    p.setBrush(QColor(0x20, 0x24, 0x2A));
    p.drawRoundedRect(QRectF(5, 7, 38, 34), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // Four holes at x 9, 17, 25 and 33, repeated at the top and bottom of the strip. Each is 4
    // wide, so the last one ends at 37, inside the strip's edge at 43.
    for (int x = 9; x <= 35; x += 8) {
        p.drawRect(QRectF(x, 10, 4, 3));
        p.drawRect(QRectF(x, 35, 4, 3));
    }
    // The picture area covers 10 to 38 by 16 to 32, between the two rows of holes. What callers
    // add on top is laid out for it: the clip's wave with middle 24 and height 6 stays within 18
    // to 30.
    p.setBrush(frame);
    p.drawRect(QRectF(10, 16, 28, 16));
}

void PaintClipIcons()
{
    Icon("icons/clip_audio.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 3));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(4, 9, 40, 30), 4, 4);
        Wave(p, 8, 40, 24, 10, kAccent);
    });
    Icon("icons/clip_picture.ico", [](QPainter& p) { Film(p, QColor(0x7F, 0xB8, 0xF0)); });
    Icon("icons/clip_still.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 3));
        p.setBrush(QColor(0xDD, 0xEB, 0xFA));
        p.drawRoundedRect(QRectF(4, 8, 40, 32), 3, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xF2, 0xB5, 0x2A));
        p.drawEllipse(QPointF(33, 17), 4.5, 4.5);
        p.setBrush(QColor(0x3C, 0x8C, 0x4A));
        p.drawPolygon(QPolygonF({QPointF(7, 37), QPointF(18, 20), QPointF(27, 31), QPointF(32, 26), QPointF(41, 37)}));
    });
    Icon("icons/clip_audio_picture.ico", [](QPainter& p) {
        Film(p, QColor(0x7F, 0xB8, 0xF0));
        Wave(p, 11, 37, 24, 6, kAccentDark);
    });
    // A media kind: audio, video, picture (the parse status list, the media properties tabs).
    Icon("icons/parse_audio.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 3));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(4, 6, 36, 28), 4, 4);
        Wave(p, 8, 36, 20, 9, kAccent);
    });
    Icon("icons/parse_video.ico", [](QPainter& p) {
        Film(p, QColor(0x7F, 0xB8, 0xF0));
    });
    Icon("icons/parse_image.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 3));
        p.setBrush(QColor(0xDD, 0xEB, 0xFA));
        p.drawRoundedRect(QRectF(4, 6, 36, 28), 3, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x3C, 0x8C, 0x4A));
        p.drawPolygon(QPolygonF({QPointF(7, 32), QPointF(17, 17), QPointF(25, 27), QPointF(37, 32)}));
    });
    // The file list's view modes (details, icons) and its folder rows.
    Icon("icons/view_details.ico", [](QPainter& p) {
        p.setPen(Qt::NoPen);
        // Four rows 9 units apart from y = 9 on, the last one ending at 41. The text bar is
        // thinner than its mark by 2 and starts 1 lower, so both share the same middle line.
        for (int row = 0; row < 4; ++row) {
            p.setBrush(kAccent);
            p.drawRect(QRectF(6, 9 + 9 * row, 6, 5));
            p.setBrush(kGlyph);
            p.drawRect(QRectF(15, 10 + 9 * row, 27, 3));
        }
    });
    Icon("icons/view_icons.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 2.5));
        p.setBrush(QColor(0xDD, 0xEB, 0xFA));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) p.drawRoundedRect(QRectF(7 + 19 * x, 7 + 19 * y, 15, 15), 2, 2);
    });
    // The view bar's button beside its zoom slider: a small and a large tile.
    Icon("icons/view_size.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 2.5));
        p.setBrush(QColor(0xDD, 0xEB, 0xFA));
        p.drawRoundedRect(QRectF(4, 28, 12, 12), 2, 2);
        p.drawRoundedRect(QRectF(20, 8, 24, 32), 3, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawRect(QRectF(24, 12, 16, 12));
    });
    Icon("icons/folder.ico", [](QPainter& p) {
        QPainterPath folder;
        folder.moveTo(4, 10);
        folder.lineTo(18, 10);
        folder.lineTo(22, 14);
        folder.lineTo(44, 14);
        folder.lineTo(44, 40);
        folder.lineTo(4, 40);
        folder.closeSubpath();
        p.setPen(QPen(kGlyph, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(QColor(0xF4, 0xC8, 0x5C));
        p.drawPath(folder);
    });
    Icon("icons/new_tab_hover.ico", [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawEllipse(QRectF(6, 6, 36, 36));
        p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(24, 14), QPointF(24, 34));
        p.drawLine(QPointF(14, 24), QPointF(34, 24));
    });
}

// The mix control palette: transport, clipboard, file, export and upload, mutes and the
// editing aids.
void Glyph(QPainter& p, const QPolygonF& shape, const QColor& colour)
{
    // The outline is a darker shade of the fill, so one colour is enough. White glyphs thus get a
    // grey outline and still stand out from a light ground. Pen and brush stay set, and code that
    // goes on drawing chooses its own.
    p.setPen(QPen(colour.darker(130), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(colour);
    p.drawPolygon(shape);
}

void Strike(QPainter& p)
{
    // Meant as the last call of an icon: the stroke crosses the whole drawing from lower left to
    // upper right and has to lie over it.
    p.setPen(QPen(QColor(0xC8, 0x32, 0x2A), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 40), QPointF(40, 8));
}

void PaintPaletteIcons()
{
    Icon("icons/pal_stop.ico", [](QPainter& p) { Glyph(p, QPolygonF(QRectF(10, 10, 28, 28)), kGlyph); });
    Icon("icons/pal_play.ico", [](QPainter& p) {
        Glyph(p, QPolygonF({QPointF(12, 7), QPointF(41, 24), QPointF(12, 41)}), QColor(0x2E, 0x9E, 0x4A));
    });
    Icon("icons/pal_loop.ico", [](QPainter& p) {
        p.setPen(QPen(kAccent, 5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Starts at 30 degrees and covers 300, counter-clockwise, which leaves a gap of 60 degrees
        // on the right. The start point is about (37.9, 16), where the arrow head drawn next has
        // its base at y = 16.
        p.drawArc(QRectF(8, 8, 32, 32), 30 * 16, 300 * 16);
        Glyph(p, QPolygonF({QPointF(36, 4), QPointF(44, 16), QPointF(30, 16)}), kAccent);
    });
    Icon("icons/pal_reverse.ico", [](QPainter& p) {
        Glyph(p, QPolygonF({QPointF(36, 7), QPointF(7, 24), QPointF(36, 41)}), kAccent);
    });
    Icon("icons/pal_skip_back.ico", [](QPainter& p) {
        Glyph(p, QPolygonF({QPointF(24, 10), QPointF(4, 24), QPointF(24, 38)}), kGlyph);
        Glyph(p, QPolygonF({QPointF(44, 10), QPointF(24, 24), QPointF(44, 38)}), kGlyph);
    });
    Icon("icons/pal_jump_start.ico", [](QPainter& p) {
        Glyph(p, QPolygonF(QRectF(6, 8, 6, 32)), kGlyph);
        Glyph(p, QPolygonF({QPointF(42, 8), QPointF(14, 24), QPointF(42, 40)}), kGlyph);
    });
    Icon("icons/pal_copy.ico", [](QPainter& p) {
        // The second page is drawn over the first and hides the part they share, so the order
        // decides which one seems to lie in front.
        Page(p, 5, 4, 29, 34);
        Page(p, 17, 14, 43, 44);
    });
    // A segment being moved by drag: arrows to the four sides.
    Icon("icons/drag_move.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, 24), QPointF(36, 24));
        p.drawLine(QPointF(24, 12), QPointF(24, 36));
        for (int angle = 0; angle < 360; angle += 90) {
            const qreal r = qreal(angle) * M_PI / 180.0;
            // The same angle places the head and turns it, so the four heads point outwards.
            // Centred 15 units from the middle with size 16, a tip reaches 15 + 8.8 = 23.8, just
            // inside the icon's edge at 24.
            Triangle(p, QPointF(24 + 15 * std::cos(r), 24 + 15 * std::sin(r)), 16, angle, kGlyph);
        }
    });
    Icon("icons/pal_paste.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 3));
        p.setBrush(QColor(0xC9, 0x9A, 0x5B));
        p.drawRoundedRect(QRectF(7, 8, 30, 36), 3, 3);
        p.setBrush(QColor(0xDD, 0xE1, 0xE8));
        p.drawRect(QRectF(15, 4, 14, 8));
        Page(p, 20, 18, 43, 45);
    });
    Icon("icons/pal_export.ico", [](QPainter& p) {
        Film(p, QColor(0x7F, 0xB8, 0xF0));
        Glyph(p, QPolygonF({QPointF(18, 20), QPointF(32, 24), QPointF(18, 28)}), Qt::white);
    });
    Icon("icons/pal_upload.ico", [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xD9, 0x2B, 0x2B));
        p.drawRoundedRect(QRectF(3, 10, 42, 28), 8, 8);
        Glyph(p, QPolygonF({QPointF(24, 14), QPointF(34, 25), QPointF(28, 25), QPointF(28, 34), QPointF(20, 34),
                            QPointF(20, 25), QPointF(14, 25)}),
              Qt::white);
    });
    // Kept as a lambda so that the speaker stays separate from the stroke across it. The arc runs
    // from -60 to 60 degrees, the right-hand part of its ellipse, and so looks like a sound wave
    // leaving the cone.
    auto speaker = [](QPainter& p) {
        Glyph(p, QPolygonF({QPointF(6, 18), QPointF(14, 18), QPointF(26, 8), QPointF(26, 40), QPointF(14, 30),
                            QPointF(6, 30)}),
              kGlyph);
        p.setPen(QPen(kGlyph, 3, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(22, 14, 16, 20), -60 * 16, 120 * 16);
    };
    Icon("icons/pal_mute_audio.ico", [speaker](QPainter& p) {
        speaker(p);
        Strike(p);
    });
    Icon("icons/pal_mute_video.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 3));
        p.setBrush(QColor(0x20, 0x24, 0x2A));
        p.drawRoundedRect(QRectF(5, 10, 38, 26), 3, 3);
        Strike(p);
    });
    Icon("icons/pal_snap_grid.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 2.5));
        // Lines at 8, 16, 24, 32 and 40 both ways. The dot at (24, 24) therefore sits on a
        // crossing, and a different spacing would have to keep a line at 24.
        for (int v = 8; v <= 40; v += 8) {
            p.drawLine(QPointF(v, 6), QPointF(v, 42));
            p.drawLine(QPointF(6, v), QPointF(42, v));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(kHot);
        p.drawEllipse(QPointF(24, 24), 6, 6);
    });
    Icon("icons/pal_sticky_nodes.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(4, 36), QPointF(18, 20), QPointF(30, 30), QPointF(44, 10)}));
        p.setBrush(kAccent);
        // The nodes are the two inner points of the line above, repeated by value. When the line
        // is changed these have to be moved with it.
        for (const QPointF& node : {QPointF(18, 20), QPointF(30, 30)}) p.drawEllipse(node, 5, 5);
    });
    Icon("icons/pal_auto_crossfade.ico", [](QPainter& p) {
        p.setPen(QPen(kAccent, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6, 38), QPointF(42, 10));
        p.setPen(QPen(kHot, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6, 10), QPointF(42, 38));
    });
    Icon("icons/pal_auto_select.ico", [](QPainter& p) {
        p.setPen(QPen(kAccentDark, 3, Qt::DashLine));
        p.setBrush(QColor(0xDD, 0xEB, 0xFA));
        p.drawRect(QRectF(6, 8, 36, 30));
    });
    Icon("icons/pal_segment_snap.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 2.5));
        p.setBrush(kAccent);
        p.drawRoundedRect(QRectF(4, 16, 19, 16), 3, 3);
        p.setBrush(QColor(0x7F, 0xB8, 0xF0));
        p.drawRoundedRect(QRectF(25, 16, 19, 16), 3, 3);
        p.setPen(QPen(kHot, 3, Qt::SolidLine, Qt::RoundCap));
        // The two segments end at 23 and begin at 25, and the snap line stands in the gap at 24,
        // reaching 8 units beyond them above and below.
        p.drawLine(QPointF(24, 8), QPointF(24, 40));
    });
}

// Uploading to the video service: an arrow rising from a tray; the abort form a stop sign.
void PaintUploadIcons()
{
    Icon("icons/upload.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(6, 30), QPointF(6, 42), QPointF(42, 42), QPointF(42, 30)}));
        p.setPen(QPen(kAccentDark, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(24, 34), QPointF(24, 8));
        p.drawPolyline(QPolygonF({QPointF(13, 18), QPointF(24, 7), QPointF(35, 18)}));
    });
    Icon("icons/abort_upload.ico", [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xC8, 0x32, 0x2A));
        p.drawEllipse(QRectF(5, 5, 38, 38));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(16, 16, 16, 16), 2, 2);
    });
}

// Time sliders: a span between two end marks (how long a segment lasts), and two
// ramps crossing (how long neighbours cross-fade).
void PaintTimeSliderIcons()
{
    Icon("icons/segment_length.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6, 12), QPointF(6, 36));
        p.drawLine(QPointF(42, 12), QPointF(42, 36));
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawRoundedRect(QRectF(10, 18, 28, 12), 3, 3);
    });
    Icon("icons/crossfade_length.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(4, 12), QPointF(16, 12), QPointF(36, 38), QPointF(44, 38)}));
        p.setPen(QPen(kAccent, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(4, 38), QPointF(12, 38), QPointF(32, 12), QPointF(44, 12)}));
    });
}

// The crossfade shapes of the slide show's shape list, each a curve rising from the
// bottom left to the top right in a frame, and the total play length (a clock over a bar).
void PaintCrossfadeShapeIcons()
{
    // Inside this function the name Shape means this struct and hides the function that paints the
    // masks. The curve takes the position in the fade from 0 to 1 and returns the level, also from
    // 0 to 1; the name becomes part of the file name.
    struct Shape {
        const char* name;
        std::function<double(double)> curve;
    };
    auto steps = [](int count) {
        // Gives count levels from 0 to 1, so the divisor is count - 1. With 5 the levels are 0,
        // 0.25, 0.5, 0.75 and 1, changing at x 0.2, 0.4, 0.6 and 0.8; at x = 1 the quotient is 5 /
        // 4 and min cuts it to 1. The tiny addend keeps a product just short of a whole number
        // from falling one step back. A count of 1 divides by 1 instead of 0.
        return [count](double x) { return std::min(1.0, std::floor(x * count + 1e-9) / (count - (count > 1 ? 1 : 0))); };
    };
    // The curves go from 0 at x = 0 to 1 at x = 1. Smooth is flat at both ends, while sharp is
    // steep at the ends and flat in the middle: at x = 0.25 its s is -0.5 and the level 0.4375.
    // The fast curves are the slow ones turned by half a turn, 1 - (1 - x)² against x².
    const Shape shapes[] = {
        {"linear", [](double x) { return x; }},
        {"smooth", [](double x) { return x * x * (3 - 2 * x); }},
        {"sharp", [](double x) { const double s = 2 * x - 1; return 0.5 + 0.5 * s * s * s; }},
        {"slow", [](double x) { return x * x; }},
        {"very_slow", [](double x) { return x * x * x * x; }},
        {"fast", [](double x) { return 1 - (1 - x) * (1 - x); }},
        {"very_fast", [](double x) { return 1 - std::pow(1 - x, 4); }},
        {"single_step", [](double x) { return x < 0.5 ? 0.0 : 1.0; }},
        {"5_step", steps(5)},
        {"10_step", steps(10)},
        {"20_step", steps(20)},
    };
    for (const Shape& shape : shapes) {
        Icon(QStringLiteral("icons/shape_%1.ico").arg(shape.name), [&shape](QPainter& p) {
            p.setPen(QPen(kFrame, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(5, 5, 38, 38));
            QPolygonF line;
            for (int i = 0; i <= 64; ++i) {
                const double x = i / 64.0;
                // Maps the unit square to 8..40 inside the frame at 5..43. The level is subtracted
                // because y grows downwards, so 0 lies at y = 40 and 1 at y = 8. The clamp keeps a
                // curve that overshoots inside the frame. With 65 points half a unit apart, the
                // jumps of the stepped curves look upright.
                line << QPointF(8 + 32 * x, 40 - 32 * std::clamp(shape.curve(x), 0.0, 1.0));
            }
            p.setPen(QPen(kAccent, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(line);
        });
    }
    Icon("icons/play_length.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 3));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(24, 19), 15, 15);
        p.setPen(QPen(kGlyph, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(24, 19), QPointF(24, 9));
        // 30 degrees below the horizontal is four o'clock, with the hand's tip at about (26 + 5,
        // 23), 8 units from the centre. The minute hand above is 10 long and points to twelve.
        p.drawLine(QPointF(24, 19), QPointF(24 + 8 * std::cos(M_PI / 6), 19 + 8 * std::sin(M_PI / 6)));
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawRoundedRect(QRectF(6, 38, 36, 7), 3, 3);
    });
}

// Slide-show presets: a stack of photo frames (the presets), the stack with a plus (save
// as a preset), and a check mark (accept a typed name).
void PaintPresetIcons()
{
    // One photo, 28 × 22, with its upper left corner at (x, y). The mountains keep 3 or 4 units
    // from the borders. The white face hides whatever lies below, so callers paint the rearmost
    // frame first.
    auto frame = [](QPainter& p, qreal x, qreal y, const QColor& fill) {
        p.setPen(QPen(kGlyph, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(x, y, 28, 22), 2, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPolygon(QPolygonF({QPointF(x + 4, y + 18), QPointF(x + 12, y + 8), QPointF(x + 18, y + 14),
                                 QPointF(x + 21, y + 11), QPointF(x + 25, y + 18)}));
    };
    Icon("icons/presets.ico", [&](QPainter& p) {
        frame(p, 4, 6, kFrame);
        frame(p, 10, 12, QColor(0x7F, 0xB8, 0xF0));
        // The front frame reaches (44, 42), which leaves room for the outline on the 48-unit grid;
        // a further shift would soon cut it off.
        frame(p, 16, 20, kAccent);
    });
    Icon("icons/save_preset.ico", [&](QPainter& p) {
        frame(p, 4, 6, kFrame);
        frame(p, 10, 14, kAccent);
        p.setPen(QPen(kHot, 5, Qt::SolidLine, Qt::RoundCap));
        // The plus is centred at (38, 36) with arms of 8 units, over the lower right corner of the
        // front frame. It is drawn last so that the frame does not cover it.
        p.drawLine(QPointF(38, 28), QPointF(38, 44));
        p.drawLine(QPointF(30, 36), QPointF(46, 36));
    });
}

// The pan, crop and zoom pane: zoom in and out, the two flips, the two quarter turns and
// restore.
void PaintPanCropIcons()
{
    auto lensSign = [](QPainter& p, bool plus) {
        // The signs are centred on the lens at (20, 20). The level stroke belongs to both icons
        // and the upright one turns the minus into a plus.
        Lens(p, 20, 20, 13);
        p.setPen(QPen(kAccent, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(13, 20), QPointF(27, 20));
        if (plus) p.drawLine(QPointF(20, 13), QPointF(20, 27));
    };
    Icon("icons/pancrop_zoom_in.ico", [&](QPainter& p) { lensSign(p, true); });
    Icon("icons/pancrop_zoom_out.ico", [&](QPainter& p) { lensSign(p, false); });
    // A filled half, its outlined mirror and the axis between them.
    auto flip = [](QPainter& p, bool horizontal) {
        p.save();
        // The vertical flip reuses the drawing of the horizontal one, turned by a quarter. A point
        // (x, y) lands on (48 - y, x), so the axis from (24, 2) to (24, 46) becomes a level line
        // at y = 24, and the filled left half ends up on top. The translate is needed because the
        // turn alone would move the drawing out to negative x.
        if (!horizontal) {
            p.translate(48, 0);
            p.rotate(90);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawPolygon(QPolygonF({QPointF(20, 8), QPointF(20, 40), QPointF(4, 40)}));
        p.setPen(QPen(kGlyph, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolygon(QPolygonF({QPointF(28, 8), QPointF(28, 40), QPointF(44, 40)}));
        p.setPen(QPen(kHot, 3, Qt::DashLine));
        p.drawLine(QPointF(24, 2), QPointF(24, 46));
        p.restore();
    };
    Icon("icons/pancrop_flip_h.ico", [&](QPainter& p) { flip(p, true); });
    Icon("icons/pancrop_flip_v.ico", [&](QPainter& p) { flip(p, false); });
    // Three quarters of a circle with the head at its end, turning the way asked.
    auto turn = [](QPainter& p, bool clockwise) {
        p.save();
        if (!clockwise) {
            p.translate(48, 0);
            p.scale(-1, 1);
        }
        p.setPen(QPen(kGlyph, 4.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(9, 9, 30, 30), 90 * 16, -270 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawPolygon(QPolygonF({QPointF(24, 0), QPointF(24, 18), QPointF(14, 9)}));
        p.restore();
    };
    Icon("icons/pancrop_rotate_cw.ico", [&](QPainter& p) { turn(p, true); });
    Icon("icons/pancrop_rotate_acw.ico", [&](QPainter& p) { turn(p, false); });
    Icon("icons/pancrop_restore.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(8, 12, 32, 24));
        p.setPen(QPen(kAccent, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(24, 6), QPointF(24, 42));
        p.drawLine(QPointF(2, 24), QPointF(46, 24));
    });
}

// The mix window's corner: lane heights grown, reduced, minimised and set to the default,
// as a stack of lanes with arrows that push their edges out or in.
void PaintLaneHeightIcons()
{
    auto lanes = [](QPainter& p, qreal top, qreal bottom, int count) {
        // The space left after the gaps is shared out equally. From 6 to 42 with 3 lanes, (36 - 6)
        // / 3 gives 10 units each: 6..16, 19..29 and 32..42. The outline takes 1 unit from either
        // side of a 3-unit gap, so 1 stays visible. The count must be at least 1, as it is a
        // divisor.
        const qreal gap = 3, height = (bottom - top - gap * (count - 1)) / count;
        p.setPen(QPen(kGlyph, 2));
        p.setBrush(kFaceBottom);
        for (int i = 0; i < count; ++i) p.drawRect(QRectF(14, top + i * (height + gap), 30, height));
    };
    // Arrows above and below the stack, pointing away from it (outwards) or at it.
    auto arrows = [](QPainter& p, qreal top, qreal bottom, bool outwards) {
        // The angles swap with the direction: outwards the upper arrow points up and the lower one
        // down, inwards the two face each other. Their places stay the same. For top 2 an outward
        // tip ends at about y = 2.5, so it does not leave the icon.
        Triangle(p, QPointF(7, top + 6), 10, outwards ? 270 : 90, kAccent);
        Triangle(p, QPointF(7, bottom - 6), 10, outwards ? 90 : 270, kAccent);
        // The pen is set here because Triangle has switched it off. The line joins the two arrows
        // into one and would vanish if it were drawn with the painter as they leave it.
        p.setPen(QPen(kAccent, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(7, top + 10), QPointF(7, bottom - 10));
    };
    Icon("icons/lanes_increase.ico", [&](QPainter& p) {
        lanes(p, 4, 44, 2);
        arrows(p, 2, 46, true);
    });
    Icon("icons/lanes_reduce.ico", [&](QPainter& p) {
        lanes(p, 14, 34, 2);
        arrows(p, 2, 46, false);
    });
    Icon("icons/lanes_minimise.ico", [&](QPainter& p) {
        p.setPen(QPen(kGlyph, 3, Qt::SolidLine, Qt::RoundCap));
        for (qreal y : {16.0, 24.0, 32.0}) p.drawLine(QPointF(14, y), QPointF(44, y));
        Triangle(p, QPointF(7, 8), 10, 90, kAccent);
        Triangle(p, QPointF(7, 40), 10, 270, kAccent);
    });
    Icon("icons/lanes_default.ico", [&](QPainter& p) {
        lanes(p, 6, 42, 3);
        p.setPen(QPen(kAccent, 4, Qt::SolidLine, Qt::RoundCap));
        // The two ticks stand beside the gaps of the three-lane stack, which are centred at 17.5
        // and 30.5. They depend on the numbers passed to lanes just above.
        p.drawLine(QPointF(3, 18), QPointF(9, 18));
        p.drawLine(QPointF(3, 30), QPointF(9, 30));
    });
}

// Cursors: black shapes with a white outline on 32 × 32, the hot spot where they act.
QPainterPath ArrowHead(QPointF tip, qreal angle, qreal length = 7, qreal half = 5)
{
    QPainterPath head;
    // The tip is at the origin, so turning and moving the head puts it exactly on the point asked
    // for. The head extends backwards from there by length and to both sides by half. Angles run
    // clockwise from pointing right, as in Triangle.
    head.moveTo(0, 0);
    head.lineTo(-length, -half);
    head.lineTo(-length, half);
    head.closeSubpath();
    QTransform m;
    m.translate(tip.x(), tip.y());
    m.rotate(angle);
    return m.map(head);
}

// A shaft between two points with a head at each end that is asked for.
QPainterPath Shaft(QPointF from, QPointF to, bool headFrom, bool headTo, qreal width = 2.5)
{
    QLineF line(from, to);
    qreal angle = -line.angle();  // QLineF counts counter-clockwise
    // The shaft is turned into an outline instead of being drawn with a pen, so that it can be
    // merged with the heads and Cursor can put a single white border around the whole.
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    QLineF inner = line;
    // On an end with a head the shaft stops 6 units short. The head is 7 long, so they still
    // overlap by 1, and the blunt end of the shaft does not stick out past the tip. From (16, 3)
    // to (16, 29) the shaft itself runs from y 9 to 23. The points have to be more than 12 apart
    // when both ends have heads, and never equal, since the length is a divisor.
    if (headTo) inner.setP2(line.pointAt(1 - 6 / line.length()));
    if (headFrom) inner.setP1(line.pointAt(6 / line.length()));
    QPainterPath path;
    path.moveTo(inner.p1());
    path.lineTo(inner.p2());
    QPainterPath shape = stroker.createStroke(path);
    if (headTo) shape = shape.united(ArrowHead(to, angle));
    // The head at the start looks back along the line, hence the half turn.
    if (headFrom) shape = shape.united(ArrowHead(from, angle + 180));
    return shape;
}

QPainterPath Pointer(QPointF at = QPointF(1, 1), qreal scale = 1)
{
    QPainterPath arrow;
    // The first point is the tip, so after the transform it lies exactly on at. The default (1, 1)
    // matches the hot spot {1, 1} that the pointer cursors pass; moving one without the other
    // would make clicks land beside the tip.
    const QPointF points[] = {{0, 0}, {0, 16}, {4, 12.5}, {7, 19}, {9.5, 18}, {6.5, 11.5}, {11.5, 11.5}};
    arrow.moveTo(points[0]);
    for (const QPointF& pt : points) arrow.lineTo(pt);
    arrow.closeSubpath();
    QTransform m;
    m.translate(at.x(), at.y());
    m.scale(scale, scale);
    return m.map(arrow);
}

// A rectangle as a path, so that it can take part in the unions and subtractions the cursors are
// made of.
QPainterPath Bar(QRectF r)
{
    QPainterPath bar;
    bar.addRect(r);
    return bar;
}

// The two paths become one picture in two colours, shape in black and accent in kAccent. The hot
// spot is given in whole pixels of the 32 × 32 picture and goes into the file through Save.
void Cursor(const QString& name, QPoint hotSpot, const QPainterPath& shape, const QPainterPath& accent = QPainterPath())
{
    QImage image = NewImage(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Outlines without overlaps, so that crossing strokes do not cancel out.
    QPainterPath body = shape.simplified(), extra = accent.simplified();
    QPainterPath all = body.united(extra);
    // The border is drawn first, around both parts together: half of the 2.5-wide pen, 1.25, shows
    // outside the shape. Drawing it around each part would put a white line between them where
    // they touch. The accent comes last, so it wins where the two overlap.
    p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::white);
    p.drawPath(all);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPath(body);
    p.setBrush(kAccent);
    p.drawPath(extra);
    p.end();
    Save(image, name, &hotSpot);
}

void PaintCursors()
{
    const QPointF c(16, 16);
    QPainterPath move = Shaft({16, 3}, {16, 29}, true, true).united(Shaft({3, 16}, {29, 16}, true, true));
    move = move.united(Bar(QRectF(14.5, 14.5, 3, 3)));  // where the shafts cross
    Cursor("cursors/move.png", {16, 16}, move);

    QPainterPath box;
    box.addRoundedRect(QRectF(13, 18, 14, 10), 2, 2);
    QPainterPath plus = Bar(QRectF(19, 19.5, 2, 7)).united(Bar(QRectF(16.5, 22, 7, 2)));
    Cursor("cursors/drag_item.png", {1, 1}, Pointer(), box);
    // The plus is joined to the black shape and cut out of the accent box. Without the cut the
    // box, which is painted last, would cover it. Both are centred at (20, 23).
    Cursor("cursors/drag_copy.png", {1, 1}, Pointer().united(plus), box.subtracted(plus));
    QPainterPath ring;
    ring.addEllipse(QRectF(14, 16, 14, 14));
    QPainterPath hole;
    hole.addEllipse(QRectF(16.5, 18.5, 9, 9));
    QTransform slash;
    slash.translate(21, 23);
    slash.rotate(45);
    // The ring is 2.5 thick around a hole of radius 4.5. The slash is 5 long to each side of the
    // common centre (21, 23), so its ends reach half a unit into the ring and join it without a
    // gap.
    QPainterPath no = ring.subtracted(hole).united(slash.map(Bar(QRectF(-5, -1.2, 10, 2.4))));
    Cursor("cursors/no_drop.png", {1, 1}, Pointer(), no);

    Cursor("cursors/size_nesw.png", {16, 16}, Shaft({25, 7}, {7, 25}, true, true));
    Cursor("cursors/size_nwse.png", {16, 16}, Shaft({7, 7}, {25, 25}, true, true));

    // Hands: a palm with fingers, open or closed.
    auto hand = [](qreal fingerLength) {
        QPainterPath h;
        // Palm, fingers and thumb overlap, and under the odd-even rule the overlaps would turn
        // into holes. The winding rule keeps them filled until simplified merges the parts.
        h.setFillRule(Qt::WindingFill);
        h.addRoundedRect(QRectF(8, 14, 17, 14), 5, 5);
        // A finger starts fingerLength above the palm's top at 14 and always ends at 18, 4 units
        // inside the palm, so any length stays attached. The open hand's 9 puts the fingertips at
        // y = 5, the closed one's 3 at y = 11. The last finger ends at 24.7, within the palm's
        // right side at 25.
        for (int i = 0; i < 4; ++i) h.addRoundedRect(QRectF(8.5 + i * 4.2, 14 - fingerLength, 3.6, fingerLength + 4), 1.8, 1.8);
        h.addRoundedRect(QRectF(3.5, 17, 7, 3.6), 1.8, 1.8);
        return h.simplified();
    };
    Cursor("cursors/hand_open.png", {16, 14}, hand(9));
    Cursor("cursors/hand_closed.png", {16, 16}, hand(3));

    Cursor("cursors/size_ns_split.png", {16, 16}, Shaft({16, 2}, {16, 30}, true, true).united(Bar(QRectF(6, 14.5, 20, 3))));
    Cursor("cursors/size_we_split.png", {16, 16},
           Shaft({2, 16}, {30, 16}, true, true).united(Bar(QRectF(13, 6, 2, 20))).united(Bar(QRectF(17, 6, 2, 20))));
    Cursor("cursors/scrub.png", {16, 16}, Shaft({3, 16}, {29, 16}, true, true), Bar(QRectF(15, 4, 2, 24)));

    const char* directions[] = {"n", "ne", "e", "se", "s", "sw", "w", "nw"};
    for (int i = 0; i < 8; ++i) {
        // -90 is up, and each step turns 45 degrees clockwise, in the order of the names above.
        // The tip lies 13 units from the centre and the tail 9.1 on the other side. For "ne" the
        // tip is about (25.2, 6.8), and toPoint rounds it to the hot spot (25, 7).
        qreal angle = -90 + 45 * i;
        QPointF tip = c + QPointF(13 * std::cos(angle * M_PI / 180), 13 * std::sin(angle * M_PI / 180));
        QPointF tail = c - (tip - c) * 0.7;
        Cursor(QStringLiteral("cursors/arrow_%1.png").arg(directions[i]), tip.toPoint(), Shaft(tail, tip, false, true));
    }

    Cursor("cursors/size_ns.png", {16, 16}, Shaft({16, 3}, {16, 29}, true, true));
    // The hot spot stays at the pointer's tip; the small double arrow below is the accent and just
    // shows the direction of the drag. It is 18 long, which leaves 6 units of plain shaft between
    // the two shortened ends.
    Cursor("cursors/fine_drag.png", {1, 1}, Pointer(), Shaft({12, 25}, {30, 25}, true, true, 2));
    QPainterPath node;
    node.addEllipse(QRectF(12.5, 12.5, 7, 7));
    Cursor("cursors/envelope_drag.png", {16, 16}, Shaft({16, 2}, {16, 30}, true, true), node);
    Cursor("cursors/lane_move.png", {16, 16}, Shaft({16, 2}, {16, 30}, true, true),
           Bar(QRectF(6, 11, 20, 2.5)).united(Bar(QRectF(6, 18.5, 20, 2.5))));
    // Four bars that stop 3 units from the centre on each side, so the spot under (16, 16) stays
    // free to be seen. The small square frame in the corner is a filled square of 9 with one of 6
    // cut out, which leaves walls of 1.5.
    QPainterPath lasso = Bar(QRectF(15, 2, 2, 11)).united(Bar(QRectF(15, 19, 2, 11)));
    lasso = lasso.united(Bar(QRectF(2, 15, 11, 2))).united(Bar(QRectF(19, 15, 11, 2)));
    QPainterPath lassoBox;
    lassoBox.addRect(QRectF(20.5, 20.5, 9, 9));
    lassoBox = lassoBox.subtracted(Bar(QRectF(22, 22, 6, 6)));
    Cursor("cursors/lasso.png", {16, 16}, lasso, lassoBox);
    QPainterPath pencil;
    pencil.moveTo(2, 30);
    pencil.lineTo(4, 22);
    pencil.lineTo(22, 4);
    pencil.lineTo(28, 10);
    pencil.lineTo(10, 28);
    pencil.closeSubpath();
    QPainterPath tipCap;
    tipCap.moveTo(2, 30);
    tipCap.lineTo(4, 22);
    tipCap.lineTo(10, 28);
    tipCap.closeSubpath();
    // The tip is cut off the black pencil and passed as the accent, so it shows in colour. The two
    // paths share the edge from (4, 22) to (10, 28), and the hot spot is the writing point (2,
    // 30).
    Cursor("cursors/pencil.png", {2, 30}, pencil.subtracted(tipCap), tipCap);
    QPainterPath rampIn, rampOut;
    rampIn.moveTo(4, 28);
    rampIn.lineTo(28, 6);
    rampIn.lineTo(28, 28);
    rampIn.closeSubpath();
    rampOut.moveTo(4, 6);
    rampOut.lineTo(28, 28);
    rampOut.lineTo(4, 28);
    rampOut.closeSubpath();
    // The hot spots are the upper corners of the ramps, (28, 6) for the rising one and (4, 6) for
    // the falling one. The small arrow above each ramp points towards that side.
    Cursor("cursors/fade_in.png", {28, 6}, Shaft({12, 12}, {24, 4}, false, true, 2), rampIn);
    Cursor("cursors/fade_out.png", {4, 6}, Shaft({20, 12}, {8, 4}, false, true, 2), rampOut);
}

}  // namespace

// The toolbar's commands.
void Arrow(QPainter& p, bool redo)
{
    // A hooked arrow turning back (undo) or on (redo).
    p.save();
    // Redo is undo seen in a mirror: x becomes 48 - x, so the head's tip moves from 4 to 44. The
    // move has to come before the scale, as the painter applies the call made last first. The save
    // and restore around it keep the mirror from affecting later drawing.
    if (redo) {
        p.translate(48, 0);
        p.scale(-1, 1);
    }
    p.setPen(QPen(kAccentDark, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath hook;
    hook.moveTo(12, 20);
    hook.lineTo(30, 20);
    // With both control points at x = 44 the curve swings out to 30 + 0.75 × 14 = 40.5, so the
    // bend stays within the icon with its 5-wide stroke.
    hook.cubicTo(44, 20, 44, 40, 30, 40);
    hook.lineTo(20, 40);
    p.drawPath(hook);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccentDark);
    p.drawPolygon(QPolygonF({QPointF(4, 20), QPointF(16, 10), QPointF(16, 30)}));
    p.restore();
}

void Bubble(QPainter& p, const QRectF& r, const QColor& fill, bool tailLeft)
{
    QPainterPath path;
    path.addRoundedRect(r, 6, 6);
    // The tail starts 8 units in from the chosen corner and leans outwards. For the rectangle (4,
    // 6, 28, 20) its corners are (12, 25), (6, 34) and (21, 25). It hangs 8 below the rectangle,
    // so callers have to leave that room beneath it.
    const qreal x = tailLeft ? r.left() + 8 : r.right() - 8;
    const qreal dx = tailLeft ? -2 : 2;
    path.moveTo(x, r.bottom() - 1);
    path.lineTo(x + dx * 3, r.bottom() + 8);
    path.lineTo(x + (tailLeft ? 9 : -9), r.bottom() - 1);
    p.setPen(QPen(kGlyph, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawPath(path.simplified());
}

// A wide picture (the tutorials button) as an icon of one image.
void WideIcon(const QString& name, int w, int h, const std::function<void(QPainter&)>& paint)
{
    // Paints in real pixels without the 48-unit scaling of Icon, since one image of an odd shape
    // has no common grid. Coordinates in the paint function therefore run to w and h.
    QImage image = NewImage(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    p.end();
    const QByteArray png = Png(image);
    QByteArray file;
    PutLe(file, 0, 2);
    PutLe(file, 1, 2);
    PutLe(file, 1, 2);
    // Width and height have one byte each in the entry, so neither may exceed 255 unless it is
    // exactly 256, which is stored as 0. The widest picture here is 159.
    PutLe(file, uint32_t(w), 1);
    PutLe(file, uint32_t(h), 1);
    PutLe(file, 0, 2);
    PutLe(file, 1, 2);
    PutLe(file, 32, 2);
    PutLe(file, uint32_t(png.size()), 4);
    // The single image starts after the 6-byte header and one 16-byte entry: 22.
    PutLe(file, 22, 4);
    file.append(png);
    QFile out(g_root + u'/' + name);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
        g_ok = false;
    }
}

// The lane headers: height buttons (16 x 8), remove, solo, BPM parameters, the envelope
// switches (volume, pan, video), beat sync off and on, collage and always on top.
void PaintTrackHeaderIcons()
{
    for (bool grow : {false, true}) {
        WideIcon(grow ? "icons/track_max.ico" : "icons/track_min.ico", 16, 8, [grow](QPainter& p) {
            // The icon is 8 pixels high, so these are pixel coordinates. Growing puts the line on
            // the bottom row (7.5) with the arrow pointing down to it, shrinking puts it on the
            // top row (0.5) with the arrow pointing up. The arrow's centre moves by 1 to keep it
            // within the height.
            p.setPen(QPen(kGlyph, 1));
            p.drawLine(QPointF(3, grow ? 7.5 : 0.5), QPointF(13, grow ? 7.5 : 0.5));
            Triangle(p, QPointF(8, grow ? 3.5 : 4.5), 6, grow ? 90 : 270, kGlyph);
        });
    }
    Icon("icons/track_remove.ico", [](QPainter& p) { Cross(p, 13, 6, QColor(0xB0, 0x3A, 0x2E)); });
    Icon("icons/track_solo.ico", [](QPainter& p) {
        // Headphones.
        p.setPen(QPen(kGlyph, 4, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // The upper half of the ellipse ends at y = 24 on both sides, exactly where the ear pads
        // begin. The pads are painted afterwards and cover its ends.
        p.drawArc(QRectF(8, 7, 32, 34), 0, 180 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawRoundedRect(QRectF(5, 24, 10, 17), 3, 3);
        p.drawRoundedRect(QRectF(33, 24, 10, 17), 3, 3);
    });
    Icon("icons/track_bpm.ico", [](QPainter& p) {
        // A metronome.
        Glyph(p, QPolygonF({QPointF(17, 6), QPointF(31, 6), QPointF(40, 42), QPointF(8, 42)}), kFaceBottom);
        p.setPen(QPen(kAccentDark, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(24, 34), QPointF(34, 10));
        p.setPen(Qt::NoPen);
        p.setBrush(kHot);
        // The weight lies on the pendulum's line from (24, 34) to (34, 10), which passes x = 30.25
        // at y = 19. If the line is moved, the weight has to be moved with it.
        p.drawEllipse(QPointF(30, 19), 4, 4);
    });
    // An envelope line with its nodes over what it shapes.
    auto envelope = [](QPainter& p, const QColor& line) {
        // The line and its nodes come from the same four points, so they cannot drift apart.
        // Drawing the nodes last lets their white rims interrupt the line. The callers paint what
        // the envelope shapes first and then this on top.
        const QPolygonF nodes({QPointF(6, 34), QPointF(18, 14), QPointF(30, 22), QPointF(42, 10)});
        p.setPen(QPen(line, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(nodes);
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(line);
        for (const QPointF& n : nodes) p.drawRect(QRectF(n.x() - 4, n.y() - 4, 8, 8));
    };
    Icon("icons/track_volume_env.ico", [envelope](QPainter& p) {
        Wave(p, 4, 44, 36, 8, QColor(0x9A, 0xA6, 0xB4));
        envelope(p, QColor(0x2B, 0x8A, 0x3E));
    });
    Icon("icons/track_pan_env.ico", [envelope](QPainter& p) {
        p.setPen(Qt::NoPen);
        Triangle(p, QPointF(8, 40), 9, 180, kFrame);
        Triangle(p, QPointF(40, 40), 9, 0, kFrame);
        envelope(p, QColor(0xE0, 0x50, 0x20));
    });
    Icon("icons/track_video_env.ico", [envelope](QPainter& p) {
        p.setPen(QPen(kFrame, 2));
        p.setBrush(QColor(0xDD, 0xEB, 0xFA));
        p.drawRoundedRect(QRectF(4, 8, 40, 34), 3, 3);
        envelope(p, QColor(0xE8, 0xC0, 0x20).darker(120));
    });
    for (bool on : {false, true}) {
        Icon(on ? "icons/track_beat_sync_on.ico" : "icons/track_beat_sync.ico", [on](QPainter& p) {
            // A note between two arrows that meet: the lane's items follow the beat.
            const QColor note = on ? kHot : kGlyph;
            p.setPen(Qt::NoPen);
            p.setBrush(note);
            p.drawEllipse(QRectF(12, 28, 13, 10));
            p.drawRect(QRectF(22, 8, 3.5, 25));
            p.drawRect(QRectF(22, 8, 12, 4));
            p.setPen(QPen(on ? kAccent : kFrame, 3.5, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            // Two arcs of 60 degrees half a turn apart: 200 to 260 degrees at the lower left and
            // 20 to 80 at the upper right, on a circle of radius 20 around the note.
            p.drawArc(QRectF(4, 4, 40, 40), 200 * 16, 60 * 16);
            p.drawArc(QRectF(4, 4, 40, 40), 20 * 16, 60 * 16);
        });
    }
    Icon("icons/track_collage.ico", [](QPainter& p) {
        // Pictures side by side on one frame.
        p.setPen(QPen(kGlyph, 2.5));
        p.setBrush(QColor(0x7F, 0xB8, 0xF0));
        p.drawRect(QRectF(5, 6, 18, 16));
        p.setBrush(QColor(0x9E, 0xCA, 0x8C));
        p.drawRect(QRectF(25, 6, 18, 16));
        p.setBrush(QColor(0xF2, 0xB8, 0x7C));
        p.drawRect(QRectF(5, 26, 38, 16));
    });
    Icon("icons/track_on_top.ico", [](QPainter& p) {
        // A picture lifted over another.
        p.setPen(QPen(kFrame, 2.5));
        p.setBrush(kFaceBottom);
        p.drawRect(QRectF(5, 18, 26, 24));
        p.setPen(QPen(kGlyph, 2.5));
        p.setBrush(QColor(0x7F, 0xB8, 0xF0));
        p.drawRect(QRectF(17, 6, 26, 24));
        // (30, 18) is the centre of the front picture, so the arrow lies on it and not on the one
        // behind. The front picture is painted second and covers the overlap.
        Triangle(p, QPointF(30, 18), 10, 270, kAccentDark);
    });
}

void PaintToolbarIcons()
{
    // Save: a disk.
    Icon("icons/save.ico", [](QPainter& p) {
        p.setPen(QPen(kAccentDark, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(kAccent);
        p.drawPolygon(QPolygonF({QPointF(6, 6), QPointF(36, 6), QPointF(42, 12), QPointF(42, 42), QPointF(6, 42)}));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(13, 8, 20, 12));
        p.drawRoundedRect(QRectF(12, 27, 24, 13), 2, 2);
        p.setBrush(kAccentDark);
        p.drawRect(QRectF(26, 10, 4, 8));
    });
    // Open: a folder.
    Icon("icons/open.ico", [](QPainter& p) {
        p.setPen(QPen(QColor(0xA8, 0x7A, 0x1E), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(QColor(0xF2, 0xC2, 0x4E));
        p.drawPolygon(QPolygonF({QPointF(4, 10), QPointF(18, 10), QPointF(22, 15), QPointF(40, 15), QPointF(40, 40),
                                 QPointF(4, 40)}));
        p.setBrush(QColor(0xFA, 0xD7, 0x7A));
        // The front flap shares its lower edge from (4, 40) to (40, 40) with the back and leans to
        // the right at the top, which makes the folder look open. It has to be painted after the
        // back.
        p.drawPolygon(QPolygonF({QPointF(10, 22), QPointF(46, 22), QPointF(40, 40), QPointF(4, 40)}));
    });
    Icon("icons/undo.ico", [](QPainter& p) { Arrow(p, false); });
    Icon("icons/redo.ico", [](QPainter& p) { Arrow(p, true); });
    // Record: a red dot in a ring.
    Icon("icons/record.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 3));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(5, 5, 38, 38));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xD8, 0x2A, 0x2A));
        p.drawEllipse(QRectF(14, 14, 20, 20));
    });
    // Record a take: a large red dot.
    Icon("icons/record_take.ico", [](QPainter& p) {
        QRadialGradient dot(QPointF(19, 17), 24);
        dot.setColorAt(0, QColor(0xF2, 0x5A, 0x4E));
        dot.setColorAt(1, QColor(0xB8, 0x1C, 0x1C));
        p.setPen(QPen(QColor(0x7A, 0x14, 0x14), 2.5));
        p.setBrush(dot);
        p.drawEllipse(QRectF(6, 6, 36, 36));
    });
    // Choose the output: a folder with a page in it.
    Icon("icons/choose_file.ico", [](QPainter& p) {
        p.setPen(QPen(QColor(0xA8, 0x7A, 0x1E), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(QColor(0xF2, 0xC2, 0x4E));
        p.drawPolygon(QPolygonF({QPointF(4, 12), QPointF(18, 12), QPointF(22, 17), QPointF(44, 17), QPointF(44, 42),
                                 QPointF(4, 42)}));
        p.setPen(QPen(kGlyph, 2));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(14, 6, 20, 26));
        for (int y = 12; y <= 24; y += 6) p.drawLine(QPointF(18, y), QPointF(30, y));
    });
    // The camera's own settings: a camera body with two sliders.
    Icon("icons/camera_props.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 2.5));
        p.setBrush(QColor(0xC9, 0xD3, 0xDF));
        p.drawRoundedRect(QRectF(4, 8, 30, 22), 3, 3);
        p.setBrush(kAccent);
        p.drawEllipse(QRectF(12, 12, 14, 14));
        p.setBrush(QColor(0xC9, 0xD3, 0xDF));
        // The brush goes back to the body's grey first because the lens has just been filled with
        // the accent colour.
        p.drawPolygon(QPolygonF({QPointF(34, 14), QPointF(44, 9), QPointF(44, 29), QPointF(34, 24)}));
        p.setPen(QPen(kGlyph, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6, 36), QPointF(42, 36));
        p.drawLine(QPointF(6, 43), QPointF(42, 43));
        p.setPen(Qt::NoPen);
        p.setBrush(kHot);
        p.drawEllipse(QRectF(14, 33, 6, 6));
        p.drawEllipse(QRectF(30, 40, 6, 6));
    });
    // The picture format: a frame with its corners pulled out.
    Icon("icons/video_format.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 2.5));
        p.setBrush(QColor(0x20, 0x24, 0x2A));
        p.drawRect(QRectF(10, 14, 28, 20));
        p.setPen(QPen(kAccent, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(4, 12), QPointF(4, 6), QPointF(10, 6)}));
        p.drawPolyline(QPolygonF({QPointF(38, 6), QPointF(44, 6), QPointF(44, 12)}));
        p.drawPolyline(QPolygonF({QPointF(4, 36), QPointF(4, 42), QPointF(10, 42)}));
        p.drawPolyline(QPolygonF({QPointF(38, 42), QPointF(44, 42), QPointF(44, 36)}));
    });
    // Extract CD audio: a disc.
    Icon("icons/cd_audio.ico", [](QPainter& p) {
        QRadialGradient shine(QPointF(18, 16), 30);
        shine.setColorAt(0, QColor(0xF4, 0xF7, 0xFB));
        shine.setColorAt(1, QColor(0xB7, 0xC4, 0xD6));
        p.setPen(QPen(kGlyph, 2.5));
        p.setBrush(shine);
        p.drawEllipse(QRectF(4, 4, 40, 40));
        p.setBrush(Qt::white);
        // The middle is filled with white and not cut out, so it stays white on a coloured ground,
        // unlike the hole of the support icon.
        p.drawEllipse(QRectF(18, 18, 12, 12));
        p.setPen(QPen(kAccent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(10, 10, 28, 28), 30 * 16, 70 * 16);
    });
    // Support: a life ring.
    Icon("icons/support.ico", [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xD8, 0x3A, 0x2E));
        p.drawEllipse(QRectF(4, 4, 40, 40));
        p.setBrush(Qt::white);
        // The wedges begin at 25, 115, 205 and 295 degrees and are 40 wide, so their middles fall
        // on the diagonals at 45, 135, 225 and 315. Like drawArc, drawPie counts in sixteenths of
        // a degree.
        for (int i = 0; i < 4; ++i) p.drawPie(QRectF(4, 4, 40, 40), (i * 90 + 25) * 16, 40 * 16);
        p.setBrush(QColor(0, 0, 0, 0));
        // This mode erases instead of painting: the middle becomes transparent again whatever the
        // brush's colour, so the ring has a true hole. A brush must still be set for the ellipse
        // to be filled. The mode stays on the painter, so anything drawn after it would erase too.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.drawEllipse(QRectF(15, 15, 18, 18));
    });
    // Content packs: a box.
    Icon("icons/content_packs.ico", [](QPainter& p) {
        p.setPen(QPen(QColor(0x8A, 0x5A, 0x22), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(QColor(0xD9, 0xA4, 0x62));
        // Three faces that meet at (24, 24), from the lightest on top to the darkest at the right.
        // Neighbours repeat the corners they share, so a moved corner has to be changed in each
        // face.
        p.drawPolygon(QPolygonF({QPointF(6, 16), QPointF(24, 8), QPointF(42, 16), QPointF(24, 24)}));
        p.setBrush(QColor(0xC4, 0x8A, 0x46));
        p.drawPolygon(QPolygonF({QPointF(6, 16), QPointF(24, 24), QPointF(24, 44), QPointF(6, 36)}));
        p.setBrush(QColor(0xB0, 0x78, 0x3A));
        p.drawPolygon(QPolygonF({QPointF(42, 16), QPointF(24, 24), QPointF(24, 44), QPointF(42, 36)}));
    });
    // Forums: two speech bubbles.
    Icon("icons/forum.ico", [](QPainter& p) {
        Bubble(p, QRectF(4, 6, 28, 20), QColor(0xDD, 0xEB, 0xFA), true);
        Bubble(p, QRectF(16, 20, 28, 18), Qt::white, false);
    });
    // About: an "i" in a circle.
    Icon("icons/about.ico", [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawEllipse(QRectF(4, 4, 40, 40));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(21, 10, 7, 7));
        p.drawRoundedRect(QRectF(21, 20, 7, 18), 2, 2);
    });
    // Video tutorials: a wide button face with a film strip and a play mark.
    WideIcon("icons/tutorials.ico", 159, 37, [](QPainter& p) {
        // Real pixels, not grid units. The 2-wide frame is centred on an outline 1 pixel in from
        // the edge, so it fills the outermost two pixels and is not cut off.
        p.setPen(QPen(kAccentDark, 2));
        p.setBrush(Vertical(QRectF(1, 1, 157, 35), kAccent, kAccentDark));
        p.drawRoundedRect(QRectF(1, 1, 157, 35), 8, 8);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x22, 0x2A, 0x36));
        p.drawRect(QRectF(12, 6, 44, 25));
        p.setBrush(Qt::white);
        for (int i = 0; i < 5; ++i) {
            p.drawRect(QRectF(15 + i * 8, 8, 4, 3));
            p.drawRect(QRectF(15 + i * 8, 26, 4, 3));
        }
        p.drawPolygon(QPolygonF({QPointF(29, 13), QPointF(29, 24), QPointF(39, 18.5)}));
        p.setBrush(QColor(255, 255, 255, 200));
        // Three bars for lines of text, 80, 62 and 44 wide, at y 9, 16 and 23. They stand to the
        // right of the film strip, which ends at 56.
        for (int i = 0; i < 3; ++i) p.drawRoundedRect(QRectF(66, 9 + i * 7, 80 - i * 18, 4), 2, 2);
    });
}

// The web browser bar, the shuttle slider's label and the preferences.
void PaintBrowserIcons()
{
    // A bold arrow pointing left (back) or right (forward).
    const auto bigArrow = [](QPainter& p, bool forward) {
        p.save();
        // The arrow is drawn pointing left, and forward mirrors it about the middle x = 24, so the
        // two buttons match exactly.
        if (forward) {
            p.translate(48, 0);
            p.scale(-1, 1);
        }
        Glyph(p, QPolygonF({QPointF(6, 24), QPointF(24, 8), QPointF(24, 17), QPointF(42, 17), QPointF(42, 31),
                            QPointF(24, 31), QPointF(24, 40)}),
              kAccent);
        p.restore();
    };
    Icon("icons/web_back.ico", [bigArrow](QPainter& p) { bigArrow(p, false); });
    Icon("icons/web_forward.ico", [bigArrow](QPainter& p) { bigArrow(p, true); });
    Icon("icons/web_home.ico", [](QPainter& p) {
        Glyph(p, QPolygonF({QPointF(24, 5), QPointF(44, 23), QPointF(4, 23)}), kHot);
        p.setPen(QPen(kAccentDark, 3));
        p.setBrush(QColor(0xDD, 0xEB, 0xFA));
        p.drawRect(QRectF(10, 23, 28, 19));
        p.setBrush(kAccentDark);
        p.drawRect(QRectF(20, 29, 8, 13));
    });
    Icon("icons/web_refresh.ico", [](QPainter& p) {
        p.setPen(QPen(kAccent, 5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Covers 290 degrees counter-clockwise from 60, which leaves a gap of 70 at the right. The
        // head sits at the start of the arc, near (31.5, 11), and points into the gap.
        p.drawArc(QRectF(9, 9, 30, 30), 60 * 16, 290 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawPolygon(QPolygonF({QPointF(29, 4), QPointF(40, 12), QPointF(27, 18)}));
    });
    // The shuttle: arrows both ways around a centre mark.
    Icon("icons/shuttle.ico", [](QPainter& p) {
        Glyph(p, QPolygonF({QPointF(3, 24), QPointF(17, 12), QPointF(17, 36)}), kGlyph);
        Glyph(p, QPolygonF({QPointF(45, 24), QPointF(31, 12), QPointF(31, 36)}), kGlyph);
        p.setPen(QPen(kGlyph, 4));
        p.drawLine(QPointF(24, 10), QPointF(24, 38));
    });
    Icon("icons/preferences.ico", [](QPainter& p) {
        p.setPen(QPen(kAccentDark, 3));
        p.setBrush(QColor(0xDD, 0xEB, 0xFA));
        // Eight teeth 45 degrees apart, each reaching from 13 to 21 units from the centre. The
        // disc of radius 15 is painted afterwards and hides their inner ends, so teeth and body
        // look like one gear.
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(24, 24);
            p.rotate(45.0 * i);
            p.drawRect(QRectF(-4, -21, 8, 8));
            p.restore();
        }
        p.drawEllipse(QRectF(9, 9, 30, 30));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(18, 18, 12, 12));
    });
    // The preview player's options: three lines of a menu with a drop-down mark.
    Icon("icons/player_options.ico", [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kGlyph);
        for (int row = 0; row < 3; ++row) p.drawRoundedRect(QRectF(5, 8 + 10 * row, 26, 5), 1.5, 1.5);
        Glyph(p, QPolygonF({QPointF(30, 30), QPointF(46, 30), QPointF(38, 40)}), kAccent);
    });
}

// The pan marker shown where the middle button went down: a ring with four arrows.
void PaintPanMarker()
{
    Icon("icons/pan_marker.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 3));
        // The partly transparent disc lets the content under the marker show through while the
        // arrows stay readable on it.
        p.setBrush(QColor(0xFF, 0xFF, 0xFF, 0xC0));
        p.drawEllipse(QRectF(4, 4, 40, 40));
        p.setBrush(kGlyph);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(21, 21, 6, 6));
        for (int i = 0; i < 4; ++i) {
            p.save();
            p.translate(24, 24);
            p.rotate(90 * i);
            // One arrow head pointing up, with its tip 18 units from the centre and inside the
            // ring of radius 20, is repeated at quarter turns. Restoring the painter in each round
            // keeps the turns from adding up.
            p.drawPolygon(QPolygonF({QPointF(-6, -11), QPointF(0, -18), QPointF(6, -11)}));
            p.restore();
        }
    });
}

// The media properties: its tabs, navigation, tempo, orientation and image length.
void PaintMediaPropIcons()
{
    // The HQS toggle unchecked: the empty box of ok.ico, which shows it checked.
    Icon("icons/prop_hqs_off.ico", [](QPainter& p) { Box(p, kFrame, QColor(0xEE, 0xF0, 0xF3)); });
    // A picture frame with a turning arrow (the orientation group).
    Icon("icons/prop_orientation.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 3));
        p.setBrush(QColor(0xDD, 0xEB, 0xFA));
        p.drawRect(QRectF(8, 14, 26, 20));
        p.setPen(QPen(kAccent, 4, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // The arc is on a circle of radius 12 around (30, 16) and starts at its right end, (42,
        // 16). The arrow head drawn next has its base at that height and points down.
        p.drawArc(QRectF(18, 4, 24, 24), 0, 150 * 16);
        Glyph(p, QPolygonF({QPointF(36, 16), QPointF(46, 16), QPointF(41, 24)}), kAccent);
    });
    // An arrow pointing up, turned by the quarter turn of each orientation button.
    for (int turn = 0; turn < 4; ++turn) {
        Icon(QString("icons/prop_turn_%1.ico").arg(turn * 90), [turn](QPainter& p) {
            // Moving the centre to the origin, turning and moving back rotates the arrow about
            // (24, 24) instead of the upper left corner. For turn = 1 the tip goes from (24, 4) to
            // (44, 24), so it points right. No restore is needed, as each size of the icon has a
            // painter of its own.
            p.translate(24, 24);
            p.rotate(90.0 * turn);
            p.translate(-24, -24);
            Glyph(p, QPolygonF({QPointF(24, 4), QPointF(40, 22), QPointF(30, 22), QPointF(30, 44), QPointF(18, 44),
                                QPointF(18, 22), QPointF(8, 22)}),
                  turn == 0 ? kGlyph : kAccent);
        });
    }
    // A mouse pointer over a small window (auto popup).
    Icon("icons/prop_auto_popup.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 3));
        p.setBrush(QColor(0xDD, 0xEB, 0xFA));
        p.drawRect(QRectF(4, 4, 28, 22));
        Glyph(p, QPolygonF({QPointF(22, 18), QPointF(42, 32), QPointF(33, 34), QPointF(38, 44), QPointF(33, 46),
                            QPointF(28, 36), QPointF(22, 42)}),
              kHot);
    });
    // The letter i in a circle (All Info).
    Icon("icons/prop_all_info.ico", [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawEllipse(QRectF(4, 4, 40, 40));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(21, 10, 6, 6));
        p.drawRoundedRect(QRectF(21, 19, 6, 19), 2, 2);
    });
    // A price tag (Tags).
    Icon("icons/prop_tags.ico", [](QPainter& p) {
        Glyph(p, QPolygonF({QPointF(6, 6), QPointF(24, 6), QPointF(44, 26), QPointF(26, 44), QPointF(6, 24)}), kHot);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(11, 11, 8, 8));
    });
    // A clock face (image length).
    Icon("icons/prop_image_length.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 3));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(5, 5, 38, 38));
        p.setPen(QPen(kAccent, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(24, 24), QPointF(24, 12));
        p.drawLine(QPointF(24, 24), QPointF(33, 29));
    });
    // A metronome (the tempo override).
    Icon("icons/prop_bpm_override.ico", [](QPainter& p) {
        Glyph(p, QPolygonF({QPointF(18, 4), QPointF(30, 4), QPointF(42, 44), QPointF(6, 44)}), kGlyph);
        p.setPen(QPen(kHot, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(24, 36), QPointF(36, 10));
    });
}

// The video output pane's strip: display toggles, snapshot, acceleration, the lag
// levels from none to heavy, and previous and next file.
void PaintVideoOutIcons()
{
    Icon("icons/vo_double.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 3));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(6, 22, 18, 18));
        p.setBrush(QColor(0xDD, 0xEB, 0xFA));
        p.setPen(QPen(kAccent, 3));
        p.drawRect(QRectF(14, 6, 28, 28));
    });
    Icon("icons/vo_stretch.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 3));
        p.setBrush(QColor(0xDD, 0xEB, 0xFA));
        p.drawRect(QRectF(5, 12, 38, 24));
        Glyph(p, QPolygonF({QPointF(9, 24), QPointF(17, 18), QPointF(17, 30)}), kAccent);
        Glyph(p, QPolygonF({QPointF(39, 24), QPointF(31, 18), QPointF(31, 30)}), kAccent);
    });
    Icon("icons/vo_aspect.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 3));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(5, 5, 38, 38));
        // The accent frame takes the full width of the square but just 20 of its 38 units in
        // height, which leaves free bands of 9 above and below it, like a wide picture shown in
        // its own proportions.
        p.setBrush(QColor(0xDD, 0xEB, 0xFA));
        p.setPen(QPen(kAccent, 3));
        p.drawRect(QRectF(5, 14, 38, 20));
    });
    Icon("icons/vo_snapshot.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 3));
        p.setBrush(QColor(0xC9, 0xD3, 0xDF));
        p.drawRoundedRect(QRectF(5, 13, 38, 27), 4, 4);
        p.drawRect(QRectF(16, 8, 14, 6));
        p.setBrush(QColor(0xDD, 0xEB, 0xFA));
        p.setPen(QPen(kAccent, 3));
        p.drawEllipse(QPointF(24, 27), 8, 8);
    });
    Icon("icons/vo_accel.ico", [](QPainter& p) {
        p.setPen(QPen(kGlyph, 3));
        p.setBrush(QColor(0xDD, 0xEB, 0xFA));
        p.drawRoundedRect(QRectF(4, 8, 40, 26), 3, 3);
        p.drawLine(QPointF(24, 34), QPointF(24, 40));
        p.drawLine(QPointF(14, 41), QPointF(34, 41));
        Glyph(p, QPolygonF({QPointF(26, 11), QPointF(15, 23), QPointF(23, 23), QPointF(20, 32), QPointF(32, 19),
                            QPointF(24, 19)}),
              kHot);
    });
    // Five bars, as many lit as the picture lags: green when on time, red when late.
    const QColor levels[] = {QColor(0x2E, 0x9E, 0x4A), QColor(0x8C, 0xB8, 0x2E), QColor(0xE0, 0xB0, 0x20),
                             QColor(0xE8, 0x6A, 0x1C), QColor(0xC8, 0x32, 0x2A)};
    for (int level = 0; level < 5; ++level) {
        Icon(QStringLiteral("icons/vo_lag%1.ico").arg(level), [level, &levels](QPainter& p) {
            p.setPen(Qt::NoPen);
            for (int bar = 0; bar < 5; ++bar) {
                // The bars are 8, 16, 24, 32 and 40 high and stand on y = 44, so the tallest
                // starts at 4.
                const qreal height = 8 + bar * 8;
                // Lit bars share the colour of the level and do not have one each. The comparison
                // includes the bar equal to the level, so level 0 shows one green bar and level 4
                // five red ones.
                p.setBrush(bar <= level ? levels[level] : QColor(0xC9, 0xD3, 0xDF));
                p.drawRect(QRectF(3 + bar * 9, 44 - height, 7, height));
            }
        });
    }
    Icon("icons/vo_prev.ico", [](QPainter& p) {
        // vo_next is the mirror image of this icon, with x replaced by 48 - x: the bar at 8..14
        // becomes 34..40. A change to one has to be made in the other as well.
        Glyph(p, QPolygonF(QRectF(8, 8, 6, 32)), kGlyph);
        Glyph(p, QPolygonF({QPointF(40, 8), QPointF(16, 24), QPointF(40, 40)}), kGlyph);
    });
    Icon("icons/vo_next.ico", [](QPainter& p) {
        Glyph(p, QPolygonF(QRectF(34, 8, 6, 32)), kGlyph);
        Glyph(p, QPolygonF({QPointF(8, 8), QPointF(32, 24), QPointF(8, 40)}), kGlyph);
    });
}

// Needs exactly one argument. The exit code is 2 for a wrong call, 1 when at least one file could
// not be written and 0 otherwise, so a build step can rely on it. No QGuiApplication is created:
// painting shapes into a QImage works without one, but drawing text would need it for the fonts.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmor_skinart <resources folder>\n");
        return 2;
    }
    g_root = QString::fromLocal8Bit(argv[1]);
    // mkpath also creates missing parent folders and succeeds when a folder already exists, so the
    // tool can be run again over its earlier output. Its result is not looked at here; a folder
    // that cannot be made shows up as failed writes in it.
    for (const char* sub : {"images", "icons", "cursors"}) QDir(g_root).mkpath(QString::fromLatin1(sub));
    // The painters share nothing but g_root and g_ok, and none reads a file another has written,
    // so their order does not matter. A new painter has to be called here to have its files made.
    PaintPictures();
    PaintCentreMarkers();
    PaintPlayMarkers();
    PaintSnapMarks();
    PaintSegmentMarks();
    PaintEnvelopeNodes();
    PaintSplash();
    PaintShapes();
    PaintIcons();
    PaintPanMarker();
    PaintFileIcons();
    PaintDocumentIcons();
    PaintClipIcons();
    PaintPaletteIcons();
    PaintVideoOutIcons();
    PaintUploadIcons();
    PaintTimeSliderIcons();
    PaintToolbarIcons();
    PaintTrackHeaderIcons();
    PaintBrowserIcons();
    PaintPresetIcons();
    PaintCrossfadeShapeIcons();
    PaintPanCropIcons();
    PaintLaneHeightIcons();
    PaintMediaPropIcons();
    PaintCursors();
    return g_ok ? 0 : 1;
}
