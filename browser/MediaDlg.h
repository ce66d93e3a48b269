// The media browser's save dialog for a render or conversion job: asks for the output
// file among the types that fit the job and gives the choice to its encoder manager.
#pragma once

#include <cstdint>

#include "foundation/Framework.h"

namespace velmor {

class CEncoderMgr;

// Stores the target id in the manager, asks "Save media to:" (default name "File 1")
// among the writable types fitting the manager's audio, video and still flags, and
// gives the manager the chosen path and its writer. True after OK; false on cancel or
// when the chosen type cannot be written.
bool MediaDlg_SaveFile(int32_t reserved, WindowId owner, CEncoderMgr& manager, int32_t targetId);

}  // namespace velmor
