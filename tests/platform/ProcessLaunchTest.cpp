#include <gtest/gtest.h>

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
        std::string tmpl = Folder_Get(FolderKind::Temp) + "/proc.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    // A script that writes each argument it receives on a line of "args.out" beside it.
    std::string MakeEchoScript(const std::string& folder, const std::string& name)
    {
        mkdir(folder.c_str(), 0755);
        std::string path = folder + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n"
                               "out=\"$(dirname \"$0\")/args.out\"\n"
                               ": > \"$out\"\n"
                               "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out\"; done\n"
                               "exit 3\n";
        chmod(path.c_str(), 0755);
        return path;
    }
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
    EXPECT_EQ(Process_Launch(m_dir + "/missing", {}, false, 0), LaunchStatus::Failed);
    EXPECT_EQ(Process_Run(m_dir + "/missing", {}, kLaunchWaitForever), -1);
    // A bare name is a file of the current folder, never looked up on PATH.
    EXPECT_EQ(Process_Launch("sh", {}, false, 0), LaunchStatus::Failed);
}

TEST_F(ProcessFiles, FindProgramSearchesPathOnly)
{
    std::string script = MakeEchoScript(m_dir + "/bin", "velmor-probe");
    std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (m_dir + "/nothing::" + m_dir + "/bin").c_str(), 1);
    EXPECT_EQ(Process_FindProgram("velmor-probe"), script);
    EXPECT_EQ(Process_FindProgram("sh"), "");
    EXPECT_EQ(Process_FindProgram("bin/velmor-probe"), "");
    setenv("PATH", saved.c_str(), 1);
}

TEST(DesktopOpen, FileUriEncodesEverythingButPlainCharacters)
{
    EXPECT_EQ(Desktop_FileUri("/home/me/a b,c%/ü.txt"), "file:///home/me/a%20b%2Cc%25/%C3%BC.txt");
    EXPECT_FALSE(Desktop_ShowInFolder("/no/such/file/anywhere"));
}
