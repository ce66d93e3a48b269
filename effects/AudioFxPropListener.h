// CAudioFxPropListener: what the parameter-page dialog of an audio effect reports about
// the object it edits, and the hooks through which the effect managers open that dialog.
#pragma once

#include <memory>
#include <string>

#include "platform/post/WindowPost.h"
#include "toolkit/PropPage.h"

namespace velmor {

// What the parameter-page dialog reports about the object it edits.
class CAudioFxPropListener {
public:
    virtual void OnPropertiesOk(IPropPageProvider* object) = 0;
    virtual void OnPropertiesCancel(IPropPageProvider* object) = 0;

protected:
    ~CAudioFxPropListener() = default;
};

// The dialog lives in the shell, which connects these at start (tests connect their own).
struct AudioFxPropertyHooks {
    // Opens (or raises) the object's pages, modeless; the listener hears OK or Cancel once.
    bool (*show)(std::shared_ptr<IPropPageProvider> object, const std::string& name, WindowId parent, int position,
                 CAudioFxPropListener* listener) = nullptr;
    // Ends the object's open pages as by Cancel; after it returns the listener hears
    // nothing more of the object, even when the dialog ends later.
    bool (*close)(IPropPageProvider* object) = nullptr;
};
void AudioFX_SetPropertyHooks(const AudioFxPropertyHooks& hooks);

}  // namespace velmor
