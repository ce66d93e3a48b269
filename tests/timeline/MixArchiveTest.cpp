// Mix archives: mixes travel with copies of their media into another folder, the head
// and trailer are what outside tools compute, old archives pass their version gate, and
// no damaged file, failed, cancelled or interrupted save changes anything it should not.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <memory>

#include "DocFileChecks.h"
#include "MixFixture.h"
#include "engine/Timeline.h"
#include "foundation/AppVersion.h"
#include "foundation/BinArchive.h"
#include "mixdoc/MediaPacker.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/files/MixDocFiles.h"
#include "platform/fs/fileio/FileIo.h"
#include "timeline/TimelineWnd.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A path that cannot be read gives 0, so two missing files would compare as equal; the byte
// comparison made beside it in the test is what shows that both exist.
FileTime WriteTimeOf(const fs::path& path)
{
    FsFileInfo info;
    return Fs_Stat(path.string(), info) ? info.writeTime : 0;
}

// The windows an archive's reader made, and the titles it made them for.
struct Opened {
    // The returned maker keeps a pointer to this object, so the Opened has to stay in place until
    // the read is over. Each call adds one title and one window, which keeps the two lists in
    // step; the window stays owned here and the reader gets a raw pointer.
    MixArchiveWindowMaker Maker()
    {
        return [this](const CStr& title) {
            titles.push_back(title.ToUtf8());
            windows.push_back(std::make_unique<CTimelineWnd>(nullptr));
            return windows.back().get();
        };
    }
    std::vector<std::string> titles;
    std::vector<std::unique_ptr<CTimelineWnd>> windows;
};

// Walks lane by lane and, within a lane, item by item, so AddItems called with a and then with b
// gives a, b although the items sit in different lanes.
std::vector<std::string> ItemPaths(CTimelineWnd& window)
{
    std::vector<std::string> paths;
    CTimeline* mix = window.GetDocument();
    for (int32_t i = 0; i < mix->GetLaneCount(); ++i)
        for (int32_t k = 0; k < mix->GetLaneAt(i)->GetItemCount(); ++k)
            paths.push_back(mix->GetLaneAt(i)->GetItemAt(k)->GetPath().ToUtf8());
    return paths;
}

// Each call makes a lane of its own and spaces the starts by 0.2: two files go in at 0.0 and 0.2.
// A failed ASSERT in here leaves only this helper, and the calling test goes on.
void AddItems(CTimelineWnd& window, const std::vector<CStr>& files)
{
    CSpecLane* lane = window.GetDocument()->AddLane(kSpecLaneAudio);
    ASSERT_NE(lane, nullptr);
    double at = 0.0;
    for (const CStr& file : files) {
        ASSERT_NE(lane->AddItem(kSpecMediaAudio, file, at, 0.0, 0.2, 0.0), nullptr) << file.ToUtf8();
        at += 0.2;
    }
}

// An archive as a writer of the given version made it: one web page entry.
Bytes PageArchive(uint32_t version, bool reserved)
{
    CBinArchive out;
    out.OpenMemoryWrite(0);
    // The version comes first because it decides whether the reserved word below is expected.
    out.WriteUInt(version);
    out.WriteString(u"Archive file created with Velmor 3.00.182");
    out.WriteInt(kMixDocTypeArchive);
    if (reserved) out.WriteInt(1);
    out.WriteInt(1);
    out.WriteString(u"https://example.org/page");
    out.WriteInt(kMixDocTypeWeb);
    // The trailer covers what was written before it, so it has to be the last write.
    out.CrcTrailer();
    // The buffer belongs to the local archive, so the bytes are copied out before it goes.
    return Bytes(out.GetBuffer(), out.GetBuffer() + out.GetLength());
}

// A packing dialog whose Cancel is pressed after a number of position updates.
int g_positions = 0;
// A negative value never cancels. With 1, the first position update passes and the second, which
// brings the counter to 2, makes IsCancelled true.
int g_cancelAfter = -1;
// The counters are globals because the packer makes its dialog through a maker without captures,
// and the test never holds the instance. Reset leaves the counter alone, so the count runs on
// across the files of one run and has to be set to 0 before the next.
class CCancelDlg : public CPackProgressDlg {
public:
    void SetTitle(const CStr&) override {}
    void Reset() override {}
    void SetText(const CStr&) override {}
    void SetRange64(int64_t) override {}
    void SetPos64(int64_t) override { ++g_positions; }
    bool IsCancelled() override { return g_cancelAfter >= 0 && g_positions > g_cancelAfter; }
};

