/*
 * Starts real programs and checks how command text is split, how a child is launched and waited
 * for, how PATH is searched and how a path becomes a file URI. The fixture gives each test its own
 * scratch folder, where shell scripts act as the started programs. A child leaves its findings in
 * a file there, and the test reads that file back, since the launch calls themselves give just a
 * status or an exit code. The order matters: a test must wait for the child, or poll for its file,
 * before reading.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/folders/Folders.h"
#include "platform/process/DesktopOpen.h"
#include "platform/process/Launch.h"

using namespace velmor;

TEST(ProcessSplitArgs, SplitsAsTheStartedProgramWould)
{
    struct Case {
        const char* text;
        std::vector<std::string> args;
    };
    // Empty or blank text gives no argument, yet a bare pair of quotes gives one empty argument.
    // Inside quotes a doubled quote is a literal one: in "say ""hi""" the last three quotes are
    // one literal and the closing one, which leaves say "hi". Shell characters such as $( and |
    // are ordinary text.
    const Case cases[] = {
        {"", {}},
        {"  \t ", {}},
        {"/NetworkScan", {"/NetworkScan"}},
        {"a  b\tc", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"x\"y z\"w", {"xy zw"}},
        {"\"\"", {""}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"a\\\\b", {"a\\\\b"}},          // backslashes without a quote stay
        {"a\\\"b", {"a\"b"}},            // 1 backslash escapes the quote
        {"\"a\\\\\" b", {"a\\", "b"}},   // 2 backslashes: one, and the quote closes
        {"'single quotes' group nothing", {"'single", "quotes'", "group", "nothing"}},
        {"$(touch x);rm -rf / `id` | >f", {"$(touch", "x);rm", "-rf", "/", "`id`", "|", ">f"}},
        {"\"unterminated quote", {"unterminated quote"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Process_SplitArgs(c.text), c.args) << c.text;
}

namespace {

class ProcessFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so it needs a writable buffer. If it fails,
        // the assertion leaves SetUp with m_dir empty and the test body is skipped.
        std::string tmpl = Folder_Get(FolderKind::Temp) + "/proc.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
    }
    // Just m_dir reaches this shell, so the quotes and spaces in folders made below it do no harm.
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    // A script that writes each argument it receives on a line of "args.out" beside it.
    std::string MakeEchoScript(const std::string& folder, const std::string& name)
    {
        // Makes one level, so the parent must exist; the result is ignored because the folder may
        // already be there.
        mkdir(folder.c_str(), 0755);
        std::string path = folder + "/" + name;
        // The temporary stream is closed by the end of the statement, so the script is complete
        // before it can run. It empties args.out first, so a run without arguments still leaves a
        // file, and its exit code 3 can't be confused with success or with -1.
        std::ofstream(path) << "#!/bin/sh\n"
                               "out=\"$(dirname \"$0\")/args.out\"\n"
                               ": > \"$out\"\n"
                               "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out\"; done\n"
                               "exit 3\n";
        chmod(path.c_str(), 0755);
        return path;
    }
    // A missing file gives an empty list, and an argument holding a newline would come back as two
    // lines.
    static std::vector<std::string> ReadLines(const std::string& path)
    {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::string m_dir;
};

}  // namespace

TEST_F(ProcessFiles, LaunchPassesTheVectorUntouchedAndRunsOnlyTheProgram)
{
    std::string folder = m_dir + "/dir with spaces \"and\" 'quotes'";
    std::string script = MakeEchoScript(folder, "echo args;.sh");
    // A shell in between would alter these: * would expand, ; would end the command and $(touch
    // ...) would create the file checked for below.
    std::vector<std::string> args = {"two words", "\"quoted\"", "$(touch " + m_dir + "/pwned)", ";", "*"};
    ASSERT_EQ(Process_Launch(script, args, false, kLaunchWaitForever), LaunchStatus::Started);
    EXPECT_EQ(ReadLines(folder + "/args.out"), args);
    struct stat st;
    EXPECT_NE(stat((m_dir + "/pwned").c_str(), &st), 0);
}

TEST_F(ProcessFiles, RunGivesTheExitCodeAndMissingProgramsFail)
{
    std::string script = MakeEchoScript(m_dir + "/bin", "tool");
    EXPECT_EQ(Process_Run(script, {"x"}, kLaunchWaitForever), 3);
    // A program that can't be started is reported even with a wait of 0.
    EXPECT_EQ(Process_Launch(m_dir + "/missing", {}, false, 0), LaunchStatus::Failed);
    EXPECT_EQ(Process_Run(m_dir + "/missing", {}, kLaunchWaitForever), -1);
    // A bare name is a file of the current folder, never looked up on PATH.
    EXPECT_EQ(Process_Launch("sh", {}, false, 0), LaunchStatus::Failed);
}

namespace {

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Polls in short steps until the condition holds; false after a generous bound.
template <class F>
bool Eventually(F condition)
{
    // 2000 steps of 5 ms allow about 10 seconds, plus the time the condition takes.
    for (int i = 0; i < 2000; ++i) {
        if (condition()) return true;
        usleep(5000);
    }
    return condition();
}

}  // namespace

TEST_F(ProcessFiles, ChildrenReadNothingInheritNoDescriptorAndAreReaped)
{
    // Our input is a pipe and two more descriptors of ours lack close-on-exec, so only
    // the launcher can make the child's input /dev/null and its descriptors 0, 1, 2.
    struct OurInput {
        int pipeFds[2] = {-1, -1};
        // Member initialisers run before the constructor body, so this keeps the real input before
        // dup2 replaces descriptor 0. The destructor puts it back, also when an assertion ends the
        // test early.
        int saved = dup(0);
        OurInput()
        {
            if (pipe(pipeFds) == 0) dup2(pipeFds[0], 0);
        }
        ~OurInput()
        {
            dup2(saved, 0);
            for (int fd : {saved, pipeFds[0], pipeFds[1]}) close(fd);
        }
    } input;
    ASSERT_GE(input.saved, 0);
    ASSERT_GE(input.pipeFds[0], 0);
    const int inherited = open((m_dir + "/ours").c_str(), O_CREAT | O_RDWR, 0600);
    // A number below 3 would be hidden among the three descriptors the child is expected to have.
    ASSERT_GE(inherited, 3);

    struct Case {
        const char* what;
        uint32_t waitMs;
        bool outlivesTheWait;
    };
    const Case cases[] = {
        {"waited for", kLaunchWaitForever, false},
        {"not waited for", 0, false},
        {"still running when the wait ends", 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string report = m_dir + "/report" + std::to_string(&c - cases);
        // The child tells its pid, its input and its descriptors, then ends (when told).
        const std::string script =
            "exec >\"$1.tmp\"; echo $$; readlink /proc/$$/fd/0; ls /proc/$$/fd; mv \"$1.tmp\" \"$1\"; "
            "while [ -n \"$2\" ] && [ ! -e \"$1.go\" ]; do sleep 0.01; done";
        // After the script text, "sh" becomes $0, the report path $1 and the last argument $2.
        // With "hold" the child loops until the .go file appears, so it is sure to outlast the 20
        // ms wait.
        ASSERT_EQ(Process_Launch("/bin/sh", {"-c", script, "sh", report, c.outlivesTheWait ? "hold" : ""}, false,
                                 c.waitMs),
                  LaunchStatus::Started);
        // The script writes under a .tmp name and renames it at the end, so a report that exists
        // is complete.
        ASSERT_TRUE(Eventually([&] { return Exists(report); }));
        const std::vector<std::string> lines = ReadLines(report);
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[1], "/dev/null");
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), (std::vector<std::string>{"0", "1", "2"}));
        if (c.outlivesTheWait) std::ofstream(report + ".go").put('\n');
        // Reaped, not left a zombie: the process is gone from /proc.
        const std::string proc = "/proc/" + lines[0];
        EXPECT_TRUE(Eventually([&] { return !Exists(proc); })) << "process " << lines[0] << " was not reaped";
    }

    close(inherited);
}

TEST_F(ProcessFiles, FindProgramSearchesPathOnly)
{
    std::string script = MakeEchoScript(m_dir + "/bin", "velmor-probe");
    std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The search has to get past a folder that doesn't exist and an empty entry to reach bin.
    setenv("PATH", (m_dir + "/nothing::" + m_dir + "/bin").c_str(), 1);
    EXPECT_EQ(Process_FindProgram("velmor-probe"), script);
    EXPECT_EQ(Process_FindProgram("sh"), "");
    EXPECT_EQ(Process_FindProgram("bin/velmor-probe"), "");
    // PATH belongs to the whole process, so later tests depend on this; the checks above are
    // EXPECTs, which let control get here after a failure.
    setenv("PATH", saved.c_str(), 1);
}

TEST(DesktopOpen, FileUriEncodesEverythingButPlainCharacters)
{
    // Encoding works on UTF-8 bytes: ü is the two bytes C3 BC and becomes %C3%BC, while the
    // slashes stay.
    EXPECT_EQ(Desktop_FileUri("/home/me/a b,c%/ü.txt"), "file:///home/me/a%20b%2Cc%25/%C3%BC.txt");
    EXPECT_FALSE(Desktop_ShowInFolder("/no/such/file/anywhere"));
}
