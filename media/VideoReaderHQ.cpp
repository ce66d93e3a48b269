/*
 * Turns a moving play cursor into decoded video frames, with one path for forward play and another
 * for backward play. GetFrame hands the cursor to the path for its direction, which compares it
 * with m_playPosition, the cursor of the call before, to choose between reading on and DoSeek.
 * Forward play keeps its latest frame in m_current, backward play fills m_cache and empties it
 * from the end, and DoSeek drops both. Frames are reference counted: the object holds one
 * reference for itself and adds one for what it gives out.
 */
#include "media/VideoReaderHQ.h"

#include <algorithm>
#include <exception>

#include "foundation/Log.h"
#include "media/MediaDisplayLookup.h"
#include "media/MediaReader.h"
#include "media/MemMgr.h"
#include "media/VideoBuffer.h"
#include "shell/picture/PicSize.h"

namespace velmor {

namespace {

constexpr int32_t kLogLevel = 9;
// Forward play seeks when the cursor goes back more than this or ahead more than the
// jump; nearer cursors read on and drop what lies before them.
constexpr double kForwardBack = 0.02;
constexpr double kForwardJump = 1.5;
// Backward play seeks when the cursor rises more than the first value or falls more than the
// second. After a cursor of 5.0, 5.05 is looked up in the cache, while 5.2 and 3.4 both seek.
constexpr double kReverseAhead = 0.1;
constexpr double kReverseJump = 1.5;
// Backward play decodes forward from this far before the cursor.
constexpr double kReverseLead = 1.0;
// A cursor this close to a frame's end belongs to the next frame: a render at the
// media's own rate asks at frame boundaries, and a clock summed frame by frame lands a
// hair either side of them.
constexpr double kFrameEdge = 0.0001;
constexpr int32_t kQuality = 100;

const char* const kSeekName = "CVideoReaderHQ::DoSeek";
const char* const kFwdName = "CVideoReaderHQ::BleedFrameFwd";
const char* const kRevName = "CVideoReaderHQ::BleedFrameRev";

bool IsQuarterTurn(int32_t orientation) { return orientation == 1 || orientation == 3; }

}  // namespace

CVideoReaderHQ::CVideoReaderHQ(const CStr& path, const CPointV& box, bool& ok) : m_path(path)
{
    ok = false;
    if (!MediaDisplay_Lookup(path, m_displaySize, m_orientation)) return;
    bool opened = false;
    try {
        m_reader = std::make_unique<CMediaReader>(path, opened);
    } catch (const std::exception&) {
        m_reader.reset();
        return;
    }
    if (!opened) return;
    PicSize size;
    PicSize_SetFloat(size, float(m_displaySize.x), float(m_displaySize.y));
    // The smaller ratio makes both sides fit. A 1920x1080 video in a 1280x1280 box gives
    // min(0.667, 1.185), so about 1280x720. The factor may exceed 1: 640x360 in 1280x720 is
    // doubled.
    const float f = std::min(float(box.x) / float(size.width), float(box.y) / float(size.height));
    PicSize_SetFloat(size, float(size.width) * f, float(size.height) * f);
    m_outputSize = PicSize_GetIntSize(size);
    // Decoded on the codec's own threads: a render reads every frame of every clip, and one
    // thread decoding a 720p stream takes about three times as long.
    ok = m_reader->OpenVideo(m_outputSize, 1, kPixelRgb32) != 0;
}

CVideoReaderHQ::~CVideoReaderHQ()
{
    m_reader.reset();
    ClearCache();
}

void CVideoReaderHQ::GetSize(CPointV& size) const
{
    size = IsQuarterTurn(m_orientation) ? CPointV(m_displaySize.y, m_displaySize.x) : m_displaySize;
}

void CVideoReaderHQ::ClearCache()
{
    if (m_current) m_current->Release();
    m_current = nullptr;
    for (CVideoBuffer* frame : m_cache) frame->Release();
    m_cache.clear();
}

int CVideoReaderHQ::SetPosition(double seconds)
{
    m_playPosition = std::max(seconds, 0.0);
    return DoSeek();
}

// Held frames belong to the old place in the file, so they go first. Backward play aims one second
// early to have frames to collect: a cursor of 5.0 seeks to 4.0, and 0.4 seeks to 0.
// m_playPosition itself stays at the cursor.
int CVideoReaderHQ::DoSeek()
{
    ClearCache();
    double at = m_playPosition - (m_reverse ? kReverseLead : 0.0);
    at = std::max(at, 0.0);
    if (Log_IsOn()) Log_Write(kLogLevel, kSeekName, __LINE__, u"Seeking to play position %f", at);
    if (m_reader) m_reader->Seek(at);
    ++m_seeks;
    return 1;
}

CVideoBuffer* CVideoReaderHQ::GetFrame(double time, int32_t reverse, int32_t, double)
{
    try {
        // m_reverse has to change before DoSeek, which reads it to pick the target. With
        // m_playPosition already at the new time, the forward path sees no jump and does not seek
        // a second time.
        if (reverse != m_reverse) {
            m_reverse = reverse;
            m_playPosition = std::max(time, 0.0);
            DoSeek();
        }
        CVideoBuffer* frame = reverse ? BleedFrameRev(time) : BleedFrameFwd(time);
        if (!frame) return nullptr;
        CVideoBuffer* turned = nullptr;
        try {
            // turned is taken to carry a reference of its own even when it is the same object as
            // frame, so frame's reference is released on both outcomes.
            turned = frame->GetOrientedRGB32(m_orientation);
        } catch (const std::exception&) {
            frame->Release();
            throw;
        }
        frame->Release();
        // A new buffer goes straight to the caller. The same object is still held in m_current or
        // m_cache, where a caller's changes to it would show up in later calls.
        if (!turned || turned != frame) return turned;
        // The frame the reader keeps: the caller gets a copy of its own.
        CVideoBuffer* copy = nullptr;
        try {
            copy = MemMgr_GetVideoBuffer(CPointV(turned->GetWidth(), turned->GetHeight()), turned->GetPixelFormat());
            if (copy && !copy->CopyFrom(*turned)) {
                copy->Release();
                copy = nullptr;
            }
        } catch (const std::exception&) {
            if (copy) copy->Release();
            copy = nullptr;
        }
        turned->Release();
        return copy;
    } catch (const std::exception&) {
        return nullptr;
    }
}

CVideoBuffer* CVideoReaderHQ::BleedFrameFwd(double t)
{
    // After a cursor of 2.0, 2.04 reads on, while 1.97 and 3.6 seek.
    const double step = t - m_playPosition;
    if (step < -kForwardBack || step > kForwardJump) {
        m_playPosition = std::max(t, 0.0);
        DoSeek();
    }
    m_playPosition = t;
    // For a frame from 1.00 to 1.04, a cursor of 1.02 gets it again, while 1.03995 lies within
    // kFrameEdge of the end and moves on to the next. The loop below drops frames by the same
    // limit.
    if (m_current && t < m_current->GetEndTime() - kFrameEdge) {
        if (Log_IsOn()) {
            Log_Write(kLogLevel, kFwdName, __LINE__, u"Reusing previous frame for play cursor (%f), St = %f,End = %f", t,
                      m_current->GetStartTime(), m_current->GetEndTime());
            Log_Write(kLogLevel, kFwdName, __LINE__, u"Render frame rate must be higher than file frame rate.");
        }
        m_current->AddRef();
        return m_current;
    }
    while (CVideoBuffer* frame = m_reader ? m_reader->ReadVideoFrame(kQuality) : nullptr) {
        if (frame->GetEndTime() <= m_playPosition + kFrameEdge) {
            if (Log_IsOn())
                Log_Write(kLogLevel, kFwdName, __LINE__, u"Dumping frame (%f) as it is behind the play cursor (%f)",
                          frame->GetStartTime(), m_playPosition);
            frame->Release();
            continue;
        }
        if (!frame->IsTopDown()) {
            frame->Mirror(true);
            frame->SetTopDown(true);
        }
        if (Log_IsOn())
            Log_Write(kLogLevel, kFwdName, __LINE__, u"Returning frame for play cursor (%f), St = %f,End = %f", t,
                      frame->GetStartTime(), frame->GetEndTime());
        // The old frame is let go only once a new one is in hand, which leaves it available at the
        // end of the file. The reference that came with the read passes to m_current, and AddRef
        // makes the caller's.
        if (m_current) m_current->Release();
        m_current = frame;
        frame->AddRef();
        return frame;
    }
    if (Log_IsOn()) Log_Write(kLogLevel, kFwdName, __LINE__, u"End of file detected waiting for a frame of time %f", t);
    // Null when no usable frame has been read since the last seek, which emptied m_current.
    if (!m_current) return nullptr;
    if (Log_IsOn())
        Log_Write(kLogLevel, kFwdName, __LINE__, u"Returning last sample received with a timestamp of %f",
                  m_current->GetStartTime());
    m_current->AddRef();
    return m_current;
}

CVideoBuffer* CVideoReaderHQ::DropFramesFrom(double t)
{
    while (!m_cache.empty()) {
        CVideoBuffer* last = m_cache.back();
        if (last->GetStartTime() < t) return last;
        last->Release();
        m_cache.pop_back();
    }
    return nullptr;
}

CVideoBuffer* CVideoReaderHQ::BleedFrameRev(double t)
{
    const double step = t - m_playPosition;
    if (step > kReverseAhead || step < -kReverseJump) {
        m_playPosition = std::max(t, 0.0);
        DoSeek();
    }
    m_playPosition = t;
    if (CVideoBuffer* cached = DropFramesFrom(t)) {
        if (Log_IsOn())
            Log_Write(kLogLevel, kRevName, __LINE__, u"Sampled found in cache with start time of %f for play position of %f",
                      cached->GetStartTime(), t);
        cached->AddRef();
        return cached;
    }
    if (Log_IsOn())
        Log_Write(kLogLevel, kRevName, __LINE__, u"About to refill cache as no sample was found for play position of %f", t);
    // The cache is empty here, either after a seek or because the cursor has reached its earliest
    // frame. The second before the cursor is decoded anew, in forward order.
    m_playPosition = std::max(t, 0.0);
    DoSeek();
    while (CVideoBuffer* frame = m_reader ? m_reader->ReadVideoFrame(kQuality) : nullptr) {
        if (frame->GetStartTime() > m_playPosition) {
            frame->Release();
            break;
        }
        // At a cursor of 5.0, frames ending before 4.0 are dropped. At 30 frames a second about 32
        // remain, well below the cache's limit.
        if (frame->GetEndTime() < m_playPosition - kReverseLead) {
            if (Log_IsOn())
                Log_Write(kLogLevel, kRevName, __LINE__, u"Sample time is before the reset time so dumping sample %f --> %f",
                          frame->GetStartTime(), frame->GetEndTime());
            frame->Release();
        } else if (int32_t(m_cache.size()) < kHqCacheFrames) {
            if (Log_IsOn())
                Log_Write(kLogLevel, kRevName, __LINE__, u"Adding sample to cache with time %f", frame->GetStartTime());
            // Until the push succeeds nothing else owns the frame, so it is released before
            // GetFrame turns the exception into null.
            try {
                m_cache.push_back(frame);
            } catch (const std::exception&) {
                frame->Release();
                throw;
            }
        } else {
            if (Log_IsOn())
                Log_Write(kLogLevel, kRevName, __LINE__, u"Sample cache has overflowed, dumping sample with time %f --> %f",
                          frame->GetStartTime(), frame->GetEndTime());
            frame->Release();
        }
    }
    CVideoBuffer* found = DropFramesFrom(t);
    if (!found) {
        if (Log_IsOn()) {
            Log_Write(kLogLevel, kRevName, __LINE__,
                      u"Still no sample found after filling cache for play position %f - May be EOF", t);
            Log_Write(kLogLevel, kRevName, __LINE__, u"Failed to get frame for time %f, using a black frame", t);
        }
        return nullptr;
    }
    if (Log_IsOn())
        Log_Write(kLogLevel, kRevName, __LINE__, u"Returning frame for play cursor (%f), St = %f,End = %f", t,
                  found->GetStartTime(), found->GetEndTime());
    found->AddRef();
    return found;
}

}  // namespace velmor
