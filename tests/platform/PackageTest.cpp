// The package layer: packages made in the test, installed into and removed from
// temporary prefixes, checked with outside tools (cmp, b2sum, sqlite3); hostile packages
// refused before anything is written; cancel, busy and the queries.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestHome.h"
#include "ToolRun.h"
#include "platform/package/Package.h"
#include "platform/package/pack/PkgPack.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;

// Make writes the one upgrade code into packages of either product code, so a query by that code
// tells whether something of this family is installed.
constexpr const char* kProduct = "{0D7A2C55-1B6E-4F0C-9E57-3A1F2B6C8D01}";
constexpr const char* kProduct2 = "{0D7A2C55-1B6E-4F0C-9E57-3A1F2B6C8D02}";
constexpr const char* kUpgrade = "{5C1E8F20-9A4B-4D3C-8B7E-61F0A2D4C9E3}";

// The stream is a temporary that closes at the end of the statement, so the text is in the file
// before the caller goes on. A file already there is overwritten.
void Write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class Package : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name into folder. Registry, target and source all lie under
        // this root, so a test can look for stray files in one place.
        std::string folder = (TestHome() / "pkg.XXXXXX").string();
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        root = folder;
        scope.registryFolder = (root / "registry").string();
        scope.defaultTarget = (root / "prefix" / "VelmorPC").string();
        source = root / "source";
        Write(source / "VelmorPC", "#!/bin/sh\necho main\n");
        // The execute bits are set by hand because the stream creates plain files. The packer
        // reads the modes from this folder, and the install test expects 0755 for this file.
        fs::permissions(source / "VelmorPC", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                 fs::perms::others_read | fs::perms::others_exec);
        Write(source / "libQirn.so", std::string(100000, 'q'));
        Write(source / "share" / "skins" / "default.txt", "skin");
        // The level and the sink outlast a test. Starting from none keeps a sink on the stack of a
        // test that ended early from being called here.
        Pkg_SetInternalUI(kPkgUiNone, nullptr);
    }

    // Packs the source folder as it is at the time of the call, so a test changes the files first.
    // EXPECT is used because ASSERT cannot stand in a function that returns a value; after a
    // failure the path still comes back and the later steps fail on it.
    std::string Make(const char* product = kProduct, const char* version = "4.2.175", const char* name = "Velmor.msi")
    {
        PackSpec spec;
        spec.properties = {{"ProductCode", product}, {"UpgradeCode", kUpgrade}, {"ProductName", "VelmorPC"},
                           {"Manufacturer", "Corvelund"}, {"ProductVersion", version}};
        spec.files = Pack_ListFolder(source.string());
        const std::string out = (root / name).string();
        std::string error;
        EXPECT_TRUE(Pack_Write(spec, out, error)) << error;
        return out;
    }

    // Changes a package with SQL, as a hostile packer would.
    static void Tamper(const std::string& package, const std::string& sql)
    {
        // The package is an SQLite file, so one statement can change a single field and leave the
        // rest as the packer wrote it. A failed ASSERT ends this helper only, not the calling
        // test.
        CPkgDatabase db;
        ASSERT_TRUE(db.OpenWritable(package));
        ASSERT_TRUE(db.Exec(sql.c_str())) << sql;
    }

    fs::path root, source;
    PkgScope scope;
};

