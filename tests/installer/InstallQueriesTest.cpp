// The controller's installer questions over packages made in the test and installed
// below the test's home: the family's product, the program folder, versions, and the
// questions before an installed version is removed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "TestHome.h"
#include "installer/InstallMaintenance.h"
#include "installer/InstallQueries.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/package/Package.h"
#include "platform/package/pack/PkgPack.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;

// Asks the installer's questions about small packages that the test packs and installs itself. The
// fixture lays out a source folder with a main program and a readme; Make packs a folder under a
// given product code and version, and Install puts the result below the temporary home. A scripted
// dialog host gives the answers and records the text, caption and owner of each message, so a test
// can check both the wording and what a removal leaves behind. Answers have to be scripted before
// the call that asks.
constexpr const char* kProductA = "{11111111-2222-3333-4444-555555555501}";
constexpr const char* kProductB = "{11111111-2222-3333-4444-555555555502}";

class InstallQueries : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedHome = std::getenv("VELMOR_HOME");
        std::string folder = m_savedHome + "/queries.XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        home = folder;
        setenv("VELMOR_HOME", folder.c_str(), 1);
        // Cleared so that a test run started through sudo behaves like one started by the user
        // directly.
        unsetenv("SUDO_UID");
        unsetenv("PKEXEC_UID");
        Dialogs_SetHost(&dialogs);
        Pkg_SetInternalUI(kPkgUiNone, nullptr);
        source = home / "source";
        fs::create_directories(source / "bin");
        std::ofstream(source / "bin" / "VelmorPC") << "main";
        std::ofstream(source / "readme.txt") << "text";
    }
    void TearDown() override
    {
        // The host is a member of the fixture and is destroyed after this, so the global pointer
        // to it must go first.
        Dialogs_SetHost(nullptr);
        setenv("VELMOR_HOME", m_savedHome.c_str(), 1);
    }

    // Packs a folder and returns the package's path. The shared upgrade code puts the packages
    // into one family, whatever their product code.
    std::string Make(const char* product, const char* version, const fs::path& from)
    {
        PackSpec spec;
        spec.properties = {{"ProductCode", product}, {"UpgradeCode", kInstallUpgradeCode},
                           {"ProductName", "VelmorPC"}, {"ProductVersion", version}};
        spec.files = Pack_ListFolder(from.string());
        // The name joins the last seven digits of the product code and the version, as in
        // 55555014.2.175.msi, which keeps the packages of two products or versions apart.
        const std::string out = (home / (std::string(product).substr(30, 7) + version + ".msi")).string();
        std::string error;
        // An ASSERT would not compile here, because it returns without a value.
        EXPECT_TRUE(Pack_Write(spec, out, error)) << error;
        return out;
    }
    uint32_t Install(const char* product, const char* version, const char* target)
    {
        return Pkg_InstallProduct(Pkg_DefaultScope(), Make(product, version, source), {{"TARGETDIR", (home / target).string()}});
    }
    // The file lies in a sub-folder, so its disappearance shows that the whole tree was deleted
    // and not just the top level.
    fs::path FillCache()
    {
        const fs::path cache = Install_GetCacheFolder();
        fs::create_directories(cache / "sub");
        std::ofstream(cache / "sub" / "a.vac") << "x";
        return cache;
    }

    ScriptedDialogHost dialogs;
    fs::path home, source;

private:
    std::string m_savedHome;
};

