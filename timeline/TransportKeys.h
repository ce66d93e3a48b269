// The transport keys that a mix's window and the clip editor share: arrows and Backspace
// step the play position by a column (ten while the key repeats), Ctrl with Up and Down
// zooms, Page Up and Down step a page, Home and End, Space plays or stops and R turns
// playback round. Copy and paste keys are left to the caller, which knows its selection.
#pragma once

#include "toolkit/GrobEvents.h"

namespace velmor {

class CTimeline;
struct PlayerKey;

enum class TransportKey { Unhandled, Handled, Copy, Paste };

// page: the length of a page in seconds. Events with Alt held are not handled.
TransportKey TransportKeys_Handle(CTimeline& doc, const CGrobKeyEvent& event, double page);
// A key from the player's view as the toolkit's key event.
CGrobKeyEvent TransportKeys_FromPlayer(const PlayerKey& key);

}  // namespace velmor
