#include "effects/DXTHost.h"

#include <algorithm>
#include <cmath>

#include "effects/PropBag.h"
#include "foundation/RefObject.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "shell/picture/PicSize.h"

namespace velmor {
namespace {

// The frame's visible picture fitted into the surface (never enlarged, centred) over black.
bool DrawFitted(CVideoBuffer& surface, CVideoBuffer& frame)
{
    CVideoBuffer* rgb = frame.GetRGB32();
    if (!rgb) return false;
    bool ok = surface.Clear(0);
    const CRectV source = rgb->GetVisibleRect();
    CRectV dest;
    GIDX_FitRect(surface.GetRect(), dest, source.Width(), source.Height(), false, false);
    if (ok && source.Width() > 0 && source.Height() > 0 && dest.Width() > 0 && dest.Height() > 0)
        ok = surface.ResizeRect(false, source, *rgb, dest);
    rgb->Release();
    return ok;
}

// A frame the transform can read as it is: RGB32 of the surfaces' size and row order, all
// of it visible, where fitting it would only copy it.
bool FitsAsIs(const CVideoBuffer& frame, const CVideoBuffer& surface)
{
    if (!frame.IsRGB32() || frame.GetWidth() != surface.GetWidth() || frame.GetHeight() != surface.GetHeight() ||
        frame.IsTopDown() != surface.IsTopDown())
        return false;
    const CRectV visible = frame.GetVisibleRect(), whole = surface.GetRect();
    return visible.left == whole.left && visible.top == whole.top && visible.right == whole.right &&
           visible.bottom == whole.bottom;
}

// Writes the output's pixels into frame A in A's own format, keeping A's attributes.
bool WriteBack(CVideoBuffer& frameA, CVideoBuffer& output)
{
    if (frameA.IsRGB32()) return frameA.CopyRect(output.GetRect(), CPointV(0, 0), output);
    const double start = frameA.GetStartTime(), end = frameA.GetEndTime();
    const int32_t visW = frameA.GetVisibleWidth(), visH = frameA.GetVisibleHeight();
    const bool topDown = frameA.IsTopDown();
    const bool ok = output.ConvertInto(&frameA);
    frameA.SetTimes(start, end);
    frameA.SetVisibleSize(visW, visH);
    if (frameA.IsTopDown() != topDown) frameA.InvertRowOrder();
    return ok;
}

}  // namespace

double DXTHost_Progress(double time, double start, double end)
{
    if (!(end > start)) return 1.0;
    const double p = (time - start) / (end - start);
    return std::isnan(p) ? 1.0 : std::clamp(p, 0.0, 1.0);
}

CDXTHost::CDXTHost(CDXTHostListener* listener, const Guid& clsid)
    : m_listener(listener), m_transform(DXTransform_Create(clsid))
{
}

CDXTHost::~CDXTHost() { Release(); }

void CDXTHost::ReleaseSurfaces()
{
    RefPtr_Release(m_output);
    RefPtr_Release(m_input1);
    RefPtr_Release(m_input0);
}

void CDXTHost::Release()
{
    ReleaseSurfaces();
    m_transform.reset();
    m_width = m_height = 0;
}

bool CDXTHost::SetSize(int32_t width, int32_t height)
{
    if (width == m_width && height == m_height && m_output) return true;
    ReleaseSurfaces();
    m_width = width;
    m_height = height;
    if (width < 1 || height < 1) return false;
    const CPointV size(width, height);
    try {
        m_input0 = MemMgr_GetVideoBuffer(size, kPixelRgb32);
        m_input1 = MemMgr_GetVideoBuffer(size, kPixelRgb32);
        m_output = MemMgr_GetVideoBuffer(size, kPixelRgb32);
    } catch (...) {
        ReleaseSurfaces();
        m_width = m_height = 0;
        return false;
    }
    if (!m_input0 || !m_input1 || !m_output) {
        ReleaseSurfaces();
        m_width = m_height = 0;
        return false;
    }
    for (CVideoBuffer* surface : {m_input0, m_input1, m_output}) surface->ResetForReuse();
    ++m_generation;
    if (m_listener) m_listener->OnSurfaceSize(width, height);
    return true;
}

CVideoBuffer* CDXTHost::Execute(CVideoBuffer* frameA, CVideoBuffer* frameB, double time, double start, double end)
{
    if (!frameA || !frameB || !m_transform) return nullptr;
    if (!SetSize(frameA->GetWidth(), frameA->GetHeight())) return nullptr;
    const float progress = float(DXTHost_Progress(time, start, end));
    // Frames already of the output's size and layout go in as they are; only the others
    // are fitted into a surface.
    const bool directB = FitsAsIs(*frameB, *m_input0);
    const bool directA = FitsAsIs(*frameA, *m_input1);
    if ((!directB && !DrawFitted(*m_input0, *frameB)) || (!directA && !DrawFitted(*m_input1, *frameA))) return nullptr;
    const CVideoBuffer& input0 = directB ? *frameB : *m_input0;
    const CVideoBuffer& input1 = directA ? *frameA : *m_input1;
    if (directA && m_transform->IsPointwise()) {
        // Each output pixel depends on the input pixels at its place alone: frame A can
        // take the result directly.
        if (m_transform->Execute(input0, input1, *frameA, progress, float(end - start)) < 0) return nullptr;
    } else {
        if (m_transform->Execute(input0, input1, *m_output, progress, float(end - start)) < 0) return nullptr;
        if (!WriteBack(*frameA, *m_output)) return nullptr;
    }
    frameA->AddRef();
    return frameA;
}

bool CDXTHost::LoadProperties(const CPropBag& bag) { return m_transform && m_transform->Load(bag) >= 0; }

}  // namespace velmor
