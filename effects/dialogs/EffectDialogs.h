// The settings dialogs of video effects and transitions as the effects reach them: the
// connection made at start, and the open dialogs by the instance they edit.
#pragma once

namespace velmor {

class CWndCore;

// Connects the show, close and dialog-maker hooks of the effects; Disconnect takes them
// back, ends the dialogs still open and deletes every ended one: the program's exit calls
// it while the window layer still runs.
void EffectDialogs_Connect();
void EffectDialogs_Disconnect();
// The open dialog editing the instance (a CVFXBase or a CVTransBase), or null.
CWndCore* EffectDialogs_Find(const void* instance);
// Deletes the modeless dialogs that ended since: each goes once its own calls returned.
void EffectDialogs_DeleteEnded();

}  // namespace velmor
