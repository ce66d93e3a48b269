// The media properties dialog as other subsystems open it: MediaPropDlg_Show shows a
// file (creating the one dialog on request), CMediaPropDlg is that dialog, and
// CMediaPropSource is a caller's list that the dialog steps through.
#pragma once

#include <cstdint>

#include "foundation/FilePath.h"

namespace velmor {

class CMediaPropNavBar;

// A caller's list of files: what the dialog's previous, next and play buttons reach.
class CMediaPropSource {
public:
    // Previous file available, next file available, play available (each cleared first).
    virtual void GetNavState(int32_t& previous, int32_t& next, int32_t& play) = 0;
    // The file before or after the current one; an empty path means none.
    virtual void GetPrevFile(CFilePathPtr& out, const CFilePathPtr& current) = 0;
    virtual void GetNextFile(CFilePathPtr& out, const CFilePathPtr& current) = 0;
    virtual void PlayFile(const CFilePathPtr& current) = 0;

protected:
    // A dialog still holding this source lets go of it.
    virtual ~CMediaPropSource();
};

class CMediaPropDlg {
public:
    // The one dialog of the process, null while none exists.
    static CMediaPropDlg* Get();
    // Shows another file; 1.
    int32_t SetFile(const CFilePathPtr& path);
    // Enables the previous, next and play buttons of the navigation bar.
    void SetNavButtons(int32_t previous, CMediaPropNavBar* bar, int32_t next, int32_t play);

private:
    CFilePathPtr m_path;
};

// Shows a file: with create set the dialog is made when there is none, else only an open
// dialog follows. kind: 0 audio only, 1 or 2 a picture without audio, other values leave
// the tab alone. Always 1.
int32_t MediaPropDlg_Show(CMediaPropSource* source, const CFilePathPtr& path, int32_t create, int32_t kind);
// The dialog's follow option: views that hover over files show them while it is on.
bool MediaPropDlg_IsAutoPopup();

}  // namespace velmor