TEST_F(Package, InstalledFilesEqualTheSourceWithModesHashesAndRegistryRows)
{
    const std::string package = Make();
    ASSERT_EQ(Pkg_InstallProduct(scope, package, {}), kPkgSuccess);
    const fs::path prefix = scope.defaultTarget;
    for (const char* file : {"VelmorPC", "libQirn.so", "share/skins/default.txt"})
        EXPECT_TRUE(RunTool("cmp -s '" + (source / file).string() + "' '" + (prefix / file).string() + "'")) << file;
    struct stat st {};
    ASSERT_EQ(stat((prefix / "VelmorPC").c_str(), &st), 0);
    // The mask 07777 covers the set-uid, set-gid and sticky bits as well, so the comparison also
    // shows that none of them was added.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(stat((prefix / "libQirn.so").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    // The stored hashes are what b2sum computes; the registry is read by sqlite3.
    const std::string stored = ToolOutput("sqlite3 '" + package +
                                          "' \"SELECT lower(hex(Hash)) FROM File WHERE FileName='LIBQIRN.SO|libQirn.so'\"");
    const std::string b2 = ToolOutput("b2sum -l 256 '" + (source / "libQirn.so").string() + "'");
    // A hash of 256 bits is 64 hex digits. b2sum puts the file name after them and sqlite3 a line
    // feed, so only the digits are compared.
    EXPECT_EQ(stored.substr(0, 64), b2.substr(0, 64));
    const std::string registry = scope.registryFolder + "/registry.sqlite";
    EXPECT_EQ(ToolOutput("sqlite3 '" + registry + "' \"SELECT VersionString, InstallLocation FROM Product\""),
              "4.2.175|" + scope.defaultTarget + "\n");
    EXPECT_EQ(ToolOutput("sqlite3 '" + registry + "' \"SELECT count(*) FROM InstalledFile\""), "3\n");

    // The queries of the flow.
    std::string product, value;
    EXPECT_EQ(Pkg_EnumRelatedProducts(scope, kUpgrade, 0, product), kPkgSuccess);
    EXPECT_EQ(product, kProduct);
    // A caller counts the index up from 0 until this result; with one product installed, index 1
    // is already past the end.
    EXPECT_EQ(Pkg_EnumRelatedProducts(scope, kUpgrade, 1, product), kPkgNoMoreItems);
    EXPECT_EQ(Pkg_GetProductInfo(scope, kProduct, "LocalPackage", value), kPkgSuccess);
    // value holds the path of the copy that the layer keeps of the package, which must equal the
    // original byte for byte.
    EXPECT_TRUE(RunTool("cmp -s '" + package + "' '" + value + "'"));
    EXPECT_EQ(Pkg_GetProductInfo(scope, kProduct2, "VersionString", value), kPkgUnknownProduct);
    EXPECT_EQ(Pkg_GetPackageProperty(package, "ProductVersion", value), kPkgSuccess);
    EXPECT_EQ(value, "4.2.175");
    CPkgDatabase db;
    ASSERT_TRUE(db.OpenReadOnly(package));
    CPkgView view;
    // Two steps lead from a file to its component's id: File gives the component's key, and
    // Component gives the id for that key. FileName holds a short and a long name with a bar
    // between them, so both are bound.
    ASSERT_TRUE(view.Prepare(db, "SELECT `Component_` FROM `File` WHERE `FileName`=?"));
    ASSERT_TRUE(view.Bind(1, "VELMORPC|VelmorPC"));
    ASSERT_TRUE(view.Step());
    const std::string componentKey = view.ColumnText(0);
    // The same view is prepared again for the second query. The key was copied into a string of
    // its own before this, so it does not depend on the finished query. Parameters count from 1,
    // columns from 0.
    ASSERT_TRUE(view.Prepare(db, "SELECT `ComponentId` FROM `Component` WHERE `Component`=?"));
    ASSERT_TRUE(view.Bind(1, componentKey));
    ASSERT_TRUE(view.Step());
    const std::string componentId = view.ColumnText(0);
    EXPECT_EQ(ToolOutput("sqlite3 '" + package + "' \"SELECT ComponentId FROM Component WHERE Component='" +
                         componentKey + "'\""),
              componentId + "\n");
    EXPECT_EQ(Pkg_GetComponentPath(scope, kProduct, componentId), (prefix / "VelmorPC").string());

    // Removal takes what was installed and leaves the user's own file and its folder.
    Write(prefix / "share" / "notes.txt", "mine");
    // The share folder still holds the user's file and has to stay, while share/skins is empty
    // once its one file is gone and is removed.
    EXPECT_EQ(Pkg_InstallProduct(scope, package, {{"REMOVE", "ALL"}}), kPkgSuccess);
    EXPECT_FALSE(fs::exists(prefix / "VelmorPC"));
    EXPECT_FALSE(fs::exists(prefix / "share" / "skins"));
    EXPECT_TRUE(fs::exists(prefix / "share" / "notes.txt"));
    EXPECT_EQ(ToolOutput("sqlite3 '" + registry + "' \"SELECT count(*) FROM Product\""), "0\n");
    EXPECT_FALSE(fs::exists(value.empty() ? fs::path("/nonexistent") : fs::path(scope.registryFolder) / "Packages" / (std::string(kProduct) + ".msi")));
    EXPECT_EQ(Pkg_InstallProduct(scope, package, {{"REMOVE", "ALL"}}), kPkgUnknownProduct);
}

