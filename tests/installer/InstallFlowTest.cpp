// The whole install flow in process, in the test's own roots: packages of a fixture main
// program beside a controller folder of the test's, scripted boxes and a stepped clock.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KestraneFixture.h"
#include "TestHome.h"
#include "foundation/SysInfo.h"
#include "foundation/SysTimer.h"
#include "installer/InstallBackground.h"
#include "installer/InstallFlow.h"
#include "installer/InstallMaintenance.h"
#include "installer/InstallPackageWnd.h"
#include "installer/InstallProgressWnd.h"
#include "installer/InstallQueries.h"
#include "platform/package/Package.h"
#include "platform/package/pack/PkgPack.h"
#include "shell/launchsync/AppInstallLaunchSync.h"

// Drives Install_Run from start to end with packages the tests build, then checks the boxes, the
// installed version and the program that was started. The fixture lays out source, bundle and
// marker below VELMOR_HOME: MakePackage fills the bundle, Run performs the install, and Boxes and
// InstalledVersion read back the outcome. The packed program writes its version, uid and pid to
// the marker, which shows a test that a launch happened and tells StopLaunched which process to
// kill. One test runs the real controller as a separate process instead.
extern char** environ;

namespace velmor {
namespace {

namespace fs = std::filesystem;
using test::ClockStepper;
using test::KestraneWindows;

// Boxes() is compared as a whole list, so these texts must match the flow's own to the letter.
constexpr const char* kFailed = "Velmor did not install correctly.";
constexpr const char* kNoInstall = "Cannot perform update: Cannot find current app installation.";
constexpr const char* kStillRunning = "Cannot perform update as the app is still running.";
constexpr const char* kRuntimeFailed = "Failed to install the VC 9.0 runtimes";
constexpr const char* kMediaFailed = "Failed to install the Windows Media Format library";

std::string Read(const fs::path& file)
{
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
}

// A final newline adds no empty line, so the marker's version, uid and pid come back as exactly
// three entries, the number StopLaunched insists on.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// "{…-<major><minor><build>}": one product code a version.
std::string ProductCode(const std::string& version)
{
    bool hasBuild = false;
    // The finished code takes 38 characters and a terminator. An int printed with %012X has at
    // most 8 hex digits, so the padding always fills the last group to exactly 12.
    char code[64];
    std::snprintf(code, sizeof code, "{11111111-2222-3333-4444-%012X}", Install_ParseVersion(version, hasBuild));
    return code;
}

// Passes on this process's environment with the marker replaced, so a program started here reports
// to a file of its own. The comparison includes the equals sign, so a variable whose name merely
// begins the same way is kept. Returns -1 on failure; otherwise the child is the caller's to kill
// and reap.
pid_t Spawn(const std::string& program, const std::string& marker)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("VELMOR_TEST_MARKER=", 0) != 0) env.push_back(*e);
    env.push_back("VELMOR_TEST_MARKER=" + marker);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string argv0 = program;
    char* argv[] = {argv0.data(), nullptr};
    pid_t pid = -1;
    return posix_spawn(&pid, argv0.c_str(), nullptr, nullptr, argv, envp.data()) == 0 ? pid : -1;
}

