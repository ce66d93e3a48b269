// The update bundle against outside tools: signatures made by the openssl command,
// bundles written by GNU tar, hashes by sha256sum.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "OpensslKey.h"
#include "ToolRun.h"
#include "web/bundle/UpdateBundle.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;

// The version most tests sign for. It is one of the three lines of the signed statement, so
// verifying with this text fails for a signature made over any other version.
const char* const kVersion = "4.02.180";
// Pasted unquoted into the tar command line, so the spaces split it into four member names. A name
// that holds a space would break into two here.
const char* const kGoodMembers = "Kestrane Velmor.msi empty vcredist_x86.exe";

// Keeps one scratch folder per test with two halves: "src" holds the files tar packs and "updates"
// is where the unpacker may write. The tests compare the two halves, or require that the second
// stays empty.
class UpdateBundleTest : public ::testing::Test {
protected:
    // Both folders must exist before a test body runs, since tar changes into "src" and the
    // unpacker does not create a missing "updates" folder.
    void SetUp() override
    {
        fs::create_directories(m_dir / "src");
        fs::create_directories(m_dir / "updates");
        m_key = MakeOpensslKey(m_dir, "maker");
    }

    fs::path Src(const std::string& name) const { return m_dir / "src" / name; }
    fs::path Updates() const { return m_dir / "updates"; }

    // The mode is set after the write, so it is exact whatever the umask was. Tar copies it into
    // the header, and the unpack test derives its expected modes from it.
    void WriteSource(const std::string& name, const std::string& text, fs::perms perms)
    {
        WriteBytes(Src(name), std::vector<uint8_t>(text.begin(), text.end()));
        fs::permissions(Src(name), perms);
    }

    // GNU tar in POSIX ustar form of the source folder's named members.
    fs::path Tar(const std::string& members, const std::string& options = "")
    {
        fs::path out = m_dir / "bundle.tar";
        // Each call reuses the same path, so a second call replaces the first archive. Removing
        // the old one first means a failed tar run cannot leave an earlier bundle to be tested by
        // mistake.
        fs::remove(out);
        EXPECT_TRUE(RunTool("tar --format=ustar " + options + " -cf " + m_dir.Quoted("bundle.tar") + " -C " +
                            m_dir.Quoted("src") + " " + members));
        return out;
    }

    // The detached signature openssl makes over the statement of version and file.
    std::vector<uint8_t> Sign(const OpensslKey& key, const std::string& version, const fs::path& file)
    {
        // The hash in the statement is taken from the file as it is now. An archive that is to be
        // edited must be edited before this call, or the signature will not match it.
        return SignWithOpenssl(m_dir, key, version, file);
    }

    void MakeGoodSources()
    {
        WriteSource("Kestrane", "#!/bin/sh\nexit 0\n", fs::perms(0755));
        // Larger than the unpacker's read size, so that files span reads and start inside one.
        std::string msi((5u << 19) + 77, '\0');
        // A repeatable pattern over 2621517 bytes: bits 13 to 20 of the product give 0, 187 and
        // 119 for the first three bytes. Varied bytes make a skipped, repeated or misplaced read
        // show up when the unpacked file is compared.
        for (size_t i = 0; i < msi.size(); ++i) msi[i] = char((i * 2654435761u) >> 13);
        WriteSource("Velmor.msi", msi, fs::perms(0644));
        // An empty member has a header and no data blocks, so the next header follows it at once.
        WriteSource("empty", "", fs::perms(0600));
        // 3000 bytes are padded to 3072 in the archive, six blocks of 512, so the 72 filler bytes
        // must not reach the unpacked file.
        WriteSource("vcredist_x86.exe", std::string(3000, 'v'), fs::perms(0750));
    }

    // A partly filled or even empty folder left behind by a failed unpack makes this false.
    bool UpdatesEmpty() const { return fs::is_empty(Updates()); }

    ToolDir m_dir;
    OpensslKey m_key;
};

TEST_F(UpdateBundleTest, StatementAndHashMatchSha256sum)
{
    MakeGoodSources();
    fs::path tar = Tar(kGoodMembers);
    int fd = UpdateBundle_Open(tar.string());
    ASSERT_GE(fd, 0);
    std::string hex;
    ASSERT_TRUE(UpdateBundle_HashHex(fd, &hex));
    close(fd);
    // sha256sum prints the file name after the digest, so only the first 64 characters are
    // compared.
    EXPECT_EQ(hex, ToolOutput("sha256sum '" + tar.string() + "'").substr(0, 64));
    // The statement is three lines, each ended by a newline, the last one included. The hash text
    // is used as given: "ab" is not a full digest and still goes in unchanged.
    EXPECT_EQ(UpdateBundle_Statement("4.02.180", "ab"), "VelmorPC update\n4.02.180\nab\n");
}

