/*
 * Runs the helpers for launching programs, creating, deleting and copying files, and showing
 * dialogs against a real folder on disk and a dialog host that replies from a script. SetUp makes
 * the folder and installs the host before each fixture test, and TearDown takes both away. A test
 * queues answers on m_dialogs, calls the helper, then checks the result together with the requests
 * the host recorded. File helpers answer 1 for success and 0 for failure, so those results are
 * checked along with the state of the disk. The multi-string test needs neither folder nor host
 * and stands outside the fixture.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestStrings.h"
#include "foundation/CommonDialogs.h"
#include "foundation/Framework.h"
#include "foundation/ProcessLaunch.h"
#include "foundation/ShellFileOps.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/folders/Folders.h"
#include "platform/process/Launch.h"

using namespace velmor;

namespace {

// A fresh folder below the test's temporary folder and a scripted dialog host.
class ShellServices : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so it needs the string's own writable
        // buffer, and m_dir can take the name only after the call.
        std::string tmpl = Folder_Get(FolderKind::Temp) + "/shell.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
        Dialogs_SetHost(&m_dialogs);
    }
    void TearDown() override
    {
        // The host is a member of the fixture, so it is detached here, before the fixture is
        // destroyed and the pointer would go stale.
        Dialogs_SetHost(nullptr);
        // The single quotes keep a path with spaces one argument for the shell. rm removes
        // symbolic links themselves without following them, so links the tests plant do not lead
        // it out of the folder.
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }

    std::string Local(const std::string& name) const { return m_dir + "/" + name; }
    CStr Path(const std::string& name) const { return CStr(Local(name).c_str()); }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file, so a script written here can be started by the next line.
    void MakeFile(const std::string& name, const std::string& bytes) const { std::ofstream(Local(name)) << bytes; }
    // A file that cannot be opened reads as empty text, so a test that must tell missing from
    // empty has to ask Exists as well.
    std::string ReadFile(const std::string& name) const
    {
        std::ifstream in(Local(name));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // lstat looks at the link itself, so a symbolic link to a folder does not count as a folder.
    bool IsDir(const std::string& name) const
    {
        struct stat st;
        return lstat(Local(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    // Counts a dangling link as existing, because lstat does not follow it; stat would report its
    // missing target instead.
    bool Exists(const std::string& name) const
    {
        struct stat st;
        return lstat(Local(name).c_str(), &st) == 0;
    }

    std::string m_dir;
    ScriptedDialogHost m_dialogs;
};

}  // namespace

TEST_F(ShellServices, LaunchProcessKeepsSpacesAndQuotesInProgramAndArguments)
{
    // The folder name holds spaces, both kinds of quote and an ampersand, so the program path
    // would fall apart if it were pasted unquoted into a shell command.
    const std::string folder = "my \"tools\" & 'co'";
    ASSERT_EQ(mkdir(Local(folder).c_str(), 0755), 0);
    const std::string program = folder + "/echo args.sh";
    // The script empties args.out beside itself, then appends one line per argument it received. A
    // run without arguments therefore leaves an empty file, not the lines of the run before.
    MakeFile(program, "#!/bin/sh\n"
                      "out=\"$(dirname \"$0\")/args.out\"\n"
                      ": > \"$out\"\n"
                      "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out\"; done\n");
    chmod(Local(program).c_str(), 0755);

    // Spaces outside double quotes separate arguments, and a backslash keeps a quote as a
    // character: "two words" arrives as one argument and say\"hi as say"hi. The $(touch part and
    // the path after it arrive as two plain arguments, split at the space between them.
    CStr arguments((u"/scan \"two words\" say\\\"hi $(touch " + std::u16string(Path("pwned")) + u")").c_str());
    // Waiting for the script to end is what makes args.out complete when it is read below. The
    // extra argument keeps its single quotes, as only double quotes group words.
    ASSERT_EQ(LaunchProcess(arguments, false, Path(program), u"'x;y'", false, kLaunchWaitForever), 1);
    std::vector<std::string> expected = {"/scan", "two words", "say\"hi", "$(touch", Local("pwned") + ")", "'x;y'"};
    std::istringstream lines(ReadFile(folder + "/args.out"));
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) got.push_back(line);
    EXPECT_EQ(got, expected);
    // The file could only appear if a shell had carried out the $(touch ...) text instead of
    // passing it on.
    EXPECT_FALSE(Exists("pwned"));

    // Extra arguments count only after arguments; a missing program is 0, silently.
    ASSERT_EQ(LaunchProcess(u"", false, Path(program), u"dropped", false, kLaunchWaitForever), 1);
    // The file still held six lines from the first launch, so empty text proves that the script
    // ran again and was given nothing.
    EXPECT_EQ(ReadFile(folder + "/args.out"), "");
    EXPECT_EQ(LaunchProcess(u"", false, Path("missing"), u"", false, 0), 0);
    EXPECT_TRUE(m_dialogs.messages.empty());
}

// What can be checked depends on the machine. As root the script must run and leave its mark;
// without pkexec the launch must fail with one message that names it; with pkexec present the test
// is skipped, since nobody is there to answer the password prompt.
TEST_F(ShellServices, ElevatedLaunchRunsAsRootOrSaysWhyNot)
{
    MakeFile("tool.sh", "#!/bin/sh\n: > \"$(dirname \"$0\")/ran\"\n");
    chmod(Local("tool.sh").c_str(), 0755);
    if (geteuid() == 0) {
        EXPECT_EQ(LaunchProcess(u"", true, Path("tool.sh"), u"", true, kLaunchWaitForever), 1);
        EXPECT_TRUE(Exists("ran"));
    } else if (Process_FindProgram("pkexec").empty()) {
        EXPECT_EQ(LaunchProcess(u"", true, Path("tool.sh"), u"", true, kLaunchWaitForever), 0);
        ASSERT_EQ(m_dialogs.messages.size(), 1u);
        EXPECT_NE(m_dialogs.messages[0].text.find("pkexec"), std::string::npos);
        EXPECT_FALSE(Exists("ran"));
    } else {
        GTEST_SKIP() << "pkexec would ask a person for a password";
    }
}

TEST_F(ShellServices, CreateUniqueFolderNeverTakesAnExistingName)
{
    ASSERT_EQ(mkdir(Local("New").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Local("New (1)").c_str(), 0755), 0);
    CStr result;
    // New and New (1) are taken, so the count goes on to 2. The name actually created comes back
    // through result.
    ASSERT_EQ(CreateUniqueFolder(Path("New"), result), 1);
    EXPECT_EQ(result, Path("New (2)"));
    EXPECT_TRUE(IsDir("New (2)"));

    // A link planted under the next name is skipped, and where it points stays untouched.
    ASSERT_EQ(symlink(Local("elsewhere").c_str(), Local("New (3)").c_str()), 0);
    // The trailing slash is dropped before the number is added: New/ leads to New (4), not to a
    // folder inside New.
    ASSERT_EQ(CreateUniqueFolder(Path("New/"), result), 1);
    EXPECT_EQ(result, Path("New (4)"));
    EXPECT_FALSE(Exists("elsewhere"));

    // A free name is taken as it is; one component, or a missing parent, gives 0.
    ASSERT_EQ(CreateUniqueFolder(Path("Fresh"), result), 1);
    EXPECT_EQ(result, Path("Fresh"));
    // A marker value, so the last check can show that none of the three failing calls writes to
    // result.
    result = u"unchanged";
    EXPECT_EQ(CreateUniqueFolder(u"New", result), 0);
    EXPECT_EQ(CreateUniqueFolder(Path("no/such/parent"), result), 0);
    EXPECT_EQ(CreateUniqueFolder(u"//unmounted-server/share/New", result), 0);
    EXPECT_EQ(result, u"unchanged");
}

TEST_F(ShellServices, CreateUniqueFolderGivesUpAfter999Names)
{
    ASSERT_EQ(mkdir(Local("Full").c_str(), 0755), 0);
    // The plain name and the numbers 1 to 998 make 999 names, all taken.
    for (int n = 1; n <= 998; ++n) ASSERT_EQ(mkdir(Local("Full (" + std::to_string(n) + ")").c_str(), 0755), 0);
    CStr result;
    EXPECT_EQ(CreateUniqueFolder(Path("Full"), result), 0);
    // Freeing the last numbered name and trying again pins the limit from the other side: 998 is
    // still tried.
    rmdir(Local("Full (998)").c_str());
    ASSERT_EQ(CreateUniqueFolder(Path("Full"), result), 1);
    EXPECT_EQ(result, Path("Full (998)"));
}

TEST_F(ShellServices, CreateFolderPathMakesEveryMissingLevel)
{
    std::string deep = "a/b c/" + std::string(200, 'x') + "/" + std::string(200, 'y') + "/d";  // beyond 260 in all
    // Trailing slashes, even two, add no level. The relative part alone is 409 characters long, so
    // a fixed path buffer of 260 could not hold it.
    ASSERT_EQ(CreateFolderPath(Path(deep + "//")), 1);
    EXPECT_TRUE(IsDir(deep));
    EXPECT_EQ(CreateFolderPath(Path(deep)), 1);  // all there: nothing to do

    MakeFile("a/file", "x");
    // A plain file in the middle of the path stops the creation, since nothing can be made below
    // it.
    EXPECT_EQ(CreateFolderPath(Path("a/file/sub")), 0);
    EXPECT_EQ(CreateFolderPath(Path("a/file")), 0);  // exists, but no folder
    // The root gives 0 although it exists, unlike the existing deeper folder above, which gives 1.
    EXPECT_EQ(CreateFolderPath(u"/"), 0);
    EXPECT_EQ(CreateFolderPath(u""), 0);
    EXPECT_EQ(CreateFolderPath(u"//unmounted-server/share/x"), 0);

    EXPECT_EQ(Path_IsDirectory(Path("a/b c")), 1);
    EXPECT_EQ(Path_IsDirectory(Path("a/file")), 0);
    EXPECT_EQ(Path_IsDirectory(Path("missing")), 0);
}

TEST_F(ShellServices, DeleteRenameAndCopyFiles)
{
    MakeFile("one.txt", "1");
    MakeFile("two.txt", "2");
    ASSERT_EQ(mkdir(Local("folder").c_str(), 0755), 0);
    MakeFile("folder/inner.txt", "i");
    MakeFile("kept.txt", "k");
    // The link inside the folder points to a file outside it, so the recursive delete below must
    // remove the link without touching kept.txt.
    ASSERT_EQ(symlink(Local("kept.txt").c_str(), Local("folder/link").c_str()), 0);

    CStrArray files;
    files.Add(Path("one.txt"));
    files.Add(Path("folder"));
    ASSERT_EQ(ShellDeleteFiles(files), 1);
    EXPECT_FALSE(Exists("one.txt"));
    EXPECT_FALSE(Exists("folder"));
    EXPECT_EQ(ReadFile("kept.txt"), "k");
    files.RemoveAll();
    // The missing name comes first on purpose: two.txt survives only if the loop ends at that
    // failure instead of going on.
    files.Add(Path("missing"));
    files.Add(Path("two.txt"));
    EXPECT_EQ(ShellDeleteFiles(files), 0);  // stops at the first failure
    EXPECT_TRUE(Exists("two.txt"));

    EXPECT_EQ(ShellRenameFiles(Path("two.txt"), Path("kept.txt")), 0);  // never replaces
    EXPECT_EQ(ReadFile("kept.txt"), "k");
    ASSERT_EQ(ShellRenameFiles(Path("two.txt"), Path("three.txt")), 1);
    EXPECT_EQ(ReadFile("three.txt"), "2");

    ASSERT_EQ(File_Copy(Path("three.txt"), Path("kept.txt")), 1);  // replaces
    EXPECT_EQ(ReadFile("kept.txt"), "2");
    // Copying a file onto itself is refused. Opening the target for writing first would empty the
    // source, which is why the contents are checked again.
    EXPECT_EQ(File_Copy(Path("kept.txt"), Path("kept.txt")), 0);
    EXPECT_EQ(ReadFile("kept.txt"), "2");
    EXPECT_EQ(File_Copy(Path("missing"), Path("copy.txt")), 0);
}

TEST(ShellMultiSz, EveryStringAndAFinalNul)
{
    CStrArray strings;
    // An empty array gives a null pointer, not a buffer with a lone NUL, so callers have to expect
    // null.
    EXPECT_EQ(MakeMultiSz(strings), nullptr);
    strings.Add(u"a");
    strings.Add(u"");
    strings.Add(u"bc");
    std::unique_ptr<char16_t[]> buffer = MakeMultiSz(strings);
    // The seven characters are a and NUL, a lone NUL for the empty string, b, c and NUL, then the
    // final NUL. An explicit length is needed on both sides, as a comparison by terminator would
    // stop after a.
    EXPECT_EQ(std::u16string(buffer.get(), 7), std::u16string(u"a\0\0bc\0\0", 7));
}

TEST_F(ShellServices, FileDialogsTakeTheFilterAndGiveThePath)
{
    // Answers are queued before the call they serve; the recorded requests pile up in
    // m_dialogs.files, one for each dialog shown.
    m_dialogs.AnswerFile(ScriptedDialogHost::FileAnswer{"/music/mix.vmqa", 2});
    CStr path = u"/music/start.vmq";
    int index = 0;
    // The filter text is a run of description and pattern pairs, each part closed by a bar, so
    // four parts give two filters. path is both input and output: it supplies the start path and
    // receives the chosen one.
    ASSERT_EQ(ShowSaveFileDialog(u"Save mix", u"Mix (*.vmq)|*.vmq|Archive|*.vmqa;*.zip|", 7, path, index), 1);
    EXPECT_EQ(path, u"/music/mix.vmqa");
    EXPECT_EQ(index, 2);
    ASSERT_EQ(m_dialogs.files.size(), 1u);
    const FileRequest& save = m_dialogs.files[0];
    EXPECT_TRUE(save.save);
    EXPECT_EQ(save.owner, 7u);
    EXPECT_EQ(save.startPath, "/music/start.vmq");
    ASSERT_EQ(save.filters.size(), 2u);
    EXPECT_EQ(save.filters[1].description, "Archive");
    EXPECT_EQ(save.filters[1].patterns, "*.vmqa;*.zip");

    // One pair gives one filter; cancelling leaves the save path, the open path is emptied.
    m_dialogs.AnswerFile(std::nullopt);
    ASSERT_EQ(ShowSaveFileDialog(u"Save", u"Text files|*.txt|", 0, path, index), 0);
    EXPECT_EQ(m_dialogs.files[1].filters.size(), 1u);
    EXPECT_EQ(path, u"/music/mix.vmqa");
    EXPECT_EQ(ShowOpenFileDialog(u"Open", u"Text files|*.txt|", 0, path), 0);
    EXPECT_TRUE(path.IsEmpty());
    EXPECT_FALSE(m_dialogs.files[2].save);
    EXPECT_TRUE(m_dialogs.files[2].startPath.empty());

    // A long path comes back whole.
    std::string longPath = "/" + std::string(5000, 'p') + "/ü.mp3";
    m_dialogs.AnswerFile(ScriptedDialogHost::FileAnswer{longPath, 1});
    ASSERT_EQ(ShowOpenFileDialog(u"Open", u"", 0, path), 1);
    EXPECT_EQ(path.ToUtf8(), longPath);
    EXPECT_TRUE(m_dialogs.files[3].filters.empty());
}

TEST_F(ShellServices, FolderPickerReopensWhereTheUserChoseLast)
{
    CStr folder;
    // No answer is queued, so the picker counts as cancelled, yet the host still records the
    // request that is checked at the end.
    ASSERT_EQ(BrowseForFolder(u"/start", 0, u"Choose a folder", folder, false), 0);
    m_dialogs.AnswerFolder("/chosen/one");
    // The start folder is remembered between calls, so the order matters: /other is ignored in
    // favour of /start from the first call, and the choice made here is where the third call
    // opens.
    ASSERT_EQ(BrowseForFolder(u"/other", 0, u"Choose", folder, true), 1);
    EXPECT_EQ(folder, u"/chosen/one");
    m_dialogs.AnswerFolder(std::nullopt);
    EXPECT_EQ(BrowseForFolder(u"/third", 0, u"Choose", folder, true), 0);
    EXPECT_EQ(folder, u"/chosen/one");

    ASSERT_EQ(m_dialogs.folders.size(), 3u);
    EXPECT_EQ(m_dialogs.folders[0].startFolder, "/start");
    EXPECT_FALSE(m_dialogs.folders[0].allowNewFolder);
    EXPECT_EQ(m_dialogs.folders[1].startFolder, "/start");  // nothing chosen yet
    EXPECT_EQ(m_dialogs.folders[2].startFolder, "/chosen/one");
    EXPECT_EQ(m_dialogs.folders[2].title, "Choose");
}

TEST_F(ShellServices, MessageBoxesAndColoursUseTheFrameworkState)
{
    // 42 becomes the framework's main window, which stands in as owner when a message box is given
    // owner 0. An explicit owner such as 9 is kept.
    ASSERT_EQ(Framework_Init(nullptr, 42), 1);
    EXPECT_FALSE(Framework_GetComputerName().IsEmpty());

    m_dialogs.AnswerMessage(kIdNo);
    EXPECT_EQ(AppMessageBox(0, u"Question?", kMbYesNo | kMbIconQuestion), kIdNo);
    EXPECT_EQ(AppMessageBox(9, u"Careful", 0), kIdOk);  // no answer scripted: the default button
    ASSERT_EQ(m_dialogs.messages.size(), 2u);
    EXPECT_EQ(m_dialogs.messages[0].caption, "VelmorPC");
    EXPECT_EQ(m_dialogs.messages[0].owner, 42u);
    EXPECT_EQ(m_dialogs.messages[1].owner, 9u);
    // A style of 0 is not passed on as it is but becomes the warning icon.
    EXPECT_EQ(m_dialogs.messages[1].style, kMbIconWarning);

    uint32_t colour = 0x00123456;
    // Without a queued answer the picker is cancelled and the colour must keep its old value.
    EXPECT_EQ(PickColor(0, colour), 0);
    EXPECT_EQ(colour, 0x00123456u);
    m_dialogs.AnswerColour(0x00FF0000);
    ASSERT_EQ(PickColor(0, colour), 1);
    EXPECT_EQ(colour, 0x00FF0000u);
    EXPECT_EQ(m_dialogs.colours[0].custom, CustomColours{});
    Framework_Term();
}