// Gives up after 1000 rounds of 10 ms, about 10 seconds. The fixture program writes a temporary
// file and renames it, so a marker of its that exists is already complete.
bool WaitForFile(const fs::path& file)
{
    for (int i = 0; i < 1000 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(file);
}

class InstallFlow : public KestraneWindows {
protected:
    void SetUp() override
    {
        KestraneWindows::SetUp();
        // The window class has to be registered before Create, and status is built on the window
        // that Create makes, so this order is fixed.
        ASSERT_TRUE(CInstallBackground::RegisterClass());
        ASSERT_NE(background.Create(), 0u);
        status = std::make_unique<CInstallProgressWnd>(background.GetWindow(), CStr(kInstallAppName));
        SysInfo_Init();
        unsetenv("SUDO_UID");
        unsetenv("PKEXEC_UID");
        home = std::getenv("VELMOR_HOME");
        bundle = home / "bundle";
        source = home / "source";
        fs::create_directories(bundle);
        fs::create_directories(source);
        fs::copy_file(VELMOR_FIXTURE_APP, source / "VelmorPC");
        marker = home / "marker";
        setenv("VELMOR_TEST_MARKER", marker.c_str(), 1);
        Install_SetControllerFolder(bundle.string());
        fs::create_directories(VELMOR_TEST_RUNTIME_DIR);
        // The library folder is outside the test's home, so the pid in the names keeps two test
        // processes from using or deleting each other's libraries.
        const std::string tag = std::to_string(getpid());
        runtimeSoname = "libvelmortestrt" + tag + ".so.1";
        mediaSoname = "libvelmortestmf" + tag + ".so.1";
    }
    void TearDown() override
    {
        // Goes first, because the marker is what holds the pid of a launched program. status is
        // dropped before the base class's TearDown, since it was built on the background window.
        StopLaunched();
        for (const std::string& soname : {runtimeSoname, mediaSoname})
            fs::remove(fs::path(VELMOR_TEST_RUNTIME_DIR) / soname);
        Install_SetControllerFolder("");
        unsetenv("VELMOR_TEST_MARKER");
        unsetenv("PKEXEC_UID");
        status.reset();
        KestraneWindows::TearDown();
    }

    // The bundle's package of that version; the two library lists name what loads here
    // unless a test names others.
    void MakePackage(const std::string& version, const std::string& runtime = "libz.so.1",
                     const std::string& media = "libavformat.so.59")
    {
        // Written before the folder is listed, so it is packed beside the program and later tells
        // which version lies on disk or is running. An ASSERT that fails in here leaves only this
        // method; the calling test goes on.
        std::ofstream(source / "version.txt", std::ios::trunc) << version;
        PackSpec spec;
        spec.properties = {{"ProductCode", ProductCode(version)}, {"UpgradeCode", kInstallUpgradeCode},
                           {"ProductName", "VelmorPC"},           {"ProductVersion", version},
                           {"RuntimeLibraries", runtime},          {"MediaLibraries", media}};
        spec.files = Pack_ListFolder(source.string());
        spec.files.push_back({VELMOR_DESKTOP_ENTRY, kPkgApplicationsFolder, "velmorpc.desktop", true});
        std::string error;
        // Removed first, so that a failed write cannot leave the previous version in the bundle to
        // be installed by mistake.
        fs::remove(bundle / kInstallPackageName);
        ASSERT_TRUE(Pack_Write(spec, (bundle / kInstallPackageName).string(), error)) << error;
    }
    // A prerequisite setup that records its arguments and runs the given shell lines.
    void MakeSetup(const char* name, const std::string& lines)
    {
        const fs::path script = bundle / name;
        // The script appends one line a run, so setup-args shows how often the setup ran as well
        // as with what. A test that compares the whole file has to remove it beforehand.
        std::ofstream(script, std::ios::trunc) << "#!/bin/sh\necho \"$@\" >> '" << (home / "setup-args").string()
                                               << "'\n"
                                               << lines << "\n";
        fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    }
    int32_t Run(int32_t update)
    {
        // Lives until the method returns, so the stepped clock covers the install and the Pump
        // after it. The result is 1 for a finished install and 0 for a failed or cancelled one.
        ClockStepper clock;
        const int32_t result = Install_Run(background.GetWindow(), update, status.get());
        Pump();
        return result;
    }
    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> texts;
        for (const MessageBoxRequest& request : dialogs.messages) texts.push_back(request.text);
        return texts;
    }
    // Stays empty when no product is found, which is the value the scenario table uses for nothing
    // installed.
    std::string InstalledVersion()
    {
        const std::string product = Install_FindInstalledProduct();
        std::string version;
        if (!product.empty()) Pkg_GetProductInfo(Pkg_DefaultScope(), product, "VersionString", version);
        return version;
    }
    // Kills by the pid on the marker's third line and skips a marker that does not have exactly
    // three lines. The file is removed as well, so a later WaitForFile cannot be satisfied by an
    // earlier launch. The second place is where the test for another user puts its marker.
    void StopLaunched()
    {
        for (const fs::path& file : {marker, home / "nobody" / "marker"}) {
            if (!fs::exists(file)) continue;
            const std::vector<std::string> lines = Lines(Read(file));
            if (lines.size() == 3) kill(pid_t(std::stol(lines[2])), SIGKILL);
            fs::remove(file);
        }
    }

    // Installs 4.2.175 and starts its program from the prefix, back once it runs.
    void InstallOldAndStartIt(fs::path& folder, pid_t& running)
    {
        MakePackage("4.2.175");
        ASSERT_EQ(Run(0), 1);
        folder = Install_FindInstalledApp(Install_FindInstalledProduct());
        // The old program gets its own marker, so the fixture's usual one can only come from a
        // later launch. StopLaunched does not look here: the test that receives running must kill
        // and reap it. Callers also have to check HasFatalFailure, as a failed ASSERT returns only
        // from this helper.
        const fs::path oldMarker = home / "old-marker";
        running = Spawn((folder / "VelmorPC").string(), oldMarker.string());
        ASSERT_GT(running, 0);
        ASSERT_TRUE(WaitForFile(oldMarker));
    }

    // The boxes of a package that is missing or unreadable: the file and its folder named.
    std::string Missing() const
    {
        return "The package \"Velmor.msi\" was not found in the installer's folder \"" + bundle.string() +
               "\". Start the installer from the folder that holds the package.";
    }
    std::string Unreadable() const
    {
        return "The package \"Velmor.msi\" in \"" + bundle.string() +
               "\" could not be read: it is damaged or is not a VelmorPC package.";
    }

    // Members are destroyed in reverse order, so status would go before the background window it
    // was built on even if TearDown had not reset it.
    CInstallBackground background;
    std::unique_ptr<CInstallProgressWnd> status;
    fs::path home, bundle, source, marker;
    std::string runtimeSoname, mediaSoname;
};

