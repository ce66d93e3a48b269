/*
 * Manages the reference a request holds on its delivered frame, and passes times and row order on
 * to that frame.
 */
#include "media/SampleRequest.h"

#include "media/VideoBuffer.h"

namespace velmor {

void CSampleRequest::AttachFrame(CVideoBuffer* frame)
{
    if (frame) frame->AddRef();  // first, in case the frame is the one held
    RefPtr_Release(m_result);
    // The reference added above now belongs to the request; a null frame leaves it without a
    // result.
    m_result = frame;
}

void CSampleRequest::Release() { RefPtr_Release(m_result); }

double CSampleRequest::GetResultStartTime() const { return m_result ? m_result->GetStartTime() : 0.0; }

int CSampleRequest::SetResultTimes(double start, double end)
{
    if (!m_result) return 0;
    m_result->SetTimes(start, end);
    return 1;
}

int CSampleRequest::SetResultTopDown(bool topDown)
{
    if (!m_result) return 0;
    m_result->SetTopDown(topDown);
    return 1;
}

}  // namespace velmor