TEST(InstallVersions, VersionStringsAreReadAsTheInstallerDoes)
{
    // Major and minor keep their low 8 bits and the build its low 16: 300 is 0x12C and becomes 2C,
    // 70000 is 0x11170 and becomes 1170, 260 becomes 4. A field's number ends at the first
    // character that is no digit, so "4a" is 4 and "x" is 0, but "x" still counts as a build.
    // Empty fields are skipped and a fourth one is ignored.
    const struct {
        const char* text;
        uint32_t version;
        bool hasBuild;
    } cases[] = {
        {"4.2.175", 0x040200AF, true},      {"4.1", 0x04010000, false},  {"4.300.70000", 0x042C1170, true},
        {"4a.2.x", 0x04020000, true},       {"", 0, false},              {"4..2.7", 0x04020007, true},
        {"260.1.2.9", 0x04010002, true},
    };
    for (const auto& c : cases) {
        // Starts with the wrong answer, so a parser that leaves the flag alone fails.
        bool hasBuild = !c.hasBuild;
        EXPECT_EQ(Install_ParseVersion(c.text, hasBuild), c.version) << c.text;
        EXPECT_EQ(hasBuild, c.hasBuild) << c.text;
    }
}

TEST_F(InstallQueries, TheFamilysFirstProductItsFolderAndThePackageVersion)
{
    EXPECT_EQ(Install_FindInstalledProduct(), "");
    ASSERT_EQ(Install(kProductA, "4.2.175", "first"), kPkgSuccess);
    ASSERT_EQ(Install(kProductB, "4.2.176", "second"), kPkgSuccess);
    // Product A is found although B has the higher version: the choice does not go by version.
    EXPECT_EQ(Install_FindInstalledProduct(), kProductA);
    EXPECT_EQ(Install_FindInstalledApp(kProductA), (home / "first" / "bin").string());
    EXPECT_EQ(Install_FindInstalledApp("{00000000-0000-0000-0000-000000000000}"), "");

    uint32_t version = 7;
    EXPECT_TRUE(Install_GetPackageVersion(Make(kProductA, "4.2.175", source), version));
    EXPECT_EQ(version, 0x040200AFu);
    // A value no package here has: both failing calls must leave it untouched. Version 4.1 fails
    // for want of a build number.
    version = 7;
    EXPECT_FALSE(Install_GetPackageVersion(Make(kProductA, "4.1", source), version));
    EXPECT_FALSE(Install_GetPackageVersion((home / "none.msi").string(), version));
    EXPECT_EQ(version, 7u);

    // Without its cached package, or without the main program's row: no folder.
    std::string cached;
    ASSERT_EQ(Pkg_GetProductInfo(Pkg_DefaultScope(), kProductB, "LocalPackage", cached), kPkgSuccess);
    // The product stays registered; just the stored copy of its package is gone.
    fs::remove(cached);
    EXPECT_EQ(Install_FindInstalledApp(kProductB), "");
    // Packages made from now on lack the main program but still carry the readme, so the install
    // succeeds and the folder question finds nothing. The earlier packages had to be made before
    // this.
    fs::remove(source / "bin" / "VelmorPC");
    const char* kProductC = "{11111111-2222-3333-4444-555555555503}";
    ASSERT_EQ(Install(kProductC, "4.2.1", "third"), kPkgSuccess);
    EXPECT_EQ(Install_FindInstalledApp(kProductC), "");
}