class MixArchiveTest : public MixFixture {};

}  // namespace

TEST_F(MixArchiveTest, MixesTravelWithTheirMedia)
{
    ToolDir dir;
    const CStr a = Tone(dir / "src/a.wav", 440.0, 1.0);
    const CStr b = FlacTone(dir / "src/b.flac", 660.0, 1.0);
    const fs::path file = dir / "out/mixes.vmqa";
    fs::create_directories(file.parent_path());
    {
        // These windows are gone before the archive is read, so whatever the reader opens can only
        // come from the file.
        CTimelineWnd first(nullptr), second(nullptr);
        AddItems(first, {a, b});
        AddItems(second, {a});
        const std::vector<MixArchiveEntry> entries = {
            {u"/mixes/first.vmq", kMixDocTypeMix, &first},
            {u"https://example.org/page", kMixDocTypeWeb, nullptr},
            {u"Mix 2", kMixDocTypeMix, &second},
        };
        ASSERT_TRUE(MixArchive_Write(S(file.string()), entries, 0));
    }
    const Bytes bytes = ReadBytes(file);
    const std::string header = "Archive file created with Velmor " + FormatVersion(GetAppVersion()).ToUtf8();
    const size_t body = ExpectDocHead(bytes, GetAppVersion(), header, 4);
    // The page counts as an entry here, although the read below makes no window for it.
    EXPECT_EQ(Le32(bytes, body), 3u);  // entries
    EXPECT_EQ(Le32(bytes, bytes.size() - 4), PythonTrailer(file));
    // a.wav is stored once for both mixes.
    EXPECT_LT(bytes.size(), 2 * fs::file_size(dir / "src/a.wav"));

    const fs::path target = dir / "target";
    fs::create_directories(target);
    Opened opened;
    ASSERT_TRUE(MixArchive_Read(S(file.string()), S(target.string()), opened.Maker(), 0));
    EXPECT_EQ(opened.titles, (std::vector<std::string>{"/mixes/first.vmq", "Mix 2"}));
    ASSERT_EQ(opened.windows.size(), 2u);
    EXPECT_EQ(ItemPaths(*opened.windows[0]),
              (std::vector<std::string>{(target / "a.wav").string(), (target / "b.flac").string()}));
    EXPECT_EQ(ItemPaths(*opened.windows[1]), (std::vector<std::string>{(target / "a.wav").string()}));
    // Filling a mix from an archive must leave neither a change to save nor a step to undo.
    for (auto& window : opened.windows) {
        EXPECT_FALSE(window->IsModified());
        EXPECT_FALSE(window->CanUndo());
    }
    // Both mixes use a.wav, yet it is unpacked once and under its own name; a second, renamed copy
    // would show up in this list.
    EXPECT_EQ(Listing(target), (std::vector<std::string>{"a.wav", "b.flac"}));
    for (const std::string name : {"a.wav", "b.flac"}) {
        EXPECT_TRUE(RunTool("cmp -s " + dir.Quoted("src/" + name) + " " + dir.Quoted("target/" + name))) << name;
        EXPECT_EQ(WriteTimeOf(target / name), WriteTimeOf(dir / ("src/" + name))) << name;
        EXPECT_TRUE(RunTool("ffprobe -v error " + dir.Quoted("target/" + name) + " > /dev/null")) << name;
    }
    EXPECT_TRUE(boxes.texts.empty());
    // The caption takes the bare name, without folder and extension, and puts the new tab's own
    // name behind it.
    EXPECT_EQ(MixArchive_EntryCaption(u"/mixes/first.vmq", u"Mix 3"), CStr(u"( Archive first ) Mix 3"));
}

