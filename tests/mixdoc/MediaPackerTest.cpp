/*
 * Round-trips media files through CMediaPacker and in-memory archives, then checks the paths,
 * bytes, write times and error codes that come back. Pack and Unpack each run a whole list through
 * one packer, because a repeated file has to be recognised from one call to the next. Where a test
 * needs an entry that PackFile would not produce, RawEntry and WriteOldEntry write its fields by
 * hand in the order the reader takes them. Progress dialogs are replaced by CPlanDlg objects that
 * share one CancelPlan through g_plan, so a CDialogScope must be alive while they are in use.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "DocFileChecks.h"
#include "analysis/BeatGrid.h"
#include "analysis/MediaSig.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "mixdoc/MediaPacker.h"
#include "platform/fs/fileio/FileIo.h"
#include "ToolRun.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Widens byte by byte without decoding UTF-8. The unsigned char matters: a byte such as 0xC3 held
// in a signed char would widen to 0xFFC3 instead of 0x00C3.
CStr S(const std::string& utf8)
{
    CStr text;
    for (unsigned char c : utf8) text += char16_t(c);  // the tests' paths are ASCII
    return text;
}

std::string U(const CStr& text) { return text.ToUtf8(); }

// A dialog whose Cancel is pressed after a number of position updates.
struct CancelPlan {
    int cancelAfter = -1;  // -1: never
    // Counts over all dialogs made under this plan, not per dialog, so a test that wants a fresh
    // count has to set it back to 0 itself.
    int positions = 0;
    std::vector<std::u16string> titles;
};
// The dialog maker is a lambda without captures, so the dialogs reach the plan of the running test
// through this pointer. It does not own the plan, and CPlanDlg uses it without a null check.
CancelPlan* g_plan = nullptr;

class CPlanDlg : public CPackProgressDlg {
public:
    void SetTitle(const CStr& title) override { g_plan->titles.emplace_back(static_cast<const char16_t*>(title)); }
    void Reset() override {}
    void SetText(const CStr&) override {}
    void SetRange64(int64_t) override {}
    // The position itself is ignored; only the number of updates decides when Cancel counts as
    // pressed.
    void SetPos64(int64_t) override { ++g_plan->positions; }
    // The comparison is strict: with cancelAfter 0 the dialog is not cancelled before the first
    // update (0 > 0 is false) but is after it (1 > 0).
    bool IsCancelled() override { return g_plan->cancelAfter >= 0 && g_plan->positions > g_plan->cancelAfter; }
};

class CDialogScope {
public:
    explicit CDialogScope(CancelPlan& plan)
    {
        // The plan is set before the maker is installed, so no CPlanDlg can be made while g_plan
        // is still null.
        g_plan = &plan;
        MediaPacker_SetDlgMaker([](WindowId) -> CPackProgressDlg* { return new CPlanDlg; });
    }
    // Undoes the constructor in reverse: the maker goes first, so no new CPlanDlg can appear once
    // g_plan is null.
    ~CDialogScope()
    {
        MediaPacker_SetDlgMaker(nullptr);
        g_plan = nullptr;
    }
};

// Packs all paths with one packer, which lets it see that a path came up before. The result is a
// copy because the buffer belongs to the local archive. The checks are EXPECT and not ASSERT,
// since ASSERT can only be used in functions that return void.
Bytes Pack(const std::vector<std::string>& paths)
{
    CBinArchive out;
    out.OpenMemoryWrite(0);
    CMediaPacker packer(0, CStr());
    for (const std::string& path : paths) EXPECT_EQ(packer.PackFile(out, S(path)), 1);
    return Bytes(out.GetBuffer(), out.GetBuffer() + out.GetLength());
}

// Unpacks every entry into the folder with one packer; the out paths.
std::vector<std::string> Unpack(const Bytes& bytes, const fs::path& folder, size_t entries)
{
    CBinArchive in;
    in.OpenMemoryRead(bytes.data(), bytes.size());
    CMediaPacker packer(0, S(folder.string()));
    std::vector<std::string> paths;
    for (size_t i = 0; i < entries; ++i) {
        CStr path;
        EXPECT_EQ(packer.UnpackFile(in, path), 1);
        paths.push_back(U(path));
    }
    // The entries must use up the archive to the last byte. A reader that stopped short in one
    // entry, or ran into the next, would end at another position.
    EXPECT_EQ(in.GetStream()->GetPosition(), int64_t(bytes.size()));
    return paths;
}

// Runs the step and returns the code of the CExcptFile it threw, or -1 when it threw nothing.
// Exceptions of other types pass through and fail the test.
int32_t ErrorOf(const std::function<void()>& step)
{
    try {
        step();
    } catch (const CExcptFile& e) {
        return e.GetCode();
    }
    return -1;
}

ino_t Inode(const fs::path& path)
{
    // A file that cannot be examined gives 0. The tests compare the number before and after a
    // second unpacking to see that the same file is still in place.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

FileTime WriteTimeOf(const fs::path& path)
{
    FsFileInfo info;
    return Fs_Stat(path.string(), info) ? info.writeTime : 0;
}

// One entry as writers of the given version made it, with a file of the given bytes.
void WriteOldEntry(CBinArchive& out, uint32_t version, const CStr& name, const CStr& sigName, const Bytes& data,
                   bool beatGrid)
{
    // Magic and version are written by hand instead of through CArchiveChunk, which is what leaves
    // the length out. The reader can then find the end of such an entry only by reading each of
    // its fields.
    out.WriteUInt(kChunkMagic);
    out.WriteUInt(version);  // older than chunk lengths
    out.WriteString(name);
    // 0 says that this is not the short entry of a repeated file, so signature, size, time and
    // bytes follow.
    out.WriteInt(0);
    out.WriteString(sigName);
    out.WriteInt64(int64_t(data.size()));
    out.WriteUInt64(FileTime(132000000000000000ull));
    out.WriteBytes(data.data(), data.size());
    // This flag tells the reader whether a serialised beat grid follows. Taking it wrongly would
    // leave the reader at the wrong place for the next entry.
    out.WriteInt(beatGrid ? 1 : 0);
    if (beatGrid) {
        CBeatGrid grid;
        grid.Serialize(out);
    }
}

// A current entry with any name and size field, the bytes following.
Bytes RawEntry(const CStr& name, int64_t sizeField, const Bytes& data)
{
    // The size field is independent of the data, so a test can claim more bytes than follow, or a
    // negative number. The chunk is ended before the buffer is copied, so that the copy holds the
    // finished chunk.
    CBinArchive out;
    out.OpenMemoryWrite(0);
    CArchiveChunk chunk(out);
    out.WriteString(name);
    out.WriteInt(0);
    out.WriteString(u"0_0_0");
    out.WriteInt64(sizeField);
    out.WriteUInt64(FileTime(132000000000000000ull));
    out.WriteBytes(data.data(), data.size());
    chunk.End();
    return Bytes(out.GetBuffer(), out.GetBuffer() + out.GetLength());
}

}  // namespace

TEST(MediaPacker, CarriesEachFileOnceAndRecreatesIt)
{
    ToolDir dir;
    fs::create_directories(dir / "src");
    ASSERT_TRUE(RunTool("sox -n -r 44100 -c 2 -b 16 " + dir.Quoted("src/a.wav") + " synth 0.5 sine 440"));
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=10 -t 1 -pix_fmt yuv420p " + dir.Quoted("src/v.mp4")));
    const std::string a = (dir / "src/a.wav").string();
    const std::string v = (dir / "src/v.mp4").string();

    CancelPlan plan;
    CDialogScope dialog(plan);
    // A repeated path and an empty one are packed along with the two files. Storing a.wav twice
    // would take at least two times its size plus that of v.mp4, so a total below that sum shows
    // that its bytes went in once.
    const Bytes packed = Pack({a, v, a, ""});
    // The second use of a.wav is its name and skip 1 alone.
    EXPECT_LT(packed.size(), fs::file_size(a) * 2 + fs::file_size(v));
    EXPECT_EQ(plan.titles.front(), u"Packing Media Files");

    const fs::path target = dir / "target";
    fs::create_directories(target);
    const std::vector<std::string> paths = Unpack(packed, target, 4);
    EXPECT_EQ(plan.titles.back(), u"Unpacking Media Files");
    EXPECT_EQ(paths, (std::vector<std::string>{(target / "a.wav").string(), (target / "v.mp4").string(),
                                               (target / "a.wav").string(), ""}));
    // Four entries leave two files: the repeat is pointed at the first copy and the empty path
    // makes nothing.
    EXPECT_EQ(Listing(target), (std::vector<std::string>{"a.wav", "v.mp4"}));
    for (const std::string name : {"a.wav", "v.mp4"}) {
        EXPECT_TRUE(RunTool("cmp -s " + dir.Quoted("src/" + name) + " " + dir.Quoted("target/" + name))) << name;
        // Unpacking has to put back the source's write time, not leave the time at which the copy
        // was made.
        EXPECT_EQ(WriteTimeOf(target / name), WriteTimeOf(dir / ("src/" + name))) << name;
        EXPECT_TRUE(RunTool("ffprobe -v error " + dir.Quoted("target/" + name) + " > /dev/null")) << name;
    }
}

TEST(MediaPacker, NamesakesGetNumberedAndAreReused)
{
    ToolDir dir;
    for (const char* sub : {"one", "two", "three", "target"}) fs::create_directories(dir / sub);
    ASSERT_TRUE(RunTool("sox -n -r 8000 -c 1 " + dir.Quoted("one/a.wav") + " synth 0.2 sine 300"));
    ASSERT_TRUE(RunTool("sox -n -r 8000 -c 1 " + dir.Quoted("two/a.wav") + " synth 0.3 sine 500"));
    ASSERT_TRUE(RunTool("sox -n -r 8000 -c 1 " + dir.Quoted("three/a.wav") + " synth 0.4 sine 700"));
    const fs::path target = dir / "target";
    fs::copy_file(dir / "three/a.wav", target / "a.wav");  // another file of the same name

    const std::string one = (dir / "one/a.wav").string();
    const std::string two = (dir / "two/a.wav").string();
    // Entries 1 and 3 carry data, 2 and 4 are repeats. As a.wav is taken in the target by a third
    // file, the first goes to a(1).wav and the other to a(2).wav, and each repeat must return the
    // numbered path.
    const Bytes packed = Pack({one, one, two, two});
    const std::vector<std::string> paths = Unpack(packed, target, 4);
    const std::string first = (target / "a(1).wav").string();
    const std::string second = (target / "a(2).wav").string();
    // Later users of a name follow the copy its first entry went to.
    EXPECT_EQ(paths, (std::vector<std::string>{first, first, second, second}));
    EXPECT_TRUE(RunTool("cmp -s " + dir.Quoted("one/a.wav") + " '" + first + "'"));
    EXPECT_TRUE(RunTool("cmp -s " + dir.Quoted("two/a.wav") + " '" + second + "'"));
    // The file that held the name from the start must keep its content.
    EXPECT_TRUE(RunTool("cmp -s " + dir.Quoted("three/a.wav") + " " + dir.Quoted("target/a.wav")));

    // Opening again finds both copies and writes nothing.
    const ino_t inodes[] = {Inode(first), Inode(second)};
    // Unpack makes a new packer, which remembers nothing of the first pass, so the copies can be
    // recognised only from what lies in the folder.
    const std::vector<std::string> again = Unpack(packed, target, 4);
    EXPECT_EQ(again, paths);
    EXPECT_EQ(Listing(target), (std::vector<std::string>{"a(1).wav", "a(2).wav", "a.wav"}));
    EXPECT_EQ(Inode(first), inodes[0]);
    EXPECT_EQ(Inode(second), inodes[1]);
}

TEST(MediaPacker, ArchiveNamesStayInsideTheFolder)
{
    ToolDir dir;
    const fs::path target = dir / "deep/target";
    fs::create_directories(target);
    const Bytes data(300, 0x5A);
    // Only the last part of a name counts, and both slashes separate: "..\\..\\y.wav" gives y.wav.
    // If that part is empty, "." or "..", as in "a/..", nothing is written. The name with a zero
    // character in it is refused too; it is built with an explicit length, since otherwise it
    // would end at the zero.
    struct Case {
        std::u16string name;
        std::string expected;  // file name inside the target, empty: nothing written
    } cases[] = {
        {u"../x.wav", "x.wav"},  {u"..\\..\\y.wav", "y.wav"}, {u"/etc/z.wav", "z.wav"}, {u"", ""},
        {u"..", ""},             {u".", ""},                  {u"a/..", ""},          {std::u16string(u"n\0ul.wav", 7), ""},
    };
    for (const Case& c : cases) {
        const Bytes entry = RawEntry(CStr(c.name.data(), int(c.name.size())), int64_t(data.size()), data);
        CBinArchive in;
        in.OpenMemoryRead(entry.data(), entry.size());
        CMediaPacker packer(0, S(target.string()));
        CStr path;
        packer.UnpackFile(in, path);
        // The entry is read to its end even when its name is refused, so that entries after it
        // could still be read.
        EXPECT_EQ(in.GetStream()->GetPosition(), int64_t(entry.size()));
        EXPECT_EQ(U(path), c.expected.empty() ? std::string() : (target / c.expected).string());
        if (!c.expected.empty()) {
            EXPECT_EQ(ReadBytes(target / c.expected), data);
        }
    }
    EXPECT_EQ(Listing(target), (std::vector<std::string>{"x.wav", "y.wav", "z.wav"}));
    // Taken as it stands, "../x.wav" would land in this folder, next to the target.
    EXPECT_EQ(Listing(dir / "deep"), (std::vector<std::string>{"target"}));
    EXPECT_FALSE(fs::exists(dir / "x.wav"));

    // A link planted under the name is never written through: the file goes beside it.
    fs::create_directories(dir / "elsewhere");
    // The link's destination does not exist. A check that follows links would call the name free,
    // and opening it for writing would then create the file in the other folder.
    fs::create_symlink(dir / "elsewhere/w.wav", target / "w.wav");
    const Bytes entry = RawEntry(u"w.wav", int64_t(data.size()), data);
    CBinArchive in;
    in.OpenMemoryRead(entry.data(), entry.size());
    CMediaPacker packer(0, S(target.string()));
    CStr path;
    packer.UnpackFile(in, path);
    EXPECT_EQ(U(path), (target / "w(1).wav").string());
    EXPECT_FALSE(fs::exists(dir / "elsewhere/w.wav"));
}

TEST(MediaPacker, SizesBeyondTheArchiveMakeNoFile)
{
    ToolDir dir;
    const fs::path target = dir / "target";
    fs::create_directories(target);
    const Bytes data(100, 1);
    // The entry holds 100 bytes, so 101 is the smallest size that is too large. The others are
    // negative or far too big, and would upset sums or an allocation made before the check.
    for (int64_t size : {int64_t(-1), int64_t(101), int64_t(1) << 62, INT64_MIN}) {
        const Bytes entry = RawEntry(u"big.wav", size, data);
        CBinArchive in;
        in.OpenMemoryRead(entry.data(), entry.size());
        CMediaPacker packer(0, S(target.string()));
        CStr path;
        EXPECT_EQ(ErrorOf([&] { packer.UnpackFile(in, path); }), kFileShortRead) << size;
    }
    // Cut inside the file data: the partly written file goes.
    Bytes entry = RawEntry(u"cut.wav", int64_t(data.size()), data);
    CBinArchive in;
    // The size field still says 100, but the archive ends one byte early, so the shortage lies in
    // the data and not in the number.
    in.OpenMemoryRead(entry.data(), entry.size() - 1);
    CMediaPacker packer(0, S(target.string()));
    CStr path;
    EXPECT_EQ(ErrorOf([&] { packer.UnpackFile(in, path); }), kFileShortRead);
    // Covers the loop above as well: neither big.wav nor cut.wav may be left behind.
    EXPECT_TRUE(Listing(target).empty());
}

TEST(MediaPacker, CancelRemovesOnlyTheFileUnderWay)
{
    ToolDir dir;
    fs::create_directories(dir / "src");
    ASSERT_TRUE(RunTool("sox -n -r 8000 -c 1 " + dir.Quoted("src/small.wav") + " synth 0.1 sine 300"));
    ASSERT_TRUE(RunTool("sox -n -r 44100 -c 2 -b 16 " + dir.Quoted("src/big.wav") + " synth 2 sine 500"));
    const Bytes packed = Pack({(dir / "src/small.wav").string(), (dir / "src/big.wav").string()});
    const fs::path target = dir / "target";
    fs::create_directories(target);

    CancelPlan plan;
    CDialogScope dialog(plan);
    CBinArchive in;
    in.OpenMemoryRead(packed.data(), packed.size());
    CMediaPacker packer(0, S(target.string()));
    CStr path;
    packer.UnpackFile(in, path);
    // If the small file left the count at n, the limit becomes n + 1. The big file's first update
    // reaches n + 1, which is not above it; the second reaches n + 2 and cancels.
    plan.cancelAfter = plan.positions + 1;  // during the big file's second block
    EXPECT_EQ(ErrorOf([&] { packer.UnpackFile(in, path); }), kFilePackCancelled);
    // The variable still held the path of small.wav from the call before, so the cancelled call
    // must have emptied it.
    EXPECT_TRUE(path.IsEmpty());
    EXPECT_EQ(Listing(target), (std::vector<std::string>{"small.wav"}));

    // Packing stops the same way.
    plan.positions = 0;
    plan.cancelAfter = 0;
    CBinArchive out;
    out.OpenMemoryWrite(0);
    CMediaPacker writer(0, CStr());
    EXPECT_EQ(ErrorOf([&] { writer.PackFile(out, S((dir / "src/big.wav").string())); }), kFilePackCancelled);
}

TEST(MediaPacker, UnreadableFilesFailThePacking)
{
    ToolDir dir;
    CBinArchive out;
    out.OpenMemoryWrite(0);
    CMediaPacker packer(0, CStr());
    // Any file error will do here; -1 would mean that the packer accepted the file.
    EXPECT_NE(ErrorOf([&] { packer.PackFile(out, S((dir / "missing.wav").string())); }), -1);
    WriteBytes(dir / "empty.wav", {});
    EXPECT_NE(ErrorOf([&] { packer.PackFile(out, S((dir / "empty.wav").string())); }), -1);
}

TEST(MediaPacker, ReadsOldEntries)
{
    ToolDir dir;
    const fs::path target = dir / "target";
    fs::create_directories(target);
    const Bytes data(1000, 7);
    CBinArchive out;
    out.OpenMemoryWrite(0);
    // The two entries stand back to back without lengths, so the second can be read only if the
    // beat grid of the first was read to its end.
    WriteOldEntry(out, 0x03000100, u"grid.wav", u"1_2_3", data, true);
    WriteOldEntry(out, 0x03000100, u"nogrid.wav", u"1_2_3", data, false);
    // A marker after the last entry: it reads back whole only if the entry without a grid was not
    // read too far.
    out.WriteUInt(0xC0FFEE);
    const Bytes bytes(out.GetBuffer(), out.GetBuffer() + out.GetLength());
    CBinArchive in;
    in.OpenMemoryRead(bytes.data(), bytes.size());
    CMediaPacker packer(0, S(target.string()));
    CStr path;
    packer.UnpackFile(in, path);
    EXPECT_EQ(ReadBytes(target / "grid.wav"), data);
    packer.UnpackFile(in, path);
    EXPECT_EQ(U(path), (target / "nogrid.wav").string());
    EXPECT_EQ(in.ReadUInt(), 0xC0FFEEu);

    // The oldest entries name the media with a prefix: the file already there is reused.
    ASSERT_TRUE(RunTool("sox -n -r 8000 -c 1 " + (dir / "target/old.wav").string() + " synth 0.1 sine 300"));
    bool ok = false;
    // The signature comes from the file already in the target, so that the entry below names
    // exactly that media.
    const CStr sigName = SigToFileName(MediaSig_Read(S((target / "old.wav").string()), ok));
    ASSERT_TRUE(ok);
    CBinArchive old;
    old.OpenMemoryWrite(0);
    // The entry's own bytes differ from those of old.wav. Getting the plain old.wav path back,
    // with no numbered copy in the folder, shows that the match was made by signature after "A123"
    // was dropped.
    WriteOldEntry(old, kPackOldSigNameVersion, u"old.wav", CStr(u"A123") + sigName, data, false);
    const Bytes oldBytes(old.GetBuffer(), old.GetBuffer() + old.GetLength());
    CBinArchive oldIn;
    oldIn.OpenMemoryRead(oldBytes.data(), oldBytes.size());
    CMediaPacker oldPacker(0, S(target.string()));
    oldPacker.UnpackFile(oldIn, path);
    EXPECT_EQ(U(path), (target / "old.wav").string());
    EXPECT_EQ(Listing(target), (std::vector<std::string>{"grid.wav", "nogrid.wav", "old.wav"}));
}

// The prefix is an A or an O and the three characters after it, whatever they are. "Axyz" is all
// prefix and leaves an empty name, "Axy" is too short to hold one and stays, and a name starting
// with B is left alone.
TEST(MediaPacker, DropsTheOldSignaturePrefix)
{
    const struct {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {{u"A123abc_1_2", u"abc_1_2"}, {u"O000x", u"x"}, {u"Axyz", u""}, {u"Bxyzabc", u"Bxyzabc"},
                 {u"Axy", u"Axy"}, {u"", u""}};
    for (const auto& c : cases) EXPECT_EQ(SigName_DropOldPrefix(c.in), CStr(c.out)) << std::u16string(c.in).size();
}

}  // namespace velmor