// Boxes show the minor number with two digits, so 4.2.175 reads 4.02.175 here, while
// InstalledVersion and version.txt keep the form given to MakePackage.
const std::string kReinstall175 =
    "Velmor version 4.02.175 is already installed on your computer. \r\nDo you wish to remove this version anyway "
    "and reinstall";
const std::string kOlder175 =
    "An older version of Velmor (4.02.175) is already installed on your computer. \r\nThis will be removed before "
    "installing version 4.02.180";
const std::string kNewer180 =
    "A newer version of Velmor (4.02.180) is already installed on your computer. \r\nAre you sure you want to "
    "remove the newer version and replace it with version 4.02.170";

TEST_F(InstallFlow, Scenarios)
{
    constexpr int kOk = kIdOk, kCancel = kIdCancel;
    // boxes holds the complete list in the order shown. A failed run closes with kFailed after its
    // own question or reason, and a declined question counts as failed. A first install shows no
    // box at all, and even an update asks before it goes back to an older version.
    const struct {
        const char* name;
        const char* installed;  // installed first by a normal run, or none
        const char* package;    // the bundle's package, or none
        int32_t update;
        std::vector<int> answers;
        std::vector<std::string> boxes;
        int32_t result;
        const char* versionAfter;
    } rows[] = {
        {"first install", nullptr, "4.2.175", 0, {}, {}, 1, "4.2.175"},
        {"reinstall, Cancel", "4.2.175", "4.2.175", 0, {kCancel}, {kReinstall175, kFailed}, 0, "4.2.175"},
        {"reinstall, OK", "4.2.175", "4.2.175", 0, {kOk},
         {kReinstall175, "Velmor has been successfully updated to version 4.02.175"}, 1, "4.2.175"},
        {"upgrade", "4.2.175", "4.2.180", 0, {kOk},
         {kOlder175, "Velmor has been successfully updated to version 4.02.180"}, 1, "4.2.180"},
        {"downgrade", "4.2.180", "4.2.170", 0, {kOk},
         {kNewer180, "Velmor has been successfully updated to version 4.02.170"}, 1, "4.2.170"},
        {"downgrade by an update, Cancel", "4.2.180", "4.2.170", 1, {kCancel}, {kNewer180, kFailed}, 0, "4.2.180"},
        {"update, nothing installed", nullptr, "4.2.180", 1, {}, {kNoInstall, kFailed}, 0, ""},
        {"no package", nullptr, nullptr, 0, {}, {Missing(), kFailed}, 0, ""},
        {"two-part version", nullptr, "4.2", 0, {}, {Unreadable(), kFailed}, 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears what the previous row installed, as a product left behind would bring up a
        // question the row does not expect.
        fs::remove_all(home / "var");
        fs::remove_all(home / "opt");
        fs::remove_all(home / "usr");
        fs::remove_all(home / "data");
        fs::remove(bundle / kInstallPackageName);
        std::string before;
        if (row.installed) {
            MakePackage(row.installed);
            ASSERT_EQ(Run(0), 1);
            before = Read(fs::path(Install_FindInstalledApp(Install_FindInstalledProduct())) / "version.txt");
            EXPECT_EQ(before, row.installed);
        }
        // The package used for the preparation must not stay, or the rows without a package would
        // find it.
        fs::remove(bundle / kInstallPackageName);
        if (row.package) MakePackage(row.package);
        dialogs.messages.clear();
        // Answers are queued before the run, because Install_Run asks its questions while it is
        // still working.
        for (int answer : row.answers) dialogs.AnswerMessage(answer);
        EXPECT_EQ(Run(row.update), row.result);
        EXPECT_EQ(Boxes(), row.boxes);
        EXPECT_EQ(InstalledVersion(), row.versionAfter);
        // The failing rows that keep a version are the two cancelled ones, and both installed
        // something first, so before is never empty when it is compared below.
        if (*row.versionAfter) {
            const fs::path folder = Install_FindInstalledApp(Install_FindInstalledProduct());
            EXPECT_EQ(Read(folder / "version.txt"), row.versionAfter);
            // A cancelled question changes nothing.
            if (row.result == 0) {
                EXPECT_EQ(Read(folder / "version.txt"), before);
            }
        }
        for (const MessageBoxRequest& request : dialogs.messages) EXPECT_EQ(request.caption, kInstallAppName);
        StopLaunched();
    }
}

TEST_F(InstallFlow, AFirstInstallLeavesFilesRegistryRowsAndTheCachedPackage)
{
    MakePackage("4.2.175");
    ASSERT_EQ(Run(0), 1);
    EXPECT_TRUE(Boxes().empty());
    const std::string product = Install_FindInstalledProduct();
    ASSERT_EQ(product, ProductCode("4.2.175"));
    const fs::path folder = Install_FindInstalledApp(product);
    EXPECT_TRUE(fs::exists(folder / "VelmorPC"));
    std::string cached;
    ASSERT_EQ(Pkg_GetProductInfo(Pkg_DefaultScope(), product, "LocalPackage", cached), kPkgSuccess);
    EXPECT_TRUE(fs::exists(cached));
    // The registry as another reader of SQLite sees it.
    const fs::path db = fs::path(Pkg_DefaultScope().registryFolder);
    // The database's file name is not fixed here: a file in the registry folder with either
    // extension is taken, and finding none ends the test.
    std::string found;
    for (const auto& entry : fs::directory_iterator(db))
        if (entry.path().extension() == ".db" || entry.path().extension() == ".sqlite") found = entry.path();
    ASSERT_FALSE(found.empty());
    const std::string out = (home / "rows.txt").string();
    ASSERT_EQ(std::system(("sqlite3 '" + found + "' 'SELECT * FROM Product;' > '" + out + "'").c_str()), 0);
    EXPECT_NE(Read(out).find(product), std::string::npos);
    EXPECT_NE(Read(out).find("4.2.175"), std::string::npos);

    // The menu entry in the user's applications folder names the program where it went,
    // and the desktop's own reader starts it from there.
    const fs::path entry = fs::path(Pkg_DefaultScope().applicationsFolder) / "velmorpc.desktop";
    ASSERT_TRUE(fs::exists(entry));
    const std::vector<std::string> lines = Lines(Read(entry));
    // The packed entry has to be rewritten with the real install folder; the Exec path is expected
    // in quotes and the Icon path without them.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Exec=\"" + (folder / "VelmorPC").string() + "\""), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Icon=" + (folder / "velmorpc.png").string()), lines.end());
    EXPECT_EQ(std::system(("desktop-file-validate '" + entry.string() + "'").c_str()), 0) << Read(entry);
    ASSERT_EQ(std::system(("gio launch '" + entry.string() + "' 2>/dev/null").c_str()), 0);
    ASSERT_TRUE(WaitForFile(marker));
    // Allows up to 5 more seconds for the three lines, since at(0) would throw on an empty marker.
    for (int i = 0; i < 500 && Lines(Read(marker)).size() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Lines(Read(marker)).at(0), "4.2.175");
}

TEST_F(InstallFlow, AnUpdateWaitsForTheRunningProgramThenInstallsInPlaceAndRelaunches)
{
    fs::path folder;
    pid_t running = 0;
    InstallOldAndStartIt(folder, running);
    // A failed ASSERT inside the helper does not end this test, and going on would use an empty
    // folder and a pid of 0 or -1. Passed to kill, those would reach this process's own group or
    // every process it may signal.
    if (HasFatalFailure()) return;
    const fs::path vmc = Install_GetVmcFolder();
    const fs::path cache = Install_GetCacheFolder();
    fs::create_directories(vmc);
    fs::create_directories(cache);
    std::ofstream(vmc / "A12_Song.vmc") << "settings";
    std::ofstream(cache / "a.vac") << "cache";

    MakePackage("4.2.180");
    // Runs on a second thread because the flow must block while the old program lives. The 300 ms
    // timeout shows that it is waiting, and the test thread then ends the program.
    auto flow = std::async(std::launch::async, [&] { return Run(1); });
    EXPECT_EQ(flow.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    kill(running, SIGKILL);
    // The old program is a child of this process and would stay in the process table as a zombie
    // until it is reaped.
    waitpid(running, nullptr, 0);
    // get() joins the result before Boxes() is read, so dialogs is not touched by two threads at
    // once.
    EXPECT_EQ(flow.get(), 1);
    EXPECT_TRUE(Boxes().empty());
    // The same folder as before means the update went in place. The settings file has lost its
    // A12_ prefix, the cached file is gone, and the relaunched program reports the new version
    // under the same uid as the test.
    EXPECT_EQ(Install_FindInstalledApp(Install_FindInstalledProduct()), folder.string());
    EXPECT_EQ(InstalledVersion(), "4.2.180");
    EXPECT_TRUE(fs::exists(vmc / "Song.vmc"));
    EXPECT_FALSE(fs::exists(cache / "a.vac"));
    ASSERT_TRUE(WaitForFile(marker));
    const std::vector<std::string> lines = Lines(Read(marker));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "4.2.180");
    EXPECT_EQ(lines[1], std::to_string(getuid()));
}

TEST_F(InstallFlow, AnUpdateStopsWhileTheProgramRunsOnOrWhenTheUserCancels)
{
    fs::path folder;
    pid_t running = 0;
    InstallOldAndStartIt(folder, running);
    if (HasFatalFailure()) return;
    MakePackage("4.2.180");
    dialogs.messages.clear();
    // The old program is left running, so the flow gives up on its own and names the reason before
    // the general failure.
    EXPECT_EQ(Run(1), 0);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{kStillRunning, kFailed}));

    dialogs.messages.clear();
    // Clicked before the run starts, and the flow must still honour it. The program is still
    // running, yet only the general failure appears, so the cancel ended the wait and not the time
    // limit.
    status->OnButtonClick(status->GetButton());
    EXPECT_EQ(Run(1), 0);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{kFailed}));
    EXPECT_EQ(InstalledVersion(), "4.2.175");
    kill(running, SIGKILL);
    waitpid(running, nullptr, 0);
}