TEST_F(MixArchiveTest, VersionGatesAndNewerArchives)
{
    ToolDir dir;
    // The rows stand on both sides of the gate: 0xB6 is 182, the last build here without the
    // reserved word, and 0xB7 is 183, the first with it. A reader on the wrong side would take the
    // reserved word for the entry count, or the count for the reserved word.
    const struct {
        uint32_t version;
        bool reserved;
    } cases[] = {{0x030000B0, false}, {0x030000B6, false}, {0x030000B7, true}, {GetAppVersion(), true}};
    for (const auto& c : cases) {
        WriteBytes(dir / "gate.vmqa", PageArchive(c.version, c.reserved));
        Opened opened;
        EXPECT_TRUE(MixArchive_Read(S((dir / "gate.vmqa").string()), S(dir.operator/("").string()), opened.Maker(), 0))
            << std::hex << c.version;
        EXPECT_TRUE(opened.windows.empty());
    }
    EXPECT_TRUE(boxes.texts.empty());

    // One above the running version is the smallest step that must raise the question, and the
    // trailer is valid, so nothing else can stop the read.
    WriteBytes(dir / "newer.vmqa", PageArchive(GetAppVersion() + 1, true));
    boxes.answer = kIdCancel;
    Opened opened;
    EXPECT_FALSE(MixArchive_Read(S((dir / "newer.vmqa").string()), S(dir.operator/("").string()), opened.Maker(), 0));
    ASSERT_EQ(boxes.texts.size(), 1u);
    // A find from the end that may only match at position 0 is a test for the beginning of the
    // text.
    EXPECT_EQ(boxes.texts[0].rfind("Archive \r\n\r\n " + (dir / "newer.vmqa").string(), 0), 0u) << boxes.texts[0];
    EXPECT_NE(boxes.texts[0].find("This archive may contain"), std::string::npos);
    boxes.answer = kIdOk;
    // The same file again: OK in place of Cancel is the only difference, and now it reads.
    EXPECT_TRUE(MixArchive_Read(S((dir / "newer.vmqa").string()), S(dir.operator/("").string()), opened.Maker(), 0));
}

TEST_F(MixArchiveTest, DamagedArchivesChangeNothing)
{
    ToolDir dir;
    const CStr a = Tone(dir / "src/a.wav", 440.0, 0.3);
    {
        CTimelineWnd window(nullptr);
        AddItems(window, {a});
        ASSERT_TRUE(MixArchive_Write(S((dir / "good.vmqa").string()), {{u"/mixes/m.vmq", kMixDocTypeMix, &window}}, 0));
    }
    const Bytes good = ReadBytes(dir / "good.vmqa");
    // Four bytes of version and four of the string's marker and length make 8; the header text
    // follows with two bytes for each UTF-16 character.
    const size_t after = 8 + 2 * MixDoc_GetType(kMixDocTypeArchive).header.GetLength();
    std::vector<Bytes> damaged;
    // One byte in the version, the header's marker, length and text, the type, the
    // reserved word, the count, the entry's title, the body and the trailer.
    for (size_t at : {size_t(0), size_t(4), size_t(7), size_t(9), after, after + 4, after + 8, after + 13,
                      good.size() / 2, good.size() - 5, good.size() - 1}) {
        Bytes bytes = good;
        // Exclusive-or with a non-zero mask changes the byte whatever it held, so no damaged copy
        // can equal the good one.
        bytes[at] ^= 0x10;
        damaged.push_back(bytes);
    }
    // The cuts leave nothing at all, part of the version word, part of the header text, half the
    // file, and all but the last byte of the trailer.
    for (size_t length : {size_t(0), size_t(3), size_t(40), good.size() / 2, good.size() - 1})
        damaged.emplace_back(good.begin(), good.begin() + std::ptrdiff_t(length));
    const fs::path target = dir / "target";
    fs::create_directories(target);
    // The target folder is shared by the rounds and not emptied between them, so a single stray
    // file would fail its own round and those after it.
    for (size_t i = 0; i < damaged.size(); ++i) {
        WriteBytes(dir / "bad.vmqa", damaged[i]);
        boxes.texts.clear();
        Opened opened;
        EXPECT_FALSE(MixArchive_Read(S((dir / "bad.vmqa").string()), S(target.string()), opened.Maker(), 0)) << i;
        EXPECT_TRUE(opened.windows.empty()) << i;
        EXPECT_EQ(boxes.texts, std::vector<std::string>{"Failed to open archive " + (dir / "bad.vmqa").string()}) << i;
        EXPECT_TRUE(Listing(target).empty()) << i;
    }
}