TEST_F(Package, HostilePackagesAreRefusedBeforeAnythingIsWritten)
{
    // Each statement breaks one rule in a package that is otherwise valid, so the result can be
    // put down to that rule. In FileName the part after the bar is the long name. Mode is decimal
    // because SQLite has no octal numbers: 2541 is 04755, which is 0755 with the set-uid bit. The
    // size and hash rows leave the packed data alone and change what is claimed about it.
    const struct {
        const char* name;
        const char* sql;
        uint32_t result;
    } cases[] = {
        {"parent name", "UPDATE File SET FileName='X|../x' WHERE File='F0'", kPkgInvalid},
        {"slash in name", "UPDATE File SET FileName='X|a/b' WHERE File='F0'", kPkgInvalid},
        {"dot dot", "UPDATE File SET FileName='..' WHERE File='F0'", kPkgInvalid},
        {"line feed", "UPDATE File SET FileName='X|a' || char(10) || 'b' WHERE File='F0'", kPkgInvalid},
        {"bad utf-8", "UPDATE File SET FileName=CAST(x'41ff42' AS TEXT) WHERE File='F0'", kPkgInvalid},
        {"set-uid mode", "UPDATE File SET Mode=2541 WHERE File='F0'", kPkgInvalid},
        {"lying size", "UPDATE File SET FileSize=FileSize+1 WHERE File='F1'", kPkgInvalid},
        {"wrong hash", "UPDATE File SET Hash=zeroblob(32) WHERE File='F2'", kPkgInvalid},
        {"folder escapes", "UPDATE Component SET Directory_='share/../..' WHERE Component='C2'", kPkgInvalid},
        {"absolute folder", "UPDATE Component SET Directory_='/etc' WHERE Component='C2'", kPkgInvalid},
        {"bad product code", "UPDATE Property SET Value='../../x' WHERE Property='ProductCode'", kPkgInvalid},
        {"foreign key path", "UPDATE Component SET KeyPath='F1' WHERE Component='C0'", kPkgInvalid},
        {"two files one place", "UPDATE File SET FileName='X|libQirn.so' WHERE File='F0'", kPkgInvalid},
    };
    for (const auto& c : cases) {
        // Packed anew for each case, since the change made for the case before is still in the
        // file.
        const std::string package = Make(kProduct, "4.2.175", "hostile.msi");
        Tamper(package, c.sql);
        EXPECT_EQ(Pkg_InstallProduct(scope, package, {}), c.result) << c.name;
        EXPECT_FALSE(fs::exists(scope.defaultTarget)) << c.name;
        EXPECT_FALSE(fs::exists(root / "x")) << c.name;
        std::string product;
        // A refused package must leave no product row either, so the enumeration ends at index 0.
        EXPECT_EQ(Pkg_EnumRelatedProducts(scope, kUpgrade, 0, product), kPkgNoMoreItems) << c.name;
    }
    EXPECT_EQ(Pkg_InstallProduct(scope, (root / "missing.msi").string(), {}), kPkgOpenFailed);
}

