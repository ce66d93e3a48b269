// A graphic object for routing tests: it writes what reaches it into a shared log as
// "name.event", and its flags decide how it answers.
#pragma once

#include <string>
#include <vector>

#include "platform/window/WinDragDrop.h"
#include "toolkit/Grob.h"
#include "toolkit/draw/DrawBasics.h"

namespace velmor {

using ProbeLog = std::vector<std::string>;

// The handlers that log all go through Note, so probes sharing one log record the order of events
// across a whole tree. The log is held by reference, so it must be created before the probes and
// outlive them.
class Probe : public CGrob {
public:
    static constexpr int32_t kAllKeys = -1;

    Probe(CGrob* parent, std::string name, ProbeLog& log, bool focusable = true)
        : CGrob(parent, focusable), m_name(std::move(name)), m_log(log)
    {
    }
    void Place(int32_t left, int32_t top, int32_t right, int32_t bottom) { SetPlacement(CRectV(left, top, right, bottom)); }

    bool leaveUnhandled = false;  // mouse handlers leave the event unhandled
    int32_t takeKey = 0;          // the key (or command) taken; kAllKeys for all, 0 for none
    bool consumeHooks = false;
    bool refuseHit = false;
    bool acceptDrag = false;
    bool copyDrag = false;  // accepting, asks for the copy effect
    DrawColour colour = 0xFFFFFF;

    CGrobMouseEvent lastMouse;
    CGrobKeyEvent lastKey;
    std::string droppedText;
    std::vector<bool> tickTenFired;  // the 10-tick flag of each OnTick
    int32_t bitsPerPixel = 0;
    CPointV screenSize;

    void OnLButtonDown(CGrobMouseEvent& e) override { Mouse("ldown", e); }
    void OnLButtonUp(CGrobMouseEvent& e) override { Mouse("lup", e); }
    void OnLButtonDblClk(CGrobMouseEvent& e) override { Mouse("ldbl", e); }
    void OnRButtonDown(CGrobMouseEvent& e) override { Mouse("rdown", e); }
    void OnRButtonUp(CGrobMouseEvent& e) override { Mouse("rup", e); }
    void OnMButtonDblClk(CGrobMouseEvent& e) override { Mouse("mdbl", e); }
    void OnMouseMove(CGrobMouseEvent& e) override { Mouse("move", e); }
    void OnMouseWheel(CGrobMouseEvent& e) override { Mouse("wheel", e); }
    void OnMouseLeave() override { Note("leave"); }
    // The kind becomes part of the text, so kind 5 on a probe named "first" logs "first.hook5".
    // Returning true consumes the event.
    bool OnMouseHook(int32_t kind, CGrobMouseEvent&) override
    {
        Note("hook" + std::to_string(kind));
        return consumeHooks;
    }
    bool OnKeyDown(CGrobKeyEvent& e) override
    {
        lastKey = e;
        // Characters and key presses both arrive here; a non-zero character is what tells them
        // apart in the log.
        Note(e.character ? "char" : "keydown");
        return Takes(e.key);
    }
    bool OnKeyUp(CGrobKeyEvent& e) override
    {
        lastKey = e;
        Note("keyup");
        return Takes(e.key);
    }
    bool OnCommand(int32_t commandId) override
    {
        Note("command");
        return Takes(commandId);
    }
    void OnSetFocus() override { Note("setfocus"); }
    void OnKillFocus() override { Note("killfocus"); }
    void OnMenuKey() override { Note("menukey"); }
    void OnPowerResume() override { Note("resume"); }
    void OnDisplayChange(int32_t bits, const CPointV& size) override
    {
        bitsPerPixel = bits;
        screenSize = size;
        Note("display");
    }
    CGrob* OnDragOver(CGrobDragEvent& e) override
    {
        Note(e.drop ? "drop" : "drag");
        // A probe that does not accept leaves the answer to the base class, which lets the drag go
        // on to the parent.
        if (!acceptDrag) return CGrob::OnDragOver(e);
        if (copyDrag) e.passOn = 0;
        // The text is read on the drop alone, so droppedText stays as it was while a drag merely
        // moves over the probe.
        if (e.drop) droppedText = DragData_GetBytes(e.data, "text/plain");
        return this;
    }
    void OnTick(const CGrobTickInfo& tick) override { tickTenFired.push_back(tick.HasFired(kTickDiv10)); }
    bool AcceptsHit(const CPointV&) override { return !refuseHit; }
    void Paint(CDrawDC& dc, const CRectV& clip) override { Draw_FillRect(colour, dc, clip); }

protected:
    void Note(const std::string& what) { m_log.push_back(m_name + "." + what); }

private:
    // The event is copied before it is marked, so lastMouse shows it as it arrived. The unhandled
    // mark is set here but not cleared; without leaveUnhandled the event keeps the value it came
    // with.
    void Mouse(const char* what, CGrobMouseEvent& e)
    {
        lastMouse = e;
        Note(what);
        if (leaveUnhandled) e.unhandled = 1;
    }
    // The test for zero keeps a probe that takes nothing from matching a key of 0. With takeKey
    // 40001, command 40001 is taken and 'K' is not.
    bool Takes(int32_t key) const { return takeKey == kAllKeys || (takeKey != 0 && takeKey == key); }

    std::string m_name;
    ProbeLog& m_log;
};

}  // namespace velmor