TEST_F(UpdateBundleTest, OpensslSignaturesCheckedByOurs)
{
    MakeGoodSources();
    fs::path tar = Tar(kGoodMembers);
    const std::vector<uint8_t> good = Sign(m_key, kVersion, tar);
    ASSERT_EQ(good.size(), kUpdateSignatureBytes);
    // A genuine signature by the right key over the same bytes, but for another version. Refusing
    // it shows that a signature cannot be reused to pass a bundle off as a different version.
    const std::vector<uint8_t> otherVersion = Sign(m_key, "4.02.175", tar);
    const OpensslKey stranger = MakeOpensslKey(m_dir, "stranger");
    const std::vector<uint8_t> strangers = Sign(stranger, kVersion, tar);

    // One descriptor serves all the cases below. The second one also expects Ok, so verifying has
    // to hash the whole file again wherever the previous call left the read position.
    int fd = UpdateBundle_Open(tar.string());
    ASSERT_GE(fd, 0);
    struct Case {
        const char* what;
        std::vector<uint8_t> signature;
        std::vector<UpdateKey> keys;
        UpdateBundleResult expected;
    };
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    // Only the signature and key list vary. A single matching key is enough, at any place in the
    // list, while an empty list must refuse even a good signature.
    const Case cases[] = {
        {"good", good, {m_key.key}, UpdateBundleResult::Ok},
        {"any key may match", good, {stranger.key, m_key.key}, UpdateBundleResult::Ok},
        {"another version's statement", otherVersion, {m_key.key}, UpdateBundleResult::BadSignature},
        {"another key", strangers, {m_key.key}, UpdateBundleResult::BadSignature},
        {"short signature", std::vector<uint8_t>(good.begin(), good.end() - 1), {m_key.key},
         UpdateBundleResult::BadSignature},
        {"long signature", longer, {m_key.key}, UpdateBundleResult::BadSignature},
        {"no keys", good, {}, UpdateBundleResult::BadSignature},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateBundle_Verify(fd, kVersion, c.signature, c.keys), c.expected) << c.what;
    close(fd);

    // One byte of the bundle changed after signing.
    std::vector<uint8_t> bytes = ReadBytes(tar);
    // Flipping one bit in the middle keeps the length, so only the hash can tell the changed
    // bundle from the signed one.
    bytes[bytes.size() / 2] ^= 1;
    WriteBytes(tar, bytes);
    EXPECT_EQ(UpdateBundle_VerifyAndUnpack(tar.string(), kVersion, good, {m_key.key}, Updates().string(), nullptr),
              UpdateBundleResult::BadSignature);
    // The signature is checked before anything is written, so a refusal leaves no folder behind.
    EXPECT_TRUE(UpdatesEmpty());
}

TEST_F(UpdateBundleTest, SignedBundleUnpacksWithItsBytesAndOwnerModes)
{
    MakeGoodSources();
    fs::path tar = Tar(kGoodMembers);
    const std::vector<uint8_t> signature = Sign(m_key, kVersion, tar);
    std::string folder;
    ASSERT_EQ(UpdateBundle_VerifyAndUnpack(tar.string(), kVersion, signature, {m_key.key}, Updates().string(), &folder),
              UpdateBundleResult::Ok);
    // The returned path is a new folder directly below the updates folder, not the updates folder
    // itself.
    ASSERT_EQ(fs::path(folder).parent_path(), Updates());
    struct stat st{};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask 07777 also covers the setuid, setgid and sticky bits, so none of them may be set.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // Group and other rights are dropped and the owner's execute right decides the rest: 0755 and
    // 0750 become 0700, while 0644 and 0600 become 0600.
    const std::pair<const char*, unsigned> expected[] = {
        {"Kestrane", 0700}, {"Velmor.msi", 0600}, {"empty", 0600}, {"vcredist_x86.exe", 0700}};
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        (void)entry;
        ++count;
    }
    // The loop below looks only at the expected names, so this count is what catches an extra
    // file.
    EXPECT_EQ(count, 4u);
    for (const auto& [name, mode] : expected) {
        fs::path out = fs::path(folder) / name;
        EXPECT_EQ(ReadBytes(out), ReadBytes(Src(name))) << name;
        ASSERT_EQ(lstat(out.c_str(), &st), 0) << name;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
        EXPECT_EQ(st.st_mode & 07777, mode) << name;
    }
    // A second unpack of the same bundle makes a folder of its own.
    std::string second;
    ASSERT_EQ(UpdateBundle_VerifyAndUnpack(tar.string(), kVersion, signature, {m_key.key}, Updates().string(), &second),
              UpdateBundleResult::Ok);
    EXPECT_NE(second, folder);
}

