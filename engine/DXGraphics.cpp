/*
 * Shows video frames in windows by converting them in memory and copying the result to the window.
 * A link registers its window at the first present; each paint then fits the picture into the box,
 * blackens the bars around it when the layout changed, fills the registration's RGB32 surface and
 * presents it. Registrations of the same window share one device but keep separate surfaces. The
 * adapter list and the registrations are shared state, changed under DXGraphicsLock. A failed
 * registration is only noted while presenting, and a separate call shows the message later.
 */
#include "engine/DXGraphics.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/display/Display.h"
#include "foundation/CommonDialogs.h"
#include "foundation/Log.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "platform/dialogs/DialogHost.h"
#include "shell/picture/PicSize.h"

namespace velmor {
namespace {

// HRESULT-style codes of the log lines.
constexpr uint32_t kErrOutOfMemory = 0x8007000E;
constexpr uint32_t kErrFail = 0x80004005;
constexpr uint32_t kErrNoWindow = 0x80070578;  // invalid window handle

// Takes the display name first, then the card. The finished text also serves as the key that stops
// a message from being repeated.
constexpr char16_t kNoAccelerationText[] =
    u"Video output to the display monitor \"%s\" on graphics card \"%s\" cannot be hardware accelerated. "
    u"\r\n\r\nAcceleration will be temporarily disabled for this device.";

// The registrations sit in a list because callers hold pointers to entries, which must stay valid
// while others are added or erased.
struct DXState {
    bool started = false;
    std::vector<DXAdapterInfo> adapters;
    std::list<DXWndReg> regs;
};

DXState& State()
{
    // Never destroyed: its texts would outlive the string manager at exit.
    static DXState* state = new DXState;
    return *state;
}

// Has its own lock, so reporting does not hold up painting.
struct Reported {
    std::mutex lock;
    std::set<std::u16string> texts;
};

Reported& ReportedTexts()
{
    static Reported reported;
    return reported;
}

// One adapter per display: a display is what a window presents on. Lock held.
void ReadAdapters()
{
    std::vector<DXAdapterInfo>& adapters = State().adapters;
    adapters.clear();
    const int32_t count = Display_GetCount();
    for (int32_t i = 0; i < count; ++i) {
        DXAdapterInfo info;
        WinRect rect;
        // A display without a rectangle still gets its entry, marked unusable, so that an entry's
        // index stays equal to its display number.
        info.usable = Display_GetRect(i, rect) ? 1 : 0;
        info.displayMode = CPointV(rect.right - rect.left, rect.bottom - rect.top);
        info.deviceName = Display_GetDeviceName(i);
        info.description = Display_GetDeviceString(i);
        info.monitor = i;
        adapters.push_back(std::move(info));
    }
}

void ReleaseSurface(DXWndReg& reg)
{
    if (reg.surface) reg.surface->Release();
    reg.surface = nullptr;
    // With the size back at zero, the next paint makes a new surface.
    reg.surfaceWidth = reg.surfaceHeight = reg.surfaceFormat = 0;
}

std::shared_ptr<DXDevice> CreateDevice(WindowId window, int32_t /*adapter*/)
{
    WinRect rect;
    // A window without a screen rectangle gets no device, and callers then have a null pointer to
    // test.
    if (!Win_GetSurfaceScreenRect(window, rect)) {
        Log_Write(1, "CreateDevice", __LINE__, u"CreateDevice(...) failed with error 0x%x", kErrNoWindow);
        return nullptr;
    }
    auto device = std::make_shared<DXDevice>();
    device->window = window;
    return device;
}

// The registration's RGB32 surface at the size, kept while size and format stay.
class CMakeLockSurf {
public:
    // A picture growing from 640 x 360 to 800 x 450 gives up the old surface and gets a new one.
    // If that yields none, the registration is left empty, so the next paint tries again.
    CMakeLockSurf(DXWndReg& reg, const CPointV& size, int32_t format)
    {
        if (!reg.surface || reg.surfaceWidth != size.x || reg.surfaceHeight != size.y || reg.surfaceFormat != format) {
            ReleaseSurface(reg);
            reg.surface = MemMgr_GetVideoBuffer(size, format);
            if (!reg.surface) {
                Log_Write(1, "CMakeLockSurf::CMakeLockSurf", __LINE__,
                          u"CreateOffscreenPlainSurface(...) failed with error 0x%x", kErrOutOfMemory);
                return;
            }
            reg.surfaceWidth = size.x;
            reg.surfaceHeight = size.y;
            reg.surfaceFormat = format;
        }
        // Borrowed: the registration keeps the reference, so this object releases nothing.
        m_surface = reg.surface;
        m_locked = m_surface->GetPlane(0) != nullptr;
        if (!m_locked) Log_Write(1, "CMakeLockSurf::CMakeLockSurf", __LINE__, u"LockRect(...) failed with error 0x%x", kErrFail);
    }
    bool IsLocked() const { return m_locked; }
    CVideoBuffer* GetSurface() const { return m_surface; }

private:
    CVideoBuffer* m_surface = nullptr;
    bool m_locked = false;
};

// Frames are reference counted, so the pointer gives back its reference instead of deleting. It is
// not called for null.
struct ReleaseFrame {
    void operator()(CVideoBuffer* frame) const { frame->Release(); }
};
using FrameRef = std::unique_ptr<CVideoBuffer, ReleaseFrame>;

// The frame as RGB32 at the surface's size, written into the surface with the frame's row
// order. The frame itself is only read.
bool FillSurface(CVideoBuffer& frame, CVideoBuffer& surface)
{
    const CPointV size = surface.GetSize();
    if (!frame.GetSize().Differs(size.x, size.y)) return frame.ConvertInto(&surface);
    // Without a scaled frame, the slower way below converts at full size first and resizes
    // afterwards.
    if (FrameRef scaled{MemMgr_GetScaledPlanar(frame, size)}) return scaled->ConvertInto(&surface);
    FrameRef rgb(frame.ConvertTo(kPixelRgb32));
    if (!rgb) return false;
    // The resize gets bare rows without their order, so the order is carried over by hand.
    surface.SetTopDown(rgb->IsTopDown());
    return surface.ResizeFrom(rgb->GetSize(), rgb->GetPlane(0), rgb->GetPitch(0));
}

WinRect ToWin(const CRectV& r) { return WinRect{r.left, r.top, r.right, r.bottom}; }

// The box around the picture, black.
void ClearBars(WindowId window, const CRectV& box, const CRectV& picture)
{
    // An empty picture shrinks to the box's top left corner; the second bar then covers the whole
    // box and the other three are empty.
    const CRectV pic = picture.IsEmpty() ? CRectV(box.left, box.top, box.left, box.top) : picture;
    // For a box of 800 x 600 and a picture from y 75 to 525, the first two bars cover 0 to 75 and
    // 525 to 600, while the side bars have no width and are skipped.
    const CRectV bars[] = {
        CRectV(box.left, box.top, box.right, std::max(box.top, pic.top)),
        CRectV(box.left, std::min(box.bottom, pic.bottom), box.right, box.bottom),
        CRectV(box.left, pic.top, std::max(box.left, pic.left), pic.bottom),
        CRectV(std::min(box.right, pic.right), pic.top, box.right, pic.bottom),
    };
    for (const CRectV& bar : bars)
        if (bar.right > bar.left && bar.bottom > bar.top) Win_Present(window, ToWin(bar), nullptr, 0);
}

// The copy path: the frame converted and resized into the surface, then copied to the
// picture rectangle of the window's surface.
bool Paint(CVideoBuffer& frame, DXWndReg& reg, const CRectV& picture)
{
    // The surface has the picture's exact size, so presenting is a plain copy without scaling.
    CMakeLockSurf lock(reg, CPointV(picture.Width(), picture.Height()), kPixelRgb32);
    if (!lock.IsLocked()) return false;
    CVideoBuffer& surface = *lock.GetSurface();
    if (!FillSurface(frame, surface)) {
        Log_Write(1, "Paint", __LINE__, u"UpdateSurface(...) failed with error 0x%x", kErrFail);
        return false;
    }
    const int32_t pitch = surface.GetPitch(0);
    const uint8_t* top = surface.GetPlane(0);
    // A bottom-up surface is read from its last row with a negative pitch: 450 rows of 3200 bytes
    // start at offset 1,436,800 and step back 3200 each.
    if (!surface.IsTopDown()) top += ptrdiff_t(surface.GetHeight() - 1) * pitch;
    if (!Win_Present(reg.device->window, ToWin(picture), top, surface.IsTopDown() ? pitch : -pitch)) {
        Log_Write(1, "Paint", __LINE__, u"Present(...) failed with error 0x%x", kErrFail);
        return false;
    }
    return true;
}

// Compares addresses only and does not read through the pointer, so one whose entry has been
// erased can still be asked about.
bool Owns(const DXWndReg* reg)
{
    for (const DXWndReg& r : State().regs)
        if (&r == reg) return true;
    return false;
}

}  // namespace

CCritSection& DXGraphicsLock()
{
    // Built at the first call, so it is ready whichever code asks first.
    static CCritSection lock;
    return lock;
}

bool DXGraphics_Init()
{
    CCritLock lock(DXGraphicsLock());
    State().started = true;
    ReadAdapters();
    return true;
}

bool DXGraphics_Term()
{
    CCritLock lock(DXGraphicsLock());
    // Surfaces are given back before the list is cleared, while the entries still point to them.
    for (DXWndReg& reg : State().regs) ReleaseSurface(reg);
    State().regs.clear();
    State().adapters.clear();
    State().started = false;
    return true;
}

DXWndReg* DXGraphics_RegWnd(WindowId window)
{
    CCritLock lock(DXGraphicsLock());
    DXState& state = State();
    for (const DXWndReg& other : state.regs) {
        if (other.window != window) continue;
        // The surface is left out of the copy: each registration has its own, so two views of
        // different sizes do not keep remaking one surface, and none is released twice.
        DXWndReg copy;
        copy.window = window;
        copy.device = other.device;
        copy.adapter = other.adapter;
        copy.hardwareStretch = other.hardwareStretch;
        copy.yv12 = other.yv12;
        copy.yuy2 = other.yuy2;
        state.regs.push_back(std::move(copy));
        return &state.regs.back();
    }
    // The displays may have changed since the module started.
    ReadAdapters();
    const int32_t display = Display_FindByWindow(window);
    if (display < 0) return nullptr;
    const CStr name = Display_GetDeviceName(display), description = Display_GetDeviceString(display);
    int32_t adapter = -1;
    for (size_t i = 0; i < state.adapters.size() && adapter < 0; ++i) {
        const DXAdapterInfo& info = state.adapters[i];
        // Both texts must match, ignoring case, and unusable entries are passed over.
        if (info.usable && info.deviceName.CompareNoCase(name) == 0 && info.description.CompareNoCase(description) == 0)
            adapter = int32_t(i);
    }
    if (adapter < 0) return nullptr;
    std::shared_ptr<DXDevice> device = CreateDevice(window, adapter);
    // The entry is added only after the device exists, so a failed attempt leaves nothing in the
    // list.
    if (!device) return nullptr;
    Log_Write(1, "DXGraphics_RegWnd", __LINE__, u"Hardware stretching %s", u"not supported");
    DXWndReg reg;
    reg.window = window;
    reg.device = std::move(device);
    reg.adapter = adapter;
    reg.yv12 = state.adapters[size_t(adapter)].yv12;
    reg.yuy2 = state.adapters[size_t(adapter)].yuy2;
    state.regs.push_back(std::move(reg));
    return &state.regs.back();
}

void DXGraphics_UnregWnd(DXWndReg* reg)
{
    CCritLock lock(DXGraphicsLock());
    std::list<DXWndReg>& regs = State().regs;
    for (auto it = regs.begin(); it != regs.end(); ++it) {
        // A null or unknown pointer matches no entry and changes nothing.
        if (&*it != reg) continue;
        ReleaseSurface(*it);
        regs.erase(it);
        return;
    }
}

void DXGraphics_ResetDevice(WindowId window)
{
    CCritLock lock(DXGraphicsLock());
    std::shared_ptr<DXDevice> device;
    bool first = true;
    for (DXWndReg& reg : State().regs) {
        if (reg.window != window) continue;
        ReleaseSurface(reg);
        reg.device.reset();
        // Tried once per call; the window's other registrations share the result, even when it is
        // null.
        if (first) device = CreateDevice(window, reg.adapter);
        first = false;
        reg.device = device;
        // Empty rectangles make the next paint see a changed layout and draw the bars again.
        reg.lastBox = reg.lastPicture = CRectV();
    }
}

bool DXGraphics_Paint(CVideoBuffer* frame, DXWndReg* reg, const CRectV& box, const DXDisplayFlags& flags)
{
    CCritLock lock(DXGraphicsLock());
    // Ownership is tested before the device is read, so an erased registration is refused without
    // being touched.
    if (!reg || !Owns(reg) || !reg->device) return false;
    const WindowId window = reg->device->window;
    if (!frame) {
        if (!Win_Present(window, ToWin(box), nullptr, 0)) {
            Log_Write(1, "Paint", __LINE__, u"Present(...) failed with error 0x%x", kErrFail);
            return false;
        }
        reg->lastBox = box;
        // Forgetting the picture makes the next real frame count as a layout change.
        reg->lastPicture = CRectV();
        return true;
    }
    // The frame is shared with the view, the output window and the UI thread's paint:
    // it is presented in the row order it has and never turned over.
    const int32_t scale = flags.doubleSize ? 2 : 1;
    // Double size asks for 640 x 480 for a 320 x 240 frame, with stretching off. The intersection
    // keeps the picture, and so the surface, within the box.
    CRectV picture;
    GIDX_FitRect(box, picture, frame->GetWidth() * scale, frame->GetHeight() * scale,
                 flags.doubleSize ? false : flags.stretch, flags.keepAspect);
    picture.IntersectWith(box);
    // Bars are drawn only when the layout changes, not with each frame.
    if (box.Differs(reg->lastBox) || picture.Differs(reg->lastPicture)) {
        reg->lastBox = box;
        reg->lastPicture = picture;
        ClearBars(window, box, picture);
    }
    // Nothing to show counts as success, and no surface of zero size is requested.
    if (picture.Width() <= 0 || picture.Height() <= 0) return true;
    return Paint(*frame, *reg, picture);
}

const std::list<DXWndReg>& DXGraphics_GetRegistrations() { return State().regs; }

int32_t DXGraphics_GetAdapterCount()
{
    CCritLock lock(DXGraphicsLock());
    return int32_t(State().adapters.size());
}

bool DXWndLink_Present(DXWndLink& link, CVideoBuffer* frame, const CRectV& box, const DXDisplayFlags& flags)
{
    if (!link.reg && !link.regFailed) {
        link.reg = DXGraphics_RegWnd(link.window);
        if (!link.reg) {
            // Remembered, so a window that cannot be registered is not tried again with each
            // frame.
            link.regFailed = 1;
            link.failureToReport = 1;
        }
    }
    if (!link.reg) return false;
    return DXGraphics_Paint(frame, link.reg, box, flags);
}

void DXWndLink_ResetDevice(DXWndLink& link)
{
    // Works by window, so other links on the same window get the new device too.
    if (link.reg) DXGraphics_ResetDevice(link.window);
}

void DXWndLink_Release(DXWndLink& link)
{
    if (link.reg) DXGraphics_UnregWnd(link.reg);
    // Cleared so that a later present registers anew; regFailed is left as it is.
    link.reg = nullptr;
}

void DXWndLink_ReportFailure(DXWndLink& link)
{
    if (!link.failureToReport) return;
    // Cleared before the early returns, so one failure leads to at most one message.
    link.failureToReport = 0;
    // A window beside every screen is told of the screen nearest to it.
    WinRect rect;
    if (!Win_GetSurfaceScreenRect(link.window, rect)) return;
    const int32_t display = Display_FindNearest(rect);
    if (display < 0) return;
    CStr text;
    text.Format(kNoAccelerationText, Display_GetDeviceName(display).GetString(),
                Display_GetDeviceString(display).GetString());
    {
        // This block ends before the message box opens, so the lock is not held while the user
        // reads.
        Reported& reported = ReportedTexts();
        std::lock_guard<std::mutex> guard(reported.lock);
        if (!reported.texts.insert(std::u16string(text.GetString())).second) return;
    }
    AppMessageBox(0, text, kMbIconWarning);
}

void DXGraphics_ForgetReported()
{
    Reported& reported = ReportedTexts();
    std::lock_guard<std::mutex> guard(reported.lock);
    // Lets the same texts be shown again, but a link whose registration failed stays marked.
    reported.texts.clear();
}

}  // namespace velmor
