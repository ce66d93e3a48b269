/*
 * Checks one stream class over two kinds of storage: blocks of memory, which need no fixture, and
 * files in a fresh folder that is made and removed around each test. The file tests set up and
 * read back their data with plain system calls, so an error in the stream can't hide itself. They
 * cover error codes, creation modes, links, sharing between opens and processes, temporary files
 * and times. Some go below the stream to Fs_Open and AppDataFolder_CreateFile, where the rules on
 * links and file modes can be seen through the returned status. A stream object may be opened
 * again after a failed open or a Close, and many tests rely on that.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestStrings.h"
#include "foundation/AppDataFolder.h"
#include "foundation/Exceptions.h"
#include "foundation/FileStream.h"
#include "foundation/FileSys.h"
#include "platform/folders/Folders.h"

using namespace velmor;

namespace {

// A fresh folder below the test's temporary folder, removed with its files.
class FileStreamFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = Folder_Get(FolderKind::Temp) + "/fs.XXXXXX";
        // mkdtemp writes the chosen name over the X's, so it needs the string's own buffer. m_dir
        // is set only after it succeeds.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    std::string Local(const char* name) const { return m_dir + "/" + name; }
    CStr Path(const char* name) const { return CStr(Local(name).c_str()); }
    // Writes the bytes with plain calls. The assertions leave only this function, so a test goes
    // on after a failure here.
    void MakeFile(const char* name, const std::string& bytes) const
    {
        int fd = open(Local(name).c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        close(fd);
    }
    // A missing file and an empty one both give an empty string; use Exists to tell them apart.
    std::string Contents(const char* name) const
    {
        std::string out;
        int fd = open(Local(name).c_str(), O_RDONLY);
        char buf[256];
        ssize_t n;
        while (fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
        if (fd >= 0) close(fd);
        return out;
    }
    bool Exists(const std::string& local) const
    {
        struct stat st;
        // lstat looks at the name itself, so a link counts as existing even when its target
        // doesn't.
        return lstat(local.c_str(), &st) == 0;
    }

    // The CExcptFile code of opening, or -1 when the open succeeds.
    static int OpenCode(CFileStream& s, const CStr& path, uint32_t flags)
    {
        try {
            // The last argument asks for an exception on failure, which is where the code comes
            // from. Other exception types pass through and fail the test.
            s.Open(path, flags, true);
            return -1;
        } catch (const CExcptFile& e) {
            return e.GetCode();
        }
    }

    std::string m_dir;
};

// Gives the bytes 1, 8, 15 and so on. The pattern repeats only after 256 bytes, so a piece copied
// to a wrong place shows up unless it is off by a multiple of 256.
std::vector<uint8_t> Iota(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + 1);
    return v;
}

}  // namespace

// ---- memory streams --------------------------------------------------------------

TEST(FileStreamMemory, CapacityAndGrowthFollowTheStep)
{
    CFileStream s;
    s.InitInMemory(500);
    // Asking for far more than the block holds sets the length to the full capacity, which makes
    // the capacity visible to the test.
    ASSERT_TRUE(s.ResetData(1 << 20));
    EXPECT_EQ(s.GetLength(), 10000);  // capacity raised to 10000

    s.InitInMemory(10000);
    std::vector<uint8_t> data = Iota(10000);
    // The write fills the 10000-byte block exactly, and that is already enough to make it grow.
    // The data must survive the move to the larger block.
    EXPECT_EQ(s.Write(data.data(), data.size()), 10000u);
    EXPECT_EQ(s.GetPosition(), 10000);
    EXPECT_EQ(s.GetLength(), 10000);
    EXPECT_EQ(std::memcmp(s.GetBuffer(), data.data(), data.size()), 0);
    s.ResetData(1 << 20);
    EXPECT_EQ(s.GetLength(), 30000);  // capacity + n = 20000, next multiple of the step above it

    CFileStream none;
    // A size of 0 leaves the stream without a block. Reads and writes then move nothing and Seek
    // returns -1.
    none.InitInMemory(0);
    uint8_t b = 1;
    EXPECT_EQ(none.Write(&b, 1), 0u);
    EXPECT_EQ(none.Read(&b, 1), 0u);
    EXPECT_EQ(none.Seek(0, 0), -1);
    EXPECT_EQ(none.GetBuffer(), nullptr);
}

TEST(FileStreamMemory, SeekReadAndWriteStayWithinTheData)
{
    CFileStream s;
    s.InitInMemory(1);
    std::vector<uint8_t> data = Iota(100);
    s.Write(data.data(), data.size());

    // Origins 0, 1 and 2 count from the start, the current position and the end. The order
    // matters, since each case starts where the one before stopped: 40 from the start, then 10
    // onwards gives 50. Targets outside the data are pulled to 0 or 100, and the extreme offsets
    // must not overflow on the way.
    struct Case { int64_t offset; int origin; int64_t expect; } cases[] = {
        {-5, 2, 95}, {1000, 0, 100}, {-1000, 1, 0}, {40, 0, 40}, {10, 1, 50}, {5, 2, 100},
        {INT64_MAX, 1, 100}, {INT64_MIN, 2, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(s.Seek(c.offset, c.origin), c.expect) << c.offset << " from " << c.origin;
    // An unknown origin is refused instead of being taken as one of the three.
    EXPECT_EQ(s.Seek(0, 3), -1);

    uint8_t buf[8];
    s.SeekToEnd();
    EXPECT_TRUE(s.IsEOF());
    EXPECT_EQ(s.Read(buf, sizeof buf), 0u);
    EXPECT_EQ(s.Seek(-3, 2), 97);
    // Three bytes remain after position 97, so the read is short and returns the real count.
    EXPECT_EQ(s.Read(buf, sizeof buf), 3u);
    EXPECT_EQ(buf[0], data[97]);

    EXPECT_EQ(s.Write(buf, 0), 0u);
    EXPECT_EQ(s.Read(buf, 0), 0u);
    EXPECT_EQ(s.GetLength(), 100);

    // Overwriting in the middle keeps the data size; truncation drops the tail.
    s.SeekTo(10);
    // Three bytes written at 10 leave the position at 13, which the checks below build on.
    s.Write(buf, 3);
    EXPECT_EQ(s.GetLength(), 100);
    EXPECT_TRUE(s.SetLength(20));
    EXPECT_EQ(s.GetLength(), 20);
    // 13 still lies within the 20 bytes kept, so the position stays; cutting to 0 pulls it back.
    EXPECT_EQ(s.GetPosition(), 13);
    EXPECT_TRUE(s.SetLength(0));
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(s.GetPosition(), 0);
}

TEST(FileStreamMemory, CallersBlockIsOnlyReadAndNeverHandedOver)
{
    const uint8_t block[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    CFileStream s;
    s.InitOnBuffer(block, sizeof block);
    EXPECT_EQ(s.GetLength(), 9);
    // The reads follow one another through the nine bytes: two, then three, then four. The last
    // four, 6 7 8 9, are read with the low byte first and so give 0x09080706.
    EXPECT_EQ(s.ReadBE16(), 0x0102u);
    EXPECT_EQ(s.ReadBE24(), 0x030405u);
    EXPECT_EQ(s.ReadLE32(), 0x09080706u);
    EXPECT_EQ(s.ReadByte(), 0u);  // nothing left
    s.Rewind();
    EXPECT_EQ(s.ReadBE64(), 0x0102030405060708u);
    // A short read gives 0, not a partial value, but still uses up the byte that was left. The
    // position ends at 9, not at 8.
    EXPECT_EQ(s.ReadBE32(), 0u);  // one byte left: short
    EXPECT_EQ(s.GetPosition(), 9);

    uint8_t b = 0;
    s.Rewind();
    EXPECT_EQ(s.Write(&b, 1), 0u);
    EXPECT_FALSE(s.GrowBuffer(100));
    EXPECT_FALSE(s.SetLength(0));
    // The block belongs to the caller, so the stream must not give it away as a heap block to be
    // freed.
    EXPECT_EQ(s.DetachBuffer(), nullptr);
    EXPECT_EQ(s.GetBuffer(), block);
    EXPECT_EQ(block[0], 1);

    CFileStream owned;
    owned.InitInMemory(10);
    owned.Write("abc", 3);
    // The heap block now belongs to taken, and the stream is left empty without a buffer.
    HeapBlock taken = owned.DetachBuffer();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(std::memcmp(taken.get(), "abc", 3), 0);
    EXPECT_EQ(owned.GetBuffer(), nullptr);
    EXPECT_EQ(owned.GetLength(), 0);
}

TEST(FileStreamMemory, StreamCopyMovesEveryPiece)
{
    CFileStream src, dst;
    src.InitInMemory(1);
    std::vector<uint8_t> data = Iota(12000);
    src.Write(data.data(), data.size());
    src.Rewind();
    dst.InitInMemory(1);
    // The return value is not the total. The data goes over in pieces of 5012, 5012 and 1976
    // bytes, and the result is the 1976 of the last piece, so the total is checked through the
    // length of dst.
    EXPECT_EQ(Stream_Copy(20000, dst, src), 12000u - 2 * 5012u);  // the source ran out
    ASSERT_EQ(dst.GetLength(), 12000);
    EXPECT_EQ(std::memcmp(dst.GetBuffer(), data.data(), data.size()), 0);
}

// ---- files -----------------------------------------------------------------------

TEST_F(FileStreamFiles, OpenErrorsCarryTheirCodes)
{
    MakeFile("present.bin", "data");
    mkdir(Local("folder").c_str(), 0755);
    // A plain read-only open of a FIFO waits until a writer comes, which would hang the test.
    mkfifo(Local("fifo").c_str(), 0600);
    CFileStream s;
    // A missing folder, or a file used as a folder, counts as not found, while something that
    // exists but isn't a regular file gives an open failure. The bare name "a" and the unknown
    // server give the network code. The last case must succeed on the same stream, after the
    // failures.
    struct Case { CStr path; uint32_t flags; int code; } cases[] = {
        {Path("missing.bin"), kOpenReadOnly, kFileNotFound},
        {Path("nofolder/x.bin"), kOpenReadWrite, kFileNotFound},
        {Path("present.bin/x"), kOpenReadOnly, kFileNotFound},
        {Path("folder"), kOpenReadOnly, kFileOpenFailed},
        {Path("fifo"), kOpenReadOnly, kFileOpenFailed},  // refused at once, never waited on
        {CStr(u"a"), kOpenReadOnly, kFileNoNetShare},
        {CStr(u"//no-such-server.invalid/share/x.bin"), kOpenReadOnly, kFileNoNetShare},
        {Path("present.bin"), kOpenReadOnly, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(OpenCode(s, c.path, c.flags), c.code) << c.path.ToUtf8();

    // With false as the last argument the same failure is returned instead of thrown, and the
    // stream is left with length 0.
    EXPECT_FALSE(s.Open(Path("missing.bin"), kOpenReadOnly, false));
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_THROW(CFileStream(Path("missing.bin"), kOpenReadOnly), CExcptFile);
    EXPECT_FALSE(Net_ConnectUncServer(CStr(u"a")));
    // A local absolute path needs no connection and counts as reachable.
    EXPECT_TRUE(Net_ConnectUncServer(Path("present.bin")));
    EXPECT_FALSE(Net_ConnectUncServer(CStr(u"//no-such-server.invalid")));
}

TEST_F(FileStreamFiles, CreationModesAndAccess)
{
    MakeFile("f.bin", "0123456789");
    CFileStream s;
    s.Open(Path("f.bin"), kOpenReadWrite);  // open always keeps the contents
    EXPECT_EQ(s.GetLength(), 10);
    EXPECT_EQ(s.SeekToEnd(), 10);
    // Written at position 10, so the old ten bytes stay in front.
    EXPECT_EQ(s.Write("ab", 2), 2u);
    s.Close();
    EXPECT_EQ(Contents("f.bin"), "0123456789ab");

    s.Open(Path("f.bin"), kOpenReadOnly);
    EXPECT_EQ(s.Write("x", 1), 0u);  // read only
    char buf[4];
    EXPECT_EQ(s.Read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(s.GetPosition(), 4);
    // The file has 12 bytes by now, so two before the end is 10, and the read of four gets only
    // two.
    EXPECT_EQ(s.Seek(-2, 2), 10);
    EXPECT_EQ(s.Read(buf, 4), 2u);
    EXPECT_TRUE(s.IsEOF());
    s.Close();

    s.Open(Path("f.bin"), kOpenCreateAlways);
    EXPECT_EQ(s.GetLength(), 0);
    s.Write("new", 3);
    // The position was 3 after the write; cutting the file to two bytes takes it back to 2.
    EXPECT_TRUE(s.SetLength(2));
    EXPECT_EQ(s.GetPosition(), 2);
    s.Close();
    EXPECT_EQ(Contents("f.bin"), "ne");

    // kOpenReadWrite makes a missing file, as well as keeping an existing one.
    s.Open(Path("made.bin"), kOpenReadWrite | kOpenShareNone);
    EXPECT_TRUE(Exists(Local("made.bin")));
    EXPECT_EQ(s.GetFileName(), CStr(u"made.bin"));
    EXPECT_EQ(s.GetFileTitle(), CStr(u"made"));
}

TEST_F(FileStreamFiles, NewFilesAreNeverCreatedThroughALink)
{
    // The target doesn't exist yet, so an ordinary creating open would make it at the place the
    // link points to.
    ASSERT_EQ(symlink(Local("target.bin").c_str(), Local("link.bin").c_str()), 0);
    CFileStream s;
    EXPECT_EQ(OpenCode(s, Path("link.bin"), kOpenReadWrite), kFileOpenFailed);
    EXPECT_EQ(OpenCode(s, Path("link.bin"), kOpenCreateAlways), kFileOpenFailed);
    // The refusal must come before anything is created, so the target's name has to be free still.
    EXPECT_FALSE(Exists(Local("target.bin")));

    // A link to an existing file is followed as usual.
    MakeFile("target.bin", "abc");
    EXPECT_EQ(OpenCode(s, Path("link.bin"), kOpenReadOnly), -1);
    EXPECT_EQ(s.GetLength(), 3);
}

TEST_F(FileStreamFiles, OwnFilesRefuseLinksAndAreMadeUserOnly)
{
    // Whatever a link under an own file's name points to, every kind of open refuses it
    // and leaves the target alone.
    MakeFile("target.bin", "keep me");
    ASSERT_EQ(mkfifo(Local("fifo").c_str(), 0600), 0);
    struct Link {
        const char* name;
        const char* target;
    };
    // The four targets are a regular file, a missing name, a FIFO and a folder. Without the link
    // check they would lead to different results, such as a truncated file, a new file or a wait.
    const Link links[] = {{"to-file", "target.bin"}, {"to-nowhere", "missing.bin"}, {"to-fifo", "fifo"}, {"to-folder", "."}};
    const FsCreate creates[] = {FsCreate::OpenExisting, FsCreate::OpenAlways, FsCreate::CreateAlways, FsCreate::CreateNew};
    for (const Link& link : links) {
        ASSERT_EQ(symlink(Local(link.target).c_str(), Local(link.name).c_str()), 0);
        for (FsCreate create : creates) {
            FsOpenRequest request;
            request.access = kFsAccessRead | kFsAccessWrite;
            request.create = create;
            request.mode = kFsOwnFileMode;
            request.refuseLinks = true;
            FsOpened opened = Fs_Open(Local(link.name), request);
            // The status is Link for all four creation modes, even for CreateNew, where Exists
            // would fit too. Callers can therefore tell a link from an ordinary file that is in
            // the way.
            EXPECT_EQ(opened.status, FsStatus::Link) << link.name << " create " << int(create);
            EXPECT_EQ(opened.fd, -1);
        }
        CFileStream s;
        // The same rule seen through the stream, where kOpenOwnFile asks for it and the link
        // appears as a general open failure.
        EXPECT_EQ(OpenCode(s, Path(link.name), kOpenReadWrite | kOpenCreateAlways | kOpenOwnFile), kFileOpenFailed)
            << link.name;
    }
    EXPECT_EQ(Contents("target.bin"), "keep me");
    EXPECT_FALSE(Exists(Local("missing.bin")));

    // New own files are user-only under a permissive umask; CreateNew takes nothing that
    // exists, and an own file already there opens as usual.
    const mode_t savedMask = umask(022);
    CFileStream log;
    EXPECT_EQ(OpenCode(log, Path("own.txt"), kOpenReadWrite | kOpenCreateAlways | kOpenOwnFile), -1);
    FsOpenRequest request;
    request.access = kFsAccessRead | kFsAccessWrite;
    request.create = FsCreate::CreateNew;
    request.mode = kFsOwnFileMode;
    request.refuseLinks = true;
    FsOpened made = Fs_Open(Local("new.bin"), request);
    ASSERT_EQ(made.status, FsStatus::Ok);
    EXPECT_TRUE(made.created);
    Fs_Close(made.fd);
    // The second try with the same request finds the file just made and must report that instead
    // of opening it.
    EXPECT_EQ(Fs_Open(Local("new.bin"), request).status, FsStatus::Exists);
    EXPECT_EQ(Fs_Open(Local("target.bin"), request).status, FsStatus::Exists);
    CFileStream plain;
    EXPECT_EQ(OpenCode(plain, Path("plain.bin"), kOpenReadWrite), -1);
    umask(savedMask);
    for (const char* name : {"own.txt", "new.bin"}) {
        struct stat st;
        ASSERT_EQ(stat(Local(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    struct stat st;
    ASSERT_EQ(stat(Local("plain.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);  // other files keep the usual mode
    CFileStream again;
    EXPECT_EQ(OpenCode(again, Path("own.txt"), kOpenReadOnly | kOpenOwnFile), -1);

    // The open tells the size and last write time it found, as a look at the file does.
    FsOpened target = Fs_Open(Local("target.bin"), FsOpenRequest{});
    ASSERT_EQ(target.status, FsStatus::Ok);
    FsFileInfo info;
    ASSERT_TRUE(Fs_GetInfo(target.fd, info));
    EXPECT_EQ(target.size, 7);
    EXPECT_EQ(target.size, info.size);
    // Both values must agree, so a caller may use what the open returned and spare a second call.
    EXPECT_EQ(target.writeTime, info.writeTime);
    EXPECT_NE(target.writeTime, 0u);
    Fs_Close(target.fd);
}

TEST_F(FileStreamFiles, AppDataFilesPassOverWhatIsPlantedUnderTheirNames)
{
    // The journal's and the file store's way to a new file: links and files under the
    // first names are passed over untouched, the first free name is made user-only.
    MakeFile("target.bin", "keep me");
    MakeFile("~2.und", "someone else's");
    ASSERT_EQ(symlink(Local("target.bin").c_str(), Local("~0.und").c_str()), 0);
    ASSERT_EQ(symlink(Local("made-by-link").c_str(), Local("~1.und").c_str()), 0);
    // Turns the attempt number, counted from 0, into a name. The search calls it for the next name
    // when one is taken.
    const auto name = [](int attempt) {
        CStr text;
        text.Format(u"~%d.und", attempt);
        return text;
    };
    const CStr folder(m_dir.c_str());
    // Up to eight names may be tried. Numbers 0 and 1 are links and 2 is a file, so 3 is the first
    // free one.
    AppDataFile file = AppDataFolder_CreateFile(folder, 8, name);
    ASSERT_GE(file.fd, 0);
    EXPECT_EQ(file.status, FsStatus::Ok);
    EXPECT_EQ(file.path, Path("~3.und"));
    EXPECT_EQ(Fs_Write(file.fd, "mine", 4), 4u);
    Fs_Close(file.fd);
    EXPECT_EQ(Contents("~3.und"), "mine");
    struct stat st;
    ASSERT_EQ(stat(Local("~3.und").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Contents("target.bin"), "keep me");
    EXPECT_EQ(Contents("~2.und"), "someone else's");
    // The dangling link was passed over, not followed, so nothing was made at its target.
    EXPECT_FALSE(Exists(Local("made-by-link")));

    // Only links under every name: no file, and the reason says so.
    file = AppDataFolder_CreateFile(folder, 2, name);
    // With a limit of 2 only "~0.und" and "~1.und" are tried. The status is that of the names in
    // the way, and no path is given back.
    EXPECT_EQ(file.fd, -1);
    EXPECT_EQ(file.status, FsStatus::Link);
    EXPECT_TRUE(file.path.IsEmpty());
    // A folder that is gone ends the search at once.
    file = AppDataFolder_CreateFile(Path("gone"), 8, name);
    EXPECT_EQ(file.fd, -1);
    // Trying other names can't help when the folder is missing, so the status is NotFound.
    EXPECT_EQ(file.status, FsStatus::NotFound);
}

TEST_F(FileStreamFiles, ShareModesConflictWithinAndAcrossProcesses)
{
    MakeFile("doc.bin", "keep me");
    // Two opens must allow each other: what the first shares is checked against what the second
    // wants, and the other way round. That is why a writer and a deny-write reader clash in either
    // order, while two deny-write readers get along.
    struct Case { uint32_t first, second; bool conflict; } cases[] = {
        {kOpenReadWrite, kOpenReadWrite | kOpenShareNone, true},           // exclusive after a writer
        {kOpenReadWrite | kOpenShareNone, kOpenReadOnly, true},            // anything after an exclusive open
        {kOpenReadOnly, kOpenReadOnly, false},
        {kOpenReadOnly, kOpenReadWrite, false},
        {kOpenReadOnly | kOpenDenyWrite, kOpenReadOnly | kOpenDenyWrite, false},
        {kOpenReadOnly | kOpenDenyWrite, kOpenReadWrite, true},            // a writer after a deny-write reader
        {kOpenReadWrite, kOpenReadOnly | kOpenDenyWrite, true},            // deny-write after a writer
        {kOpenReadOnly | kOpenShareWriteOnly, kOpenReadOnly, true},        // reading not shared
        {kOpenReadOnly | kOpenShareWriteOnly, kOpenWriteOnly, false},
    };
    for (const Case& c : cases) {
        // Both streams live for one round only, so an open from one case can't get in the way of
        // the next.
        CFileStream a, b;
        ASSERT_EQ(OpenCode(a, Path("doc.bin"), c.first), -1);
        EXPECT_EQ(OpenCode(b, Path("doc.bin"), c.second), c.conflict ? kFileOpenFailed : -1)
            << std::hex << c.first << " then " << c.second;
    }

    // Refused before anything is truncated.
    CFileStream holder;
    holder.Open(Path("doc.bin"), kOpenReadWrite | kOpenShareNone);
    CFileStream other;
    // kOpenCreateAlways would empty the file, so the sharing check has to come before the
    // truncation.
    EXPECT_EQ(OpenCode(other, Path("doc.bin"), kOpenCreateAlways), kFileOpenFailed);
    // The plain open inside Contents works in spite of the exclusive holder: the share modes bind
    // only opens that take part in them.
    EXPECT_EQ(Contents("doc.bin"), "keep me");

    // Another process sees the exclusive open too, and the file is free once it closes.
    std::string local = Local("doc.bin");
    auto childOpens = [&](uint32_t flags) {
        pid_t pid = fork();
        if (pid == 0) {
            CFileStream s;
            // _exit ends the child at once, so it doesn't run the test program's exit handlers or
            // go on with the parent's tests. The result travels back as the exit code, 0 for
            // success.
            _exit(s.Open(CStr(local.c_str()), flags, false) ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A child killed by a signal counts as a failed open too.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    EXPECT_FALSE(childOpens(kOpenReadOnly));
    holder.Close();
    EXPECT_TRUE(childOpens(kOpenReadOnly));
}

TEST_F(FileStreamFiles, TemporaryFileIsPrivateAndGoneAfterClose)
{
    CFileStream s;
    s.Open(CStr(u"ignored"), kOpenTemporary);
    // The path is copied while the file is open, since it is needed after Close to see that the
    // file is gone.
    std::string path = s.GetPath().ToUtf8();
    std::string folder = Folder_Get(FolderKind::Temp) + "/";
    // The given name is ignored, and the file must lie in the temporary folder. This check also
    // makes sure that the index on the next line is in range.
    ASSERT_EQ(path.compare(0, folder.size(), folder), 0) << path;
    EXPECT_EQ(path[folder.size()], '~');
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(s.Write("xyz", 3), 3u);
    s.Rewind();
    EXPECT_EQ(s.ReadByte(), 'x');

    CFileStream second;  // shared with nobody
    EXPECT_EQ(OpenCode(second, s.GetPath(), kOpenReadOnly), kFileOpenFailed);

    CFileStream another;
    another.Open(CStr(u"ignored"), kOpenTemporary);
    // Two temporary files open at the same time need different names, even when the caller passes
    // the same text.
    EXPECT_NE(another.GetPath(), s.GetPath());

    s.Close();
    EXPECT_FALSE(Exists(path));
}

TEST_F(FileStreamFiles, TimesSizesAndCreationTests)
{
    MakeFile("t.bin", "12345");
    CFileStream s;
    s.Open(Path("t.bin"), kOpenReadWrite);
    // 2021-01-01 00:00:00 UTC plus 0.5 s, in 100 ns units since 1601.
    const FileTime when = 132539328000000000ull + 5000000;
    EXPECT_TRUE(s.SetWriteTime(when));
    EXPECT_EQ(s.GetWriteTime(), when);
    s.Close();
    // A closed stream has no file to ask and answers 0, the value that also stands for a missing
    // file below.
    EXPECT_EQ(s.GetWriteTime(), 0u);
    struct stat st;
    ASSERT_EQ(stat(Local("t.bin").c_str(), &st), 0);
    // Whole seconds since 1970: 132539328000000000 / 10000000 is 13253932800, less the 11644473600
    // seconds from 1601 to 1970 gives 1609459200. The half second is in the nanosecond part.
    EXPECT_EQ(st.st_mtim.tv_sec, 1609459200);

    FileTime created = 0, written = 0;
    int64_t size = 0;
    ASSERT_TRUE(File_GetTimesAndSize(Path("t.bin"), created, written, size));
    EXPECT_EQ(written, when);
    EXPECT_EQ(size, 5);
    EXPECT_NE(created, 0u);
    EXPECT_EQ(File_GetWriteTime(Path("t.bin")), when);
    EXPECT_EQ(File_GetCreationTime(Path("t.bin")), created);
    EXPECT_EQ(File_GetWriteTime(Path("none.bin")), 0u);
    EXPECT_FALSE(File_GetTimesAndSize(Path("none.bin"), created, written, size));

    EXPECT_TRUE(File_ExistsMinSize(Path("t.bin"), 5));
    EXPECT_FALSE(File_ExistsMinSize(Path("t.bin"), 6));
    // A minimum of 0 still needs something under that name, so this works as a plain test for
    // existence.
    EXPECT_FALSE(File_ExistsMinSize(Path("none.bin"), 0));
    EXPECT_TRUE(File_ExistsMinSize(CStr(m_dir.c_str()), 0));  // a folder has size 0
    EXPECT_FALSE(File_ExistsMinSize(CStr(m_dir.c_str()), 1));

    EXPECT_TRUE(File_SetNullDacl(Path("t.bin")));
    ASSERT_EQ(stat(Local("t.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);  // never widened

    EXPECT_TRUE(File_CanCreate(Path("probe.txt")));
    EXPECT_FALSE(Exists(Local("probe.txt")));  // made by the test only: removed
    // An existing file passes the test as well and must be left in place, unlike the probe file
    // made for the test.
    EXPECT_TRUE(File_CanCreate(Path("t.bin")));
    EXPECT_TRUE(Exists(Local("t.bin")));
    // A name without an extension, a path without a folder and a missing folder are refused.
    EXPECT_FALSE(File_CanCreate(Path("noext")));
    EXPECT_FALSE(File_CanCreate(CStr(u"plain.txt")));
    EXPECT_FALSE(File_CanCreate(Path("nofolder/x.txt")));

    // The exclusive form: made and removed; a leftover regular file is replaced and
    // removed; a symbolic link in its place is neither followed nor removed.
    EXPECT_TRUE(File_CanCreateNew(Path("~~test.~~test")));
    EXPECT_FALSE(Exists(Local("~~test.~~test")));
    { std::ofstream(Local("left.~~test")) << "x"; }
    EXPECT_TRUE(File_CanCreateNew(Path("left.~~test")));
    EXPECT_FALSE(Exists(Local("left.~~test")));
    ASSERT_EQ(symlink(Local("t.bin").c_str(), Local("link.~~test").c_str()), 0);
    EXPECT_FALSE(File_CanCreateNew(Path("link.~~test")));
    struct stat linkStat;
    // lstat is needed here, because stat would follow the link and describe t.bin instead.
    EXPECT_EQ(lstat(Local("link.~~test").c_str(), &linkStat), 0);
    EXPECT_TRUE(S_ISLNK(linkStat.st_mode));
    // The link's target still has its five bytes, so it was neither emptied nor removed through
    // the link.
    EXPECT_TRUE(File_ExistsMinSize(Path("t.bin"), 5));
    EXPECT_FALSE(File_CanCreateNew(Path("nofolder/x.txt")));
    EXPECT_FALSE(File_CanCreateNew(Path("noext")));
}
