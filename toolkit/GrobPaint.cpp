// The paint side of the tree: the host's buffers, the paint pass of each tick, sprites
// and direct drawing into the host window.
#include <algorithm>
#include <cstdlib>

#include "toolkit/Grob.h"
#include "toolkit/GrobHost.h"
#include "toolkit/GrobSprite.h"
#include "toolkit/GrobWndDC.h"
#include "toolkit/draw/ClipRegion.h"
#include "toolkit/draw/DrawBasics.h"
#include "toolkit/draw/DrawDC.h"

namespace velmor {

namespace {

// Copies a rect between two buffers at the same position.
void CopyRect(CDrawDC& to, const CDrawDC& from, const CRectV& r)
{
    Draw_BitBlt(to, r.left, r.top, r.Width(), r.Height(), from, r.left, r.top);
}

constexpr DrawColour kRootColour = 0x00F0F0F0;

bool Meets(const CRectV& a, const CRectV& b)
{
    CRectV common = a;
    return common.IntersectWith(b);
}

}  // namespace

CGrobHost::CGrobHost(CGrob* rootObject) : root(rootObject), dirtyObjects(nullptr, 1024, true) {}

CGrobHost::~CGrobHost()
{
    for (auto* node = sprites.GetHead(); node; node = node->next) (*node->Data())->m_host = nullptr;
}

CGrobSprite::~CGrobSprite()
{
    if (m_host) HostList_Remove(m_host->sprites, this);
}

void CGrob::AddSprite(CGrobSprite* sprite)
{
    if (!sprite || sprite->m_host == m_host) return;
    if (sprite->m_host) HostList_Remove(sprite->m_host->sprites, sprite);
    m_host->sprites.AddTail(sprite);
    sprite->m_host = m_host;
}

void CGrob::RemoveSprite(CGrobSprite* sprite)
{
    if (!sprite || sprite->m_host != m_host) return;
    HostList_Remove(m_host->sprites, sprite);
    sprite->m_host = nullptr;
}

// ---- the root and its window ----

void CGrob::AttachWindow(CGrobHostWindow* window)
{
    CGrobHost& host = *m_host;
    if (window == host.window) return;
    CCritLock tree(host.treeLock);
    host.window = window;
    host.backBuffer.reset();
    host.composite.reset();
    if (!window) return;

    // Every surface of the drawing layer has one pixel format, so the buffers need
    // nothing of the window's own context.
    for (auto* buffer : {&host.backBuffer, &host.composite}) {
        *buffer = std::make_unique<CDrawDC>();
        (*buffer)->CreateCompatible(nullptr);
        (*buffer)->ResizeBitmap(host.clientRect.Height(), host.clientRect.Width());
    }
}

void CGrob::OnWindowSize(const CRectV& clientRect)
{
    CGrobHost& host = *m_host;
    {
        CCritLock tree(host.treeLock);
        host.clientRect = clientRect;
        for (auto* buffer : {host.backBuffer.get(), host.composite.get()})
            if (buffer) buffer->ResizeBitmap(clientRect.Height(), clientRect.Width());
    }
    SetPlacement(clientRect);
}

// ---- direct drawing ----

CGrobWndDC::CGrobWndDC(const CGrob& grob) : m_host(grob.GetHost()), m_lock(m_host->treeLock)
{
    CGrobHostWindow* window = m_host->window;
    if (!window) return;
    m_dc = window->BeginWindowDraw();
    if (!m_dc) return;
    for (auto* node = m_host->childWindows.GetHead(); node; node = node->next) {
        CRectV rect;
        if (window->GetChildWindowRect(node->Data()->window, rect)) m_dc->ExcludeClip(rect);
    }
}

CGrobWndDC::~CGrobWndDC()
{
    if (m_dc) m_host->window->EndWindowDraw(m_dc, m_hasDrawn ? &m_drawn : nullptr);
}

// ---- the paint pass ----

namespace {

void CopyToWindow(const CGrob& root, CDrawDC& composite, const CRectV& r)
{
    CGrobWndDC window(root);
    window.SetDrawnRect(r);
    if (window.GetDC()) CopyRect(*window.GetDC(), composite, r);
}

// Lets every sprite but one whose rect meets r paint into the composite buffer.
void PaintOtherSprites(CGrobHost& host, const CGrobSprite* except, const CRectV& r)
{
    for (auto* node = host.sprites.GetHead(); node; node = node->next) {
        CGrobSprite* sprite = *node->Data();
        if (sprite != except && Meets(sprite->GetRect(), r)) sprite->Paint(*host.composite);
    }
}

// Moves every sprite one step and redraws where it was and where it is, from the back
// buffer, so the tree underneath is never repainted for a sprite.
void UpdateSprites(const CGrob& root, CGrobHost& host)
{
    CDrawDC& back = *host.backBuffer;
    CDrawDC& composite = *host.composite;
    for (auto* node = host.sprites.GetHead(); node; node = node->next) {
        CGrobSprite* sprite = *node->Data();
        CRectV old = sprite->GetRect();
        sprite->Advance();
        CRectV now = sprite->GetRect();

        bool moved = old.Differs(now);
        if (!old.IsEmpty() && !now.IsEmpty() && moved && (std::abs(old.left - now.left) < 10 || Meets(old, now))) {
            // A short move: one copy covers both places, so the sprite does not flicker.
            CRectV both = old;
            both.UnionWith(now);
            CopyRect(composite, back, both);
            PaintOtherSprites(host, sprite, both);
            sprite->Paint(composite);
            CopyToWindow(root, composite, both);
            continue;
        }
        if (!old.IsEmpty() && moved) {
            CopyRect(composite, back, old);
            PaintOtherSprites(host, sprite, old);
            CopyToWindow(root, composite, old);
        }
        if (!now.IsEmpty()) {
            CopyRect(composite, back, now);
            sprite->Paint(composite);
            CopyToWindow(root, composite, now);
        }
    }
}

// Paints top's subtree within rect into the back buffer, clipped to rect so that no
// object's paint reaches past it into parts that are not repainted.
void PaintArea(CGrobHost& host, CGrob& top, const CRectV& rect)
{
    CClipRegion clip(host.backBuffer.get(), rect);
    top.PaintTree(rect);
}

}  // namespace

void CGrob::PaintWindow()
{
    CGrobHost& host = *m_host;
    CCritLock tree(host.treeLock);

    CGrowArray<CGrob*> objects;
    {
        CCritLock paint(host.paintLock);
        for (CGrob* obj : host.dirtyObjects) objects.Add(obj);
        host.dirtyObjects.ResetCount();
        // What this pass paints, and nothing when it paints nothing.
        RectList_Clear(host.paintedRects);
        if (!host.backBuffer) {
            // Nothing to paint into yet: the window repaints everything once it has buffers.
            for (CGrob* obj : objects) obj->m_dirty.RemoveAll();
            return;
        }
    }
    if (objects.IsEmpty()) {
        UpdateSprites(*this, host);
        return;
    }

    // An invalid area is repainted from the root down, as one window's erase and paint
    // would: the root fills it and every object over it paints its part, so what an
    // object leaves unpainted never keeps an older picture. Overlays then paint their own
    // areas again, on top of whatever lies beside them in the tree.
    CGrobRectList areas;
    CGrowArray<CGrob*> overlays;
    CGrowArray<CRectV> overlayRects;
    {
        CCritLock paint(host.paintLock);
        for (CGrob* obj : objects) {
            for (auto* node = obj->m_dirty.GetHead(); node; node = node->next) {
                RectList_Add(areas, *node->Data());
                if (!obj->m_overlay) continue;
                overlays.Add(obj);
                overlayRects.Add(*node->Data());
            }
            obj->m_dirty.RemoveAll();
        }
    }
    for (auto* node = areas.GetHead(); node; node = node->next) PaintArea(host, *this, *node->Data());
    for (int32_t i = 0; i < overlays.GetCount(); ++i) PaintArea(host, *overlays[i], overlayRects[i]);

    for (auto* node = host.paintedRects.GetHead(); node; node = node->next) {
        const CRectV& r = *node->Data();
        CopyRect(*host.composite, *host.backBuffer, r);
        PaintOtherSprites(host, nullptr, r);
        CopyToWindow(*this, *host.composite, r);
    }
    RectList_Clear(areas);
    UpdateSprites(*this, host);
    host.backBuffer->DeletePens();
    host.composite->DeletePens();
}

void CGrob::PaintDirty()
{
    CGrowArray<CRectV> rects;
    {
        // Taken off first: what painting invalidates again waits for the next pass.
        CCritLock paint(m_host->paintLock);
        for (auto* node = m_dirty.GetHead(); node; node = node->next) rects.Add(*node->Data());
        m_dirty.RemoveAll();
    }
    for (const CRectV& r : rects) PaintTree(r);
}

void CGrob::PaintTree(const CRectV& rect)
{
    CGrobHost& host = *m_host;
    if (!host.backBuffer || !IsShown()) return;
    CRectV clip = m_rect;
    if (!clip.IntersectWith(rect)) return;

    // The root fills what its children leave, in the window face colour.
    if (!m_parent) Draw_FillRect(kRootColour, *host.backBuffer, clip);
    Paint(*host.backBuffer, clip);
    RectList_Add(host.paintedRects, clip);
    for (int32_t overlays = 0; overlays < 2; ++overlays) {
        for (auto* node = m_children.GetHead(); node; node = node->next) {
            CGrob* child = *node->Data();
            if (child->m_overlay != overlays) continue;
            bool pending;
            {
                CCritLock paint(host.paintLock);
                pending = !child->m_dirty.IsEmpty();
                if (pending) RectList_Add(child->m_dirty, clip);
            }
            if (pending) child->PaintDirty();
            else child->PaintTree(clip);
        }
    }
}

}  // namespace velmor
