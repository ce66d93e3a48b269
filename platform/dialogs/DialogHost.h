// The common dialogs (file open and save, folder picker, colour picker) and message
// boxes behind one interface: Qt widgets in the program, a script in headless runs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/post/WindowPost.h"

namespace velmor {

// Message-box styles and answers, with the values the program's callers use.
inline constexpr uint32_t kMbOk = 0x0;
inline constexpr uint32_t kMbOkCancel = 0x1;
inline constexpr uint32_t kMbAbortRetryIgnore = 0x2;
inline constexpr uint32_t kMbYesNoCancel = 0x3;
inline constexpr uint32_t kMbYesNo = 0x4;
inline constexpr uint32_t kMbRetryCancel = 0x5;
inline constexpr uint32_t kMbCancelTryContinue = 0x6;
inline constexpr uint32_t kMbButtonsMask = 0xF;
inline constexpr uint32_t kMbIconError = 0x10;
inline constexpr uint32_t kMbIconQuestion = 0x20;
inline constexpr uint32_t kMbIconWarning = 0x30;
inline constexpr uint32_t kMbIconInformation = 0x40;
inline constexpr uint32_t kMbIconMask = 0xF0;
inline constexpr uint32_t kMbDefButton2 = 0x100;
inline constexpr uint32_t kMbDefButton3 = 0x200;
inline constexpr uint32_t kMbDefButtonMask = 0xF00;
inline constexpr uint32_t kMbSystemModal = 0x1000;
inline constexpr uint32_t kMbTaskModal = 0x2000;

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdAbort = 3;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdIgnore = 5;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;
inline constexpr int kIdTryAgain = 10;
inline constexpr int kIdContinue = 11;

struct MessageBoxRequest {
    WindowId owner = 0;
    std::string caption;
    std::string text;  // line breaks as "\n" or "\r\n"
    uint32_t style = kMbOk;
};

struct FolderRequest {
    WindowId owner = 0;
    std::string title;
    std::string startFolder;
    bool allowNewFolder = true;
};

struct FileFilter {
    std::string description;  // "Text files"
    std::string patterns;     // "*.txt;*.text"
};

class FilePanel;

struct FileRequest {
    WindowId owner = 0;
    bool save = false;           // save: confirms replacing; open: the file must exist
    bool confirmReplace = true;  // save: false when the caller confirms the name it will write
    std::string title;
    std::vector<FileFilter> filters;
    int filterIndex = 1;         // 1-based
    std::string startPath;       // the file name or path the dialog starts with
    FilePanel* panel = nullptr;  // save: a panel of the caller's below the dialog
};

// The custom colours the colour picker offers, as 0x00BBGGRR values.
using CustomColours = std::array<uint32_t, 16>;

class DialogHost {
public:
    virtual ~DialogHost() = default;

    // The button chosen (kIdOk ...), or 0 when no box could be shown.
    virtual int MessageBox(const MessageBoxRequest& request) = 0;
    // True with the folder chosen; false when cancelled.
    virtual bool PickFolder(const FolderRequest& request, std::string& folder) = 0;
    // True with the file chosen and the 1-based index of the filter in use.
    virtual bool PickFile(const FileRequest& request, std::string& path, int& filterIndex) = 0;
    // True with the colour chosen (0x00BBGGRR); custom colours changed in the dialog
    // are given back in the table.
    virtual bool PickColour(WindowId owner, uint32_t& colour, CustomColours& custom) = 0;
};

// The host in use: the one installed, else the base host. Until a base host is set
// (the program sets Qt's at start, Dialogs_UseQt), message boxes go to stderr and answer
// 0, and pickers answer as cancelled, so a program without windows never blocks.
DialogHost& Dialogs_Host();
// Installs a host (a scripted one for headless runs); null restores the base host. The
// host must outlive its installation.
void Dialogs_SetHost(DialogHost* host);
// Sets the base host; null restores the stderr one.
void Dialogs_SetBaseHost(DialogHost* host);

}  // namespace velmor
