/*
 * Writes the upload form's entries through YouTube_SerializeUploadEntries and reads them back, by
 * way of the registry or of an archive in memory. The password is the one field with special
 * handling, so ExpectOthers checks the rest and each test judges the password itself. Stopping one
 * home and starting another under a different name puts a stored record in front of a reader that
 * cannot unlock its password. In those cases the other fields must still load.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "WebTestHome.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "platform/folders/Folders.h"
#include "shell/settings/Registry.h"
#include "shell/settings/SerializeCallback.h"
#include "web/YouTubeUploadEntries.h"

using namespace velmor;

namespace {

// Lets the registry drive the serializer. One Invoke serves saving and loading, since the archive
// passed in decides the direction. The entries are held by reference and must outlive this object.
class EntriesSerializer : public CSerializeCallback {
public:
    explicit EntriesSerializer(CYouTubeUploadEntries& entries) : m_entries(entries) {}
    int Invoke(CBinArchive& archive) override { return YouTube_SerializeUploadEntries(archive, m_entries); }

private:
    CYouTubeUploadEntries& m_entries;
};

class YouTubeUploadEntriesTest : public WebTestHome {
protected:
    void SetUp() override { StartHome("entries", false); }
    void TearDown() override { StopHome(); }

    static void Fill(CYouTubeUploadEntries& e)
    {
        e.userName = u"surfer";
        // The umlaut and the euro sign make the UTF-8 and UTF-16 forms differ by more than zero
        // bytes, so the searches for each form are distinct.
        e.password = u"p\u00e4ss-Word\u20ac9";
        e.title = u"Waves";
        e.description = u"Big\r\nwaves";
        e.keywords = u"surf, sea";
        e.isPublic = 0;
        e.category = u"Sports";
        e.outputFile = u"/videos/Upload 1.mp4";
    }
    static void ExpectOthers(const CYouTubeUploadEntries& e)
    {
        EXPECT_EQ(e.userName.ToUtf8(), "surfer");
        EXPECT_EQ(e.title.ToUtf8(), "Waves");
        EXPECT_EQ(e.description.ToUtf8(), "Big\r\nwaves");
        EXPECT_EQ(e.keywords.ToUtf8(), "surf, sea");
        EXPECT_EQ(e.isPublic, 0);
        EXPECT_EQ(e.category.ToUtf8(), "Sports");
        EXPECT_EQ(e.outputFile.ToUtf8(), "/videos/Upload 1.mp4");
    }
    static std::vector<uint8_t> Store(CYouTubeUploadEntries& e)
    {
        CBinArchive out;
        out.OpenMemoryWrite(0);
        YouTube_SerializeUploadEntries(out, e);
        // The bytes are copied into the returned vector before the archive that owns the buffer is
        // destroyed.
        return {out.GetBuffer(), out.GetBuffer() + out.GetLength()};
    }
};

std::string Hex(const std::vector<uint8_t>& bytes)
{
    // SQLite's hex() writes capital letters. With small ones here, the searches that expect no
    // match would pass without proving anything.
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

TEST_F(YouTubeUploadEntriesTest, RecordRoundTripsWithThePasswordOnlyProtected)
{
    CYouTubeUploadEntries stored;
    Fill(stored);
    EntriesSerializer save(stored);
    ASSERT_EQ(Registry_SaveObject(save, kYouTubeUploadRecord), 1);

    CYouTubeUploadEntries loaded;
    EntriesSerializer load(loaded);
    ASSERT_GT(Registry_LoadObject(kYouTubeUploadRecord, load), 0);
    ExpectOthers(loaded);
    EXPECT_EQ(loaded.password, stored.password);

    // Neither form of the password is anywhere in the settings file.
    std::string dump = ToolOutput("sqlite3 '" + Folder_RegistryFile() + "' \"select hex(data) from reg_values\"");
    // The title in UTF-16 must be found first. It proves that the dump holds the record and that
    // the byte order is right, so a missing password means something.
    ASSERT_NE(dump.find(Hex(std::vector<uint8_t>{'W', 0, 'a', 0, 'v', 0, 'e', 0, 's', 0})), std::string::npos);
    std::string utf8 = stored.password.ToUtf8();
    std::vector<uint8_t> utf16;
    for (int i = 0; i < stored.password.GetLength(); ++i) {
        // Low byte first, so the euro sign 0x20AC becomes AC 20.
        utf16.push_back(uint8_t(stored.password.GetAt(i) & 0xFF));
        utf16.push_back(uint8_t(stored.password.GetAt(i) >> 8));
    }
    EXPECT_EQ(dump.find(Hex(std::vector<uint8_t>(utf8.begin(), utf8.end()))), std::string::npos);
    EXPECT_EQ(dump.find(Hex(utf16)), std::string::npos);
    std::string raw = ToolOutput("sqlite3 '" + Folder_RegistryFile() + "' .dump");
    // The plain ASCII tail of the password is searched for as well, which works whatever encoding
    // the umlaut before it had.
    EXPECT_EQ(raw.find("ss-Word"), std::string::npos);
}

TEST_F(YouTubeUploadEntriesTest, AnotherUsersRecordLoadsWithoutItsPassword)
{
    CYouTubeUploadEntries stored;
    Fill(stored);
    std::vector<uint8_t> bytes = Store(stored);
    StopHome();
    StartHome("entries-other", false);

    CYouTubeUploadEntries loaded;
    // A value is set beforehand so that the test can tell a cleared password from one the load
    // merely left alone.
    loaded.password = u"kept?";
    CBinArchive in;
    in.OpenMemoryRead(bytes.data(), bytes.size());
    YouTube_SerializeUploadEntries(in, loaded);
    EXPECT_TRUE(loaded.password.IsEmpty());
    ExpectOthers(loaded);
}

TEST_F(YouTubeUploadEntriesTest, BlobLengthBeyondTheChunkIsRefusedBeforeSizing)
{
    CYouTubeUploadEntries stored;
    Fill(stored);
    std::vector<uint8_t> bytes = Store(stored);
    // The blob length follows the user name: nonce, tag and the UTF-16 text with its zero.
    int32_t n = 24 + 16 + 2 * (stored.password.GetLength() + 1);
    auto at = std::search(bytes.begin(), bytes.end(), reinterpret_cast<uint8_t*>(&n),
                          reinterpret_cast<uint8_t*>(&n) + 4);
    ASSERT_NE(at, bytes.end());
    // The lengths tried are the whole record's size, which is more than remains at this point, one
    // past 64 KiB, the largest int32_t and a negative number.
    for (int32_t bad : {int32_t(bytes.size()), 65537, 0x7FFFFFFF, -1}) {
        std::vector<uint8_t> damaged = bytes;
        std::copy_n(reinterpret_cast<uint8_t*>(&bad), 4, damaged.begin() + (at - bytes.begin()));
        CYouTubeUploadEntries loaded;
        Fill(loaded);
        // The title comes after the password in the record, so it must keep this value when
        // reading stops at the blob length.
        loaded.title = u"default";
        CBinArchive in;
        in.OpenMemoryRead(damaged.data(), damaged.size());
        try {
            YouTube_SerializeUploadEntries(in, loaded);
            ADD_FAILURE() << bad;
        } catch (const CExcptFile& e) {
            EXPECT_EQ(e.GetCode(), kFileShortRead) << bad;
        }
        EXPECT_EQ(loaded.title.ToUtf8(), "default");
    }

    // With no usable key the record keeps no password at all.
    StopHome();
    StartHome("entries-nokey", false);
    std::filesystem::create_directories(Folder_Get(FolderKind::Data) + "/" + kMakerFolder + "/" + kProductFolder);
    // The link leads to a path that does not exist, so nothing can be opened through Protect. It
    // has to be in place before Store runs, and its parent directories before the link.
    std::filesystem::create_symlink("/nonexistent", Folder_Get(FolderKind::Data) + "/" + kMakerFolder + "/" +
                                                        kProductFolder + "/Protect");
    // The entries being stored still hold their password, so an empty one after loading shows that
    // it was left out.
    bytes = Store(stored);
    CYouTubeUploadEntries loaded;
    CBinArchive in;
    in.OpenMemoryRead(bytes.data(), bytes.size());
    YouTube_SerializeUploadEntries(in, loaded);
    EXPECT_TRUE(loaded.password.IsEmpty());
    ExpectOthers(loaded);
}

}  // namespace