TEST_F(MixArchiveTest, FailedCancelledAndInterruptedSavesKeepThePreviousArchive)
{
    ToolDir dir;
    const CStr a = Tone(dir / "src/a.wav", 440.0, 0.5);
    const CStr b = Tone(dir / "src/b.wav", 550.0, 0.5);
    const CStr gone = Tone(dir / "src/gone.wav", 660.0, 0.3);
    const fs::path file = dir / "out/mixes.vmqa";
    fs::create_directories(file.parent_path());
    CTimelineWnd window(nullptr);
    AddItems(window, {a});
    ASSERT_TRUE(MixArchive_Write(S(file.string()), {{u"Mix 1", kMixDocTypeMix, &window}}, 0));
    const Bytes previous = ReadBytes(file);
    // The second lane exists only in memory. A save that got through by mistake would therefore
    // differ from the previous bytes.
    AddItems(window, {b});
    const std::vector<MixArchiveEntry> entries = {{u"Mix 1", kMixDocTypeMix, &window}};
    // The bytes show that the old archive was not touched; the listing shows that no half-written
    // file was left beside it.
    auto keptPrevious = [&](const std::string& what) {
        EXPECT_EQ(ReadBytes(file), previous) << what;
        EXPECT_EQ(Listing(file.parent_path()), std::vector<std::string>{"mixes.vmqa"}) << what;
    };

    // An archive of no entries is refused quietly, before the existing file is touched.
    EXPECT_FALSE(MixArchive_Write(S(file.string()), {}, 0));
    EXPECT_TRUE(boxes.texts.empty());

    // Cut by a file-size limit at the first byte, in the head, mid body and at the last
    // byte of the new archive (the second file makes it longer than the previous one).
    struct sigaction ignore {}, old {};
    // By default this signal ends the process. When it is ignored, the write past the limit fails
    // with an error instead, which the save has to handle and report.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    const size_t next = previous.size() + fs::file_size(dir / "src/b.wav");
    for (rlim_t limit : {rlim_t(0), rlim_t(20), rlim_t(next / 2), rlim_t(previous.size() + 1000)}) {
        rlimit small = saved;
        // Only the soft limit goes down. The hard limit stays, so the old value can be put back
        // without special rights.
        small.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &small);
        boxes.texts.clear();
        const bool written = MixArchive_Write(S(file.string()), entries, 0);
        // The limit holds for the whole process, so it is lifted before the checks write anything
        // of their own.
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_FALSE(written) << limit;
        EXPECT_EQ(boxes.texts, std::vector<std::string>{"The archiving operation did not complete successfully"})
            << limit;
        keptPrevious("limit " + std::to_string(limit));
    }
    sigaction(SIGXFSZ, &old, nullptr);

    // Cancel while packing: no message.
    MediaPacker_SetDlgMaker([](WindowId) -> CPackProgressDlg* { return new CCancelDlg; });
    g_positions = 0;
    g_cancelAfter = 1;
    boxes.texts.clear();
    EXPECT_FALSE(MixArchive_Write(S(file.string()), entries, 0));
    MediaPacker_SetDlgMaker(nullptr);
    EXPECT_TRUE(boxes.texts.empty());
    keptPrevious("cancel");

    // A media file that went away fails the archive.
    {
        CTimelineWnd other(nullptr);
        // The file has to exist while the item is added; it is removed only afterwards, so that it
        // is the archiver that misses it.
        AddItems(other, {gone});
        fs::remove(gone.ToUtf8());
        boxes.texts.clear();
        EXPECT_FALSE(MixArchive_Write(S(file.string()), {{u"Mix 2", kMixDocTypeMix, &other}}, 0));
        EXPECT_EQ(boxes.texts, std::vector<std::string>{"The archiving operation did not complete successfully"});
        keptPrevious("missing media");
    }

    boxes.texts.clear();
    // The very entries that failed under the limits and the cancel now save, so the failures left
    // the open mix usable.
    ASSERT_TRUE(MixArchive_Write(S(file.string()), entries, 0));
    Opened opened;
    const fs::path target = dir / "target";
    fs::create_directories(target);
    ASSERT_TRUE(MixArchive_Read(S(file.string()), S(target.string()), opened.Maker(), 0));
    ASSERT_EQ(opened.windows.size(), 1u);
    EXPECT_EQ(ItemPaths(*opened.windows[0]),
              (std::vector<std::string>{(target / "a.wav").string(), (target / "b.wav").string()}));
    EXPECT_TRUE(boxes.texts.empty());

    // Cancel while unpacking the second file: no message, and only that file goes.
    const fs::path other = dir / "other";
    fs::create_directories(other);
    MediaPacker_SetDlgMaker([](WindowId) -> CPackProgressDlg* { return new CCancelDlg; });
    g_positions = 0;
    g_cancelAfter = 1;
    Opened cancelled;
    EXPECT_FALSE(MixArchive_Read(S(file.string()), S(other.string()), cancelled.Maker(), 0));
    MediaPacker_SetDlgMaker(nullptr);
    EXPECT_TRUE(boxes.texts.empty());
    // The finished a.wav stays, and the file being written when Cancel came is removed.
    EXPECT_EQ(Listing(other), std::vector<std::string>{"a.wav"});
}

