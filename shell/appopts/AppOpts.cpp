/*
 * Holds the program's options and folder paths in two globals, g_opts and g_folders. AppOpts_Init
 * sets the defaults, loads saved values over them, creates the folders and then settles which
 * media cache is used; AppOpts_Kill saves the options again. Both go through AppOpts_Serialize.
 * The getters read the globals directly, and the setters limit or check a value before storing it,
 * so the folder getters are of use only after AppOpts_Init.
 */
#include "shell/appopts/AppOpts.h"

#include <algorithm>
#include <atomic>

#include "analysis/options/DefaultImageLength.h"
#include "foundation/AppDataFolder.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/CommonDialogs.h"
#include "foundation/FilePath.h"
#include "foundation/FileSys.h"
#include "foundation/Log.h"
#include "foundation/ShellFileOps.h"
#include "foundation/SysInfo.h"
#include "platform/folders/Folders.h"
#include "shell/picture/PicSize.h"
#include "shell/settings/Registry.h"

namespace velmor {
namespace {

constexpr int32_t kDefaultLevel = 1;
constexpr int32_t kDefaultSkipBackMs = 500;
constexpr int32_t kDefaultMonitorWebSite = 1;
constexpr int32_t kDefaultFullScreenDelay = 3;

// Read by other threads (frame sizes, skip back), written on the UI thread.
struct Options {
    std::atomic<int32_t> launchMarker{1};
    std::atomic<int32_t> level{kDefaultLevel};
    // A snapshot of level taken once in AppOpts_Init. AppOpts_SetPerformanceLevel leaves it alone,
    // so comparing the two shows whether the level has changed since start.
    std::atomic<int32_t> levelAtStart{kDefaultLevel};
    std::atomic<int32_t> skipBackMs{kDefaultSkipBackMs};
    std::atomic<int32_t> monitorWebSite{kDefaultMonitorWebSite};
    std::atomic<int32_t> fullScreenDelay{kDefaultFullScreenDelay};
    std::atomic<int32_t> imageLength{kDefaultImageLengthSeconds};
};

Options g_opts;

// The program folders, in the order they are built.
struct Folders {
    // A member that stays empty was not reached or could not be made. cache is the exception: it
    // comes from the saved options or from CheckCacheFolder, not from BuildFolders.
    CStr program, temp, defaultCache, updates, documents, media, recordings, uploads, examples, presets, appData,
        sap, signature, userPresets, history, instruments, cache;
};

Folders g_folders;

CStr Join(const CStr& folder, const char16_t* name) { return folder + u"/" + name; }

CStr Root(FolderKind kind) { return CStr(Folder_Get(kind).c_str()); }

// Builds one folder when every earlier step succeeded; a folder that cannot be made
// stops the set-up there.
bool Make(bool ok, CStr& folder, const CStr& path)
{
    // Passing the previous result in as ok turns a row of calls into a chain: after one failure
    // the later calls return before touching the disk. The member is set only once the folder has
    // been made.
    if (!ok || path.IsEmpty() || !CreateFolderPath(path)) return false;
    folder = path;
    return true;
}

// The folder below the program folder when it exists there, else the program folder.
CStr ProgramSubFolder(const CStr& program, const char16_t* sub)
{
    CStr path = Join(program, sub);
    return Path_IsDirectory(path) ? path : program;
}

// Fills g_folders step by step and returns whether all of it worked. Parents come before their
// children, because the later paths are joined from members that earlier steps have set.
bool BuildFolders()
{
    g_folders.program = Root(FolderKind::Program);
    g_folders.temp = Root(FolderKind::Temp);
    // These two are only required to be known; unlike the folders below, they are not created
    // here.
    bool ok = !g_folders.program.IsEmpty() && !g_folders.temp.IsEmpty();

    const CStr common = Join(Join(Root(FolderKind::Cache), u"Corvelund"), u"VelmorPC");
    ok = Make(ok, g_folders.defaultCache, Join(common, u"Cache"));
    ok = Make(ok, g_folders.updates, Join(common, u"AppUpdates"));

    ok = Make(ok, g_folders.documents, Join(Join(Root(FolderKind::Documents), u"Corvelund"), u"VelmorPC"));
    // After a failure this path is still put together from an empty member, but Make does not use
    // it, since ok is false by then.
    ok = Make(ok, g_folders.media, Join(g_folders.documents, u"Media"));
    ok = Make(ok, g_folders.recordings, Join(g_folders.media, u"Recordings"));
    ok = Make(ok, g_folders.uploads, Join(g_folders.media, u"YouTube"));

    if (ok) {
        // These are looked up and not created: a missing subfolder gives the program folder
        // itself.
        g_folders.examples = ProgramSubFolder(g_folders.program, u"Examples");
        g_folders.presets = ProgramSubFolder(g_folders.program, u"Presets/SlideShow");
    }

    const CStr local = Join(Join(Root(FolderKind::Data), u"Corvelund"), u"VelmorPC");
    ok = Make(ok, g_folders.appData, local);
    ok = Make(ok, g_folders.sap, Join(local, u"Sap"));
    ok = Make(ok, g_folders.signature, Join(local, u"Mic"));

    ok = Make(ok, g_folders.userPresets, Join(g_folders.documents, u"Presets/SlideShow"));
    ok = Make(ok, g_folders.history, Join(g_folders.documents, u"History"));
    // Only the path is formed; whether the folder exists is not tested.
    if (ok) g_folders.instruments = Join(g_folders.program, u"Instruments");
    return ok;
}

// Both messages are format strings that take exactly one argument, the cache folder, so any added
// text must not bring in another %s.
const char16_t kMessageA[] =
    u"You previously specified location: \r\n%s \r\nas your media cache repository. \r\n\r\n"
    u"It appears this location no longer exists. \r\n\r\n"
    u"Press \"Cancel\" to close the application.\r\n\r\n"
    u"If the location refers to an external usb drive or similar then plug in the drive now and press "
    u"\"Try Again\". \r\n\r\n"
    u"If the location refers to another computer on a network then please ensure that computer is currently "
    u"connected to the network. Then press \"Try Again\". You may be prompted for a user name and password.\r\n\r\n"
    u"Otherwise press \"Continue\" to use the application default location. The application will continue to open.";

const char16_t kMessageB[] =
    u"Please ensure you have write access permissions for the cache repository: \r\n\r\n %s. \r\n\r\n"
    u"Then press \"Try Again\". \r\n\r\n"
    u"Press \"Cancel\" to close the application.\r\n\r\n"
    u"Press \"Continue\" to use the application default location. The application will continue to open.";

// Only what is mounted is used: Try Again repeats the check and connects nothing. False
// when the user cancelled.
bool CheckCacheFolder()
{
    // Empty means no location was saved, so the default is taken without a question.
    if (g_folders.cache.IsEmpty()) {
        g_folders.cache = g_folders.defaultCache;
        return true;
    }
    // Paths compare as the file system does: a folder in other letter case is another one.
    if (g_folders.cache == g_folders.defaultCache) return true;
    // Each pass repeats both tests from the start, so the loop ends only when the folder passes or
    // the user gives an answer other than Try Again.
    for (;;) {
        const char16_t* message = nullptr;
        // The first message is for a folder that cannot be created or reached, the second for one
        // that is there but refuses a test file.
        if (!CreateFolderPath(g_folders.cache)) message = kMessageA;
        else if (!File_CanCreateNew(Join(g_folders.cache, u"~~test.~~test"))) message = kMessageB;
        if (!message) return true;

        CStr text;
        text.Format(message, g_folders.cache.GetString());
        switch (AppMessageBox(0, text, kMbCancelTryContinue | kMbIconWarning)) {
        // Inside the switch, continue applies to the surrounding for loop and so runs the tests
        // again.
        case kIdTryAgain: continue;
        // The default replaces the chosen folder in g_folders, so AppOpts_Kill will save the
        // default as the new choice.
        case kIdContinue: g_folders.cache = g_folders.defaultCache; return true;
        case kIdCancel:
            if (Log_IsOn()) Log_Write(1, "AppOpts_Init", __LINE__, u"User cancel while sorting out cache location");
            return false;
        default: return true;
        }
    }
}

void LogFolders()
{
    if (!Log_IsOn()) return;
    const CStr system = SysInfo_GetWindowsFolder().GetText();
    // The lines refer to the strings instead of copying them. The system folder has no member in
    // g_folders, so a local holds it until the loop is done.
    const struct { const char16_t* format; const CStr& folder; } lines[] = {
        {u"System directory is           %s", system},
        {u"Temp directory is             %s", g_folders.temp},
        {u"App directory is              %s", g_folders.program},
        {u"Examples directory is         %s", g_folders.examples},
        {u"Default Cache directory is    %s", g_folders.defaultCache},
        {u"Live    Cache directory is    %s", g_folders.cache},
        {u"User documents directory is   %s", g_folders.documents},
        {u"User media directory is       %s", g_folders.media},
        {u"Recordings directory is       %s", g_folders.recordings},
        {u"YouTube directory is          %s", g_folders.uploads},
        {u"App data directory is         %s", g_folders.appData},
        {u"SAP directory is              %s", g_folders.sap},
        {u"SIG directory is              %s", g_folders.signature},
        {u"History directory is          %s", g_folders.history},
        {u"Instruments directory is     %s", g_folders.instruments},
    };
    for (const auto& line : lines) Log_Write(1, "AppOpts_Init", __LINE__, line.format, line.folder.GetString());
}

// Adapts the two output parameters to the CPointV result the query hook expects. The level is read
// at each call, so a change takes effect at the next query.
CPointV MixerFrameSize()
{
    CPointV size;
    AppOpts_GetMixerFrameSize(size.x, size.y);
    return size;
}

}  // namespace

// The order matters: defaults, saved values, folders, cache check, log. False means that a folder
// could not be set up or that the user cancelled the cache question; the remaining steps run in
// either case.
bool AppOpts_Init()
{
    g_opts.level = kDefaultLevel;
    g_opts.skipBackMs = kDefaultSkipBackMs;
    g_opts.monitorWebSite = kDefaultMonitorWebSite;
    g_opts.fullScreenDelay = kDefaultFullScreenDelay;
    g_opts.imageLength = kDefaultImageLengthSeconds;
    // Must come before the load, which fills g_folders.cache. Clearing the folders afterwards
    // would lose the user's saved cache location.
    g_folders = Folders();

    CSerializeFunc serializer(&AppOpts_Serialize);
    Registry_LoadObject(u"AppOpts_4", serializer);
    if (Registry_IsDefaultState() || Registry_IsFirstLaunchOfVersion(1, 1)) g_opts.launchMarker = 1;
    // Taken after the load, so it holds the saved level and not the default.
    g_opts.levelAtStart = g_opts.level.load();
    // The image length is kept in a second place as well, which has to be given the loaded value
    // here.
    DefaultImageLength_Set(g_opts.imageLength);
    PicSize_SetMixerQuery(&MixerFrameSize);

    bool ok = BuildFolders();
    AppDataFolder_Set(g_folders.appData);
    // Runs after BuildFolders because the default cache it may fall back on is set there.
    if (!CheckCacheFolder()) ok = false;
    // Logged last, so that the live cache shown is the one finally chosen.
    LogFolders();
    return ok;
}

bool AppOpts_Kill()
{
    CSerializeFunc serializer(&AppOpts_Serialize);
    // The name must equal the one AppOpts_Init loads, or the saved options would not be found at
    // the next start.
    Registry_SaveObject(serializer, u"AppOpts_4");
    return true;
}

// The values carry no names, so the order of the calls is the format: both branches must list the
// same fields in the same order. levelAtStart and the other folders are left out because
// AppOpts_Init works them out anew.
int AppOpts_Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        archive.WriteInt(g_opts.launchMarker);
        archive.WriteInt(g_opts.level);
        archive.WriteInt(g_opts.skipBackMs);
        archive.WriteInt(g_opts.monitorWebSite);
        archive.WriteInt(g_opts.fullScreenDelay);
        archive.WriteInt(g_opts.imageLength);
        archive.WriteString(g_folders.cache);
    } else {
        g_opts.launchMarker = archive.ReadInt();
        g_opts.level = archive.ReadInt();
        g_opts.skipBackMs = archive.ReadInt();
        g_opts.monitorWebSite = archive.ReadInt();
        g_opts.fullScreenDelay = archive.ReadInt();
        g_opts.imageLength = archive.ReadInt();
        archive.ReadString(g_folders.cache);
    }
    chunk.End();
    return 1;
}

