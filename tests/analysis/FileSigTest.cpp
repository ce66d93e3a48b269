#include <gtest/gtest.h>
#include <zlib.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestHome.h"
#include "TestStrings.h"
#include "analysis/FileSigDb.h"
#include "analysis/MediaSig.h"
#include "foundation/FileSys.h"

extern char** environ;

using namespace velmor;
namespace fs = std::filesystem;

namespace {

// A fresh folder per test under the run's home.
fs::path Folder(const std::string& name)
{
    const fs::path folder = TestHome() / ("sig_" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

std::vector<uint8_t> Content(size_t n, int seed)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t((i * 131 + size_t(seed) * 17) ^ (i >> 7));
    return bytes;
}

CStr Write(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return CStr(path.c_str());
}

std::vector<uint8_t> ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const std::vector<uint8_t>& bytes) { Write(path, bytes); }

}  // namespace

// Runs this test binary again as a second process that only tries the module's init on
// the folder (FileSig_Init, or Sap_Init with store); its exit code says whether it could.
bool SecondProcessOpens(const fs::path& folder, bool store)
{
    std::string exe = fs::read_symlink("/proc/self/exe");
    std::string filter = store ? "--gtest_filter=SapChild.TryInit" : "--gtest_filter=FileSigChild.TryInit";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("VELMOR_SIG_CHILD=" + folder.string());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid;
    int status = 0;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return false;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    return WIFEXITED(status) && WEXITSTATUS(status) == 10;
}

namespace {

// Rewrites the header's version and its CRC (zlib's) in a file of ours.
void SetHeaderVersion(const fs::path& path, uint32_t version)
{
    std::vector<uint8_t> bytes = ReadAll(path);
    ASSERT_GE(bytes.size(), 16u);
    std::memcpy(bytes.data() + 4, &version, 4);
    const uint32_t crc = uint32_t(crc32(0, bytes.data(), 12));
    std::memcpy(bytes.data() + 12, &crc, 4);
    WriteAll(path, bytes);
}

uint32_t HeaderCount(const fs::path& path)
{
    const std::vector<uint8_t> bytes = ReadAll(path);
    uint32_t count = 0;
    if (bytes.size() >= 16) std::memcpy(&count, bytes.data() + 8, 4);
    return count;
}

class FileSig : public ::testing::Test {
protected:
    void TearDown() override { FileSig_Kill(); }
};

}  // namespace

// The child half of the exclusive-open check; does nothing in a normal run.
TEST(FileSigChild, TryInit)
{
    const char* folder = std::getenv("VELMOR_SIG_CHILD");
    if (!folder) GTEST_SKIP();
    std::_Exit(FileSig_Init(CStr(folder)) ? 10 : 11);
}

