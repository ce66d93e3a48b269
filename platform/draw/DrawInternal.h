// The drawing layer's objects as the implementation sees them: QImage, QRegion and QFont
// behind the opaque handles, reference counts that keep a selected object alive after
// its owner deleted it, and the device state that SaveDC-style calls stack.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <atomic>
#include <string>
#include <vector>

#include "platform/draw/DrawObjects.h"
#include "platform/draw/DrawTypes.h"

namespace velmor {

// Shared by every object a device can select: the creator holds one reference, each
// device (and each saved state) that selects it holds another.
struct DrawObject {
    std::atomic<int32_t> refs{1};
    virtual ~DrawObject() = default;
};

inline void DrawObj_AddRef(DrawObject* object)
{
    if (object) object->refs.fetch_add(1, std::memory_order_relaxed);
}

inline void DrawObj_Unref(DrawObject* object)
{
    if (object && object->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete object;
}

// Makes the slot hold a reference to the object in place of the one it held.
template <class T>
void DrawObj_Assign(T*& slot, T* object)
{
    DrawObj_AddRef(object);
    DrawObj_Unref(slot);
    slot = object;
}

struct DrawBitmap : DrawObject {
    QImage image;  // Format_ARGB32_Premultiplied, 96 dpi
};

struct DrawPen : DrawObject {
    DrawPenStyle style = DrawPenStyle::Solid;
    int32_t width = 1;
    DrawColour colour = 0;
};

struct DrawBrush : DrawObject {
    DrawColour colour = 0;
};

struct DrawFont : DrawObject {
    DrawFontSpec spec;
    QFont font;
};

struct DrawRegion {
    QRegion region;
};

struct DrawPath {
    QPainterPath path;
};

// What SaveDC keeps and RestoreDC brings back.
struct DrawState {
    DrawBitmap* bitmap = nullptr;
    DrawPen* pen = nullptr;
    DrawBrush* brush = nullptr;
    DrawFont* font = nullptr;
    DrawColour textColour = 0;
    DrawColour bkColour = 0xFFFFFF;
    int32_t bkMode = kBkOpaque;
    QPoint origin;    // the logical point shown at device (0, 0)
    QPoint position;  // current position, logical
    bool hasClip = false;
    QRegion clip;     // device coordinates

    void Acquire() const;  // adds a reference to every selected object
    void Release();        // drops them
};

struct DrawDevice {
    DrawState state;
    std::vector<DrawState> saved;
    QImage* external = nullptr;  // an image of the window layer, when no bitmap is selected
};

// 96 dpi, so that font sizes in pixels come out the same on every target.
inline constexpr int kDrawDotsPerMeter = 3780;
QImage DrawImage_New(int width, int height);

inline QColor ToQColor(DrawColour c, int alpha = 255)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF), alpha);
}

inline QRect ToQRect(const DrawRect& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }

// The pixels a device draws on; null when nothing is selected.
QImage* DrawDev_Target(DrawDevice* device);
const QImage* DrawDev_Target(const DrawDevice* device);

// A painter on the device's target with its clip (device coordinates) and origin set;
// IsActive is false when the device has no target.
class DevicePainter {
public:
    explicit DevicePainter(DrawDevice* device);
    DevicePainter(const DevicePainter&) = delete;
    DevicePainter& operator=(const DevicePainter&) = delete;

    bool IsActive() const { return m_painter.isActive(); }
    QPainter& operator*() { return m_painter; }
    QPainter* operator->() { return &m_painter; }

private:
    QPainter m_painter;
};

// The font a device draws text with: the selected one, else the stock font.
QFont DrawDev_TextFont(const DrawDevice* device);

}  // namespace velmor
