// CExplorerTab: the media browser's "Explorer" page. It shows one folder of the disk and
// the file chosen in it; other panes send it to a path. Its keys control the preview.
#pragma once

#include <cstdint>

#include "foundation/Str.h"
#include "toolkit/Grob.h"

namespace velmor {

class CBrowserPlayer;

class CExplorerTab : public CGrob {
public:
    // player: the browser's shared preview player (not owned; may be null).
    explicit CExplorerTab(CGrob* parent, CBrowserPlayer* player = nullptr);

    // Goes to the folder of an existing file (the file is chosen) or to an existing
    // folder. 1, or 0 and no change for a path that does not exist.
    int32_t ShowPath(const CStr& path);

    const CStr& GetFolder() const { return m_folder; }
    const CStr& GetChosenFile() const { return m_file; }

    // Delete closes the preview; every other key goes to the player.
    bool OnKeyDown(CGrobKeyEvent& event) override;

private:
    CBrowserPlayer* m_player;
    CStr m_folder;
    CStr m_file;
};

}  // namespace velmor