TEST_F(InstallFlow, MissingLibrariesRunTheirSetupAndAreAskedForAgain)
{
    const fs::path runtimeDir = VELMOR_TEST_RUNTIME_DIR;
    // The loader reads its search path at start (and the sanitizers' dlopen ignores our
    // run path): this test runs again in a copy of the binary started with the folder in it.
    const char* searched = std::getenv("LD_LIBRARY_PATH");
    // The copy started below has the folder in its search path and passes this check, so the test
    // starts itself only once.
    if (!searched || std::string(searched).find(runtimeDir.string()) == std::string::npos) {
        const std::string path = runtimeDir.string() + (searched ? ":" + std::string(searched) : "");
        // The path names this process by pid, because /proc/self/exe inside the shell that system
        // starts would be the shell. The new process has its own pid and so its own library names.
        const std::string command = "LD_LIBRARY_PATH='" + path + "' /proc/" + std::to_string(getpid()) +
                                    "/exe --gtest_filter=InstallFlow.MissingLibrariesRunTheirSetupAndAreAskedForAgain";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return;
    }
    const struct {
        const char* setup;
        const char* args;
        bool runtime;
        const char* box;
    } rows[] = {{kInstallRuntimeSetup, "/q", true, kRuntimeFailed}, {kInstallMediaSetup, "/Q:A", false, kMediaFailed}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.setup);
        fs::remove_all(home / "var");
        fs::remove_all(home / "opt");
        fs::remove_all(home / "usr");
        fs::remove_all(home / "data");
        const std::string soname = row.runtime ? runtimeSoname : mediaSoname;
        // The runtime row replaces the whole runtime list. The media row keeps a library that
        // loads and adds the missing one after a semicolon, so one missing name in the list must
        // be enough to run the setup.
        if (row.runtime)
            MakePackage("4.2.175", soname);
        else
            MakePackage("4.2.175", "libz.so.1", "libavformat.so.59;" + soname);
        // A setup that runs and changes nothing.
        MakeSetup(row.setup, "exit 0");
        // Emptied so that the exact comparison below also proves that the setup ran once.
        fs::remove(home / "setup-args");
        dialogs.messages.clear();
        EXPECT_EQ(Run(0), 0);
        EXPECT_EQ(Boxes(), (std::vector<std::string>{row.box, kFailed}));
        EXPECT_EQ(Read(home / "setup-args"), std::string(row.args) + "\n");
        // One that puts a real library under that name where the loader looks (the
        // media step comes after the package, which the failed run left installed).
        fs::remove_all(home / "var");
        fs::remove_all(home / "opt");
        fs::remove_all(home / "usr");
        fs::remove_all(home / "data");
        // Any loadable library will do, since the check goes by the name; the setup copies a real
        // one so that the second look finds it.
        MakeSetup(row.setup, "cp /lib/x86_64-linux-gnu/libz.so.1 '" + (runtimeDir / soname).string() + "'");
        dialogs.messages.clear();
        EXPECT_EQ(Run(0), 1);
        EXPECT_TRUE(Boxes().empty());
        EXPECT_EQ(InstalledVersion(), "4.2.175");
        fs::remove(runtimeDir / soname);
    }
}

