#include "FuzzEntry.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "analysis/MediaFile.h"
#include "analysis/ImageParseJob.h"
#include "analysis/ParseEntry.h"
#include "analysis/TextParseJob.h"
#include "analysis/VideoParseJob.h"
#include "media/FileTypes.h"
#include "media/MemMgr.h"
#include "platform/dialogs/DialogHost.h"
#include "platform/window/Window.h"

namespace velmor {
namespace {

const FuzzTarget* const kTargets[] = {
    &kFuzzArchiveTarget, &kFuzzMediaInfoTarget, &kFuzzMpegAudioTarget, &kFuzzSettingsTarget, &kFuzzBodyTarget,
    &kFuzzLaneTarget,    &kFuzzItemTarget,      &kFuzzSlotTarget,      &kFuzzEnvelopeTarget, &kFuzzEffectTarget,
    &kFuzzTextTarget,    &kFuzzFileStoreTarget, &kFuzzPasteTarget,     &kFuzzUndoImageTarget, &kFuzzJournalTarget, &kFuzzPresetTarget,
    &kFuzzPresetFileTarget,
    &kFuzzWavTarget,     &kFuzzAudioCodecTarget, &kFuzzVideoCodecTarget, &kFuzzVideoConfigTarget, &kFuzzMp4Target,
    &kFuzzMediaReaderTarget, &kFuzzPictureTarget,
    &kFuzzAnalysisTarget, &kFuzzDialogTarget,   &kFuzzSystemTarget, &kFuzzMenuTarget,
    &kFuzzMp4TagsTarget,
    &kFuzzMp4ReaderTarget,
    &kFuzzOggTarget,
    &kFuzzFlacTarget,
    &kFuzzMediaRecordTarget,
    &kFuzzTransitionTarget,
    &kFuzzVideoFxTarget,
    &kFuzzAudioFxTarget,

    &kFuzzExifTarget, &kFuzzStillImageTarget, &kFuzzScreenCodecTarget,
    &kFuzzAudioCacheTarget, &kFuzzVideoCacheTarget, &kFuzzStillPictureTarget,
    &kFuzzOpenRequestTarget,
    &kFuzzFlvTarget, &kFuzzFlvScriptTarget, &kFuzzFlvIndexTarget,
    &kFuzzWmProfileTarget,
    &kFuzzRtfTarget,
    &kFuzzListLayoutTarget,
    &kFuzzXmlTarget, &kFuzzYouTubeConfigTarget, &kFuzzUploadReplyTarget, &kFuzzAlertsTarget,
    &kFuzzPackerTarget,
    &kFuzzMixArchiveTarget,
    &kFuzzMediaSaveTarget,
    &kFuzzPackageTarget, &kFuzzElfDepsTarget,
    &kFuzzUpdateBundleTarget,
    &kFuzzDShowReaderTarget, &kFuzzMediaOpenTarget,
    &kFuzzYouTubeLimitsTarget, &kFuzzYouTubeCategoriesTarget,
    &kFuzzInstallQueriesTarget, &kFuzzCdCueTarget, &kFuzzSysInfoTarget, &kFuzzRaiseLineTarget,
    &kFuzzMainLayoutTarget, &kFuzzWorkspaceTarget, &kFuzzRecordsTarget,
    &kFuzzCaptureDeviceTarget,
};

// Answers every dialog as a person pressing Enter or cancelling would, and keeps nothing:
// millions of inputs may each show a message.
class CSilentHost final : public DialogHost {
public:
    int MessageBox(const MessageBoxRequest& request) override
    {
        switch (request.style & kMbButtonsMask) {
        case kMbYesNo:
        case kMbYesNoCancel: return kIdYes;
        case kMbAbortRetryIgnore: return kIdAbort;
        case kMbRetryCancel: return kIdCancel;
        default: return kIdOk;
        }
    }
    bool PickFolder(const FolderRequest&, std::string&) override { return false; }
    bool PickFile(const FileRequest&, std::string&, int&) override { return false; }
    bool PickColour(WindowId, uint32_t&, CustomColours&) override { return false; }
};

}  // namespace

std::span<const FuzzTarget> Fuzz_GetTargets()
{
    static std::vector<FuzzTarget> targets = [] {
        std::vector<FuzzTarget> all;
        for (const FuzzTarget* target : kTargets) all.push_back(*target);
        return all;
    }();
    return targets;
}

const FuzzTarget* Fuzz_FindTarget(std::string_view name)
{
    for (const FuzzTarget& target : Fuzz_GetTargets())
        if (name == target.name) return &target;
    return nullptr;
}

void Fuzz_Setup()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!std::getenv("VELMOR_HOME")) {
            // Never the user's own folders: a home of our own, left for the system's
            // temporary-file cleaning.
            std::string home = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/velmor-fuzz.XXXXXX";
            if (!mkdtemp(home.data())) std::abort();
            setenv("VELMOR_HOME", home.c_str(), 1);
        }
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static CSilentHost host;
        Dialogs_SetHost(&host);
        FileTypes_Init();
        // The window layer's application object before any drawing makes a plainer one:
        // the main window's targets need it, the drawing layer takes it as it is. Its
        // windows go before it at the end, as the program's do.
        WinSys_Start();
        std::atexit(WinSys_Stop);
        // The registries and the jobs' skim chains exist before the handler is registered,
        // so that it runs before they are destroyed: a libFuzzer run ends by exit, without
        // the caller's teardown, and the purge releases jobs that leave their chain.
        TextParseJob_GetSkimChain();
        ImageParseJob_GetSkimChain();
        VideoParseJob_GetSkimChain();
        Fuzz_Teardown();
        std::atexit(Fuzz_Teardown);
    });
}

void Fuzz_Teardown()
{
    ParseRegistry_PurgeExpired(true, 0.0);
    MediaInfoCache_Kill();
    MemMgr_FreeAll();
}

std::string Fuzz_ScratchPath(const std::string& name)
{
    const char* home = std::getenv("VELMOR_HOME");
    return std::string(home ? home : "/tmp") + "/" + name;
}

bool Fuzz_Run(std::string_view name, const uint8_t* data, size_t size)
{
    const FuzzTarget* target = Fuzz_FindTarget(name);
    if (!target) return false;
    Fuzz_Setup();
    target->run(data, size);
    // Released parse entries wait for the program's tick, each with its cache files open:
    // they go between inputs as that tick would take them, or a long run runs out of files.
    ParseRegistry_PurgeExpired(true, 0.0);
    return true;
}

}  // namespace velmor