// Level 1 gives 640 x 480 and level 2 gives 960 x 720; level 0 and any other value give 320 x 240.
// All three have the ratio 4:3.
void AppOpts_GetMixerFrameSize(int32_t& width, int32_t& height)
{
    switch (g_opts.level) {
    case 1: width = 640, height = 480; break;
    case 2: width = 960, height = 720; break;
    default: width = 320, height = 240; break;
    }
}

int32_t AppOpts_GetPerformanceLevel() { return g_opts.level; }
int32_t AppOpts_GetPerformanceLevelAtStart() { return g_opts.levelAtStart; }
double AppOpts_GetImageSegmentLength() { return double(g_opts.imageLength); }
// Stored in seconds and returned in milliseconds: the default of 3 gives 3000.
int32_t AppOpts_GetFullScreenDelayMs() { return g_opts.fullScreenDelay * 1000; }
int32_t AppOpts_GetMonitorWebSite() { return g_opts.monitorWebSite; }
int32_t AppOpts_GetSkipBackMs() { return g_opts.skipBackMs; }
int32_t AppOpts_GetLaunchMarker() { return g_opts.launchMarker; }

// Values out of range are moved to the nearest limit, not refused: level 5 becomes 2, and in the
// next setter 50 ms becomes 100.
void AppOpts_SetPerformanceLevel(int32_t level) { g_opts.level = std::clamp(level, 0, 2); }
void AppOpts_SetSkipBackMs(int32_t ms) { g_opts.skipBackMs = std::clamp(ms, 100, 2000); }
void AppOpts_SetMonitorWebSite(int32_t on) { g_opts.monitorWebSite = on ? 1 : 0; }
void AppOpts_SetFullScreenDelay(int32_t seconds) { g_opts.fullScreenDelay = std::clamp(seconds, 0, 30); }