TEST_F(InstallFlow, CancelInThePackageProgressInstallsNothing)
{
    MakePackage("4.2.175");
    CInstallPackageWnd& window = *status->GetPackageWindow();
    // The cancel is given before the run and must survive until the package step. Afterwards the
    // flag is down again and the window hidden, so the same window could serve another run.
    window.OnButtonClick(window.GetCancelButton());
    EXPECT_EQ(Run(0), 0);
    EXPECT_FALSE(window.IsCancelled());
    EXPECT_FALSE(Win_IsVisible(window.GetWindow()));
    EXPECT_EQ(Boxes(), (std::vector<std::string>{kFailed}));
    EXPECT_EQ(Install_FindInstalledProduct(), "");
    EXPECT_FALSE(fs::exists(Pkg_DefaultScope().defaultTarget + "/VelmorPC"));
}

TEST_F(InstallFlow, AsRootTheBundleMustBeRootsAndTheProgramRunsAsTheInvokingUser)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    MakePackage("4.2.175");
    // A bundle another user could change.
    ASSERT_EQ(chown(bundle.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(Install_IsBundleTrusted(bundle.string()));
    EXPECT_EQ(Run(0), 0);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"The package \"Velmor.msi\" in \"" + bundle.string() +
                                                 "\" is not used: run as root, the installer takes only a folder "
                                                 "and files that belong to root and that nobody else can change.",
                                                 kFailed}));
    // Now the folder is root's and only the package file is not, which must be enough to refuse
    // the bundle.
    ASSERT_EQ(chown(bundle.c_str(), 0, 0), 0);
    ASSERT_EQ(chown((bundle / kInstallPackageName).c_str(), 65534, 0), 0);
    EXPECT_FALSE(Install_IsBundleTrusted(bundle.string()));
    ASSERT_EQ(chown((bundle / kInstallPackageName).c_str(), 0, 0), 0);
    EXPECT_TRUE(Install_IsBundleTrusted(bundle.string()));

    // The relaunch for uid 65534: the marker lies where that user may write.
    dialogs.messages.clear();
    ASSERT_EQ(Run(0), 1);
    // Walks from home up to, but not including, the root folder, whose parent is itself. Folders
    // of root that others cannot enter are opened to them, or uid 65534 could reach neither the
    // installed program nor its marker.
    for (fs::path up = home; up != up.parent_path(); up = up.parent_path()) {
        struct stat st {};
        ASSERT_EQ(stat(up.c_str(), &st), 0);
        if (st.st_uid == 0 && !(st.st_mode & S_IXOTH)) chmod(up.c_str(), st.st_mode | S_IXOTH | S_IROTH);
    }
    // The whole folder is opened up, not just the marker, because the program creates a temporary
    // file beside it and renames that.
    fs::create_directories(home / "nobody");
    fs::permissions(home / "nobody", fs::perms::all);
    setenv("VELMOR_TEST_MARKER", (home / "nobody" / "marker").c_str(), 1);
    setenv("PKEXEC_UID", "65534", 1);
    MakePackage("4.2.180");
    dialogs.messages.clear();
    EXPECT_EQ(Run(1), 1);
    EXPECT_TRUE(Boxes().empty());
    ASSERT_TRUE(WaitForFile(home / "nobody" / "marker"));
    const std::vector<std::string> lines = Lines(Read(home / "nobody" / "marker"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "4.2.180");
    EXPECT_EQ(lines[1], "65534");
}