TEST_F(Package, LinksOrFoldersAtDestinationsFailAndLeaveTheTargetAsItWas)
{
    const std::string package = Make();
    const fs::path prefix = scope.defaultTarget;
    const fs::path outside = root / "outside";
    fs::create_directories(outside);
    // A link where a folder of the package goes.
    fs::create_directories(prefix);
    fs::create_directory_symlink(outside, prefix / "share");
    // The result is kPkgFailed and not kPkgInvalid: the package is sound, and it is the
    // destination that cannot take it. The folder behind the link must stay empty, and files whose
    // own places were free must not remain installed.
    EXPECT_EQ(Pkg_InstallProduct(scope, package, {}), kPkgFailed);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(prefix / "VelmorPC"));
    // Removes the link itself, not the folder it points to, so the next case starts from an empty
    // prefix.
    fs::remove(prefix / "share");
    // A folder where a file goes, then a link where a file goes.
    fs::create_directories(prefix / "libQirn.so");
    EXPECT_EQ(Pkg_InstallProduct(scope, package, {}), kPkgFailed);
    EXPECT_FALSE(fs::exists(prefix / "VelmorPC"));
    fs::remove(prefix / "libQirn.so");
    fs::create_symlink(outside / "target", prefix / "VelmorPC");
    EXPECT_EQ(Pkg_InstallProduct(scope, package, {}), kPkgFailed);
    EXPECT_FALSE(fs::exists(outside / "target"));
    // The one entry left is the link that the test made; the package's other files have not stayed
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(prefix), fs::directory_iterator()), 1);
    // No staging folder is left beside the target.
    for (const auto& entry : fs::directory_iterator(prefix.parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".velmor-staging"), std::string::npos);
}

// Agrees to go on until the count of finished steps reaches the limit. With a limit of 4 the
// reports 1 to 3 get true and the fourth gets false; with 0 the very first is refused.
class CancelAfter : public PkgUiSink {
public:
    explicit CancelAfter(int64_t after) : m_after(after) {}
    bool OnProgress(int64_t done, int64_t) override { return done < m_after; }

private:
    int64_t m_after;
};

TEST_F(Package, CancelAndASecondInstallAtOnceLeaveEverythingAsBefore)
{
    const std::string package = Make();
    // Three files are counted twice, once extracted and once moved, which makes six steps. A limit
    // of 1 stops at the first extraction. A limit of 4 stops at the first move, when something may
    // already be in place and has to be taken back.
    for (int64_t after : {1, 4}) {  // while extracting, then while moving into place
        CancelAfter sink(after);
        Pkg_SetInternalUI(kPkgUiFull, &sink);
        EXPECT_EQ(Pkg_InstallProduct(scope, package, {}), kPkgCancelled) << after;
        // The sink lives for one pass of the loop, so it is taken out before it is destroyed.
        Pkg_SetInternalUI(kPkgUiNone, nullptr);
        EXPECT_FALSE(fs::exists(scope.defaultTarget)) << after;
    }
    // Progress only: the answer cannot cancel.
    CancelAfter never(0);
    Pkg_SetInternalUI(kPkgUiProgressOnly, &never);
    const std::string other = (root / "other").string();
    EXPECT_EQ(Pkg_InstallProduct(scope, package, {{"TARGETDIR", other}}), kPkgSuccess);
    Pkg_SetInternalUI(kPkgUiNone, nullptr);
    EXPECT_TRUE(fs::exists(fs::path(other) / "VelmorPC"));

    // Opened without O_CREAT, because the install just above has left the lock file in the
    // registry folder. flock belongs to the open file description, so this lock stands against the
    // layer's own even though both are in one process.
    const int lock = open((scope.registryFolder + "/install.lock").c_str(), O_RDWR);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    EXPECT_EQ(Pkg_InstallProduct(scope, Make(kProduct2), {}), kPkgBusy);
    // Closing the only descriptor releases the lock.
    close(lock);
    EXPECT_FALSE(fs::exists(scope.defaultTarget));
}

// Every report of the layer as one line.
class Recorder : public PkgUiSink {
public:
    // The answer is fixed for the whole life of the object, so one recorder shows either a user
    // who agrees to each step or one who refuses each.
    explicit Recorder(bool answer) : m_answer(answer) {}
    void OnBegin(int32_t level, bool removing, const std::string& name) override
    {
        lines.push_back("begin " + std::to_string(level) + (removing ? " remove " : " install ") + name);
    }
    bool OnProgress(int64_t done, int64_t total) override
    {
        lines.push_back(std::to_string(done) + "/" + std::to_string(total));
        return m_answer;
    }
    void OnEnd(uint32_t result) override { lines.push_back("end " + std::to_string(result)); }

