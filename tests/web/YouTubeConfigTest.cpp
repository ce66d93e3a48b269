/*
 * Checks the upload limits and category list behind the YouTube_ functions: their defaults, the
 * two XML documents that replace them, the registry record that keeps them, and their use on real
 * media files. The helpers build XML text, ParseText passes it to a parser through a memory
 * stream, and the tests read the outcome back through the accessors. That state belongs to the
 * process, so what one step parses stays in force for the next until it is replaced or
 * YouTube_Init runs again. The last two tests cover the web settings, which supply the server
 * addresses.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ToolRun.h"
#include "WebTestHome.h"
#include "analysis/FileSigDb.h"
#include "analysis/MediaFile.h"
#include "analysis/SapStore.h"
#include "foundation/AppVersion.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/FileStream.h"
#include "media/FileTypes.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/folders/Folders.h"
#include "shell/settings/Registry.h"
#include "web/WebCategories.h"
#include "web/WebSettings.h"
#include "web/YouTube.h"

using namespace velmor;

namespace {

std::string U8(const CStr& text) { return text.ToUtf8(); }

// Nothing rewinds the stream after the write, so the parser receives it positioned behind the text
// and has to find the start itself.
bool ParseText(bool (*parse)(CFileStream*), const std::string& xml)
{
    CFileStream stream;
    stream.InitInMemory(10000);
    stream.Write(xml.data(), xml.size());
    return parse(&stream);
}

// An empty fileSize leaves the whole element out, which is how a test asks for an absent size;
// playLength is written even when empty. The other numbers differ from the defaults, for example
// 90 against 100 title characters, so a value that was not read shows up.
std::string Spec(const std::string& fileSize, const std::string& playLength)
{
    return "<?xml version=\"1.0\"?>\n<YouTubeSpecs><FieldLimits>"
           "<Title><MinNumChars>3</MinNumChars><MaxNumChars>90</MaxNumChars><InvalidChars>&lt;&gt;|</InvalidChars></Title>"
           "<Description><MinNumChars>4</MinNumChars><MaxNumChars>4000</MaxNumChars><InvalidChars>#</InvalidChars>"
           "</Description><Keywords><MaxNumChars>450</MaxNumChars><MinNumKeywords>2</MinNumKeywords>"
           "<InvalidChars>,</InvalidChars><MinNumKeywordChars>3</MinNumKeywordChars>"
           "<MaxNumKeywordChars>25</MaxNumKeywordChars></Keywords></FieldLimits>"
           "<FileLimits>" +
           (fileSize.empty() ? "" : "<FileSize>" + fileSize + "</FileSize>") + "<PlayLength>" + playLength +
           "</PlayLength></FileLimits><Categories><URL>https://127.0.0.1/cats.xml</URL></Categories>"
           "<UserAdvice>Keep it\n\n short: M\xC3\xBAsica</UserAdvice></YouTubeSpecs>";
}

// The root declares the three prefixes that the entries use. An empty list gives a well-formed
// document without categories, which the parser refuses.
std::string Categories(const std::vector<std::string>& entries)
{
    std::string xml = "<?xml version='1.0' encoding='UTF-8'?><app:categories xmlns:app='http://www.w3.org/2007/app' "
                      "xmlns:atom='http://www.w3.org/2005/Atom' xmlns:yt='http://gdata.example/schemas/2007' "
                      "fixed='yes'>";
    for (const std::string& e : entries) xml += e;
    return xml + "</app:categories>";
}

// Term and label go into the attributes as they are, so a caller has to escape them, as in "Autos
// &amp; Vehicles".
std::string Assignable(const std::string& term, const std::string& label)
{
    return "<atom:category term='" + term + "' label='" + label + "'><yt:assignable/><yt:browsable regions='US'/>"
           "</atom:category>";
}

// Each test gets a registry of its own below the run's home and starts from the defaults.
class YouTubeConfigTest : public WebTestHome {
protected:
    void SetUp() override
    {
        // An ASSERT inside StartHome returns only from StartHome, so this wrapper is what stops
        // SetUp. The registry must be running before YouTube_Init, which reads its record from
        // there.
        ASSERT_NO_FATAL_FAILURE(StartHome("yt", false));
        ASSERT_EQ(YouTube_Init(), 1);
    }
    void TearDown() override { StopHome(); }
};

}  // namespace

TEST_F(YouTubeConfigTest, DefaultsAndAccessors)
{
    YouTubeConfig c = YouTube_GetConfig();
    EXPECT_EQ(c.titleMaxChars, 100);
    EXPECT_EQ(U8(c.keywordsInvalidChars), "<>\"");
    EXPECT_EQ(c.fileSizeLimit, 2000000000);
    EXPECT_EQ(c.playLengthLimit, 900.0);
    // The address is built from the service server in the web settings, so it follows when that
    // setting changes.
    EXPECT_EQ(U8(c.categoriesUrl), U8(WebSettings_Get().serviceServer) + "/schemas/2007/categories.cat");
    EXPECT_EQ(YouTube_GetUserAdvice().GetLength(), 390);
    EXPECT_EQ(YouTube_GetCategoryCount(), kWebCategoryCount);
    // A row outside the table is clamped rather than refused: -5 gives the first label and 999 the
    // last.
    EXPECT_EQ(U8(YouTube_GetCategoryLabel(-5)), "Cars & Vehicles");
    EXPECT_EQ(U8(YouTube_GetCategoryLabel(999)), "Travel & Events");
    // The lookup goes from the label a user sees to the term, and an unknown label gives an empty
    // text.
    EXPECT_EQ(U8(YouTube_CategoryTerm(CStr(u"Pets & Animals"))), "Animals");
    EXPECT_EQ(U8(YouTube_CategoryTerm(CStr(u"No such"))), "");
}

TEST_F(YouTubeConfigTest, UploadLimitValues)
{
    struct Case {
        const char* fileSize;
        const char* playLength;
        int64_t size;
        double length;
    };
    // Sizes may carry commas and are clamped to the signed 32-bit range, so 9,999,999,999 becomes
    // 2147483647. Each part of a play length is clamped on its own: 25:99:99 counts as 24:59:59,
    // or 86400 + 3540 + 59 = 89999 seconds, and 01:-5:07 as 01:00:07, or 3607 seconds.
    const Case cases[] = {
        {"2,000,000,000", "00:15:00", 2000000000, 900.0},
        {"9,999,999,999", "15:00", 2147483647, 900.0},            // too short: the limit stays
        {"-9,999,999,999", "25:99:99", -2147483648LL, 24 * 3600.0 + 59 * 60 + 59},
        {"", "01:-5:07", 0, 3600.0 + 7},                          // absent size: 0
    };
    for (const Case& c : cases) {
        // Going back to the defaults makes the 900 expected for "15:00" the default limit, not a
        // value left by the case before.
        YouTube_SetDefaultLimits();
        ASSERT_TRUE(ParseText(&ParseSpecXml, Spec(c.fileSize, c.playLength))) << c.playLength;
        YouTubeConfig got = YouTube_GetConfig();
        EXPECT_EQ(got.fileSizeLimit, c.size) << c.fileSize;
        EXPECT_EQ(got.playLengthLimit, c.length) << c.playLength;
    }
    YouTubeConfig got = YouTube_GetConfig();
    EXPECT_EQ(got.titleMinChars, 3);
    EXPECT_EQ(got.titleMaxChars, 90);
    EXPECT_EQ(U8(got.titleInvalidChars), "<>|");
    EXPECT_EQ(got.descMaxChars, 4000);
    EXPECT_EQ(got.keywordsMaxChars, 450);
    EXPECT_EQ(got.minKeywords, 2);
    EXPECT_EQ(got.keywordMinChars, 3);
    EXPECT_EQ(got.keywordMaxChars, 25);
    EXPECT_EQ(U8(got.categoriesUrl), "https://127.0.0.1/cats.xml");
    // The two line breaks and the blank after them come back as a single blank.
    EXPECT_EQ(U8(got.userAdvice), "Keep it short: M\xC3\xBAsica");

    // a well-formed document without the elements empties texts and zeroes numbers
    ASSERT_TRUE(ParseText(&ParseSpecXml, "<YouTubeSpecs/>"));
    got = YouTube_GetConfig();
    EXPECT_EQ(got.titleMaxChars, 0);
    EXPECT_EQ(U8(got.categoriesUrl), "");
    EXPECT_EQ(got.playLengthLimit, 3600.0 + 7);  // absent: the limit stays

    // a broken one changes nothing
    EXPECT_FALSE(ParseText(&ParseSpecXml, "<YouTubeSpecs><FileLimits>"));
    EXPECT_FALSE(ParseSpecXml(nullptr));
    // Still the 0 from the empty document: the broken one brought back neither the defaults nor
    // the earlier 90.
    EXPECT_EQ(YouTube_GetConfig().titleMaxChars, 0);
}

TEST_F(YouTubeConfigTest, Categories)
{
    // the mark as a child or as an attribute; unmarked entries skipped
    std::string doc = Categories({
        Assignable("Autos", "Autos &amp; Vehicles"),
        "<atom:category term='Film' label='Film' yt:assignable='true'><yt:browsable regions='US'/></atom:category>",
        "<atom:category term='Shows' label='Shows'><yt:browsable regions='US'/></atom:category>",
        Assignable("Music", "M\xC3\xBAsica"),
    });
    ASSERT_TRUE(ParseText(&ParseCategoriesXml, doc));
    // Three of the four entries count, because "Shows" lacks the assignable mark. The rest keep
    // their order in the document.
    ASSERT_EQ(YouTube_GetCategoryCount(), 3);
    EXPECT_EQ(U8(YouTube_GetCategoryLabel(0)), "Autos & Vehicles");
    EXPECT_EQ(U8(YouTube_GetCategoryLabel(1)), "Film");
    EXPECT_EQ(U8(YouTube_GetCategoryLabel(2)), "M\xC3\xBAsica");
    EXPECT_EQ(U8(YouTube_CategoryTerm(CStr(u"M\u00fasica"))), "Music");

    // two are too few: the built-ins come back
    ASSERT_TRUE(ParseText(&ParseCategoriesXml, Categories({Assignable("A", "a"), Assignable("B", "b")})));
    // A list of two is accepted as a document but replaced by the built-in table, while the list
    // of three above was taken as it stood.
    EXPECT_EQ(YouTube_GetCategoryCount(), kWebCategoryCount);

    // failures leave the table alone
    ASSERT_TRUE(ParseText(&ParseCategoriesXml, doc));
    EXPECT_FALSE(ParseText(&ParseCategoriesXml, Categories({})));
    // Well-formed, but under another root element. A list without entries, a foreign root and an
    // unclosed document all return false, unlike the short list above, which returns true and
    // resets the table.
    EXPECT_FALSE(ParseText(&ParseCategoriesXml, "<feed>" + Assignable("A", "a") + "</feed>"));
    EXPECT_FALSE(ParseText(&ParseCategoriesXml, "<app:categories>"));
    EXPECT_EQ(YouTube_GetCategoryCount(), 3);
}

TEST_F(YouTubeConfigTest, RecordPersistsAndCarriesItsCrc)
{
    ASSERT_TRUE(ParseText(&ParseSpecXml, Spec("1,234,567", "00:10:00")));
    ASSERT_TRUE(ParseText(&ParseCategoriesXml,
                          Categories({Assignable("A", "Alpha"), Assignable("B", "B\xC3\xA9ta"), Assignable("C", "Gamma")})));
    // Kill writes the record to the registry and empties the table in memory, so what Init gives
    // back further down must have come from the record.
    ASSERT_EQ(YouTube_Kill(), 1);
    EXPECT_EQ(YouTube_GetCategoryCount(), 0);

    // the record as another program reads it: its last four bytes are the CRC-32 of the rest
    ToolDir dir;
    std::string db = Folder_RegistryFile();
    std::string hex = ToolOutput("sqlite3 '" + db +
                                 "' \"select hex(data) from reg_values where name='YouTube Config Properties'\"");
    // Sixteen hex digits are eight bytes, so there is more here than the checksum alone.
    ASSERT_GT(hex.size(), 16u);
    std::string script = "import sys,zlib\nb=bytes.fromhex(sys.argv[1].strip())\n"
                         "print(int.from_bytes(b[-4:],'little')==zlib.crc32(b[:-4]))\n";
    WriteBytes(dir / "crc.py", std::vector<uint8_t>(script.begin(), script.end()));
    EXPECT_EQ(ToolOutput("python3 " + dir.Quoted("crc.py") + " " + hex), "True\n");

    ASSERT_EQ(YouTube_Init(), 1);
    YouTubeConfig c = YouTube_GetConfig();
    EXPECT_EQ(c.fileSizeLimit, 1234567);
    EXPECT_EQ(c.playLengthLimit, 600.0);
    EXPECT_EQ(c.titleMaxChars, 90);
    EXPECT_EQ(U8(c.userAdvice), "Keep it short: M\xC3\xBAsica");
    ASSERT_EQ(YouTube_GetCategoryCount(), 3);
    EXPECT_EQ(U8(YouTube_GetCategoryLabel(1)), "B\xC3\xA9ta");
    // Loading a stored record does not count as a download: the time stays negative until one has
    // been tried.
    EXPECT_LT(YouTube_GetLastDownloadTime(), 0.0);
}

TEST_F(YouTubeConfigTest, DamagedRecordsGiveTheDefaults)
{
    // Limits other than the defaults go into the record, so a value taken from a damaged one would
    // differ from those expected below.
    ASSERT_TRUE(ParseText(&ParseSpecXml, Spec("1,234,567", "00:10:00")));
    CBinArchive out;
    out.OpenMemoryWrite(0);
    YouTube_SerializeConfig(out);
    std::vector<uint8_t> whole(out.GetBuffer(), out.GetBuffer() + out.GetLength());

    // cut after field 9 (chunk header, reserved, then nine values), and a count past the end
    std::vector<std::vector<uint8_t>> damaged;
    damaged.push_back(std::vector<uint8_t>(whole.begin(), whole.begin() + long(whole.size() / 3)));
    std::vector<uint8_t> bigCount = whole;
    // the category count sits after the advice: find it as the 15 of the default table
    for (size_t i = 0; i + 4 <= bigCount.size(); ++i) {
        // The count is stored low byte first, so 15 reads 0F 00 00 00. Setting the last byte to 7F
        // makes it 0x7F00000F, or 2130706447 entries, far more than the record holds. The search
        // stops at its first match.
        if (bigCount[i] == 15 && bigCount[i + 1] == 0 && bigCount[i + 2] == 0 && bigCount[i + 3] == 0) {
            bigCount[i + 3] = 0x7F;
            break;
        }
    }
    damaged.push_back(bigCount);
    for (const std::vector<uint8_t>& bytes : damaged) {
        // Written straight to the registry under the name that Init reads. Init still returns 1
        // for a damaged record and falls back to the defaults as a whole, not just for the fields
        // behind the damage.
        ASSERT_EQ(Registry_WriteBlob(u"YouTube Config Properties", bytes), 1);
        ASSERT_EQ(YouTube_Init(), 1);
        YouTubeConfig c = YouTube_GetConfig();
        EXPECT_EQ(c.titleMaxChars, 100);
        EXPECT_EQ(c.fileSizeLimit, 2000000000);
        EXPECT_EQ(YouTube_GetCategoryCount(), kWebCategoryCount);
    }
}

TEST_F(YouTubeConfigTest, FormattedLimits)
{
    // a download that cannot happen (nothing listens) still counts as the check
    WebSettings s = WebSettings_Get();
    s.configServer = u"https://127.0.0.1:1";
    WebSettings_Set(s);
    // Formatting a limit first tries to fetch the configuration. The attempt fails, so the default
    // limit is shown, yet the time of the last download is no longer negative afterwards.
    EXPECT_EQ(U8(YouTube_FormatFileSize()), "2,000,000,000 bytes");
    EXPECT_GE(YouTube_GetLastDownloadTime(), 0.0);
    EXPECT_EQ(U8(YouTube_FormatPlayLength()), "00:15:00 ( hh:mm:ss )");
}

TEST_F(YouTubeConfigTest, FileLimitsOfRealMedia)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    ToolDir dir;
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -pix_fmt yuv420p " + dir.Quoted("clip.mp4")));
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine -t 1 " + dir.Quoted("tone.wav")));
    const std::filesystem::path store = dir / "store";
    std::filesystem::create_directories(store);
    // These stores have to be running before the limits of a media file are checked, and they are
    // closed in reverse order at the end.
    ASSERT_TRUE(Sap_Init(CStr(store.c_str()), CStr()));
    ASSERT_TRUE(FileSig_Init(CStr(store.c_str())));
    ASSERT_TRUE(MediaInfoCache_Init());

    const CStr clip((dir / "clip.mp4").c_str());
    const CStr tone((dir / "tone.wav").c_str());
    // Measured from the encoded file, because its size depends on the encoder and the size cases
    // need the exact byte count.
    const int64_t size = int64_t(std::filesystem::file_size(dir / "clip.mp4"));
    struct Case {
        const char* what;
        const CStr* path;
        int64_t sizeLimit;
        const char* playLength;
        bool ok;
        const char* message;
    };
    // The two limits treat equality differently. A clip of exactly the size limit is too big and
    // needs a limit one byte higher, while a clip of 2 seconds passes a limit of 00:00:02 and
    // fails at 00:00:01. Audio alone and a file that does not exist are refused without a message.
    const Case cases[] = {
        {"within the limits", &clip, 2000000000, "00:15:00", true, ""},
        {"audio only", &tone, 2000000000, "00:15:00", false, ""},
        {"missing file", nullptr, 2000000000, "00:15:00", false, ""},
        {"size equal to the limit", &clip, size, "00:15:00", false, "File is too big"},
        {"one byte under", &clip, size + 1, "00:15:00", true, ""},
        {"duration equal to the limit", &clip, 2000000000, "00:00:02", true, ""},
        {"longer than the limit", &clip, 2000000000, "00:00:01", false, "Play length is too long"},
    };
    const CStr missing((dir / "gone.mp4").c_str());
    for (const Case& c : cases) {
        ASSERT_TRUE(ParseText(&ParseSpecXml, Spec(std::to_string(c.sizeLimit), c.playLength)));
        // The old text shows that the check clears the message even when it has nothing to report.
        CStr message(u"stale");
        EXPECT_EQ(YouTube_CheckFileLimits(c.path ? *c.path : missing, message, true), c.ok) << c.what;
        EXPECT_EQ(U8(message), c.message) << c.what;
    }
    MediaInfoCache_Kill();
    FileSig_Kill();
    Sap_Kill();
}

TEST_F(YouTubeConfigTest, WebServicesRecordOverridesTheDefaults)
{
    const WebSettings defaults = WebSettings_Get();
    EXPECT_TRUE(defaults.caFile.IsEmpty());
    EXPECT_EQ(U8(defaults.configServer).rfind("https://", 0), 0u);

    WebSettings s;
    s.configServer = u"https://127.0.0.1:4443";
    s.caFile = u"/nonexistent/test-ca.pem";
    s.serviceServer = u"https://127.0.0.1:4444";
    WebSettings_Set(s);
    WebSettings_Save();
    // Putting the defaults back in memory means the values found after YouTube_Init can only have
    // come from the saved record.
    WebSettings_Set(defaults);
    ASSERT_EQ(YouTube_Init(), 1);
    EXPECT_EQ(U8(WebSettings_Get().configServer), "https://127.0.0.1:4443");
    EXPECT_EQ(U8(WebSettings_Get().caFile), "/nonexistent/test-ca.pem");
    // Init has to load the web settings before it fills in its own defaults, or this address would
    // still name the default service server.
    EXPECT_EQ(U8(YouTube_GetConfig().categoriesUrl), "https://127.0.0.1:4444/schemas/2007/categories.cat");
    // The upload values come back as stored.
    EXPECT_EQ(U8(defaults.developerTag), "XuebcwUR_EizqtuooxHjm");
    EXPECT_TRUE(defaults.loginUrl.IsEmpty());
    s.loginUrl = u"https://127.0.0.1:4445/accounts/ClientLogin";
    s.developerKey = u"key-1";
    s.developerTag = u"tag-2";
    WebSettings_Set(s);
    WebSettings_Save();
    WebSettings_Set(defaults);
    WebSettings_Load();
    EXPECT_EQ(U8(WebSettings_Get().loginUrl), "https://127.0.0.1:4445/accounts/ClientLogin");
    EXPECT_EQ(U8(WebSettings_Get().developerKey), "key-1");
    EXPECT_EQ(U8(WebSettings_Get().developerTag), "tag-2");

    // A record written before the upload values were kept: they keep their defaults.
    CBinArchive old;
    old.OpenMemoryWrite(0);
    {
        // The older layout holds three texts in this order: configuration server, CA file, service
        // server. The chunk is ended before the buffer is read, so the reader can tell that
        // nothing follows them.
        CArchiveChunk chunk(old);
        old.WriteString(CStr(u"https://127.0.0.1:4446"));
        old.WriteString(CStr());
        old.WriteString(CStr(u"https://127.0.0.1:4447"));
        chunk.End();
    }
    CBinArchive in;
    in.OpenMemoryRead(old.GetBuffer(), size_t(old.GetLength()));
    EXPECT_EQ(WebSettings_Serialize(in), 1);
    EXPECT_EQ(U8(WebSettings_Get().configServer), "https://127.0.0.1:4446");
    EXPECT_EQ(U8(WebSettings_Get().developerTag), "XuebcwUR_EizqtuooxHjm");
    EXPECT_TRUE(WebSettings_Get().loginUrl.IsEmpty());
    WebSettings_Set(defaults);
}

TEST_F(YouTubeConfigTest, SettingsChangedWhileWorkersReadThemAreNeverSeenHalfChanged)
{
    const WebSettings defaults = WebSettings_Get();
    std::atomic<int> finished{0};
    std::atomic<int> torn{0};
    // The configuration and service servers change together: a reader sees both old or
    // both new.
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t)
        readers.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                // One call copies the whole structure. Reading the two servers through separate
                // calls could mix two settings even if each call were consistent.
                const WebSettings s = WebSettings_Get();
                const std::string config = U8(s.configServer), service = U8(s.serviceServer);
                // Only the part from the last dot on is compared, such as ".7" for both servers of
                // round 7. Early reads may still see the defaults, so the two default servers must
                // end alike as well.
                const size_t a = config.rfind('.'), b = service.rfind('.');
                if (config.substr(a) != service.substr(b)) ++torn;
            }
            ++finished;
        });
    // The writer goes on until the eighth reader has finished, so settings keep changing for as
    // long as there are reads to disturb.
    for (int n = 0; finished < 8; ++n) {
        WebSettings s = defaults;
        s.configServer.Format(u"https://config.example.%d", n);
        s.serviceServer.Format(u"https://service.example.%d", n);
        WebSettings_Set(s);
    }
    // Joined before the counters go out of scope, since the threads hold references to them.
    for (auto& r : readers) r.join();
    EXPECT_EQ(torn, 0);
    WebSettings_Set(defaults);
}