void AppOpts_SetImageSegmentLength(int32_t seconds)
{
    g_opts.imageLength = std::clamp(seconds, 1, 30);
    // Passes on the limited value, not the argument, so both copies agree: 45 seconds becomes 30
    // in each.
    DefaultImageLength_Set(g_opts.imageLength);
}

bool AppOpts_SetCacheFolder(const CStr& path)
{
    // Only an existing path is accepted, and the old one stays otherwise. Whether files can be
    // written there is tested by CheckCacheFolder at the next start.
    if (!CFilePathPtr::Exists(CFilePathPtr(path))) return false;
    g_folders.cache = path;
    return true;
}

// This and the getters below return references to the stored strings, not copies. After a set-up
// that stopped early, some of them are empty.
const CStr& AppOpts_GetProgramFolder() { return g_folders.program; }
const CStr& AppOpts_GetTempFolder() { return g_folders.temp; }
const CStr& AppOpts_GetDefaultCacheFolder() { return g_folders.defaultCache; }
const CStr& AppOpts_GetUpdatesFolder() { return g_folders.updates; }
const CStr& AppOpts_GetDocumentsFolder() { return g_folders.documents; }
const CStr& AppOpts_GetMediaFolder() { return g_folders.media; }
const CStr& AppOpts_GetRecordingsFolder() { return g_folders.recordings; }
const CStr& AppOpts_GetUploadsFolder() { return g_folders.uploads; }
const CStr& AppOpts_GetExamplesFolder() { return g_folders.examples; }
const CStr& AppOpts_GetPresetsFolder() { return g_folders.presets; }
const CStr& AppOpts_GetAppDataFolder() { return g_folders.appData; }
const CStr& AppOpts_GetSapFolder() { return g_folders.sap; }
const CStr& AppOpts_GetSignatureFolder() { return g_folders.signature; }
const CStr& AppOpts_GetUserPresetsFolder() { return g_folders.userPresets; }
const CStr& AppOpts_GetHistoryFolder() { return g_folders.history; }
const CStr& AppOpts_GetInstrumentsFolder() { return g_folders.instruments; }
// A reference kept by a caller reads the new path after AppOpts_SetCacheFolder succeeds.
const CStr& AppOpts_GetCacheFolder() { return g_folders.cache; }

}  // namespace velmor
