// The dialog host of the program: Qt's file, folder and colour dialogs and message
// boxes, each run modally through a loop of our own until it closes.
#pragma once

#include "platform/dialogs/DialogHost.h"

namespace velmor {

// Needs a QApplication: without one message boxes go to stderr (answer 0) and pickers
// answer as cancelled. Another thread's request runs on the UI thread, which must be
// running the loop; the asking thread waits for the answer.
class QtDialogHost : public DialogHost {
public:
    int MessageBox(const MessageBoxRequest& request) override;
    bool PickFolder(const FolderRequest& request, std::string& folder) override;
    bool PickFile(const FileRequest& request, std::string& path, int& filterIndex) override;
    bool PickColour(WindowId owner, uint32_t& colour, CustomColours& custom) override;
};

// Makes the Qt host the base host (program start, once the application object stands).
void Dialogs_UseQt();

}  // namespace velmor