    std::vector<std::string> lines;

private:
    bool m_answer;
};

TEST_F(Package, TheUserInterfaceSeesEachInstallAndRemovalBeginAndEnd)
{
    const std::string package = Make();
    // The 5 is the level passed as kPkgUiFull. The six steps are the three files extracted and
    // then moved, and the 0 at the end is the result of success.
    const std::vector<std::string> install = {"begin 5 install VelmorPC", "1/6", "2/6", "3/6", "4/6", "5/6", "6/6",
                                              "end 0"};
    Recorder full(true);
    Pkg_SetInternalUI(kPkgUiFull, &full);
    ASSERT_EQ(Pkg_InstallProduct(scope, package, {}), kPkgSuccess);
    EXPECT_EQ(full.lines, install);
    // A removal cannot be cancelled: its answers are not asked for.
    Recorder no(false);
    Pkg_SetInternalUI(kPkgUiFull, &no);
    ASSERT_EQ(Pkg_InstallProduct(scope, package, {{"REMOVE", "ALL"}}), kPkgSuccess);
    // A removal counts each file once, so three steps. The recorder answers false to them, yet the
    // removal runs to its end.
    EXPECT_EQ(no.lines, (std::vector<std::string>{"begin 5 remove VelmorPC", "1/3", "2/3", "3/3", "end 0"}));
    EXPECT_FALSE(fs::exists(scope.defaultTarget));
    no.lines.clear();
    ASSERT_EQ(Pkg_InstallProduct(scope, package, {}), kPkgCancelled);
    // The first refusal stops the install, so no second step is reported. OnEnd is still called,
    // with the code of the cancel, so a window opened in OnBegin can rely on it to close.
    EXPECT_EQ(no.lines, (std::vector<std::string>{"begin 5 install VelmorPC", "1/6", "end 1602"}));
    // Progress only: the level reaches the window, which hides its Cancel.
    Recorder progress(false);
    Pkg_SetInternalUI(kPkgUiProgressOnly, &progress);
    ASSERT_EQ(Pkg_InstallProduct(scope, package, {}), kPkgSuccess);
    // This recorder also answers false, but at this level the install goes through.
    EXPECT_EQ(progress.lines.front(), "begin 99 install VelmorPC");
    EXPECT_EQ(progress.lines.back(), "end 0");
    // No user interface, and nothing begins for a package refused at once.
    Recorder none(true);
    Pkg_SetInternalUI(kPkgUiNone, &none);
    ASSERT_EQ(Pkg_InstallProduct(scope, package, {{"REMOVE", "ALL"}}), kPkgSuccess);
    // The product code no longer has the form of a code, so the package is refused before OnBegin,
    // even at the full level. The removal before it ran at the level of none, so the recorder must
    // have no line from either call.
    Tamper(package, "UPDATE `Property` SET `Value`='4' WHERE `Property`='ProductCode'");
    Pkg_SetInternalUI(kPkgUiFull, &none);
    EXPECT_EQ(Pkg_InstallProduct(scope, package, {}), kPkgInvalid);
    Pkg_SetInternalUI(kPkgUiNone, nullptr);
    EXPECT_TRUE(none.lines.empty());
}

