#include <atomic>

#include "platform/dialogs/DialogHost.h"
#include "platform/dialogs/QtDialogHost.h"

namespace velmor {
namespace {

std::atomic<DialogHost*> s_installed{nullptr};

}  // namespace

DialogHost& Dialogs_Host()
{
    if (DialogHost* host = s_installed.load(std::memory_order_acquire)) return *host;
    static QtDialogHost qtHost;  // holds no state: safe to make on whichever thread asks first
    return qtHost;
}

void Dialogs_SetHost(DialogHost* host) { s_installed.store(host, std::memory_order_release); }

}  // namespace velmor
