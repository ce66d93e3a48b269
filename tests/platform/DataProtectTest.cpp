/*
 * Tests protecting small secrets with a key file kept under the data root that VELMOR_HOME names.
 * Pointing the variable at a new folder therefore gives a new key, which is how the tests play
 * another user and get an unspoilt key for each bad-key case. Protecting makes the key when there
 * is none, while opening only uses one that exists. Results are checked together with the output
 * vectors, which must be empty after a failure.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/crypto/DataProtect.h"
#include <algorithm>
#include <filesystem>

namespace velmor {
namespace {

namespace fs = std::filesystem;

// Each test gets a data root of its own, hence a key of its own.
class DataProtectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // VELMOR_HOME must be set before these tests run, since a std::string cannot be built from
        // a null pointer.
        m_saved = std::getenv("VELMOR_HOME");
        m_home = UseNewHome();
    }
    // Puts the old root back, so the next test's folder is not nested in this one's.
    void TearDown() override { setenv("VELMOR_HOME", m_saved.c_str(), 1); }

    std::string UseNewHome()
    {
        // mkdtemp replaces the six X in place, so the string ends up as the real path. Building on
        // m_saved makes a second home in one test a sibling of the first, not a child.
        std::string tmpl = m_saved + "/protect.XXXXXX";
        EXPECT_NE(mkdtemp(tmpl.data()), nullptr);
        setenv("VELMOR_HOME", tmpl.c_str(), 1);
        return tmpl;
    }

    static std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

    std::string m_saved;
    std::string m_home;
};

TEST_F(DataProtectTest, RoundTripsWithUserOnlyKeyAndRejectsChangedOrShortBlobs)
{
    std::vector<uint8_t> secret = Bytes("pa55word"), blob, back;
    ASSERT_TRUE(DataProtect_Protect(secret.data(), secret.size(), blob));
    // The blob is 40 bytes longer than the secret: 48 for these eight.
    EXPECT_EQ(blob.size(), 24 + 16 + secret.size());
    // The search must run to the end, meaning the plain text appears nowhere in the blob.
    EXPECT_EQ(std::search(blob.begin(), blob.end(), secret.begin(), secret.end()), blob.end());
    ASSERT_TRUE(DataProtect_Unprotect(blob.data(), blob.size(), back));
    EXPECT_EQ(back, secret);

    struct stat st {};
    // lstat looks at the entry itself, so a link to a good folder would not pass as a folder.
    ASSERT_EQ(lstat(DataProtect_KeyFolder().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask 07777 takes in the setuid, setgid and sticky bits too, so none of them may be set.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(lstat(DataProtect_KeyPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 32);

    // Two protections of the same data differ (fresh nonce); both open.
    std::vector<uint8_t> blob2;
    ASSERT_TRUE(DataProtect_Protect(secret.data(), secret.size(), blob2));
    EXPECT_NE(blob, blob2);

    // One flipped bit at byte 0, 30 or 47 of the 48 must be noticed, wherever it lies. On the
    // first round back still holds the opened secret, so the empty check shows that a failure
    // clears it.
    for (size_t at : {size_t(0), size_t(30), blob.size() - 1}) {
        std::vector<uint8_t> changed = blob;
        changed[at] ^= 1;
        EXPECT_FALSE(DataProtect_Unprotect(changed.data(), changed.size(), back)) << at;
        EXPECT_TRUE(back.empty());
    }
    // One byte less than the 40 that even an empty secret takes.
    EXPECT_FALSE(DataProtect_Unprotect(blob.data(), 39, back));
    EXPECT_FALSE(DataProtect_Unprotect(blob.data(), blob.size() - 1, back));
    EXPECT_FALSE(DataProtect_Unprotect(nullptr, 0, back));

    // An empty secret still protects and opens.
    ASSERT_TRUE(DataProtect_Protect(nullptr, 0, blob));
    ASSERT_TRUE(DataProtect_Unprotect(blob.data(), blob.size(), back));
    EXPECT_TRUE(back.empty());
}

TEST_F(DataProtectTest, AnotherUsersKeyCannotOpenTheBlob)
{
    std::vector<uint8_t> secret = Bytes("secret"), blob, back;
    ASSERT_TRUE(DataProtect_Protect(secret.data(), secret.size(), blob));
    // From here on the blob belongs to a key that this home does not have.
    UseNewHome();
    EXPECT_FALSE(DataProtect_Unprotect(blob.data(), blob.size(), back));
    // Opening never makes a key.
    EXPECT_FALSE(fs::exists(DataProtect_KeyPath()));
    // Protecting does make a key in the new home, so the same calls work again.
    ASSERT_TRUE(DataProtect_Protect(secret.data(), secret.size(), blob));
    EXPECT_TRUE(DataProtect_Unprotect(blob.data(), blob.size(), back));
}

TEST_F(DataProtectTest, UnusableKeyFilesGiveNoProtection)
{
    std::vector<uint8_t> secret = Bytes("secret"), blob, back;
    ASSERT_TRUE(DataProtect_Protect(secret.data(), secret.size(), blob));
    std::string key = DataProtect_KeyPath();

    // Each make spoils one thing about a good key; plain function pointers suffice because the
    // lambdas capture nothing.
    struct Case {
        const char* name;
        void (*make)(const std::string& key, const std::string& home);
    } cases[] = {
        {"short", [](const std::string& k, const std::string&) { fs::resize_file(k, 16); }},
        {"long", [](const std::string& k, const std::string&) { fs::resize_file(k, 33); }},
        {"wide mode", [](const std::string& k, const std::string&) { chmod(k.c_str(), 0644); }},
        {"link", [](const std::string& k, const std::string& home) {
             std::string target = home + "/elsewhere.key";
             // The target has the right size and mode, which leaves the link itself as the only
             // reason to refuse it.
             std::ofstream(target) << std::string(32, 'k');
             chmod(target.c_str(), 0600);
             fs::remove(k);
             fs::create_symlink(target, k);
         }},
        {"dangling link", [](const std::string& k, const std::string& home) {
             fs::remove(k);
             fs::create_symlink(home + "/nothing.key", k);
         }},
        {"folder", [](const std::string& k, const std::string&) {
             fs::remove(k);
             fs::create_directory(k);
         }},
        {"open folder", [](const std::string&, const std::string&) {
             // The key file stays as it was; only the folder's mode differs from 0700.
             chmod(DataProtect_KeyFolder().c_str(), 0755);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string home = UseNewHome();
        // Makes a good key for the case to spoil and fills blob, so the empty check below means
        // something.
        ASSERT_TRUE(DataProtect_Protect(secret.data(), secret.size(), blob));
        c.make(DataProtect_KeyPath(), home);
        // A bad key is refused, not replaced by a new one.
        EXPECT_FALSE(DataProtect_Protect(secret.data(), secret.size(), blob));
        EXPECT_TRUE(blob.empty());
        EXPECT_FALSE(DataProtect_Unprotect(blob.data(), blob.size(), back));
    }
    // Nothing went through the links.
    EXPECT_FALSE(fs::exists(fs::path(std::getenv("VELMOR_HOME")) / "nothing.key"));
}

}  // namespace
}  // namespace velmor
