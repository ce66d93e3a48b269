/*
 * Runs upload jobs against a local HTTPS server that plays both the login and the upload service,
 * and checks the requests byte by byte as well as the job's status and text. A job prepares its
 * fields, takes a token from the shared cache or logs in for one, and then sends the video in one
 * multipart request. UseServer has to run before a job is made, since it puts the server's
 * addresses and the test CA into the web settings. Field limits, categories and the token cache
 * are shared state outside the job, so the fixture and the tests set or clear them explicitly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "HttpsTestServer.h"
#include "WebTestHome.h"
#include "foundation/AppVersion.h"
#include "foundation/FileStream.h"
#include "foundation/Log.h"
#include "foundation/SysTimer.h"
#include "platform/net/NetSession.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "shell/settings/Registry.h"
#include "web/WebSettings.h"
#include "web/YouTube.h"
#include "web/YouTubeUpload.h"

using namespace velmor;

namespace {

const char kLoginPath[] = "/accounts/ClientLogin";
const char kUploadPath[] = "/feeds/api/users/default/uploads";
// The blank, the dash and the two-byte letter all have to be escaped in the login form, while the
// first four characters stay readable in it. Searches for that beginning therefore catch the plain
// and the encoded form.
const char kPassword[] = "Pa55-w\xC3\xA9rd secret";
const char kToken[] = "tok-SECRETVALUE-42";
const char kClientId[] = "ytapi-CorvelundLimited-VelmorPC-abcd1234-0";

std::string U8(const CStr& text) { return text.ToUtf8(); }

// The strings are XML text that SetLimits pastes in unchanged, so "&lt;&gt;" forbids the
// characters < and >. Keywords forbid the double quote as well.
struct Limits {
    int titleMin = 1, titleMax = 100;
    std::string titleInvalid = "&lt;&gt;";
    int descMin = 1, descMax = 5000;
    std::string descInvalid = "&lt;&gt;";
    int keywordsMax = 500, minKeywords = 1;
    std::string keywordsInvalid = "&lt;&gt;\"";
    int keywordMin = 2, keywordMax = 30;
};

// Hands the text to a parser by way of a stream in memory, so no file or server is needed.
bool Parse(bool (*parse)(CFileStream*), const std::string& xml)
{
    CFileStream stream;
    stream.InitInMemory(10000);
    stream.Write(xml.data(), xml.size());
    return parse(&stream);
}

// Builds a limits document and sends it through the real parser, so tests depend on the same
// reading of limits as a download. The new values replace the former ones and stay in force for
// the jobs and Prepare calls that follow.
void SetLimits(const Limits& l)
{
    auto n = [](int v) { return std::to_string(v); };
    std::string spec = "<YouTubeSpecs><FieldLimits><Title><MinNumChars>" + n(l.titleMin) + "</MinNumChars><MaxNumChars>" +
                       n(l.titleMax) + "</MaxNumChars><InvalidChars>" + l.titleInvalid +
                       "</InvalidChars></Title><Description><MinNumChars>" + n(l.descMin) +
                       "</MinNumChars><MaxNumChars>" + n(l.descMax) + "</MaxNumChars><InvalidChars>" +
                       l.descInvalid + "</InvalidChars></Description><Keywords><MaxNumChars>" + n(l.keywordsMax) +
                       "</MaxNumChars><MinNumKeywords>" + n(l.minKeywords) + "</MinNumKeywords><InvalidChars>" +
                       l.keywordsInvalid + "</InvalidChars><MinNumKeywordChars>" + n(l.keywordMin) +
                       "</MinNumKeywordChars><MaxNumKeywordChars>" + n(l.keywordMax) +
                       "</MaxNumKeywordChars></Keywords></FieldLimits><FileLimits><FileSize>1000000</FileSize>"
                       "<PlayLength>00:15:00</PlayLength></FileLimits></YouTubeSpecs>";
    ASSERT_TRUE(Parse(&ParseSpecXml, spec));
}

// Final once the job can move no further.
int32_t WaitFinal(CYouTubeUpload& job, bool authenticateOnly = false)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        int32_t status = job.GetStatus();
        // 5 is a finished upload, -2 a failed login and -3 a failed upload. 3 means logged in,
        // which is the end for a job that only authenticates but a passing state for one that goes
        // on to upload.
        if (status == 5 || status == -2 || status == -3 || (authenticateOnly && status == 3)) return status;
        // 99 matches none of the expected statuses, so a job that hangs fails the comparison after
        // 60 s instead of blocking the run.
        if (std::chrono::steady_clock::now() > end) return 99;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string StatusText(CYouTubeUpload& job)
{
    CStr text;
    job.GetStatusText(text);
    return U8(text);
}

// The default answer has the token on its last line with a closing newline, the form the job
// accepts.
HttpsFile Login(int status = 200, std::string body = std::string("SID=abc\nLSID=def\nAuth=") + kToken + "\n")
{
    return HttpsBody(status, std::move(body));
}

class YouTubeUploadTest : public WebTestHome {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_certs.IsOk());
        ASSERT_NO_FATAL_FAILURE(StartHome("ytup", true));
        // Logging is on for each test so that TearDown has a log to search.
        ASSERT_TRUE(Log_Init(true, 9, u"Corvelund", u"VelmorPC", u"Build for tests", true));
        ASSERT_EQ(YouTube_Init(), 1);
        // Requests name a category by its label, while the term is what gets sent: "Music label"
        // leads to "Music". The term of "Odd" contains characters that need escaping in XML.
        ASSERT_TRUE(Parse(&ParseCategoriesXml,
                          "<app:categories xmlns:app='a' xmlns:atom='b' xmlns:yt='c'>"
                          "<atom:category term='Music' label='Music label'><yt:assignable/></atom:category>"
                          "<atom:category term='a&lt;b&quot;&amp;' label='Odd'><yt:assignable/></atom:category>"
                          "<atom:category term='Film' label='Film label'><yt:assignable/></atom:category>"
                          "</app:categories>"));
        // The cache outlives a single test. A token left in it would let a job skip the login that
        // a test wants to see.
        YouTube_AuthTokenCache().Clear();
        m_request.userName = CStr("us\xC3\xA9r@example.org");
        m_request.password = CStr(kPassword);
        m_request.title = u"A title";
        m_request.description = u"A description";
        m_request.keywords = u"one two";
        m_request.category = u"Music label";
        m_request.isPublic = 1;
    }
    void TearDown() override
    {
        // Nothing of a login ever reaches the log.
        CStr text;
        // The log has to be read before Log_Kill. Since this is the fixture's TearDown, the search
        // covers the tests that use it, including those about failures.
        Log_ReadText(text, 2, Log_GetSize());
        std::string log = U8(text);
        EXPECT_EQ(log.find(kPassword), std::string::npos);
        // The whole password would be missed in its percent-encoded form; its beginning is the
        // same in both.
        EXPECT_EQ(log.find("Pa55"), std::string::npos);
        EXPECT_EQ(log.find("SECRETVALUE"), std::string::npos);
        EXPECT_EQ(log.find("Auth="), std::string::npos);
        Log_Kill();
        YouTube_AuthTokenCache().Clear();
        StopHome();
    }

    void UseServer(const HttpsTestServer& server)
    {
        // Starts from the current settings so that fields not set here keep their values.
        WebSettings s = WebSettings_Get();
        s.loginUrl = CStr((server.Base() + kLoginPath).c_str());
        s.uploadUrl = CStr((server.Base() + kUploadPath).c_str());
        s.caFile = CStr(m_certs.CaFile().c_str());
        s.developerKey = u"dev-key-0123";
        s.clientId = CStr(kClientId);
        WebSettings_Set(s);
    }

    // A file of the given size whose bytes follow a pattern.
    std::string MakeFile(const std::string& name, size_t size)
    {
        std::string path = (m_dir / name).string();
        std::ofstream out(path, std::ios::binary);
        std::string block(1 << 16, '\0');
        for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 7 + 3);
        // The last write takes only what is left: 30000 bytes are one short write, and size 0
        // writes nothing but still leaves an empty file. The stream closes on return, so the
        // caller finds the file complete.
        for (size_t done = 0; done < size; done += block.size())
            out.write(block.data(), std::streamsize(std::min(block.size(), size - done)));
        return path;
    }

    TestCertificates m_certs;
    ToolDir m_dir;
    CUploadInfo m_request;
};

}  // namespace

TEST_F(YouTubeUploadTest, FieldsArePreparedWithinTheLimitsAndStandAsXmlText)
{
    Limits defaults;
    Limits open;
    open.titleInvalid = open.descInvalid = open.keywordsInvalid = "";
    // Tight is copied from open, so no characters are forbidden and what its rows lose is due to
    // the length and count limits alone.
    Limits tight = open;
    tight.titleMin = 3;
    tight.titleMax = 4;
    tight.keywordsMax = 10;
    tight.keywordMax = 4;
    tight.minKeywords = 2;
    enum Field { Title, Desc, Keywords };
    // In the first keywords row "a" is dropped for being under the two-character minimum, while
    // the repeated "rock" stays. In "alpha bet gam" the list "alph,bet" takes 8 of 10 characters,
    // and ",gam" would make 12. In "x&y z&w" the escaped words are cut to 4, which leaves "x" and
    // "z", so the minimum applies to a word before it is cut.
    struct Case {
        const Limits* limits;
        Field field;
        // Rows with control characters split the literal after \x01 and similar escapes, because a
        // following b or c would be read as another hex digit. XML 1.0 allows 0x7F but not 0x01,
        // 0x0B or U+FFFE, which explains what is kept.
        const char* input;
        const char* expected;
    } cases[] = {
        {&defaults, Keywords, "  rock, a, jazz&blues ,rock", "rock,jazz&amp;blues,rock"},
        {&defaults, Title, "  Holiday  ", "Holiday"},
        {&defaults, Title, "<<>>", ""},
        {&defaults, Desc, "<script>x</script>", "scriptx/script"},
        {&open, Desc, "<script>x</script>", "&lt;script&gt;x&lt;/script&gt;"},
        {&open, Title, "<b>\"O'Neil\" & co</b>", "&lt;b&gt;&quot;O&apos;Neil&quot; &amp; co&lt;/b&gt;"},
        {&open, Title, "a\x01" "b\x7f\x0b" "c\xEF\xBF\xBE", "ab\x7f" "c"},
        {&tight, Title, "a&b", "a"},        // "a&amp;b" cut to 4 would split the escape
        {&tight, Title, "ab&", "ab"},
        {&tight, Title, "abcdefgh", "abcd"},
        {&tight, Title, "ab", ""},          // below the minimum
        {&tight, Title, "  ab  ", "ab"},    // the minimum counts the blanks
        {&tight, Keywords, "alpha bet gam", "alph,bet"},  // cut words; the total stops the scan
        {&tight, Keywords, "one", ""},      // fewer words than the minimum
        {&tight, Keywords, "x&y z&w", "x,z"},
        {&open, Keywords, "a\"b cd", "a&quot;b,cd"},
    };
    for (const Case& c : cases) {
        // Neighbouring rows use different limits, and the limits are shared state, so they are set
        // anew for each row.
        SetLimits(*c.limits);
        CStr input(c.input);
        CStr out = c.field == Title ? YouTube_PrepareTitle(input)
                   : c.field == Desc ? YouTube_PrepareDescription(input)
                                     : YouTube_PrepareKeywords(input);
        EXPECT_EQ(U8(out), c.expected) << c.input;
    }
    // Lone surrogates go, pairs stay whole.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0xD83D, 0xDE00, 0xDC00, 0};
    SetLimits(open);
    EXPECT_EQ(U8(YouTube_PrepareTitle(CStr(lone))), "ab\xF0\x9F\x98\x80");
    Limits two = open;
    two.titleMax = 2;
    SetLimits(two);
    EXPECT_EQ(U8(YouTube_PrepareTitle(CStr(lone))), "ab");
    // With a limit of 2 the cut would fall between the halves of the pair, so both halves go and
    // only "a" is left. The limit thus counts UTF-16 units, not characters.
    const char16_t pair[] = {u'a', 0xD83D, 0xDE00, 0};
    EXPECT_EQ(U8(YouTube_PrepareTitle(CStr(pair))), "a");
}

TEST_F(YouTubeUploadTest, AFieldThatComesOutEmptyOrAnUnsendableFileEndsTheJobWithoutAThread)
{
    HttpsTestServer server(m_certs.ServerCert(), m_certs.ServerKey());
    ASSERT_TRUE(server.IsUp());
    // A working login is on offer, so a request count of zero at the end means that the jobs sent
    // nothing, not that they had nowhere to connect.
    server.Put(kLoginPath, Login());
    UseServer(server);
    std::string file = MakeFile("clip.mp4", 100);
    m_request.filePath = CStr(file.c_str());
    // A null path keeps the valid clip.mp4, so those rows fail on a field alone. Bad fields end in
    // -2 with the field's name, unsendable paths in -3. In "a b" both keywords are too short, so
    // the prepared text is empty. The paths fail on a line break, a non-ASCII extension and a
    // missing extension.
    struct Case {
        const char16_t* title;
        const char16_t* keywords;
        const char16_t* category;
        const char* path;
        int32_t status;
        const char* text;
    } cases[] = {
        {u"<>", u"one", u"Music label", nullptr, -2, "Authentication error - Bad Title"},
        {u"Fine", u"a b", u"Music label", nullptr, -2, "Authentication error - Bad Keywords"},
        {u"Fine", u"one", u"Unknown", nullptr, -2, "Authentication error - Bad Category"},
        {u"Fine", u"one", u"Music label", "clip.mp4\r\nX-Injected: 1", -3, "Upload error : YouTube Upload Error"},
        {u"Fine", u"one", u"Music label", "clip.mp\xC3\xA9", -3, "Upload error : YouTube Upload Error"},
        {u"Fine", u"one", u"Music label", "clip", -3, "Upload error : YouTube Upload Error"},
    };
    for (const Case& c : cases) {
        CUploadInfo request = m_request;
        request.title = c.title;
        request.keywords = c.keywords;
        request.category = c.category;
        if (c.path) request.filePath = CStr((m_dir / c.path).string().c_str());
        CYouTubeUpload job(request, false);
        // The status is read right after construction without waiting. That is valid because these
        // jobs are decided in the constructor, and the thread count of 0 confirms it.
        EXPECT_EQ(job.GetStatus(), c.status) << c.text;
        EXPECT_EQ(job.GetThreadCount(), 0);
        EXPECT_EQ(StatusText(job), c.text);
    }
    EXPECT_EQ(server.Count(), 0);

    // A category term from the downloaded document is text like any other.
    m_request.category = u"Odd";
    CYouTubeUpload job(m_request, true);
    // Parsing the categories document turned the term into a<b"&; the job has to escape it again
    // before it goes into the entry's XML.
    EXPECT_EQ(U8(job.GetCategoryTerm()), "a&lt;b&quot;&amp;");
    EXPECT_EQ(WaitFinal(job, true), 3);
}

TEST_F(YouTubeUploadTest, TheLoginRequestIsSentByteForByte)
{
    HttpsTestServer server(m_certs.ServerCert(), m_certs.ServerKey());
    ASSERT_TRUE(server.IsUp());
    server.Put(kLoginPath, Login());
    UseServer(server);
    CYouTubeUpload job(m_request, true);
    ASSERT_EQ(WaitFinal(job, true), 3);
    EXPECT_EQ(StatusText(job), "Authentication ok.");
    CStr token;
    job.GetToken(token);
    EXPECT_EQ(U8(token), kToken);

    std::vector<HttpsSeen> seen = server.Seen();
    ASSERT_EQ(seen.size(), 1u);
    const std::string& head = seen[0].raw;
    // rfind with position 0 matches only at the very start, so it checks the beginning without
    // scanning the rest.
    EXPECT_EQ(head.rfind("POST /accounts/ClientLogin HTTP/1.1\r\n", 0), 0u) << head;
    // The line breaks on both sides make the search match a whole header line and not a part of a
    // longer one. The positions are kept to compare the order afterwards.
    size_t type = head.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n");
    size_t client = head.find(std::string("\r\nX-GData-Client: ") + kClientId + "\r\n");
    size_t key = head.find("\r\nX-GData-Key: key=dev-key-0123\r\n");
    ASSERT_NE(type, std::string::npos) << head;
    ASSERT_NE(client, std::string::npos) << head;
    ASSERT_NE(key, std::string::npos) << head;
    EXPECT_LT(type, client);
    EXPECT_LT(client, key);
    // Everything but letters and digits is percent-encoded, even the dash and the dot, and a blank
    // becomes %20 rather than a plus sign. The accented letter is encoded as its two UTF-8 bytes.
    EXPECT_EQ(seen[0].body, "Email=us%C3%A9r%40example%2Eorg&Passwd=Pa55%2Dw%C3%A9rd%20secret&service=youtube"
                            "&source=ytapi%2DCorvelundLimited%2DVelmorPC%2Dabcd1234%2D0");
    EXPECT_EQ(seen[0].announced, int64_t(seen[0].body.size()));
}

namespace {

// What the request buffers held when they were freed.
struct WipedBuffers {
    // The members are static because the hook is a plain function with no object to reach. The
    // lock is needed since buffers may be freed on the job's thread while the test's thread is
    // running.
    static inline std::mutex lock;
    static inline std::vector<std::string> freed;
    static void Hook(std::span<const uint8_t> bytes)
    {
        std::lock_guard<std::mutex> guard(lock);
        // The bytes are copied at once, because the memory behind the span is about to be freed.
        freed.emplace_back(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
};

}  // namespace

TEST_F(YouTubeUploadTest, ALoginLeavesNoCopyOfThePasswordOrTheTokenInTheRequestBuffers)
{
    // A long answer outgrows the answer buffer's first 64 KiB: the outgrown buffer is
    // wiped too (a refused login, since the token is not its last line).
    std::string longAnswer = std::string("SID=abc\nAuth=") + kToken + "\n";
    while (longAnswer.size() < 2 * 1024 * 1024) longAnswer += std::string("LSID=") + kToken + "\n";
    struct Case {
        const char* name;
        std::string answer;
        int32_t status;
    };
    // The short answer keeps to a small buffer, while the 2 MiB one forces it to grow.
    const Case cases[] = {{"a login", std::string("SID=abc\nLSID=def\nAuth=") + kToken + "\n", 3},
                          {"a 2 MiB answer", longAnswer, -2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpsTestServer server(m_certs.ServerCert(), m_certs.ServerKey());
        ASSERT_TRUE(server.IsUp());
        server.Put(kLoginPath, Login(200, c.answer));
        UseServer(server);
        // Without this the second case would find the first one's token in the cache and send no
        // login at all.
        YouTube_AuthTokenCache().Clear();
        WipedBuffers::freed.clear();
        Net_SetWipeHook(&WipedBuffers::Hook);
        {
            // The job is destroyed inside this scope, while the hook is still set, so buffers
            // freed by its destructor are recorded too.
            CYouTubeUpload job(m_request, true);
            ASSERT_EQ(WaitFinal(job, true), c.status);
        }
        Net_SetWipeHook(nullptr);
        std::vector<HttpsSeen> seen = server.Seen();
        ASSERT_EQ(seen.size(), 1u);
        const std::string& body = seen[0].body;
        // The password must really have been in the request; otherwise its absence from the freed
        // buffers would prove nothing.
        ASSERT_NE(body.find("Passwd=Pa55"), std::string::npos);

        std::lock_guard<std::mutex> guard(WipedBuffers::lock);
        // The form went to the transfer in a buffer of ours (with its terminating zero), not
        // in a copy libcurl frees itself; and every buffer of the request was wiped.
        bool bodyBuffer = false;
        size_t bytes = 0, largest = 0;
        std::set<size_t> sizes;
        for (const std::string& buffer : WipedBuffers::freed) {
            // One buffer must be able to hold the form and its terminating zero, which shows that
            // the form itself passed through the hook.
            bodyBuffer = bodyBuffer || buffer.size() >= body.size() + 1;
            bytes += buffer.size();
            largest = std::max(largest, buffer.size());
            sizes.insert(buffer.size());
            EXPECT_EQ(buffer.find("Pa55"), std::string::npos);
            EXPECT_EQ(buffer.find("SECRETVALUE"), std::string::npos);
            // This check for zeros alone covers the two searches before it; those name the secret
            // that was left when the test fails.
            EXPECT_EQ(buffer.find_first_not_of('\0'), std::string::npos) << "a buffer freed unwiped";
        }
        EXPECT_TRUE(bodyBuffer);
        EXPECT_GT(bytes, body.size());
        // An answer buffer that grew past its first 64 KiB left that first buffer wiped.
        if (largest > 64 * 1024) {
            EXPECT_TRUE(sizes.count(64 * 1024)) << "the outgrown answer buffer";
        }
    }
}

TEST_F(YouTubeUploadTest, TheUploadIsOneMultipartRequestOutsideReadersTake)
{
    HttpsTestServer server(m_certs.ServerCert(), m_certs.ServerKey());
    ASSERT_TRUE(server.IsUp());
    server.Put(kLoginPath, Login());
    server.Put(kUploadPath, HttpsBody(201, "<entry><app:control><yt:state name='processing'/></app:control></entry>"));
    UseServer(server);
    Limits open;
    open.titleInvalid = open.descInvalid = "";
    SetLimits(open);
    // The blank and the accents in the file name end up in the Slug header, where they must be
    // percent-encoded.
    std::string video = (m_dir / "Mon film \xC3\xA9t\xC3\xA9.mp4").string();
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=d=1:s=64x48:r=10 -c:v mpeg4 '" + video + "'"));

    m_request.filePath = CStr(video.c_str());
    m_request.title = u"<b>\"O'Neil\" & co</b>";
    m_request.description = u"<script>alert('x')</script> & more";
    m_request.keywords = u"rock, jazz&blues";
    // The private upload comes first and the public one second; the loop over the recorded
    // requests below relies on that order.
    for (int32_t isPublic : {0, 1}) {
        m_request.isPublic = isPublic;
        CYouTubeUpload job(m_request, false);
        ASSERT_EQ(WaitFinal(job), 5) << StatusText(job);
        EXPECT_EQ(StatusText(job), "Upload Complete.");
        int64_t sent = 0;
        EXPECT_EQ(job.GetProgress(sent), 100.0f);
        EXPECT_EQ(sent, int64_t(ReadBytes(video).size()));
    }
    // The second job took the cached token.
    EXPECT_EQ(server.Count(kLoginPath), 1);
    std::vector<HttpsSeen> seen = server.Seen();
    // One login and two uploads, so index 0 is the login and the uploads are at 1 and 2.
    ASSERT_EQ(seen.size(), 3u);

    // Python's own mail and XML parsers read the request, so the multipart form is judged by
    // something other than the code that wrote it. The script joins the Content-Type header to the
    // body, prints what it finds for comparison and saves the second part as a file.
    const char* script = R"PY(
import sys, email, email.policy, xml.etree.ElementTree as ET
head, body = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()
ctype = [l for l in head.split(b'\r\n') if l.lower().startswith(b'content-type:')][0]
msg = email.message_from_bytes(ctype + b'\r\n\r\n' + body, policy=email.policy.HTTP)
print(msg.get_content_type(), msg.get_param('boundary'), msg.is_multipart())
parts = msg.get_payload()
print(len(parts), parts[0].get_content_type(), parts[1].get_content_type())
root = ET.fromstring(parts[0].get_payload(decode=True))
m, a, y = '{http://search.yahoo.com/mrss/}', '{http://www.w3.org/2005/Atom}', '{https://video.service.example/schemas/2007}'
print(root.tag == a + 'entry')
group = root.find(m + 'group')
print([c.tag.split('}')[1] for c in group])
print(group.find(m + 'title').text)
print(group.find(m + 'description').text)
print([c.text for c in group.findall(m + 'category')])
print(group.find(m + 'keywords').text)
open(sys.argv[3], 'wb').write(parts[1].get_payload(decode=True))
)PY";
    {
        // The stream is a temporary and closes at the end of this statement, so the script is
        // fully written before python3 starts.
        std::ofstream(m_dir / "check.py") << script;
    }
    for (int i = 1; i <= 2; ++i) {
        const HttpsSeen& upload = seen[size_t(i)];
        EXPECT_EQ(upload.path, kUploadPath);
        // The announced length must equal both the number of bytes received and the size of the
        // body kept. A wrong sum of the multipart pieces would show up here.
        EXPECT_EQ(upload.announced, upload.bodyBytes);
        EXPECT_EQ(upload.announced, int64_t(upload.body.size()));
        const std::string& head = upload.raw;
        std::vector<size_t> at;
        for (const std::string& line :
             {std::string("Authorization: GoogleLogin auth=") + kToken, std::string("GData-Version: 2"),
              std::string("X-GData-Key: key=dev-key-0123"), std::string("Slug: Mon%20film%20%C3%A9t%C3%A9%2Emp4"),
              std::string("Content-Type: multipart/related; boundary=oa49zcxg2ypu"),
              "Content-Length: " + std::to_string(upload.announced), std::string("Connection: close")}) {
            at.push_back(head.find("\r\n" + line + "\r\n"));
            EXPECT_NE(at.back(), std::string::npos) << line << "\n" << head;
        }
        // The headers must also stand in the order listed above.
        for (size_t k = 1; k < at.size(); ++k) EXPECT_LT(at[k - 1], at[k]);

        WriteBytes(m_dir / "head.bin", std::vector<uint8_t>(head.begin(), head.end()));
        WriteBytes(m_dir / "body.bin", std::vector<uint8_t>(upload.body.begin(), upload.body.end()));
        std::string out = ToolOutput("python3 " + m_dir.Quoted("check.py") + " " + m_dir.Quoted("head.bin") + " " +
                                     m_dir.Quoted("body.bin") + " " + m_dir.Quoted("part.bin"));
        // The first upload is private and has one extra element, "private", between the two
        // categories.
        std::string order = i == 1 ? "['title', 'description', 'category', 'private', 'category', 'keywords']"
                                   : "['title', 'description', 'category', 'category', 'keywords']";
        // The title and description come back exactly as they were typed: the escaping is undone
        // by the XML parser, and the limits in force forbid no characters there.
        EXPECT_EQ(out, "multipart/related oa49zcxg2ypu True\n2 application/atom+xml video/mp4\nTrue\n" + order +
                           "\n<b>\"O'Neil\" & co</b>\n<script>alert('x')</script> & more\n"
                           "['Music', 'XuebcwUR_EizqtuooxHjm']\nrock,jazz&blues\n");
        // The part is compared byte for byte with the video, and ffprobe then has to find a stream
        // in it.
        EXPECT_TRUE(RunTool("cmp -s " + m_dir.Quoted("part.bin") + " '" + video + "'"));
        EXPECT_NE(ToolOutput("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + m_dir.Quoted("part.bin")),
                  "");
    }
}

TEST_F(YouTubeUploadTest, TokensAreCachedForAnHourAfterTheirLastUse)
{
    HttpsTestServer server(m_certs.ServerCert(), m_certs.ServerKey());
    ASSERT_TRUE(server.IsUp());
    server.Put(kLoginPath, Login());
    UseServer(server);
    // The job is gone when run returns, so a token found by the next call can only come from the
    // shared cache.
    auto run = [this](const CUploadInfo& request) {
        CYouTubeUpload job(request, true);
        EXPECT_EQ(WaitFinal(job, true), 3);
    };
    run(m_request);
    run(m_request);
    EXPECT_EQ(server.Count(kLoginPath), 1);
    SysTimer_TestStep(3600000);  // last used exactly an hour ago: kept, and used again
    // Using the token starts its hour again. If the hour ran from the login instead, the token
    // would already be two hours old at the next use.
    run(m_request);
    EXPECT_EQ(server.Count(kLoginPath), 1);
    SysTimer_TestStep(3600000);
    // 3600000 + 500 ms make 3600.5 s since the last use, just over the hour, so the login count
    // goes to 2.
    SysTimer_TestStep(500);  // an hour and half a second: dropped
    run(m_request);
    EXPECT_EQ(server.Count(kLoginPath), 2);
    EXPECT_EQ(YouTube_AuthTokenCache().GetCount(), 1);

    CUploadInfo other = m_request;
    // Differs from the first password only in the case of its first two letters, and still must
    // not get the token cached for the other.
    other.password = CStr("pA55-w\xC3\xA9rd secret");
    run(other);
    EXPECT_EQ(server.Count(kLoginPath), 3);
    other.password = m_request.password;
    other.userName = u"someone.else@example.org";
    run(other);
    EXPECT_EQ(server.Count(kLoginPath), 4);
    // One entry each for the first login, the changed password and the changed user name.
    EXPECT_EQ(YouTube_AuthTokenCache().GetCount(), 3);

    // Jobs running side by side share the cache safely.
    YouTube_AuthTokenCache().Clear();
    std::vector<std::unique_ptr<CYouTubeUpload>> jobs;
    // All four jobs are started before the first wait, so that their threads overlap.
    for (int i = 0; i < 4; ++i) jobs.push_back(std::make_unique<CYouTubeUpload>(m_request, true));
    for (auto& job : jobs) EXPECT_EQ(WaitFinal(*job, true), 3);
    // The number of logins is left open: a job may look in the cache before another has stored its
    // token. What must hold is that the cache ends up with an entry.
    EXPECT_GE(YouTube_AuthTokenCache().GetCount(), 1);
}

TEST_F(YouTubeUploadTest, RepliesEndTheJobAsTheServiceAnswered)
{
    std::string file = MakeFile("clip.mp4", 30000);
    m_request.filePath = CStr(file.c_str());
    // An uploadStatus of 0 means that the job must end at the login and send no upload. The login
    // rows show that the token has to be on the last line, closed by a newline and free of a
    // carriage return. For uploads, 201 is required, as a 200 fails. A complete state element with
    // "rejected" or "failed" turns a 201 into a failure, whereas one that is cut off is ignored.
    struct Case {
        int loginStatus;
        std::string loginBody;
        int uploadStatus;
        std::string uploadBody;
        int32_t status;
        std::string text;
    } cases[] = {
        {403, "Error=BadAuthentication\n", 0, "", -2, "Authentication error - Authentication request error"},
        {200, "SID=a\nAuth=X", 0, "", -2, "Authentication error - Authentication Error"},
        {200, "SID=a\nLSID=b\n", 0, "", -2, "Authentication error - Authentication Error"},
        {200, "Auth=AB\nCD\n", 0, "", -2, "Authentication error - Authentication Error"},
        {200, "Auth=AB\rX-Evil: 1\n", 0, "", -2, "Authentication error - Authentication Error"},
        {200, "Auth=T\n", 403, "<errors/>", -3, "Upload error : YouTube Upload Error"},
        {200, "Auth=T\n", 200, "<entry/>", -3, "Upload error : YouTube Upload Error"},
        {200, "Auth=T\n", 201, "<entry><yt:state name='processing'/></entry>", 5, "Upload Complete."},
        {200, "Auth=T\n", 201, "<entry/>", 5, "Upload Complete."},
        {200, "Auth=T\n", 201, "<yt:state name='rejected' reasonCode='duplicate'>Duplicate video</yt:state>", -3,
         "Upload error : YouTube response: rejected :  reasonCode="},
        {200, "Auth=T\n", 201, "<yt:state name='failed' reasonCode='x'/>", -3,
         "Upload error : YouTube response: failed :  reasonCode="},
        {200, "Auth=T\n", 201, "<yt:state name='rejected' reasonCode='dup'", 5, "Upload Complete."},
    };
    for (const Case& c : cases) {
        // The rows share one user and password, so a token cached by a successful row would skip
        // the login of the next.
        YouTube_AuthTokenCache().Clear();
        HttpsTestServer server(m_certs.ServerCert(), m_certs.ServerKey());
        ASSERT_TRUE(server.IsUp());
        server.Put(kLoginPath, HttpsBody(c.loginStatus, c.loginBody));
        if (c.uploadStatus) server.Put(kUploadPath, HttpsBody(c.uploadStatus, c.uploadBody));
        UseServer(server);
        CYouTubeUpload job(m_request, false);
        EXPECT_EQ(WaitFinal(job), c.status) << c.loginBody << c.uploadBody;
        EXPECT_EQ(StatusText(job), c.text) << c.loginBody << c.uploadBody;
        EXPECT_EQ(server.Count(kUploadPath), c.uploadStatus ? 1 : 0);
    }

    // A file that went away or holds nothing fails the upload, not the login.
    HttpsTestServer server(m_certs.ServerCert(), m_certs.ServerKey());
    ASSERT_TRUE(server.IsUp());
    server.Put(kLoginPath, Login());
    server.Put(kUploadPath, HttpsBody(201, "<entry/>"));
    UseServer(server);
    // Both files have a valid name, so the constructor lets them pass and the failure comes later,
    // when the file is to be sent. The upload path must still see no request.
    for (const std::string& path : {(m_dir / "gone.mp4").string(), MakeFile("empty.mp4", 0)}) {
        m_request.filePath = CStr(path.c_str());
        CYouTubeUpload job(m_request, false);
        EXPECT_EQ(WaitFinal(job), -3);
        EXPECT_EQ(StatusText(job), "Upload error : YouTube Upload Error");
    }
    EXPECT_EQ(server.Count(kUploadPath), 0);

    // Without the service's addresses nothing connects.
    YouTube_AuthTokenCache().Clear();
    WebSettings_Set(WebSettings());
    CYouTubeUpload job(m_request, false);
    EXPECT_EQ(WaitFinal(job), -2);
    EXPECT_EQ(StatusText(job), "Authentication error - Failed to make connection");
}

TEST_F(YouTubeUploadTest, DeletingTheJobCancelsTheTransfer)
{
    HttpsTestServer server(m_certs.ServerCert(), m_certs.ServerKey());
    ASSERT_TRUE(server.IsUp());
    server.Put(kLoginPath, Login());
    HttpsFile slow = HttpsBody(201, "<entry/>");
    // Taking 16 KiB at a time with a pause of 1 ms, the server needs 4096 reads for 64 MiB. That
    // is several seconds, enough to delete the job in the middle of the transfer.
    slow.readBytes = 16384;
    slow.readPauseMs = 1;
    // The body is only counted, which spares the test from holding up to 64 MiB.
    slow.keepBody = false;
    server.Put(kUploadPath, slow);
    UseServer(server);
    std::string file = MakeFile("big.mp4", size_t(64) << 20);
    m_request.filePath = CStr(file.c_str());

    auto job = std::make_unique<CYouTubeUpload>(m_request, false);
    int64_t sent = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Ends when the first bytes have gone out, when the job has failed with a negative status, or
    // after 60 s. The assertion on status 4 then tells which of these it was.
    while (job->GetProgress(sent) <= 0.0f && job->GetStatus() >= 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(job->GetStatus(), 4) << StatusText(*job);
    ASSERT_GT(sent, 0);
    job.reset();  // returns once the thread has ended

    std::vector<HttpsSeen> seen = server.Seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].path, kUploadPath);
    // The announced length is larger than the file because it includes the entry XML and the
    // multipart boundaries.
    EXPECT_GT(seen[1].announced, int64_t(64) << 20);
    // Fewer bytes arrived than announced, so the transfer was broken off and not merely finished
    // before the job was deleted.
    EXPECT_LT(seen[1].bodyBytes, seen[1].announced);
}

TEST_F(YouTubeUploadTest, AServerOutsideTheTrustedCaGetsNoCredentials)
{
    // UseServer still names the test CA, which did not sign this certificate, so verification has
    // to fail.
    HttpsTestServer server(m_certs.SelfSignedCert(), m_certs.SelfSignedKey());
    ASSERT_TRUE(server.IsUp());
    server.Put(kLoginPath, Login());
    UseServer(server);
    CYouTubeUpload job(m_request, true);
    EXPECT_EQ(WaitFinal(job, true), -2);
    EXPECT_EQ(StatusText(job), "Authentication error - Authentication request error");
    server.Seen();
    EXPECT_GE(server.FailedHandshakes(), 1);
    // The handshake fails before any HTTP is sent, so no request and thus no login form reaches
    // the server.
    EXPECT_EQ(server.Count(), 0);
}
