/*
 * Forwards pictures to the current request; one refusal stays remembered until the next BeginCall.
 */
#include "media/FramePostProcessor.h"

#include "media/DeliverVideo.h"

namespace velmor {

int32_t CFramePostProcessor::ProcessFrame(const CodecPicture& picture)
{
    if (m_request && !DeliverVideoData(picture, *m_request)) m_refused = true;
    return kCodecOk;
}

}  // namespace velmor