TEST_F(InstallFlow, AUserWhoCannotWriteItsRootsGetsTheRightsBoxOnly)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    MakePackage("4.2.175");
    const fs::path locked = home / "locked";
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    // The change of user cannot be undone, so it happens in a child process. The child's dialogs
    // are a copy the parent never sees, so the verdict travels in the exit code: 0 as expected, 1
    // for a wrong result or box, 3 if the user could not be changed.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Data below a folder this user cannot write.
        setenv("VELMOR_HOME", locked.c_str(), 1);
        setenv("XDG_DATA_HOME", (locked / "data").c_str(), 1);
        // The group goes first, since after setuid the process no longer has the right to change
        // it.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        dialogs.messages.clear();
        const int32_t result = Install_Run(0, 0, nullptr);
        const bool box = dialogs.messages.size() == 1 &&
                         dialogs.messages[0].text ==
                             "You must be logged on with administrator rights to run this installer package.";
        // _exit keeps the child from returning into the test runner and running the fixture's
        // TearDown on the parent's files.
        _exit(result == 0 && box ? 0 : 1);
    }
    int childStatus = 0;
    ASSERT_EQ(waitpid(child, &childStatus, 0), child);
    ASSERT_TRUE(WIFEXITED(childStatus));
    EXPECT_EQ(WEXITSTATUS(childStatus), 0);
    EXPECT_EQ(Install_FindInstalledProduct(), "");
}

