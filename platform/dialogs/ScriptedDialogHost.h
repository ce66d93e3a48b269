// A dialog host that answers from a script, for headless runs: every request is
// recorded, answers are taken in order, and without one a dialog answers as a person
// pressing Enter (the default button) or cancelling a picker would. It never waits.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/dialogs/DialogHost.h"
#include "platform/dialogs/FilePanel.h"

namespace velmor {

// The controls of a file dialog with a panel, kept in memory.
class ScriptedFileControls : public FileDialogControls {
public:
    struct List {
        std::vector<int64_t> data;
        int32_t selection = -1;
    };

    void ListReset(int32_t id) override { lists[id] = List(); }
    int32_t ListAdd(int32_t id, int64_t data) override;
    int32_t ListCount(int32_t id) override { return int32_t(lists[id].data.size()); }
    int64_t ListGetData(int32_t id, int32_t index) override;
    int32_t ListGetSel(int32_t id) override { return lists[id].selection; }
    void ListSetSel(int32_t id, int32_t index) override;
    void Enable(int32_t id, bool enable) override;
    bool IsEnabled(int32_t id) override { return !disabled.count(id); }
    std::string GetText(int32_t id) override { return texts[id]; }
    void SetText(int32_t id, const std::string& text) override { texts[id] = text; }
    FileDlgRect GetRect(int32_t id) override { return rects[id]; }
    void SetRect(int32_t id, const FileDlgRect& rect) override { rects[id] = rect; }
    int32_t TypeCount() override { return int32_t(types.size()); }
    std::string TypeText(int32_t index) override;
    int32_t TypeGetSel() override { return typeSelection; }
    void TypeSetSel(int32_t index) override;

    std::map<int32_t, List> lists;
    std::set<int32_t> disabled;
    std::map<int32_t, std::string> texts;
    std::map<int32_t, FileDlgRect> rects;
    std::vector<std::string> types;
    int32_t typeSelection = -1;
};

class ScriptedDialogHost : public DialogHost {
public:
    // What the user does in a panel before OK: choose the 1-based file type, select an
    // item of a list, or type into an edit.
    struct PanelStep {
        enum Kind { kChooseType, kSelect, kType } kind;
        int32_t id = 0;     // list or edit; the type for kChooseType
        int32_t index = 0;  // item to select
        std::string text;   // text to type
    };
    struct FileAnswer {
        FileAnswer(std::string chosen, int filter = 1, std::vector<PanelStep> panelSteps = {})
            : path(std::move(chosen)), filterIndex(filter), steps(std::move(panelSteps))
        {
        }
        std::string path;
        int filterIndex = 1;
        std::vector<PanelStep> steps;  // played only when the request has a panel
    };
    struct ColourRequest {
        WindowId owner;
        uint32_t colour;
        CustomColours custom;
    };

    // Answers for the next dialogs of each kind; nullopt cancels a picker.
    void AnswerMessage(int button) { m_messageAnswers.push_back(button); }
    void AnswerFolder(std::optional<std::string> folder) { m_folderAnswers.push_back(std::move(folder)); }
    void AnswerFile(std::optional<FileAnswer> file) { m_fileAnswers.push_back(std::move(file)); }
    void AnswerColour(std::optional<uint32_t> colour) { m_colourAnswers.push_back(colour); }

    int MessageBox(const MessageBoxRequest& request) override;
    bool PickFolder(const FolderRequest& request, std::string& folder) override;
    bool PickFile(const FileRequest& request, std::string& path, int& filterIndex) override;
    bool PickColour(WindowId owner, uint32_t& colour, CustomColours& custom) override;

    // What was asked, in order.
    std::vector<MessageBoxRequest> messages;
    std::vector<FolderRequest> folders;
    std::vector<FileRequest> files;
    std::vector<ColourRequest> colours;
    // The controls of the last dialog with a panel, as the user left them.
    ScriptedFileControls panelControls;

private:
    std::deque<int> m_messageAnswers;
    std::deque<std::optional<std::string>> m_folderAnswers;
    std::deque<std::optional<FileAnswer>> m_fileAnswers;
    std::deque<std::optional<uint32_t>> m_colourAnswers;
};

}  // namespace velmor