// A file that is missing or still empty gives an empty string, which the wait for the marker
// relies on.
std::string ReadText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(Package, ADesktopEntryGoesToTheApplicationsFolderAndStartsTheProgramInAnyFolder)
{
    scope.applicationsFolder = (root / "applications").string();
    const fs::path marker = root / "marker";
    // The program writes the path it was started by.
    Write(source / "VelmorPC", "#!/bin/sh\nprintf '%s' \"$0\" > '" + marker.string() + "'\n");
    // [TARGETDIR] is filled in at install time. It stands in quotes in Exec and bare in Icon, so
    // the same folder has to be escaped differently in the two lines.
    const std::string entry =
        "[Desktop Entry]\nType=Application\nName=VelmorPC\nExec=\"[TARGETDIR]/VelmorPC\"\n"
        "Icon=[TARGETDIR]/velmorpc.png\nCategories=AudioVideo;\n";
    auto make = [&](const std::string& text, const char* name = "entry.msi") {
        // Written beside the source folder and not into it, so that Pack_ListFolder does not also
        // pack the entry as a file of the program.
        Write(root / "velmorpc.desktop", text);
        PackSpec spec;
        spec.properties = {{"ProductCode", kProduct}, {"UpgradeCode", kUpgrade}, {"ProductName", "VelmorPC"},
                           {"ProductVersion", "4.2.175"}};
        spec.files = Pack_ListFolder(source.string());
        // The folder given here is the applications folder's own constant, so the entry goes to
        // the scope's applicationsFolder and not below the target.
        spec.files.push_back({(root / "velmorpc.desktop").string(), kPkgApplicationsFolder, "velmorpc.desktop", true});
        const std::string out = (root / name).string();
        std::string error;
        EXPECT_TRUE(Pack_Write(spec, out, error)) << error;
        return out;
    };
    const std::string package = make(entry);
    const fs::path installed = root / "applications" / "velmorpc.desktop";
    // Folders whose characters the entry must quote or escape; GLib's loader looks the
    // program up before it undoes "%%", so it is only validated there.
    const struct {
        const char* folder;
        const char* icon;
        bool launch;
    } rows[] = {{"Velmor PC", "Velmor PC", true},
                {"a\"b $x\\c`d", "a\"b $x\\\\c`d", true},
                {"a'b;c&d", "a'b;c&d", true},
                {"50%", "50%", false}};
    // Each pass installs and then removes, so the same product can go into the next folder and no
    // entry is left over to be taken for the new one.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.folder);
        const fs::path target = root / "prefix" / row.folder;
        ASSERT_EQ(Pkg_InstallProduct(scope, package, {{"TARGETDIR", target.string()}}), kPkgSuccess);
        ASSERT_TRUE(fs::exists(installed));
        EXPECT_FALSE(fs::exists(target / "velmorpc.desktop"));
        const std::string text = ReadText(installed);
        // The line feeds on both sides pin the whole line. In the second row the backslash is
        // doubled, as string values of a desktop entry require, while the quote, dollar sign and
        // backtick stay as they are.
        EXPECT_NE(text.find("\nIcon=" + (root / "prefix").string() + "/" + row.icon + "/velmorpc.png\n"),
                  std::string::npos)
            << text;
        EXPECT_TRUE(RunTool("desktop-file-validate '" + installed.string() + "'")) << text;
        if (row.launch) {
            // The marker of the row before must go, or its text would end the wait at once.
            fs::remove(marker);
            ASSERT_TRUE(RunTool("gio launch '" + installed.string() + "' 2>/dev/null")) << text;
            // The launcher may return before the program has written its path, so the marker is
            // polled up to 500 times at 10 ms, 5 seconds in all.
            for (int i = 0; i < 500 && ReadText(marker).empty(); ++i) usleep(10000);
            // The program records its own $0, so equality shows that the escaping in Exec was
            // undone to exactly the folder chosen.
            EXPECT_EQ(ReadText(marker), (target / "VelmorPC").string());
        }
        std::string component;
        ASSERT_EQ(Pkg_InstallProduct(scope, package, {{"REMOVE", "ALL"}}), kPkgSuccess);
        EXPECT_FALSE(fs::exists(installed));
        EXPECT_FALSE(fs::exists(target));
        EXPECT_TRUE(fs::is_directory(root / "applications"));  // the desktop's folder stays
    }

    // A folder the entry cannot hold, an Exec that names the folder unquoted, and a scope
    // without an applications folder: nothing is installed anywhere.
    const std::string unquoted = make(
        "[Desktop Entry]\nType=Application\nName=VelmorPC\nExec=[TARGETDIR]/VelmorPC\nIcon=[TARGETDIR]/velmorpc.png\n",
        "unquoted.msi");
    const std::string lined = (root / "prefix" / "a\nb").string();
    EXPECT_EQ(Pkg_InstallProduct(scope, package, {{"TARGETDIR", lined}}), kPkgFailed);
    EXPECT_EQ(Pkg_InstallProduct(scope, unquoted, {}), kPkgFailed);
    scope.applicationsFolder.clear();
    EXPECT_EQ(Pkg_InstallProduct(scope, package, {}), kPkgFailed);
    // The entry and the program's files succeed or fail together: a refusal over the entry must
    // not leave the program installed, nor the reverse.
    EXPECT_TRUE(fs::is_empty(root / "applications"));
    EXPECT_FALSE(fs::exists(lined));
    EXPECT_FALSE(fs::exists(scope.defaultTarget));
    for (const auto& left : fs::recursive_directory_iterator(root))
        EXPECT_EQ(left.path().filename().string().find(".velmor-staging"), std::string::npos) << left.path();
}