TEST_F(InstallQueries, TheQuestionDependsOnTheVersionsAndTheMode)
{
    const uint32_t v41250 = 0x040100FA, v42175 = 0x040200AF, v43000 = 0x04030000;
    // The installed version is 4.1.250 in each row. An equal package asks about a reinstall, a
    // newer one asks unless update is 1, and an older one asks in both modes. The texts pad the
    // minor number to two digits, so 4.1.250 reads 4.01.250.
    const struct {
        uint32_t package;
        int32_t update;
        const char* text;  // null: no question
    } cases[] = {
        {v41250, 0, "Velmor version 4.01.250 is already installed on your computer. \r\nDo you wish to remove this "
                    "version anyway and reinstall"},
        {v42175, 0, "An older version of Velmor (4.01.250) is already installed on your computer. \r\nThis will be "
                    "removed before installing version 4.02.175"},
        {v42175, 1, nullptr},
        {v43000, 1, nullptr},
        {0x04000000, 1, "A newer version of Velmor (4.01.250) is already installed on your computer. \r\nAre you sure "
                        "you want to remove the newer version and replace it with version 4.00.0"},
        {0x04000000, 0, "A newer version of Velmor (4.01.250) is already installed on your computer. \r\nAre you sure "
                        "you want to remove the newer version and replace it with version 4.00.0"},
    };
    for (const auto& c : cases) {
        // Each row ends with the product removed, so the next has to install it again.
        ASSERT_EQ(Install(kProductA, "4.1.250", "app"), kPkgSuccess);
        const fs::path cache = FillCache();
        dialogs.messages.clear();
        if (c.text) dialogs.AnswerMessage(kIdCancel);
        // 42 stands in for a window and is checked below as the owner of the message.
        const bool removed = Install_CheckExistingVersion(kProductA, c.package, c.update, 42);
        if (c.text) {
            ASSERT_EQ(dialogs.messages.size(), 1u);
            EXPECT_EQ(dialogs.messages[0].text, c.text);
            EXPECT_EQ(dialogs.messages[0].caption, "VelmorPC Installer");
            EXPECT_EQ(dialogs.messages[0].owner, 42u);
            // Cancel: nothing removed.
            EXPECT_FALSE(removed);
            EXPECT_EQ(Install_FindInstalledProduct(), kProductA);
            EXPECT_TRUE(fs::exists(cache / "sub" / "a.vac"));
            dialogs.AnswerMessage(kIdOk);
            EXPECT_TRUE(Install_CheckExistingVersion(kProductA, c.package, c.update, 42));
        } else {
            EXPECT_TRUE(dialogs.messages.empty());
            EXPECT_TRUE(removed);
        }
        EXPECT_EQ(Install_FindInstalledProduct(), "");
        EXPECT_FALSE(fs::exists(cache));
        EXPECT_FALSE(fs::exists(home / "app" / "bin" / "VelmorPC"));
    }
}

TEST_F(InstallQueries, AFailedRemovalStillDeletesTheCacheButAnswersFalse)
{
    ASSERT_EQ(Install(kProductA, "4.1.250", "app"), kPkgSuccess);
    std::string cached;
    ASSERT_EQ(Pkg_GetProductInfo(Pkg_DefaultScope(), kProductA, "LocalPackage", cached), kPkgSuccess);
    fs::remove(cached);
    const fs::path cache = FillCache();
    // A newer package with update 1 asks nothing, so the call goes straight to the removal, which
    // fails without the cached package.
    EXPECT_FALSE(Install_CheckExistingVersion(kProductA, 0x04020000, 1, 0));
    EXPECT_FALSE(fs::exists(cache));
    EXPECT_FALSE(Install_CheckExistingVersion("{00000000-0000-0000-0000-000000000000}", 0x04020000, 1, 0));
}

TEST_F(InstallQueries, LibraryProbesLoadWhatThePackageNames)
{
    PackSpec spec;
    spec.properties = {{"ProductCode", kProductA}, {"UpgradeCode", kInstallUpgradeCode}, {"ProductVersion", "4.2.1"},
                       {"RuntimeLibraries", "libz.so.1;libm.so.6"}, {"MediaLibraries", "libavutil.so.57;libavformat.so.59"}};
    std::string error;
    const std::string good = (home / "good.msi").string();
    ASSERT_TRUE(Pack_Write(spec, good, error)) << error;
    // The machine running the test needs these libraries, the two media ones included.
    EXPECT_TRUE(Install_HasRuntime(good));
    EXPECT_TRUE(Install_HasWmf11(good));
    // The first name loads and the second does not: one missing library is enough for a no.
    spec.properties["RuntimeLibraries"] = "libz.so.1;libnot-there.so.3";
    spec.properties["MediaLibraries"] = "libz.so.1";
    const std::string bad = (home / "bad.msi").string();
    ASSERT_TRUE(Pack_Write(spec, bad, error)) << error;
    EXPECT_FALSE(Install_HasRuntime(bad));
    EXPECT_FALSE(Install_HasWmf11(bad));  // loads, but no libavformat of 59 or later
}

}  // namespace
}  // namespace velmor
