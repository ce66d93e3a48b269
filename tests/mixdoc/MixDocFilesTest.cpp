/*
 * Saves and loads mix documents through MixDoc_Write and MixDoc_Read, and checks the stored head,
 * the trailer, the version rules and what happens to damaged files and broken-off saves. A
 * CBlobGrob takes the place of the window: its body is the state that is written, and it shows
 * whether a failed read touched anything. Message boxes go to a CScriptedHost that CHostScope
 * installs, so a test sets the answer first and looks at the recorded texts afterwards. Saves are
 * broken off by a file-size limit, once inside this process and once in a separate program that
 * the signal kills.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "DocFileChecks.h"
#include "BlobWindow.h"
#include "ToolRun.h"
#include "foundation/AppVersion.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "mixdoc/files/MixDocFiles.h"
#include "platform/dialogs/DialogHost.h"
#include "toolkit/Grob.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

CStr S(const std::string& ascii)
{
    CStr text;
    for (unsigned char c : ascii) text += char16_t(c);
    return text;
}

// Answers message boxes as told and keeps their texts.
class CScriptedHost : public DialogHost {
public:
    // Keeps the request and returns whatever answer holds at that moment, so a test can change the
    // reply between two reads of the same file.
    int MessageBox(const MessageBoxRequest& request) override
    {
        texts.push_back(request.text);
        styles.push_back(request.style);
        return answer;
    }
    bool PickFolder(const FolderRequest&, std::string&) override { return false; }
    bool PickFile(const FileRequest&, std::string&, int&) override { return false; }
    bool PickColour(WindowId, uint32_t&, CustomColours&) override { return false; }
    std::vector<std::string> texts;
    std::vector<uint32_t> styles;
    int answer = kIdOk;
};

class CHostScope {
public:
    // Only the address is handed over, so the host has to outlive the scope. The tests declare the
    // host first, and locals are destroyed in reverse order.
    explicit CHostScope(DialogHost& host) { Dialogs_SetHost(&host); }
    ~CHostScope() { Dialogs_SetHost(nullptr); }
};

// A mix document as a writer of the given version made it.
Bytes MakeMixFile(uint32_t version, bool reserved, const Bytes& body)
{
    // The fields follow the order of the file: version, header string, type, the reserved word if
    // there is one, the window, and the trailer after everything else. The header text is the same
    // whatever version is asked for.
    CBinArchive out;
    out.OpenMemoryWrite(0);
    out.WriteUInt(version);
    out.WriteString(u"Mixer Configuration data file created with Velmor 3.00.175");
    out.WriteInt(1);
    if (reserved) out.WriteInt(1);
    CBlobGrob window;
    window.body = body;
    window.Serialize(out);
    out.CrcTrailer();
    return Bytes(out.GetBuffer(), out.GetBuffer() + out.GetLength());
}

}  // namespace

TEST(MixDocFiles, TypeTable)
{
    // Taken from the running build, so the expected headers need no change when the version moves
    // on.
    const CStr version = FormatVersion(GetAppVersion());
    EXPECT_EQ(MixDoc_GetType(kMixDocTypeMix).header, CStr(u"Mixer Configuration data file created with Velmor ") + version);
    EXPECT_EQ(MixDoc_GetType(kMixDocTypeArchive).header, CStr(u"Archive file created with Velmor ") + version);
    EXPECT_EQ(MixDoc_GetType(kMixDocTypeArchive).extension, CStr(u"vmqa"));
    EXPECT_EQ(MixDoc_GetType(kMixDocTypeMix).saveTitle, CStr(u"Save mix"));
    EXPECT_EQ(MixDoc_GetType(0).filter, CStr(u"Velmor Mix (*.vmq)|*.vmq|All Files (*.*)|*.*||"));
    // Numbers without a document type, -1 among them, give an entry with an empty header.
    for (int type : {2, 3, 5, 6, -1}) EXPECT_TRUE(MixDoc_GetType(type).header.IsEmpty()) << type;
}

TEST(MixDocFiles, WritesTheHeadAndTrailerAndReadsBack)
{
    ToolDir dir;
    const fs::path file = dir / "mix.vmq";
    CBlobGrob window;
    // Multiplying by an odd number makes the pattern repeat only after 256 bytes, so bytes lost or
    // moved by a smaller distance show up in the comparison.
    for (int i = 0; i < 7000; ++i) window.body.push_back(uint8_t(i * 31));
    ASSERT_TRUE(MixDoc_Write(window, S(file.string()), kMixDocTypeMix));
    const Bytes bytes = ReadBytes(file);
    const std::string header = "Mixer Configuration data file created with Velmor " + FormatVersion(GetAppVersion()).ToUtf8();
    // Checks the fields of the head and returns the offset at which the window's own chunk begins.
    const size_t body = ExpectDocHead(bytes, GetAppVersion(), header, 1);
    EXPECT_EQ(Le32(bytes, body), kChunkMagic);
    EXPECT_EQ(Le32(bytes, bytes.size() - 4), PythonTrailer(file));
    EXPECT_EQ((fs::status(file).permissions() & fs::perms::owner_read), fs::perms::owner_read);

    CBlobGrob loaded;
    EXPECT_EQ(MixDoc_Read(loaded, S(file.string())), MixDocRead::Ok);
    EXPECT_EQ(loaded.body, window.body);
    // Saving what was just loaded must give the same file byte for byte, head and trailer
    // included.
    ASSERT_TRUE(MixDoc_Write(loaded, S((dir / "again.vmq").string()), kMixDocTypeMix));
    EXPECT_EQ(ReadBytes(dir / "again.vmq"), bytes);

    // A window that refuses its state fails the read without a message.
    CScriptedHost host;
    CHostScope scope(host);
    // The file is good and the window itself turns it down. That differs from damage, where
    // exactly one message is expected.
    loaded.refuse = true;
    EXPECT_EQ(MixDoc_Read(loaded, S(file.string())), MixDocRead::Failed);
    EXPECT_TRUE(host.texts.empty());
}

TEST(MixDocFiles, VersionGates)
{
    ToolDir dir;
    const Bytes body = {1, 2, 3, 4, 5};
    CScriptedHost host;
    CHostScope scope(host);
    // The first two versions are neighbours on either side of the change: 0x030000AF is written
    // without the reserved word, 0x030000B0 with it. Taking the wrong side would shift everything
    // read after the type.
    const struct {
        uint32_t version;
        bool reserved;
    } cases[] = {{0x030000AF, false}, {0x030000B0, true}, {GetAppVersion(), true}};
    for (const auto& c : cases) {
        WriteBytes(dir / "gate.vmq", MakeMixFile(c.version, c.reserved, body));
        CBlobGrob window;
        EXPECT_EQ(MixDoc_Read(window, S((dir / "gate.vmq").string())), MixDocRead::Ok) << std::hex << c.version;
        EXPECT_EQ(window.body, body);
    }
    EXPECT_TRUE(host.texts.empty());

    // A newer file asks; Cancel leaves the window alone and says nothing more.
    WriteBytes(dir / "newer.vmq", MakeMixFile(GetAppVersion() + 1, true, body));
    CBlobGrob window;
    // A body that the file does not contain, so that any change made before the question was
    // answered would be seen.
    window.body = {9};
    host.answer = kIdCancel;
    EXPECT_EQ(MixDoc_Read(window, S((dir / "newer.vmq").string())), MixDocRead::Declined);
    ASSERT_EQ(host.texts.size(), 1u);
    EXPECT_NE(host.texts[0].find("was created with a later version (" + FormatVersion(GetAppVersion() + 1).ToUtf8()),
              std::string::npos);
    EXPECT_EQ(host.styles[0], kMbOkCancel | kMbIconWarning);
    EXPECT_EQ(window.body, Bytes{9});
    // The same file, one version ahead of the build, loads in full once the question is answered
    // with OK.
    host.answer = kIdOk;
    EXPECT_EQ(MixDoc_Read(window, S((dir / "newer.vmq").string())), MixDocRead::Ok);
    EXPECT_EQ(window.body, body);
}

TEST(MixDocFiles, DamagedFilesChangeNothing)
{
    ToolDir dir;
    CBlobGrob source;
    source.body.assign(5000, 0x42);
    ASSERT_TRUE(MixDoc_Write(source, S((dir / "good.vmq").string()), kMixDocTypeMix));
    const Bytes good = ReadBytes(dir / "good.vmq");
    CScriptedHost host;
    CHostScope scope(host);
    std::vector<Bytes> damaged;
    // One byte in the version, the header string's marker, length and text, the type,
    // the reserved word, the chunk head, the body and the trailer.
    for (size_t at : {size_t(0), size_t(4), size_t(6), size_t(7), size_t(9), good.size() / 2, good.size() - 5,
                      good.size() - 1}) {
        Bytes bytes = good;
        // Flips a single bit, so the length stays right and only the content is wrong.
        bytes[at] ^= 0x10;
        damaged.push_back(bytes);
    }
    // Cut files: 0 leaves nothing, 3 ends inside the four-byte version, and the last length loses
    // just the final byte of the trailer.
    for (size_t length : {size_t(0), size_t(3), size_t(5), size_t(40), good.size() / 2, good.size() - 1})
        damaged.emplace_back(good.begin(), good.begin() + std::ptrdiff_t(length));
    for (size_t i = 0; i < damaged.size(); ++i) {
        WriteBytes(dir / "bad.vmq", damaged[i]);
        CBlobGrob window;
        window.body = {7, 7};
        // Cleared for each file, so the count below means exactly one message per damaged file.
        host.texts.clear();
        EXPECT_EQ(MixDoc_Read(window, S((dir / "bad.vmq").string())), MixDocRead::Failed) << i;
        EXPECT_EQ(window.body, (Bytes{7, 7})) << i;
        ASSERT_EQ(host.texts.size(), 1u) << i;
        // The text matters for the first case. Flipping 0x10 in byte 0 turns version 0x04020004
        // into 0x04020014, which looks newer than the build, yet the user must get the read
        // failure and not the question about a later version.
        EXPECT_EQ(host.texts[0], "Failed to read file " + (dir / "bad.vmq").string());
    }
}

TEST(MixDocFiles, InterruptedSavesKeepThePreviousFile)
{
    ToolDir dir;
    const fs::path file = dir / "mix.vmq";
    CBlobGrob window;
    window.body.assign(20000, 0x11);
    ASSERT_TRUE(MixDoc_Write(window, S(file.string()), kMixDocTypeMix));
    const Bytes previous = ReadBytes(file);
    window.body.assign(30000, 0x22);

    CScriptedHost host;
    CHostScope scope(host);
    struct sigaction ignore {}, old {};
    // With the signal ignored, a write beyond the limit returns an error instead of ending the
    // test program, so the save's own error path runs.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Cut at the first byte, in the head, mid body and at the last byte (the new file is
    // 10000 bytes longer than the previous one).
    for (rlim_t limit : {rlim_t(0), rlim_t(20), rlim_t(15000), rlim_t(previous.size() + 10000 - 1)}) {
        rlimit small = saved;
        // Only the soft limit is lowered. The hard limit stays, which lets the process raise the
        // soft one again.
        small.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &small);
        host.texts.clear();
        const bool written = MixDoc_Write(window, S(file.string()), kMixDocTypeMix);
        // Put back before any check, because the limit applies to every file this process writes,
        // test output included.
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_FALSE(written) << limit;
        EXPECT_EQ(host.texts, std::vector<std::string>{"Failed to save file " + file.string()}) << limit;
        EXPECT_EQ(ReadBytes(file), previous) << limit;
        size_t entries = 0;
        // A single entry means that only mix.vmq is there: the broken-off save left no partial
        // file beside it.
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "")) ++entries;
        EXPECT_EQ(entries, 1u) << limit;
    }
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_TRUE(MixDoc_Write(window, S(file.string()), kMixDocTypeMix));
    CBlobGrob loaded;
    EXPECT_EQ(MixDoc_Read(loaded, S(file.string())), MixDocRead::Ok);
    EXPECT_EQ(loaded.body, window.body);
}

namespace {

// Runs the save peer; the wait status.
int RunSavePeer(const fs::path& file, size_t limit, size_t bodySize, int byte)
{
    // The strings are held in an array because argv keeps pointers into them until the program has
    // been started.
    const std::string args[] = {file.string(), std::to_string(limit), std::to_string(bodySize), std::to_string(byte)};
    const char* argv[] = {VELMOR_SAVE_PEER, args[0].c_str(), args[1].c_str(), args[2].c_str(), args[3].c_str(), nullptr};
    pid_t pid = 0;
    // A failed start gives -1, which can be taken neither for a clean exit nor for a death by the
    // signal.
    if (posix_spawn(&pid, VELMOR_SAVE_PEER, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

}  // namespace

TEST(MixDocFiles, ASaveKilledAtAnyByteKeepsThePreviousFile)
{
    ToolDir dir;
    const fs::path file = dir / "mix.vmq";
    // The limit of 1 << 20 bytes is far above the 20000 of the body, so this first save runs to
    // its end.
    ASSERT_EQ(RunSavePeer(file, 1 << 20, 20000, 0x11), 0);
    const Bytes previous = ReadBytes(file);
    // The body grows from 20000 to 30000 bytes and the rest keeps its size. The limit next - 1
    // therefore stops the save at its very last byte.
    const size_t next = previous.size() + 10000;  // the size of the save that is killed
    for (size_t limit : {size_t(0), size_t(20), next / 2, next - 1}) {
        const int status = RunSavePeer(file, limit, 30000, 0x22);
        // The program must have died from the signal. A normal exit would mean that it finished,
        // or handled the failure itself, and the kill was not tested.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << limit << " " << status;
        EXPECT_EQ(ReadBytes(file), previous) << limit;
    }
    // What the killed saves left behind must not stand in the way of the next one.
    ASSERT_EQ(RunSavePeer(file, 1 << 20, 30000, 0x22), 0);
    CBlobGrob loaded;
    EXPECT_EQ(MixDoc_Read(loaded, S(file.string())), MixDocRead::Ok);
    EXPECT_EQ(loaded.body, Bytes(30000, 0x22));
}

}  // namespace velmor