TEST_F(Package, ThePackerToolMakesAPackageThatInstallsAndLeavesWithoutRoot)
{
    const std::string package = (root / "tool.msi").string();
    // The tool takes the package to write, the folder to pack, and then settings as Name=Value.
    ASSERT_TRUE(RunTool(std::string(VELMOR_PACK_TOOL) + " '" + package + "' '" + source.string() +
                        "' ProductCode=" + kProduct + " UpgradeCode=" + kUpgrade +
                        " ProductName=VelmorPC Manufacturer=Corvelund ProductVersion=4.2.4 Level=9"));
    std::string version;
    EXPECT_EQ(Pkg_GetPackageProperty(package, "ProductVersion", version), kPkgSuccess);
    EXPECT_EQ(version, "4.2.4");
    ASSERT_EQ(Pkg_InstallProduct(scope, package, {}), kPkgSuccess);
    EXPECT_TRUE(fs::exists(fs::path(scope.defaultTarget) / "share/skins/default.txt"));
    ASSERT_EQ(Pkg_InstallProduct(scope, package, {{"REMOVE", "ALL"}}), kPkgSuccess);
    EXPECT_FALSE(fs::exists(scope.defaultTarget));

    // And the same by a user without root rights, into a prefix of that user's.
    if (geteuid() != 0) return;
    const fs::path userRoot = root / "user";
    fs::create_directories(userRoot);
    // mkdtemp made the test's folder 0700, so the other user could not pass through it. The loop
    // opens each folder from userRoot up to TestHome itself and stops at its parent; it relies on
    // userRoot lying below TestHome.
    for (fs::path p = userRoot; p != TestHome().parent_path(); p = p.parent_path()) chmod(p.c_str(), 0755);
    ASSERT_EQ(chown(userRoot.c_str(), 65534, 65534), 0);
    chmod(package.c_str(), 0644);
    const pid_t child = fork();
    if (child == 0) {
        // The group goes first: once the user id has changed, the process no longer has the right
        // to change its group.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        // The registry, the prefix and the applications folder lie below the one folder that was
        // handed to this user, so the install has to create them without root's help.
        PkgScope user{(userRoot / "registry").string(), (userRoot / "prefix").string(),
                      (userRoot / "applications").string()};
        if (Pkg_InstallProduct(user, package, {}) != kPkgSuccess) _exit(3);
        if (!fs::exists(userRoot / "prefix" / "VelmorPC")) _exit(4);
        if (Pkg_InstallProduct(user, package, {{"REMOVE", "ALL"}}) != kPkgSuccess) _exit(5);
        // The child cannot report through the parent's test state, so the exit code names the step
        // that failed: 2 for the change of user, 3 and 4 for the install, 5 and 6 for the removal.
        _exit(fs::exists(userRoot / "prefix") ? 6 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
}

TEST(PackageNames, NamesAreCheckedAsThePackageLayerAcceptsThem)
{
    // The two accented letters are valid two-byte UTF-8, and a name that merely starts with two
    // dots is an ordinary one.
    for (const char* good : {"VelmorPC", "libQirn.so.1", "a b", "\xC3\xA9t\xC3\xA9", "..x"})
        EXPECT_TRUE(Pkg_IsValidName(good)) << good;
    // Besides separators and control characters, malformed UTF-8 is refused: C0 AF is an overlong
    // form of the slash and ED A0 80 encodes a surrogate. C2 85 is well formed but stands for a
    // control character.
    for (const char* bad : {"", ".", "..", "a/b", "a\nb", "\x7f", "\xC0\xAF", "\xED\xA0\x80", "\xC2\x85"})
        EXPECT_FALSE(Pkg_IsValidName(bad)) << bad;
    // The limit is 255, the longest file name that common Linux file systems take.
    EXPECT_FALSE(Pkg_IsValidName(std::string(256, 'a')));
    EXPECT_TRUE(Pkg_IsValidName(std::string(255, 'a')));
    EXPECT_EQ(Pack_ShortName("VelmorPC"), "VELMORPC");
    EXPECT_EQ(Pack_ShortName("libQirn.so"), "LIBQIRN.SO");
}

}  // namespace
}  // namespace velmor

