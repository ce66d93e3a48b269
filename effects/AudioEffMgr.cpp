// CAudioEffMgr: without a hosted audio effect family every call is a pass-over.
#include "effects/AudioEffMgr.h"

namespace velmor {

CAudioEffMgr::CAudioEffMgr(int32_t channels, int32_t frameRate) : m_channels(channels), m_frameRate(frameRate) {}

void* CAudioEffMgr::GetInstance(CSpecEffect*) { return nullptr; }

void CAudioEffMgr::ReleaseInstance(CSpecEffect*, void*) {}

bool CAudioEffMgr::Process(CAudioBuffer&, float, CSpecEffect*, void*, double) { return false; }

void CAudioEffMgr::ResetAll() {}

}  // namespace velmor