TEST_F(UpdateBundleTest, OnlyRegularFilesOpenAsBundles)
{
    MakeGoodSources();
    fs::path tar = Tar(kGoodMembers);
    const std::vector<uint8_t> signature = Sign(m_key, kVersion, tar);
    // The link points at a correctly signed bundle, so it can only be refused for being a link.
    // The good signature serves the same purpose in the calls below.
    fs::create_symlink(tar, m_dir / "link.tar");
    // A plain blocking open of a fifo for reading waits for a writer. Nobody writes here, so such
    // an open would hang the test.
    ASSERT_EQ(mkfifo((m_dir / "fifo").c_str(), 0600), 0);
    for (const fs::path& p : {m_dir / "link.tar", m_dir / "fifo", m_dir / "src", m_dir / "missing"}) {
        EXPECT_EQ(UpdateBundle_Open(p.string()), -1) << p;
        EXPECT_EQ(UpdateBundle_VerifyAndUnpack(p.string(), kVersion, signature, {m_key.key}, Updates().string(), nullptr),
                  UpdateBundleResult::OpenFailed)
            << p;
    }
    EXPECT_TRUE(UpdatesEmpty());
}

// Each archive GNU tar makes here breaks one rule of the reader and is refused whole.
TEST_F(UpdateBundleTest, ArchivesOutsideTheRulesAreRefusedWhole)
{
    MakeGoodSources();
    // The folder has to exist before "sub/x" is written into it. It is also a member of its own in
    // the directory case.
    fs::create_directories(Src("sub"));
    WriteSource("sub/x", "x", fs::perms(0644));
    WriteSource("x", "x", fs::perms(0644));
    WriteBytes(m_dir / "x", {'x'});  // "../x" from the source folder
    WriteSource(".hidden", "x", fs::perms(0644));
    fs::create_symlink("Velmor.msi", Src("link"));
    // Tar stores the second name of one inode as a link entry, but only if the first name is
    // already in the archive. That is why the case below packs Velmor.msi ahead of it.
    fs::create_hard_link(Src("Velmor.msi"), Src("hard"));
    std::string many = "Kestrane";
    // Makes f0 to f63, which together with Kestrane gives 65 entries, one more than is allowed.
    for (int i = 0; i < 64; ++i) {
        WriteSource("f" + std::to_string(i), std::to_string(i), fs::perms(0644));
        many += " f" + std::to_string(i);
    }
    // Kestrane takes a header and one data block, bytes 0 to 1023. The header of Velmor.msi ends
    // at 1536, so a cut at 2048 keeps just 512 bytes of its data.
    const auto cut = [](std::vector<uint8_t>& b) { b.resize(2048); };  // inside Velmor.msi's bytes
    // The time field starts at offset 136 of the header, so 140 is one of its octal digits.
    // Flipping the lowest bit gives another octal digit, which leaves the field readable and puts
    // only the checksum off by one.
    const auto badSum = [](std::vector<uint8_t>& b) { b[1024 + 140] ^= 1; };  // Velmor.msi's mtime
    struct Case {
        const char* what;
        std::string members;
        std::string options;
        void (*edit)(std::vector<uint8_t>&);
        UpdateBundleResult expected;
    };
    // The option -P keeps the leading "../" that tar would strip, and --no-recursion packs the
    // directory entry without its contents. In the last case the entries themselves are acceptable
    // and only the required name is absent, hence its different result.
    const Case cases[] = {
        {"../x", "Kestrane ../x", "-P", nullptr, UpdateBundleResult::BadArchive},
        {"sub/x", "Kestrane sub/x", "", nullptr, UpdateBundleResult::BadArchive},
        {".hidden", "Kestrane .hidden", "", nullptr, UpdateBundleResult::BadArchive},
        {"symbolic link", "Kestrane link", "", nullptr, UpdateBundleResult::BadArchive},
        {"directory", "Kestrane sub", "--no-recursion", nullptr, UpdateBundleResult::BadArchive},
        {"hard link", "Kestrane Velmor.msi hard", "", nullptr, UpdateBundleResult::BadArchive},
        {"cut archive", "Kestrane Velmor.msi", "", cut, UpdateBundleResult::BadArchive},
        {"corrupted checksum", "Kestrane Velmor.msi", "", badSum, UpdateBundleResult::BadArchive},
        {"65 entries", many, "", nullptr, UpdateBundleResult::BadArchive},
        {"no Kestrane", "Velmor.msi x", "", nullptr, UpdateBundleResult::NoController},
    };
    for (const Case& c : cases) {
        fs::path tar = Tar(c.members, c.options);
        if (c.edit) {
            std::vector<uint8_t> bytes = ReadBytes(tar);
            c.edit(bytes);
            WriteBytes(tar, bytes);
        }
        // Signed after the edit, so the signature matches the damaged archive and the refusal must
        // come from the archive rules.
        const std::vector<uint8_t> signature = Sign(m_key, kVersion, tar);
        // A marker value: a refused bundle must not write to the caller's folder string.
        std::string folder = "untouched";
        EXPECT_EQ(UpdateBundle_VerifyAndUnpack(tar.string(), kVersion, signature, {m_key.key}, Updates().string(),
                                               &folder),
                  c.expected)
            << c.what;
        EXPECT_EQ(folder, "untouched") << c.what;
        EXPECT_TRUE(UpdatesEmpty()) << c.what;
        // Clears what a failing case may have left, so that the following cases are judged on
        // their own.
        for (const auto& left : fs::directory_iterator(Updates())) fs::remove_all(left.path());
        const std::vector<uint8_t> bytes = ReadBytes(tar);
        // The check on bytes in memory must reach the same result as the full path through file
        // and signature.
        EXPECT_EQ(UpdateBundle_CheckArchiveBytes(bytes.data(), bytes.size()), c.expected) << c.what;
    }

    // 64 entries is the most that passes.
    fs::remove(Src("f63"));
    // Cutting at the last space drops " f63", which leaves Kestrane and f0 to f62, exactly 64
    // names.
    fs::path tar = Tar(many.substr(0, many.rfind(' ')));
    int fd = UpdateBundle_Open(tar.string());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(UpdateBundle_CheckArchive(fd), UpdateBundleResult::Ok);
    std::string folder;
    EXPECT_EQ(UpdateBundle_Unpack(fd, Updates().string(), &folder), UpdateBundleResult::Ok);
    close(fd);
    // f62 is the last member, so its contents are right only if the reader kept its place through
    // all the entries before it.
    EXPECT_EQ(ReadBytes(fs::path(folder) / "f62"), ReadBytes(Src("f62")));
}

