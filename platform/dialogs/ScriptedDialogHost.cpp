/*
 * Plays dialogs from queued answers, without windows or waiting. Each request is recorded first,
 * then the next answer of its kind is taken; an empty queue gives the default button or a
 * cancelled picker. For a file request with a panel, PickFile also acts as the user: it fills
 * in-memory controls, replays the answer's steps on them and makes the FilePanel calls in the
 * order a dialog would.
 */
#include "platform/dialogs/ScriptedDialogHost.h"

namespace velmor {
namespace {

// An empty queue and a queued nullopt both come back as nullopt, so callers treat a missing answer
// and a scripted cancel alike.
template <class T>
std::optional<T> TakeFront(std::deque<std::optional<T>>& queue)
{
    if (queue.empty()) return std::nullopt;
    std::optional<T> answer = std::move(queue.front());
    queue.pop_front();
    return answer;
}

// Rows follow the button-set values 0 to 6 and columns the default position; sets of fewer than
// three buttons repeat their last one. Style 0x104 reads row 4, column 1, which is kIdNo. An
// unknown set counts as OK, and a position above 2 as the first button.
int DefaultButton(uint32_t style)
{
    static const int kButtons[][3] = {
        {kIdOk, kIdOk, kIdOk},           {kIdOk, kIdCancel, kIdCancel},  {kIdAbort, kIdRetry, kIdIgnore},
        {kIdYes, kIdNo, kIdCancel},      {kIdYes, kIdNo, kIdNo},         {kIdRetry, kIdCancel, kIdCancel},
        {kIdCancel, kIdTryAgain, kIdContinue},
    };
    uint32_t set = style & kMbButtonsMask;
    uint32_t def = (style & kMbDefButtonMask) >> 8;
    if (set > 6) set = 0;
    return kButtons[set][def > 2 ? 0 : def];
}

}  // namespace

int ScriptedDialogHost::MessageBox(const MessageBoxRequest& request)
{
    messages.push_back(request);
    if (m_messageAnswers.empty()) return DefaultButton(request.style);
    // The scripted button is returned as it is, without checking that the requested style offers
    // it.
    int answer = m_messageAnswers.front();
    m_messageAnswers.pop_front();
    return answer;
}

bool ScriptedDialogHost::PickFolder(const FolderRequest& request, std::string& folder)
{
    folders.push_back(request);
    std::optional<std::string> answer = TakeFront(m_folderAnswers);
    if (!answer) return false;
    folder = *answer;
    return true;
}

int32_t ScriptedFileControls::ListAdd(int32_t id, int64_t data)
{
    lists[id].data.push_back(data);
    return int32_t(lists[id].data.size()) - 1;
}

int64_t ScriptedFileControls::ListGetData(int32_t id, int32_t index)
{
    const List& list = lists[id];
    return index >= 0 && size_t(index) < list.data.size() ? list.data[size_t(index)] : -1;
}

void ScriptedFileControls::ListSetSel(int32_t id, int32_t index)
{
    List& list = lists[id];
    // An index outside the list clears the selection instead of keeping the old one.
    list.selection = index >= 0 && size_t(index) < list.data.size() ? index : -1;
}

void ScriptedFileControls::Enable(int32_t id, bool enable)
{
    if (enable) disabled.erase(id);
    else disabled.insert(id);
}

std::string ScriptedFileControls::TypeText(int32_t index)
{
    return index >= 0 && size_t(index) < types.size() ? types[size_t(index)] : std::string();
}

void ScriptedFileControls::TypeSetSel(int32_t index)
{
    typeSelection = index >= 0 && size_t(index) < types.size() ? index : -1;
}

bool ScriptedDialogHost::PickFile(const FileRequest& request, std::string& path, int& filterIndex)
{
    files.push_back(request);
    std::optional<FileAnswer> answer = TakeFront(m_fileAnswers);
    FilePanel* panel = request.panel;
    if (panel) {
        // The dialog opens, the user works in the panel, then OK or Cancel.
        panelControls = ScriptedFileControls();
        for (const FileFilter& f : request.filters) panelControls.types.push_back(f.description);
        panelControls.TypeSetSel(request.filterIndex - 1);
        panelControls.texts[kFileDlgNameBox] = request.startPath;
        // A dialog 600 wide whose type row lies above the panel.
        panelControls.rects[kFileDlgClient] = {0, -200, 600, 240};
        panelControls.rects[kFileDlgTypeLabel] = {10, -40, 90, -20};
        panelControls.rects[kFileDlgTypeList] = {100, -40, 500, -20};
        panelControls.rects[kFileDlgNameBox] = {100, -70, 500, -50};
        panel->OnInitDone(panelControls);
        // A cancelled dialog has still opened, so the panel has seen OnInitDone by now but gets no
        // OnFileOk.
        if (!answer) return false;
        // The answer's type is chosen first, as a person would before the rest.
        std::vector<PanelStep> steps{{PanelStep::kChooseType, answer->filterIndex, 0, {}}};
        steps.insert(steps.end(), answer->steps.begin(), answer->steps.end());
        for (const PanelStep& step : steps) {
            if (step.kind == PanelStep::kChooseType) {
                // A person cannot use a disabled list, and choosing the type already selected is
                // no change, so neither reaches the panel.
                if (!panelControls.IsEnabled(kFileDlgTypeList) || step.id - 1 == panelControls.typeSelection) continue;
                panelControls.TypeSetSel(step.id - 1);
                panel->OnTypeChange(panelControls);
            } else if (step.kind == PanelStep::kSelect) {
                if (!panelControls.IsEnabled(step.id)) continue;
                panelControls.ListSetSel(step.id, step.index);
                panel->OnSelChange(panelControls, step.id);
            } else if (panelControls.IsEnabled(step.id)) {
                // Typing only stores the text, as FilePanel has no call for it; the panel can read
                // it later through GetText.
                panelControls.texts[step.id] = step.text;
            }
        }
        path = answer->path;
        // Taken from the controls, not the answer, because the panel may have changed or locked
        // the type.
        filterIndex = panelControls.typeSelection + 1;
        panel->OnFileOk(panelControls);
        return true;
    }
    if (!answer) return false;
    path = answer->path;
    filterIndex = answer->filterIndex;
    return true;
}

bool ScriptedDialogHost::PickColour(WindowId owner, uint32_t& colour, CustomColours& custom)
{
    // Copies the colour and table as they came in, before the answer overwrites the colour.
    colours.push_back({owner, colour, custom});
    std::optional<uint32_t> answer = TakeFront(m_colourAnswers);
    if (!answer) return false;
    colour = *answer;
    return true;
}

}  // namespace velmor