TEST_F(FileSig, SignaturesMatchPythonZlib)
{
    const fs::path folder = Folder("python");
    ASSERT_TRUE(FileSig_Init(CStr(folder.c_str())));
    const size_t sizes[] = {0, 500, 2400, 10000};
    std::string args;
    std::vector<CStr> paths;
    for (size_t n : sizes) {
        const fs::path path = folder / ("m" + std::to_string(n) + ".bin");
        paths.push_back(Write(path, Content(n, int(n))));
        args += " '" + path.string() + "'";
    }
    // crc2 and crc3 continue from the previous result as our chain does.
    const std::string script =
        "import sys, zlib\n"
        "for p in sys.argv[1:]:\n"
        "    s = open(p, 'rb').read(); n = len(s); tail = min(n // 3, 1000)\n"
        "    c1 = zlib.crc32(s[0:1000])\n"
        "    c2 = zlib.crc32(s[n // 2:n // 2 + 1000], c1 ^ 0xFFFFFFFF)\n"
        "    c3 = zlib.crc32(s[n - tail:n - tail + 1000], c2 ^ 0xFFFFFFFF)\n"
        "    print(n, c1, c2, c3)\n";
    const fs::path scriptPath = folder / "sig.py";
    std::ofstream(scriptPath) << script;
    FILE* pipe = popen(("python3 '" + scriptPath.string() + "'" + args).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char line[256];
    while (fgets(line, sizeof line, pipe)) out += line;
    ASSERT_EQ(pclose(pipe), 0);
    std::istringstream expected(out);
    for (size_t i = 0; i < std::size(sizes); ++i) {
        uint64_t n = 0, c1 = 0, c2 = 0, c3 = 0;
        expected >> n >> c1 >> c2 >> c3;
        const MediaSig sig = FileSig_Get(paths[i]);
        if (n == 0) {
            EXPECT_EQ(sig, MediaSig{});
            continue;
        }
        EXPECT_EQ(sig.crc1, c1) << n;
        EXPECT_EQ(sig.crc2, c2) << n;
        EXPECT_EQ(sig.crc3, c3) << n;
        EXPECT_EQ(sig.size, n);
        EXPECT_EQ(sig.time, File_GetWriteTime(paths[i]));
    }
    // The empty file made no entry; a missing one neither.
    EXPECT_EQ(FileSig_GetCount(), 3u);
    EXPECT_EQ(FileSig_Get(CStr((folder / "missing.bin").c_str())), MediaSig{});
    EXPECT_EQ(FileSig_GetCount(), 3u);
}

TEST_F(FileSig, CachedAcrossRunsCheckedOncePerRunAndKeyedByExactPath)
{
    const fs::path folder = Folder("runs");
    const CStr home(folder.c_str());
    const CStr song = Write(folder / "a.wav", Content(5000, 1));
    const CStr other = Write(folder / "A.wav", Content(5000, 2));
    ASSERT_TRUE(FileSig_Init(home));
    const MediaSig first = FileSig_Get(song);
    ASSERT_TRUE(first.IsValid());
    // Paths differ in case only: two files, two signatures.
    EXPECT_NE(FileSig_Get(other), first);
    FileSig_Kill();

    // A new run finds the entry and only checks the file's attributes.
    ASSERT_TRUE(FileSig_Init(home));
    EXPECT_EQ(FileSig_GetCount(), 2u);
    uint64_t reads = MediaSig_GetFileReads();
    EXPECT_EQ(FileSig_Get(song), first);
    EXPECT_EQ(MediaSig_GetFileReads(), reads);
    // Items bound to their media while the cache runs take the same answer.
    bool unreadable = true;
    EXPECT_EQ(MediaSig_ForBinding(song, &unreadable), first);
    EXPECT_FALSE(unreadable);
    EXPECT_EQ(MediaSig_GetFileReads(), reads);

    // Checked once: a change later in the run is not looked for again.
    fs::last_write_time(folder / "a.wav", fs::last_write_time(folder / "a.wav") + std::chrono::seconds(10));
    EXPECT_EQ(FileSig_Get(song), first);
    EXPECT_EQ(MediaSig_GetFileReads(), reads);
    FileSig_Kill();

    // The next run sees the touched file and makes a new entry, which the run after keeps.
    ASSERT_TRUE(FileSig_Init(home));
    const MediaSig touched = FileSig_Get(song);
    EXPECT_EQ(MediaSig_GetFileReads(), reads + 1);
    EXPECT_NE(touched, first);
    EXPECT_EQ(touched.time, File_GetWriteTime(song));
    EXPECT_EQ(HeaderCount(folder / "Mic.sig"), 3u);  // the new copy was appended at once
    FileSig_Kill();
    ASSERT_TRUE(FileSig_Init(home));
    reads = MediaSig_GetFileReads();
    EXPECT_EQ(FileSig_Get(song), touched);
    EXPECT_EQ(MediaSig_GetFileReads(), reads);

    // A renamed file keeps its signature.
    fs::rename(folder / "a.wav", folder / "b.wav");
    EXPECT_EQ(FileSig_Get(CStr((folder / "b.wav").c_str())), touched);
    // Removing an entry, then pruning by age.
    EXPECT_TRUE(FileSig_Remove(song));
    EXPECT_FALSE(FileSig_Remove(song));
    FileSig_PruneByAge(1);
    EXPECT_EQ(FileSig_GetCount(), 2u);
    FileSig_PruneByAge(0);
    EXPECT_EQ(FileSig_GetCount(), 0u);
}

TEST_F(FileSig, DamagedEntriesAndHeaders)
{
    const fs::path folder = Folder("damaged");
    const CStr home(folder.c_str());
    std::vector<CStr> files;
    for (int i = 0; i < 3; ++i) files.push_back(Write(folder / ("f" + std::to_string(i) + ".bin"), Content(3000, i)));
    ASSERT_TRUE(FileSig_Init(home));
    for (const CStr& f : files) FileSig_Get(f);
    FileSig_Kill();

    // One byte of the second path altered, and a header from another program version.
    const fs::path mic = folder / "Mic.sig";
    std::vector<uint8_t> bytes = ReadAll(mic);
    const std::string name = "f1.bin";
    std::vector<uint8_t> units;
    for (char c : name) units.insert(units.end(), {uint8_t(c), 0});
    auto at = std::search(bytes.begin(), bytes.end(), units.begin(), units.end());
    ASSERT_NE(at, bytes.end());
    *at ^= 0x01;
    WriteAll(mic, bytes);
    SetHeaderVersion(mic, 0x01020003);

    ASSERT_TRUE(FileSig_Init(home));
    EXPECT_EQ(FileSig_GetCount(), 2u);
    const uint64_t reads = MediaSig_GetFileReads();
    FileSig_Get(files[0]);
    FileSig_Get(files[2]);
    EXPECT_EQ(MediaSig_GetFileReads(), reads);  // the entries after the damaged one loaded
    FileSig_Get(files[1]);
    EXPECT_EQ(MediaSig_GetFileReads(), reads + 1);
    FileSig_Kill();

    // Bad headers and short files start an empty cache; counts beyond the bytes present
    // never size anything.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> good = ReadAll(mic);
    std::vector<uint8_t> badMagic = good;
    badMagic[0] ^= 0xFF;
    std::vector<uint8_t> cut(good.begin(), good.end() - 30);
    std::vector<uint8_t> hugeCount(good.begin(), good.begin() + 16);
    for (const Case& c : {Case{"magic", badMagic}, Case{"cut", cut}, Case{"short", {1, 2, 3}}, Case{"empty", {}}}) {
        WriteAll(mic, c.bytes);
        ASSERT_TRUE(FileSig_Init(home)) << c.what;
        EXPECT_EQ(FileSig_GetCount(), 0u) << c.what;
        EXPECT_EQ(fs::file_size(mic), 16u) << c.what;
        FileSig_Kill();
    }
    std::vector<FileSigEntry> entries;
    uint32_t count = 0xFFFFFFF0;
    std::memcpy(hugeCount.data() + 8, &count, 4);
    const uint32_t crc = uint32_t(crc32(0, hugeCount.data(), 12));
    std::memcpy(hugeCount.data() + 12, &crc, 4);
    EXPECT_FALSE(FileSig_ParseImage(hugeCount.data(), hugeCount.size(), entries));
}

TEST_F(FileSig, KeepsTheMostRecentlyUsedFiftyThousand)
{
    const fs::path folder = Folder("many");
    // 50,001 entries, the first one the least recently used.
    std::vector<uint8_t> bytes(16);
    FileSig_EncodeHeader(50001, bytes.data());
    for (int i = 0; i < 50001; ++i) {
        FileSigEntry e;
        e.path = CStr(("/media/take" + std::to_string(i) + ".wav").c_str());
        e.sig = MediaSig{uint32_t(i), 2, 3, uint64_t(1000 + i), 77};
        e.lastUsed = 1700000000 + (i == 0 ? -100 : i);
        FileSig_EncodeEntry(e, bytes);
    }
    WriteAll(folder / "Mic.sig", bytes);
    ASSERT_TRUE(FileSig_Init(CStr(folder.c_str())));
    EXPECT_EQ(FileSig_GetCount(), 50001u);
    FileSig_Kill();
    EXPECT_EQ(HeaderCount(folder / "Mic.sig"), 50000u);
    ASSERT_TRUE(FileSig_Init(CStr(folder.c_str())));
    EXPECT_EQ(FileSig_GetCount(), 50000u);
    EXPECT_FALSE(FileSig_Remove(CStr("/media/take0.wav")));
    EXPECT_TRUE(FileSig_Remove(CStr("/media/take1.wav")));
}

TEST_F(FileSig, HeldBySecondProcessRefusedAndNeverThroughALink)
{
    const fs::path folder = Folder("held");
    ASSERT_TRUE(FileSig_Init(CStr(folder.c_str())));
    EXPECT_FALSE(SecondProcessOpens(folder, false));
    struct stat st{};
    ASSERT_EQ(stat((folder / "Mic.sig").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    FileSig_Kill();
    EXPECT_TRUE(SecondProcessOpens(folder, false));

    // A link planted in the file's place is refused and its target left alone.
    const fs::path other = Folder("held_link");
    const fs::path victim = other / "victim.txt";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, other / "Mic.sig");
    EXPECT_FALSE(FileSig_Init(CStr(other.c_str())));
    EXPECT_EQ(fs::file_size(victim), 4u);
    fs::remove(other / "Mic.sig");
    fs::create_symlink(other / "nowhere", other / "Mic.sig");
    EXPECT_FALSE(FileSig_Init(CStr(other.c_str())));
    EXPECT_FALSE(fs::exists(other / "nowhere"));
}

// New signatures from several threads at once all reach the file before the calls
// return, each entry whole, and a new run finds every one without reading the files.
TEST_F(FileSig, NewSignaturesFromManyThreadsAreAllAppended)
{
    constexpr int kThreads = 8, kEach = 40;
    const fs::path folder = Folder("threads");
    const CStr home(folder.c_str());
    std::vector<CStr> paths;
    for (int i = 0; i < kThreads * kEach; ++i)
        paths.push_back(Write(folder / ("f" + std::to_string(i) + ".wav"), Content(3000 + size_t(i), i)));
    ASSERT_TRUE(FileSig_Init(home));
    std::vector<MediaSig> sigs(paths.size());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = t * kEach; i < (t + 1) * kEach; ++i) sigs[size_t(i)] = FileSig_Get(paths[size_t(i)]);
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(HeaderCount(folder / "Mic.sig"), uint32_t(paths.size()));
    std::vector<FileSigEntry> entries;
    const std::vector<uint8_t> image = ReadAll(folder / "Mic.sig");
    ASSERT_TRUE(FileSig_ParseImage(image.data(), image.size(), entries));
    ASSERT_EQ(entries.size(), paths.size());
    for (const FileSigEntry& e : entries) {
        const auto at = std::find(paths.begin(), paths.end(), e.path);
        ASSERT_NE(at, paths.end());
        EXPECT_EQ(e.sig, sigs[size_t(at - paths.begin())]);
    }
    // The file as a crash would leave it: the next run reads it as it is.
    const uint64_t reads = MediaSig_GetFileReads();
    FileSig_Load();
    EXPECT_EQ(FileSig_GetCount(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(FileSig_Get(paths[i]), sigs[i]);
    EXPECT_EQ(MediaSig_GetFileReads(), reads);
}
