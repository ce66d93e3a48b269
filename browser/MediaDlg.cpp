#include "browser/MediaDlg.h"

#include "export/EncoderMgr.h"
#include "foundation/CommonDialogs.h"
#include "foundation/PathText.h"
#include "media/FileTypes.h"

namespace velmor {

bool MediaDlg_SaveFile(int32_t /*reserved*/, WindowId owner, CEncoderMgr& manager, int32_t targetId)
{
    manager.SetTargetId(targetId);
    const bool audio = manager.HasAudio();
    const bool still = manager.GetMode();
    const int32_t video = manager.HasVideo() ? 1 : 0;
    CStr filter;
    if (FileTypes_BuildExportFilter(filter, audio, video, still) <= 0) return false;

    // The manager is the current one while the dialog runs, for the preset choices.
    CCurrentEncoderMgr current(manager);
    CStr path(u"File 1");
    int filterIndex = 1;
    if (!ShowSaveFileDialog(CStr(u"Save media to:"), filter, owner, path, filterIndex)) return false;
    if (path.IsEmpty()) return false;

    // A name typed without a known extension takes the one of the type chosen.
    if (!FileTypes_IsKnownExtension(Path_GetExtension(path))) {
        const int32_t row =
            FileTypes_BuildExportFilterList(filterIndex > 0 ? filterIndex - 1 : 0, audio, video, still);
        const CStr extension = FileTypes_GetExtension(row);
        if (extension.IsEmpty()) return false;
        path += u".";
        path += extension;
    }
    if (!manager.CreateWriter(path)) return false;
    manager.SetOutputPath(path);
    return true;
}

}  // namespace velmor
