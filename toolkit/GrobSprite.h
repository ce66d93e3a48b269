// CGrobSprite: something outside the tree that draws itself on top of everything (a
// moving cursor, a drag image), redrawn from the back buffer without repainting the tree.
#pragma once

#include "toolkit/draw/RectV.h"

namespace velmor {

class CDrawDC;
struct CGrobHost;

class CGrobSprite {
public:
    CGrobSprite() = default;
    CGrobSprite(const CGrobSprite&) = delete;
    CGrobSprite& operator=(const CGrobSprite&) = delete;
    // Leaves the sprite list of the tree it is on.
    virtual ~CGrobSprite();

    // The current rectangle in client coordinates; empty when nothing is shown.
    virtual CRectV GetRect() = 0;
    // Called once per paint pass before the sprite is redrawn.
    virtual void Advance() = 0;
    virtual void Paint(CDrawDC& dc) = 0;

private:
    friend class CGrob;
    friend struct CGrobHost;
    CGrobHost* m_host = nullptr;  // the tree whose sprite list holds it
};

}  // namespace velmor
