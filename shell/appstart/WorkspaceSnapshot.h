// Reloading every open mix around an operation on the media cache: the first half
// stores the open documents in a temporary file and closes them, the second reads them
// back. CWorkspaceSnapshot carries what lies between the two halves.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Str.h"
#include "platform/post/WindowPost.h"

namespace velmor {

class CFileStream;
class CProgressDlg;

class CWorkspaceSnapshot {
public:
    CWorkspaceSnapshot();
    // Ends the wait window and closes the stream, which deletes the temporary file.
    ~CWorkspaceSnapshot();
    CWorkspaceSnapshot(const CWorkspaceSnapshot&) = delete;
    CWorkspaceSnapshot& operator=(const CWorkspaceSnapshot&) = delete;

    std::unique_ptr<CProgressDlg> progress;
    std::unique_ptr<CFileStream> stream;
};

// Asks whether to go on (the reason first); then closes every mix, asking about changed
// ones again until no save question is cancelled, shows the wait window and stores the
// Mixing Window, the clip-editor tabs and the slide shows before closing them and
// stopping the parsing manager. 1; 0 when the user cancels or the documents cannot be
// stored, every document then left open.
int32_t MainFrame_ReloadAll(CWorkspaceSnapshot& snapshot, const CStr& reason);
// Hides the window (when given), starts the parsing manager again on the live cache
// folder and reads the documents back; what cannot be reopened is told to the user and
// logged, and the window is shown again in every case. 0.
int32_t MainFrame_RestoreWorkspace(CWorkspaceSnapshot& snapshot, WindowId window);

}  // namespace velmor
