/*
 * Passes key presses to the preview player and keeps the folder and file that ShowPath last
 * accepted.
 */
#include "browser/ExplorerTab.h"

#include <filesystem>
#include <system_error>

#include "browser/BrowserPlayer.h"
#include "foundation/PathText.h"
#include "platform/window/WinKeys.h"
#include "toolkit/GrobEvents.h"

namespace velmor {

CExplorerTab::CExplorerTab(CGrob* parent, CBrowserPlayer* player) : CGrob(parent, true), m_player(player) {}

bool CExplorerTab::OnKeyDown(CGrobKeyEvent& event)
{
    if (!m_player || event.character) return false;
    // Tested before the modifiers are read, so Delete closes the preview with Shift, Control or
    // Alt held too.
    if (uint32_t(event.key) == kVkDelete) {
        m_player->Close();
        return true;
    }
    PlayerKey key;
    key.key = uint32_t(event.key);
    key.modifiers = (event.shift ? kPlayerKeyShift : 0) | (event.control ? kPlayerKeyControl : 0) |
                    (event.alt ? kPlayerKeyAlt : 0);
    return m_player->OnKey(key) != 0;
}

int32_t CExplorerTab::ShowPath(const CStr& path)
{
    if (path.IsEmpty()) return 0;
    const std::filesystem::path where(path.ToUtf8());
    std::error_code error;
    // status follows symbolic links, so a link to a folder is shown as a folder. Both fields
    // change only after this check; a path that is neither folder nor regular file returns 0 and
    // leaves them alone.
    const std::filesystem::file_status status = std::filesystem::status(where, error);
    if (error) return 0;
    if (std::filesystem::is_directory(status)) {
        m_folder = path;
        m_file = CStr();
    } else if (std::filesystem::is_regular_file(status)) {
        m_folder = Path_GetFolder(path);
        m_file = path;
    } else {
        return 0;
    }
    InvalidateAll();
    return 1;
}

}  // namespace velmor
