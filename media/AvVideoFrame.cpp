/*
 * Decodes into one pooled frame, reusing it for the frames passed over, then stamps and delivers
 * the one that is kept. The loop's last result decides success, and the frame is released on both
 * outcomes. The seek target is cleared even when decoding fails, but the position moves only once
 * a frame was decoded, whether or not delivery succeeds.
 */
#include "media/AvVideoFrame.h"

#include "media/DeliverVideo.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "media/VideoFormat.h"
#include "platform/codec/AvStreamDecoder.h"

namespace velmor {

bool AvVideo_ReadFrame(CAvStreamDecoder& decoder, const CVideoFormat& format, CSampleRequest& request, double& seekTarget,
                       double& position, bool topDown, AvFramePosition moveTo, const std::function<bool()>& feed)
{
    const CPointV size(format.GetWidth(), format.GetHeight());
    CVideoBuffer* frame = MemMgr_GetVideoBuffer(size, kPixelRgb24);
    if (!frame) return false;
    const float rate = format.GetFrameRate();
    // After a seek, frames from the key frame on are decoded and passed over up to the
    // one that starts within half a frame before the target.
    const double earliest = seekTarget - (rate > 0.0f ? 0.5 / double(rate) : 0.0);
    double start = -1.0;
    int r;
    for (;;) {
        r = decoder.ReceiveVideo(frame->GetPlane(0), frame->GetPitch(0), size.x, size.y, start);
        if (r == 0) {
            // Leaves r at 0, which counts as failure below.
            if (!feed()) break;
            continue;
        }
        // At 25 frames a second and a target of 2.0, earliest is 1.98: a frame at 1.96 is passed
        // over, one at 2.0 is kept. An untimed frame is accepted at once.
        if (r != 1 || seekTarget < 0.0 || start < 0.0 || start >= earliest) break;
    }
    seekTarget = -1.0;
    bool ok = r == 1;
    if (ok) {
        const double begin = start >= 0.0 ? start : position;
        frame->SetTopDown(topDown);
        // Without a frame rate the frame ends where it starts.
        frame->SetTimes(begin, begin + (rate > 0.0f ? 1.0 / double(rate) : 0.0));
        ok = DeliverVideoFrame(request, *frame, false) != 0;
        position = moveTo == AvFramePosition::Start ? begin : frame->GetEndTime();
    }
    frame->Release();
    return ok;
}

}  // namespace velmor
