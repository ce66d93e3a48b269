// A dialog host that answers from a script, for headless runs: every request is
// recorded, answers are taken in order, and without one a dialog answers as a person
// pressing Enter (the default button) or cancelling a picker would. It never waits.
#pragma once

#include <deque>
#include <optional>

#include "platform/dialogs/DialogHost.h"

namespace velmor {

class ScriptedDialogHost : public DialogHost {
public:
    struct FileAnswer {
        std::string path;
        int filterIndex = 1;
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

private:
    std::deque<int> m_messageAnswers;
    std::deque<std::optional<std::string>> m_folderAnswers;
    std::deque<std::optional<FileAnswer>> m_fileAnswers;
    std::deque<std::optional<uint32_t>> m_colourAnswers;
};

}  // namespace velmor