namespace {

// Runs the archive peer; the wait status.
int RunArchivePeer(const fs::path& file, size_t limit, const std::vector<std::string>& media)
{
    std::vector<std::string> args = {VELMOR_ARCHIVE_PEER, file.string(), std::to_string(limit)};
    args.insert(args.end(), media.begin(), media.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not change from here until the
    // spawn has been made.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The spawn call returns an error number, or 0 when it worked. The -1 given back here is
    // neither a clean exit nor a death by signal, so both kinds of check in the caller fail on it.
    if (posix_spawn(&pid, VELMOR_ARCHIVE_PEER, nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

}  // namespace

// Unlike the test above, the signal keeps its default action here: a process of its own dies in
// the middle of the write and gets no chance to clean up.
TEST_F(MixArchiveTest, AnArchiveSaveKilledAtAnyByteKeepsThePreviousArchive)
{
    ToolDir dir;
    const std::string a = Tone(dir / "src/a.wav", 440.0, 0.5).ToUtf8();
    const std::string b = Tone(dir / "src/b.wav", 550.0, 0.5).ToUtf8();
    const fs::path file = dir / "out/mixes.vmqa";
    fs::create_directories(file.parent_path());
    // A limit of 1 GiB is far above these half-second tones, so this run is not cut.
    ASSERT_EQ(RunArchivePeer(file, 1 << 30, {a}), 0);
    const Bytes previous = ReadBytes(file);
    const size_t next = previous.size() + fs::file_size(b);  // about the size of the save that is killed
    for (size_t limit : {size_t(0), size_t(20), next / 2, previous.size() + 1000}) {
        const int status = RunArchivePeer(file, limit, {a, b});
        // Asking for this very signal shows that the limit stopped the save; a peer that merely
        // failed would exit with a code.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << limit << " " << status;
        // Only the archive is compared, not the folder's listing: a killed process cannot remove
        // what it had begun.
        EXPECT_EQ(ReadBytes(file), previous) << limit;
    }
    // Whatever the killed runs left behind must not hinder the next save.
    ASSERT_EQ(RunArchivePeer(file, 1 << 30, {a, b}), 0);
    const fs::path target = dir / "target";
    fs::create_directories(target);
    Opened opened;
    ASSERT_TRUE(MixArchive_Read(S(file.string()), S(target.string()), opened.Maker(), 0));
    ASSERT_EQ(opened.windows.size(), 1u);
    EXPECT_EQ(ItemPaths(*opened.windows[0]),
              (std::vector<std::string>{(target / "a.wav").string(), (target / "b.wav").string()}));
}

}  // namespace velmor
