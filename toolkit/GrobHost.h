// CGrobHost: the record one tree of graphic objects shares (its window, locks, buffers
// and lists), and CGrobHostWindow, what the tree needs of the window it is drawn into.
#pragma once

#include <memory>

#include "foundation/CritSection.h"
#include "foundation/GrowArray.h"
#include "foundation/PoolList.h"
#include "platform/post/WindowPost.h"
#include "toolkit/GrobRectList.h"
#include "toolkit/draw/RectV.h"

namespace velmor {

class CDrawDC;
class CGrob;
class CGrobSprite;

// Implemented by the window that embeds a tree's root.
class CGrobHostWindow {
public:
    virtual WindowId GetWindowId() const = 0;
    virtual void SetMouseCapture() = 0;
    virtual void ReleaseMouseCapture() = 0;
    // The rect of a native child window in client coordinates; false when the child is
    // hidden or unknown.
    virtual bool GetChildWindowRect(WindowId child, CRectV& rect) const = 0;
    // Direct drawing into the window: Begin gives a context on the window's surface with
    // no clip (null when there is none); End hands it back, undoing any clip set on it,
    // and shows what was drawn: the drawn rect (client coordinates), or all when null.
    virtual CDrawDC* BeginWindowDraw() = 0;
    virtual void EndWindowDraw(CDrawDC* dc, const CRectV* drawn) = 0;

protected:
    ~CGrobHostWindow() = default;
};

struct CGrobHost {
    struct ChildWindow {
        WindowId window;
        CGrob* root;
    };

    explicit CGrobHost(CGrob* rootObject);
    CGrobHost(const CGrobHost&) = delete;
    CGrobHost& operator=(const CGrobHost&) = delete;
    ~CGrobHost();

    // Held for a whole paint pass and during destruction; always taken before paintLock.
    CCritSection treeLock;
    CGrobHostWindow* window = nullptr;
    int32_t menuLoop = 0;
    CGrob* root;
    CRectV clientRect;
    CGrob* focus = nullptr;
    CGrob* capture = nullptr;
    CGrob* hover = nullptr;
    std::unique_ptr<CDrawDC> backBuffer;  // what the objects paint into
    std::unique_ptr<CDrawDC> composite;   // back buffer plus sprites; the only source for the window
    CPoolList<CGrobSprite*> sprites;
    CPoolList<ChildWindow> childWindows;
    CPoolList<CGrob*> mouseHooks;
    // What the last paint pass painted (empty when it found nothing dirty).
    CGrobRectList paintedRects{nullptr, kRectListStep, true};
    // Guards the dirty-object array and the overlay list.
    CCritSection paintLock;
    CGrowArray<CGrob*> dirtyObjects;
    CPoolList<CGrob*> overlays;
};

// The node of an entry of one of the host's lists (each entry is there at most once),
// and its removal.
template <class T>
typename CPoolList<T>::Node* HostList_Find(CPoolList<T>& list, const T& value)
{
    for (auto* node = list.GetHead(); node; node = node->next)
        if (*node->Data() == value) return node;
    return nullptr;
}

template <class T>
void HostList_Remove(CPoolList<T>& list, const T& value)
{
    list.RemoveNode(HostList_Find(list, value));
}

}  // namespace velmor
