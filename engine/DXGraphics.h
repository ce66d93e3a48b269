// Presentation of video frames into windows: the module "DirectX Graphics". There is no
// graphics-card interface here, so it presents in software over the window layer: one
// adapter record per display (usable, with no YUV conversion and no hardware stretch, so
// every frame takes the copy path: converted to RGB32 and resized to the picture
// rectangle in a reused surface), one registration per presenting view sharing the
// window's "device" (the window's surface), and the black bars around the picture cleared
// once per layout change. Frames are presented from the calling (video) thread through
// Win_Present.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "foundation/CritSection.h"
#include "foundation/Str.h"
#include "platform/window/Window.h"
#include "toolkit/draw/RectV.h"

namespace velmor {

class CVideoBuffer;

// Takes the lock order view, output window, DXGraphicsLock, DisplayLock.
CCritSection& DXGraphicsLock();

struct DXAdapterInfo {
    int32_t usable = 0;
    int32_t yv12 = 0;  // the card converts YV12 to RGB32: never here
    int32_t yuy2 = 0;
    CPointV displayMode;  // the display's size in pixels
    CStr deviceName;      // as the display list names the display
    CStr description;     // its device string
    int32_t monitor = -1;  // the display's index
};

// What a window presents into: its surface, shared by every registration of the window.
struct DXDevice {
    WindowId window = 0;
};

struct DXWndReg {
    WindowId window = 0;
    std::shared_ptr<DXDevice> device;
    int32_t adapter = -1;
    int32_t hardwareStretch = 0;
    int32_t yv12 = 0, yuy2 = 0;
    CVideoBuffer* surface = nullptr;  // one reference
    int32_t surfaceWidth = 0, surfaceHeight = 0, surfaceFormat = 0;
    CRectV lastBox;      // cleared at the last layout change
    CRectV lastPicture;  // the picture rectangle then
};

struct DXDisplayFlags {
    bool doubleSize = false;
    bool stretch = false;
    bool keepAspect = false;
};

// Module init and kill.
bool DXGraphics_Init();
bool DXGraphics_Term();

// A registration of the window, or null when the window lies on no display (or its
// surface cannot be had). A window registered already shares its device.
DXWndReg* DXGraphics_RegWnd(WindowId window);
void DXGraphics_UnregWnd(DXWndReg* reg);
// Makes the window's device anew (after a change of presentation mode).
void DXGraphics_ResetDevice(WindowId window);
// Presents the frame (or, without one, black) into box of the registration's window
// (client coordinates), fitted by the flags. The frame is only read. False when nothing
// was presented.
bool DXGraphics_Paint(CVideoBuffer* frame, DXWndReg* reg, const CRectV& box, const DXDisplayFlags& flags);

// The registrations, in registration order (tests read them under the lock).
const std::list<DXWndReg>& DXGraphics_GetRegistrations();
int32_t DXGraphics_GetAdapterCount();

// A view's or output window's link to presentation.
struct DXWndLink {
    WindowId window = 0;
    DXWndReg* reg = nullptr;
    int32_t regFailed = 0;
    int32_t failureToReport = 0;
};

// Registers on first use; false when the link has no registration (the owner paints
// through GDI) or presenting failed.
bool DXWndLink_Present(DXWndLink& link, CVideoBuffer* frame, const CRectV& box, const DXDisplayFlags& flags);
void DXWndLink_ResetDevice(DXWndLink& link);
void DXWndLink_Release(DXWndLink& link);
// UI thread, once a second: tells the user of a failed registration, once per display and
// card in the run.
void DXWndLink_ReportFailure(DXWndLink& link);

// Forgets which failure messages were shown (tests).
void DXGraphics_ForgetReported();

}  // namespace velmor