TEST_F(InstallFlow, TheRealControllerUpdatesForAWaitingProgram)
{
    fs::path folder;
    pid_t running = 0;
    InstallOldAndStartIt(folder, running);
    if (HasFatalFailure()) return;
    MakePackage("4.2.180");
    // The controller is started from the bundle, the folder where it has to find the package.
    fs::copy_file(VELMOR_KESTRANE, bundle / "Kestrane");
    fs::permissions(bundle / "Kestrane", fs::perms::owner_all);

    // The main program's side of the hand-over, then the controller from the bundle.
    CAppInstallLaunchSync sync;
    // Set before the controller starts, and sync stays alive to the end of the test, because the
    // flag counts only while a living process holds it.
    ASSERT_TRUE(sync.m_evAppUpdate.Set());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "SUDO_UID" && name != "PKEXEC_UID" && name != "QT_QPA_PLATFORM") env.push_back(entry);
    }
    // The inherited platform name was filtered out above, so this is the single entry and the
    // controller needs no display.
    env.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = (bundle / "Kestrane").string();
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, (home / "kestrane.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t controller = -1;
    ASSERT_EQ(posix_spawn(&controller, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Proves that the controller has taken up the hand-over before the old program is killed;
    // until then the program must still be running.
    EXPECT_TRUE(sync.m_evInstallerRunning.Wait(30000));
    // The program closes itself once the controller runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(running, SIGKILL);
    waitpid(running, nullptr, 0);
    int controllerStatus = -1;
    // Waits up to 1200 times 100 ms, two minutes. waitpid returns 0 while the controller runs and
    // reaps it when it ends, which stops the loop.
    for (int i = 0; i < 1200 && waitpid(controller, &controllerStatus, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Signal 0 sends nothing and only asks whether the process exists. A controller reaped by the
    // loop is gone, so success here means it is still running and has to be killed.
    if (kill(controller, 0) == 0) {
        kill(controller, SIGKILL);
        waitpid(controller, &controllerStatus, 0);
        ADD_FAILURE() << "the controller did not end: " << Read(home / "kestrane.err");
    }
    EXPECT_TRUE(WIFEXITED(controllerStatus) && WEXITSTATUS(controllerStatus) == 0) << Read(home / "kestrane.err");
    ASSERT_TRUE(WaitForFile(marker));
    EXPECT_EQ(Lines(Read(marker)).at(0), "4.2.180");
    EXPECT_EQ(InstalledVersion(), "4.2.180");
    // The whole tree is searched, so a log file counts as a failure wherever below home the
    // controller or the program leaves it.
    for (const auto& entry : fs::recursive_directory_iterator(home))
        EXPECT_NE(entry.path().filename(), "LogFile.txt");
}

}  // namespace
}  // namespace velmor