TEST_F(UpdateBundleTest, UnpackFailureRemovesWhatItMade)
{
    MakeGoodSources();
    fs::path tar = Tar(kGoodMembers);
    int fd = UpdateBundle_Open(tar.string());
    ASSERT_GE(fd, 0);
    // No updates folder: nothing can be made.
    EXPECT_EQ(UpdateBundle_Unpack(fd, (m_dir / "absent").string(), nullptr), UpdateBundleResult::WriteFailed);
    // A folder the files cannot be written into is left as it was.
    fs::permissions(Updates(), fs::perms(0500));
    // A privileged user can write despite mode 0500, and then the unpack would succeed. The check
    // is made only where the mode really blocks writing.
    if (access(Updates().c_str(), W_OK) != 0) {
        EXPECT_EQ(UpdateBundle_Unpack(fd, Updates().string(), nullptr), UpdateBundleResult::WriteFailed);
    }
    // The owner's rights are restored so that the folder can be written and cleaned up again.
    fs::permissions(Updates(), fs::perms(0700));
    close(fd);
    EXPECT_TRUE(UpdatesEmpty());
}

TEST(UpdateBundleKeys, BuiltInAndParsed)
{
    EXPECT_FALSE(UpdateBundle_BuiltInKeys().empty());
    std::vector<UpdateKey> keys;
    // The second key is 31 zero bytes and then 0xff, written in mixed case, so its last byte shows
    // that both cases are read and that no digit is shifted.
    const std::string a(64, 'a'), b = std::string(62, '0') + "Ff";
    EXPECT_TRUE(UpdateBundle_ParseKeys(a + ", " + b, &keys));
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].bytes[0], 0xaa);
    EXPECT_EQ(keys[1].bytes[31], 0xff);
    // In order: no text, a comma with no key after it, 63 digits, a 64th character that is no hex
    // digit, and 128 digits without a separator.
    for (const std::string& bad : {std::string(), a + ",", a.substr(1), std::string(63, 'a') + "g", a + a})
        EXPECT_FALSE(UpdateBundle_ParseKeys(bad, &keys)) << bad;
    // The list held two keys after the good parse, so a failed parse has to empty it rather than
    // leave the old keys.
    EXPECT_TRUE(keys.empty());
}

}  // namespace
}  // namespace velmor
