#include <atomic>
#include <cstdio>

#include "platform/dialogs/DialogHost.h"

namespace velmor {
namespace {

// Answers without a window: what a program without a window system can do.
class StderrDialogHost : public DialogHost {
public:
    int MessageBox(const MessageBoxRequest& request) override
    {
        std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
        return 0;
    }
    bool PickFolder(const FolderRequest&, std::string&) override { return false; }
    bool PickFile(const FileRequest&, std::string&, int&) override { return false; }
    bool PickColour(WindowId, uint32_t&, CustomColours&) override { return false; }
};

std::atomic<DialogHost*> s_installed{nullptr};
std::atomic<DialogHost*> s_base{nullptr};

}  // namespace

DialogHost& Dialogs_Host()
{
    if (DialogHost* host = s_installed.load(std::memory_order_acquire)) return *host;
    if (DialogHost* host = s_base.load(std::memory_order_acquire)) return *host;
    static StderrDialogHost stderrHost;  // holds no state: safe to make on whichever thread asks first
    return stderrHost;
}

void Dialogs_SetHost(DialogHost* host) { s_installed.store(host, std::memory_order_release); }

void Dialogs_SetBaseHost(DialogHost* host) { s_base.store(host, std::memory_order_release); }

}  // namespace velmor
