/*
 * Turns the program's dialog calls into request structures for the platform's dialog host and
 * copies the answers back. CStr text is converted to UTF-8 on the way in, and the caller's results
 * are assigned after the user has confirmed. The last folder and the custom colours live in one
 * static state without a lock, so the functions using it belong on the UI thread.
 */
#include "foundation/CommonDialogs.h"

#include <string>

#include "foundation/Framework.h"

namespace velmor {
namespace {

// UI-thread state kept for the whole run: the custom colours are session-long, and the
// folder picker reopens where the user chose last.
struct DialogState {
    CustomColours colours{};
    std::string lastFolder;
};

DialogState& State()
{
    static DialogState state;
    return state;
}

}  // namespace

// For "Text files|*.txt|" the bars are at 10 and 16, which gives one filter; the search from 17
// finds no further bar and ends the loop. A last pair without its closing bar is still taken.
std::vector<FileFilter> CommonDialogs_ParseFilter(const CStr& filter)
{
    std::vector<FileFilter> filters;
    std::string text = filter.ToUtf8();
    size_t pos = 0;
    for (;;) {
        size_t bar = text.find('|', pos);
        if (bar == std::string::npos || bar == pos) break;
        size_t next = text.find('|', bar + 1);
        std::string patterns = text.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
        if (patterns.empty()) break;
        filters.push_back({text.substr(pos, bar - pos), patterns});
        if (next == std::string::npos) break;
        pos = next + 1;
    }
    return filters;
}

int BrowseForFolder(const CStr& initialFolder, WindowId owner, const CStr& title, CStr& result, bool allowNewFolder)
{
    DialogState& state = State();
    // Stored before the picker opens, so the first non-empty initial folder stays in force even
    // after a cancel, and later calls' initialFolder is ignored.
    if (state.lastFolder.empty()) state.lastFolder = initialFolder.ToUtf8();
    FolderRequest request;
    request.owner = owner;
    request.title = title.ToUtf8();
    request.startFolder = state.lastFolder;
    request.allowNewFolder = allowNewFolder;
    std::string folder;
    // An empty folder counts as a cancel, and result is left as it was.
    if (!Dialogs_Host().PickFolder(request, folder) || folder.empty()) return 0;
    state.lastFolder = folder;
    result.AssignA(folder.c_str());
    return 1;
}

CStr BrowseForFolder_GetLast()
{
    CStr folder;
    folder.AssignA(State().lastFolder.c_str());
    return folder;
}

int ShowSaveFileDialog(const CStr& title, const CStr& filter, WindowId owner, CStr& path, int& filterIndex)
{
    FileRequest request;
    request.owner = owner;
    request.save = true;
    request.title = title.ToUtf8();
    request.filters = CommonDialogs_ParseFilter(filter);
    request.startPath = path.ToUtf8();
    std::string chosen;
    int index = 1;
    // On a cancel, path and filterIndex keep the caller's values.
    if (!Dialogs_Host().PickFile(request, chosen, index) || chosen.empty()) return 0;
    path.AssignA(chosen.c_str());
    filterIndex = index;
    return 1;
}

int ShowOpenFileDialog(const CStr& title, const CStr& filter, WindowId owner, CStr& path)
{
    // Stays empty after a cancel, unlike the path of the save dialog.
    path.Empty();
    FileRequest request;
    request.owner = owner;
    request.title = title.ToUtf8();
    request.filters = CommonDialogs_ParseFilter(filter);
    std::string chosen;
    int index = 1;
    if (!Dialogs_Host().PickFile(request, chosen, index) || chosen.empty()) return 0;
    path.AssignA(chosen.c_str());
    return 1;
}

int PickColor(WindowId owner, uint32_t& colour)
{
    // The host works on a copy, so colour cannot change on a cancel.
    uint32_t chosen = colour;
    if (!Dialogs_Host().PickColour(owner, chosen, State().colours)) return 0;
    colour = chosen;
    return 1;
}

int AppMessageBox(WindowId owner, const CStr& text, uint32_t style)
{
    MessageBoxRequest request;
    request.owner = owner ? owner : Framework_GetMainWindow();
    request.caption = Framework_GetAppName();
    request.text = text.ToUtf8();
    // A style of 0 cannot be passed through, as it selects the warning icon.
    request.style = style ? style : kMbIconWarning;
    return Dialogs_Host().MessageBox(request);
}

// The remembered folder is not touched.
void CommonDialogs_ResetColours() { State().colours.fill(0); }

// Refers to the live state, so what a caller stores here is what PickColor hands over next.
CustomColours& CommonDialogs_CustomColours() { return State().colours; }

}  // namespace velmor
