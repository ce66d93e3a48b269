/*
 * Checks registry keys stored in a file on disk by writing values through one chain of keys and
 * reading them back through another. A key that can't be opened or created comes back closed, and
 * calls on it report failure, so chains need no check at every link. The tests share the file that
 * VELMOR_HOME selects and use different key names in it. The last two point that variable at a
 * home of their own and set it back at the end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/folders/Folders.h"
#include "platform/registry/RegKey.h"

using namespace velmor;

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> list) { return list; }

std::string Contents(const std::string& path)
{
    // Binary mode, since the result is compared byte for byte with a database. A file that can't
    // be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(RegKey, KeysAndValuesPersistAcrossConnections)
{
    {
        RegKey root = Reg_OpenCurrentUser();
        ASSERT_TRUE(root.IsOpen());
        // The parent keys are temporaries that close at the end of this statement, so app has to
        // work without them.
        RegKey app = root.CreateSubKey("software").CreateSubKey("Corvelund").CreateSubKey("VelmorPC");
        ASSERT_TRUE(app.IsOpen());
        RegKey v = app.CreateSubKey("4.02.4");
        // The zeros inside the record would cut it short if it were handled as text. No type is
        // given, and the read below expects kRegBinary.
        EXPECT_TRUE(v.WriteValue("Record", Bytes({0, 1, 0, 0xFF})));
        // A value of length zero still exists: it must read back as Ok, not as NotFound.
        EXPECT_TRUE(v.WriteValue("Empty", {}));
        EXPECT_TRUE(v.WriteValue("Marker", Bytes({1, 0, 0, 0}), kRegDword));
    }
    // Every key closed: the next open starts a new connection on the same file.
    RegKey app = Reg_OpenCurrentUser().OpenSubKey("SOFTWARE").OpenSubKey("corvelund").OpenSubKey("velmorpc");
    ASSERT_TRUE(app.IsOpen());
    RegKey v = app.OpenSubKey("4.02.4");
    std::vector<uint8_t> data;
    uint32_t type = 0;
    ASSERT_EQ(v.ReadValue("record", data, &type), RegStatus::Ok);
    EXPECT_EQ(data, Bytes({0, 1, 0, 0xFF}));
    EXPECT_EQ(type, kRegBinary);
    ASSERT_EQ(v.ReadValue("Empty", data), RegStatus::Ok);
    // data still held the four bytes of Record, so this also shows that a read replaces the old
    // contents.
    EXPECT_TRUE(data.empty());
    ASSERT_EQ(v.ReadValue("Marker", data, &type), RegStatus::Ok);
    EXPECT_EQ(type, kRegDword);
    EXPECT_EQ(v.ReadValue("Missing", data), RegStatus::NotFound);

    // Replacing keeps one value.
    EXPECT_TRUE(v.WriteValue("RECORD", Bytes({7})));
    // Written as RECORD and read as Record: names differing only in case mean the same value.
    ASSERT_EQ(v.ReadValue("Record", data), RegStatus::Ok);
    EXPECT_EQ(data, Bytes({7}));

    struct stat st;
    ASSERT_EQ(stat(Folder_RegistryFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RegKey, SubkeysEnumerateInCreationOrderPerParent)
{
    RegKey root = Reg_OpenCurrentUser().CreateSubKey("EnumTest");
    // The second "b" opens the existing key, so it neither fails nor adds an entry, and "b" keeps
    // its first place.
    for (const char* name : {"b", "a", "4.01.9", "b"}) ASSERT_TRUE(root.CreateSubKey(name).IsOpen());
    ASSERT_TRUE(root.CreateSubKey("a").CreateSubKey("nested").IsOpen());
    std::vector<std::string> names;
    ASSERT_TRUE(root.EnumSubKeys(names));
    EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "4.01.9"}));
    // names still holds the three children of root. The result must be "nested" alone, so the list
    // is replaced, not appended to.
    ASSERT_TRUE(root.OpenSubKey("a").EnumSubKeys(names));
    EXPECT_EQ(names, std::vector<std::string>{"nested"});
    EXPECT_FALSE(root.OpenSubKey("absent").IsOpen());
    EXPECT_FALSE(root.CreateSubKey("").IsOpen());
    // A name is one level of the tree; a backslash doesn't create a path.
    EXPECT_FALSE(root.CreateSubKey("a\\b").IsOpen());
}

TEST(RegKey, NamesAreDataNeverSql)
{
    // Pasted into a statement, the quote and bracket would end the literal and run the rest. It
    // serves as both key name and value name, so both paths must bind it as data.
    const std::string evil = "x'); DROP TABLE reg_values; --\"";
    RegKey key = Reg_OpenCurrentUser().CreateSubKey(evil);
    ASSERT_TRUE(key.IsOpen());
    EXPECT_TRUE(key.WriteValue(evil, Bytes({42})));
    std::vector<uint8_t> data;
    ASSERT_EQ(Reg_OpenCurrentUser().OpenSubKey(evil).ReadValue(evil, data), RegStatus::Ok);
    EXPECT_EQ(data, Bytes({42}));
}

TEST(RegKey, ClosedKeysFailQuietly)
{
    RegKey closed;
    std::vector<uint8_t> data;
    std::vector<std::string> names;
    EXPECT_FALSE(closed.CreateSubKey("a").IsOpen());
    // Failed, not NotFound: a caller can tell an unusable key from a value that isn't there.
    EXPECT_EQ(closed.ReadValue("a", data), RegStatus::Failed);
    EXPECT_FALSE(closed.WriteValue("a", Bytes({1})));
    EXPECT_FALSE(closed.EnumSubKeys(names));
}

TEST(RegKey, AFileThatIsNoDatabaseGivesClosedKeys)
{
    // Copied into a string because setenv below may invalidate the pointer getenv returned. The
    // variable must be set before the test runs, as a string can't be built from null.
    std::string saved = std::getenv("VELMOR_HOME");
    std::string home = saved + "/garbage-home";
    setenv("VELMOR_HOME", home.c_str(), 1);
    // Asked for after the switch, so that the path lies in the new home.
    std::string file = Folder_RegistryFile();
    std::system(("mkdir -p '" + file.substr(0, file.rfind('/')) + "' && head -c 4096 /dev/urandom > '" + file + "'").c_str());
    EXPECT_FALSE(Reg_OpenCurrentUser().IsOpen());
    setenv("VELMOR_HOME", saved.c_str(), 1);
    // The failed open must leave nothing behind that spoils the next one.
    EXPECT_TRUE(Reg_OpenCurrentUser().IsOpen());
}

TEST(RegKey, LinksInPlaceOfTheDatabaseOrItsJournalAreRefused)
{
    const std::string saved = std::getenv("VELMOR_HOME");
    // A real settings database of another home, for a link to point at.
    setenv("VELMOR_HOME", (saved + "/other-home").c_str(), 1);
    // The keys here are temporaries, closed before the file's bytes are taken as the reference.
    ASSERT_TRUE(Reg_OpenCurrentUser().CreateSubKey("software").WriteValue("Kept", Bytes({1, 2, 3})));
    const std::string other = Folder_RegistryFile();
    const std::string otherBytes = Contents(other);

    setenv("VELMOR_HOME", (saved + "/linked-home").c_str(), 1);
    const std::string file = Folder_RegistryFile();
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    const std::string nowhere = saved + "/linked-home/nowhere.sqlite";
    // Two cases: a link to a valid database, which would open if followed, and a link to nothing,
    // where following it would create the file.
    for (const std::string& target : {other, nowhere}) {
        ASSERT_EQ(symlink(target.c_str(), file.c_str()), 0);
        EXPECT_FALSE(Reg_OpenCurrentUser().IsOpen()) << target;
        ASSERT_EQ(unlink(file.c_str()), 0);
    }
    EXPECT_EQ(Contents(other), otherBytes);
    EXPECT_FALSE(std::filesystem::exists(nowhere));

    // The database's own journal is never written through a link either.
    const std::string target = saved + "/linked-home/target.txt";
    std::ofstream(target) << "keep me";
    // The link is gone, so the same path now gets a real database. root stays open while the
    // journal's name is taken.
    RegKey root = Reg_OpenCurrentUser();
    ASSERT_TRUE(root.IsOpen());
    ASSERT_EQ(symlink(target.c_str(), (file + "-journal").c_str()), 0);
    EXPECT_FALSE(root.CreateSubKey("software").WriteValue("Value", Bytes({1})));
    EXPECT_EQ(Contents(target), "keep me");
    ASSERT_EQ(unlink((file + "-journal").c_str()), 0);
    // The same open key works again once the link is removed, so one refused write doesn't disable
    // it.
    EXPECT_TRUE(root.CreateSubKey("software").WriteValue("Value", Bytes({1})));

    // Closes the key while VELMOR_HOME still names the home it belongs to.
    root = RegKey();
    setenv("VELMOR_HOME", saved.c_str(), 1);
}
