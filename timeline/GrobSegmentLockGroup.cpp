// The lock and group entries that segments and effect boxes share in the timeline's
// context menu, and their commands, which spread over the selection when the object is
// part of it.
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecTimeline.h"
#include "timeline/GrobSegment.h"
#include "toolkit/PopupMenu.h"

namespace velmor {
namespace {

enum : int32_t {
    kCmdRemoveFromGroup = 40131,
    kMenuAddToGroup = 40147,
    kCmdGroup1 = 40148,
    kCmdGroup9 = 40156,
    kCmdLock = 40207,
    kCmdUnlock = 40208,
};

}  // namespace

void CGrobSegment::ShowLockGroupMenu(CPopupMenu& menu, CSpecObject* object, CSpecTimeline* root)
{
    if (!object || !root || root->GetDocType() == kSpecDocClip) return;
    if (object->IsLocked()) menu.AppendItem(kCmdUnlock, u"Unlock");
    else menu.AppendItem(kCmdLock, u"Lock");
    if (auto sub = menu.AppendSubMenu(kMenuAddToGroup, u"Add to Group")) {
        for (int32_t id = kCmdGroup1; id <= kCmdGroup9; ++id) {
            CStr text;
            text.Format(u"Group %d", id - kCmdGroup1 + 1);
            sub->AppendItem(id, text.GetString());
            if (object->GetGroup() == id - kCmdGroup1) sub->CheckItem(id, true);
        }
    }
    if (object->HasGroup()) menu.AppendItem(kCmdRemoveFromGroup, u"Remove From Group");
}

bool CGrobSegment::OnLockGroupCommand(int32_t command, CSpecObject* object, CSpecTimeline* root)
{
    if (!object || !root) return false;
    const bool known = command == kCmdLock || command == kCmdUnlock || command == kCmdRemoveFromGroup ||
                       (command >= kCmdGroup1 && command <= kCmdGroup9);
    if (!known) return false;
    CSpecLock lock(kSpecLockBoth, root);
    const bool selected = object->IsSelected();
    if (command == kCmdLock || command == kCmdUnlock) {
        const bool locked = command == kCmdLock;
        // Locking deselects the object first; the mix counts the change.
        object->SetLocked(locked);
        if (selected) root->SetSelectedLocked(locked);
    } else {
        const int32_t group = command == kCmdRemoveFromGroup ? kSpecNoGroup : command - kCmdGroup1;
        object->SetGroup(group);
        if (selected) root->GroupSelected(group);
    }
    return true;
}

}  // namespace velmor
