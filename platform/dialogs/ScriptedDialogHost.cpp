#include "platform/dialogs/ScriptedDialogHost.h"

namespace velmor {
namespace {

template <class T>
std::optional<T> TakeFront(std::deque<std::optional<T>>& queue)
{
    if (queue.empty()) return std::nullopt;
    std::optional<T> answer = std::move(queue.front());
    queue.pop_front();
    return answer;
}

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

bool ScriptedDialogHost::PickFile(const FileRequest& request, std::string& path, int& filterIndex)
{
    files.push_back(request);
    std::optional<FileAnswer> answer = TakeFront(m_fileAnswers);
    if (!answer) return false;
    path = answer->path;
    filterIndex = answer->filterIndex;
    return true;
}

bool ScriptedDialogHost::PickColour(WindowId owner, uint32_t& colour, CustomColours& custom)
{
    colours.push_back({owner, colour, custom});
    std::optional<uint32_t> answer = TakeFront(m_colourAnswers);
    if (!answer) return false;
    colour = *answer;
    return true;
}

}  // namespace velmor
