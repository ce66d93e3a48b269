// The media open and save dialogs: the open dialog of any readable media file, and the
// save dialog of a render, conversion, recording or extraction job, which gives the
// job its output path and writer and remembers per output extension the presets,
// frame rate, frame size and tags chosen last.
#pragma once

#include <cstdint>

#include "foundation/Framework.h"
#include "foundation/Str.h"

namespace velmor {

class CEncoderMgr;

// Asks "Load media:" among every readable media type, starting at the file and type
// chosen last. True with the file in path; false, nothing remembered, on cancel.
bool MediaDlg_OpenFile(WindowId owner, CStr& path);

// Asks "Save media to:" among the writable types that fit the job's streams, with a
// panel of the type's presets, frame rate, frame size and five tags (starting from
// those last used with the type), and gives the job the chosen path (carrying the
// extension of the type chosen), its writer and the panel's choices; a host without
// the panel gives the choices last used. 1 after OK; 0 on cancel and when no type fits
// the job, in which case nothing is shown. fixedFormat: a recording, whose frame rate
// and frame size are not the user's to choose.
int MediaDlg_SaveFile(int32_t fixedFormat, WindowId owner, CEncoderMgr& manager, int32_t targetId);

// Gives the path the extension of the output type used last with audio and video. 1.
int MediaDlg_LoadSaveSettings(bool hasAudio, bool hasVideo, CStr& path);
// Configures the job as the last save did: its target size, frame rate, the writer of
// the type used last, and the presets and tags stored for it. The output path stays. 1.
int MediaDlg_ApplyStoredSettings(CEncoderMgr& manager);

// With a current job (during the functions above): the path with the extension of the
// type at the remembered filter position among those fitting the job; unchanged when
// no type fits or no job is current.
void MediaDlg_FixExtension(CStr& path);

}  // namespace velmor
