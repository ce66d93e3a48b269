/*
 * Maps key events onto seek, zoom and play calls on the document and reports to the caller what
 * became of each key. Copy and paste come back only as results, since nothing is copied or pasted
 * here. A key from the player's view first goes through TransportKeys_FromPlayer, which gives it
 * the form TransportKeys_Handle takes.
 */
#include "timeline/TransportKeys.h"

#include "engine/Timeline.h"
#include "engine/playerctrl/PlayerCtrl.h"
#include "platform/window/WinKeys.h"

namespace velmor {

TransportKey TransportKeys_Handle(CTimeline& doc, const CGrobKeyEvent& event, double page)
{
    if (event.alt) return TransportKey::Unhandled;
    // At 0.5 seconds a column, a first press moves by 0.5 seconds and a repeat by 5.
    const double step = doc.GetTimeScale() * (event.previousState ? 10.0 : 1.0);
    auto seek = [&](double by) {
        doc.SetPlayPosition(doc.GetPlayPosition() + by);
        return TransportKey::Handled;
    };
    switch (uint32_t(event.key)) {
    case kVkBack:
    case kVkLeft: return seek(-step);
    case kVkRight: return seek(step);
    case kVkUp:
        if (!event.control) return seek(step);
        doc.ZoomIn();
        return TransportKey::Handled;
    case kVkDown:
        if (!event.control) return seek(-step);
        doc.ZoomOut();
        return TransportKey::Handled;
    case kVkPrior: return seek(-page);
    case kVkNext: return seek(page);
    case kVkHome: doc.GoToStart(); return TransportKey::Handled;
    case kVkEnd: doc.GoToEnd(); return TransportKey::Handled;
    case kVkSpace:
        if (doc.IsPlaying()) doc.Stop();
        else doc.Play();
        return TransportKey::Handled;
    case 'R': doc.SetClipReversed(doc.GetClipReversed() ? 0 : 1); return TransportKey::Handled;
    // Ctrl is tested before Shift, so Ctrl+Shift+Insert copies; Insert with neither stays
    // unhandled.
    case kVkInsert:
        if (event.control) return TransportKey::Copy;
        return event.shift ? TransportKey::Paste : TransportKey::Unhandled;
    case 'C': return event.control ? TransportKey::Copy : TransportKey::Unhandled;
    case 'V': return event.control ? TransportKey::Paste : TransportKey::Unhandled;
    default: return TransportKey::Unhandled;
    }
}

CGrobKeyEvent TransportKeys_FromPlayer(const PlayerKey& key)
{
    CGrobKeyEvent event;
    event.key = int32_t(key.key);
    event.shift = (key.modifiers & kPlayerKeyShift) ? 1 : 0;
    event.control = (key.modifiers & kPlayerKeyControl) ? 1 : 0;
    event.alt = (key.modifiers & kPlayerKeyAlt) ? 1 : 0;
    return event;
}

}  // namespace velmor
