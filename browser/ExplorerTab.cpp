#include "browser/ExplorerTab.h"

#include <filesystem>
#include <system_error>

#include "foundation/PathText.h"

namespace velmor {

CExplorerTab::CExplorerTab(CGrob* parent) : CGrob(parent, false) {}

int32_t CExplorerTab::ShowPath(const CStr& path)
{
    if (path.IsEmpty()) return 0;
    const std::filesystem::path where(path.ToUtf8());
    std::error_code error;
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