#include "platform/package/pack/ElfDeps.h"

namespace velmor {
namespace {

// A file that cannot be opened gives an empty vector, which fails the later check instead of
// throwing.
std::vector<uint8_t> Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ElfDeps, TheNeededLibrariesAreThoseReadelfLists)
{
    const std::string program = "/usr/bin/ffprobe";
    std::vector<std::string> needed;
    ASSERT_TRUE(Elf_ReadNeeded(Bytes(program), needed));
    std::string ours;
    for (const std::string& name : needed) ours += name + "\n";
    // The sed command takes the name between the brackets of each NEEDED line. Comparing the
    // joined text checks the order of the libraries as well as their names.
    EXPECT_EQ(ours, ToolOutput("readelf -d " + program + " | sed -n 's/.*(NEEDED).*\\[\\(.*\\)\\]/\\1/p'"));

    // Cut or damaged copies are refused or read within their bytes, never past them.
    const std::vector<uint8_t> whole = Bytes(program);
    // The sizes sit around the header's edges: 0 and 3 are shorter than the four-byte ELF mark,
    // and 63 and 64 are one byte short of a 64-bit header and exactly one. The result is not
    // checked, because either answer is allowed as long as the reading stays inside the bytes.
    for (size_t size : {size_t(0), size_t(3), size_t(63), size_t(64), size_t(200), whole.size() / 2}) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(size));
        Elf_ReadNeeded(cut, needed);
    }
    std::vector<uint8_t> text(100, 'x');
    EXPECT_FALSE(Elf_ReadNeeded(text, needed));
}

TEST_F(Package, ThePackerListsTheLibrariesItsProgramsNeedFromTheSystem)
{
    // A real program goes among the source files, because the shell script and the filler library
    // there are no ELF files and name no libraries.
    fs::copy_file("/usr/bin/ffprobe", source / "ffprobe");
    PackSpec spec;
    spec.properties = {{"ProductCode", kProduct}, {"UpgradeCode", kUpgrade}, {"ProductVersion", "4.2.4"}};
    spec.files = Pack_ListFolder(source.string());
    const std::string package = (root / "libs.msi").string();
    std::string error;
    ASSERT_TRUE(Pack_Write(spec, package, error)) << error;
    std::string runtime, media;
    ASSERT_EQ(Pkg_GetPackageProperty(package, "RuntimeLibraries", runtime), kPkgSuccess);
    ASSERT_EQ(Pkg_GetPackageProperty(package, "MediaLibraries", media), kPkgSuccess);
    // The semicolons put around the list let its first and last items match like the rest, and
    // those around the name make it match a whole item and not a part of a longer one.
    EXPECT_NE((";" + runtime + ";").find(";libc.so.6;"), std::string::npos) << runtime;
    EXPECT_NE((";" + media + ";").find(";libavformat.so.59;"), std::string::npos) << media;
    // The media libraries have a list of their own and must not turn up in the general one too.
    EXPECT_EQ(runtime.find("libav"), std::string::npos) << runtime;
}

}  // namespace
}  // namespace velmor
