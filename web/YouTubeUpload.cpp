/*
 * Turns a user's entries into an XML description, logs in to the video service and posts that
 * description and the media file as one multipart request. The constructor prepares and checks the
 * texts on the caller's thread and starts the worker if they pass; the worker then runs
 * Authenticate and, unless the job is login-only, Upload. Status, error text, token and byte
 * counts pass between the threads under m_lock, while the prepared texts are read without it.
 * Tokens go into a cache shared by the jobs of the process, so an upload that follows a login
 * check with the same credentials can skip the login request.
 */
#include "web/YouTubeUpload.h"

#include <mutex>
#include <string>

#include "foundation/FileSys.h"
#include "foundation/Log.h"
#include "foundation/SysTimer.h"
#include "platform/crypto/KeyedHash.h"
#include "web/WebSettings.h"
#include "web/YouTube.h"

namespace velmor {

namespace {

const char16_t kBoundary[] = u"oa49zcxg2ypu";
const char16_t kCrLf[] = u"\r\n";
// One block of the service's reply is all the job reads of it.
constexpr size_t kReplyBlock = 9999;

// The text with its own buffer, so that wiping it reaches every copy the job made.
CStr OwnCopy(const CStr& text) { return CStr(text.GetString(), text.GetLength()); }

// Overwrites the characters before emptying the string, since emptying alone need not clear the
// memory they were in.
void WipeStr(CStr& text)
{
    int length = text.GetLength();
    if (length > 0) {
        char16_t* chars = text.GetBuffer(length);
        Secure_Wipe(chars, size_t(length) * sizeof(char16_t));
        text.ReleaseBuffer();
    }
    text.Empty();
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Drops what XML 1.0 does not allow in a document: control characters other than tab,
// line feed and carriage return, lone surrogates, U+FFFE and U+FFFF.
CStr KeepXmlChars(const CStr& text)
{
    // Works on UTF-16 units. U+1F600 is stored as 0xD83D 0xDE00: the first unit finds its partner,
    // both are copied and the index steps past the second. Either unit without the other is
    // dropped.
    CStr out;
    const char16_t* p = text.GetString();
    int length = text.GetLength();
    for (int i = 0; i < length; ++i) {
        char16_t c = p[i];
        if (IsHighSurrogate(c)) {
            if (i + 1 < length && IsLowSurrogate(p[i + 1])) {
                out.AppendChar(c);
                out.AppendChar(p[++i]);
            }
            continue;
        }
        if (IsLowSurrogate(c) || c == 0xFFFE || c == 0xFFFF) continue;
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') continue;
        out.AppendChar(c);
    }
    return out;
}

// The second argument is a set of characters, not a phrase. Callers run this before "&" becomes
// "&amp;"; in the other order a listed ";" would be taken out of the entity and leave broken
// markup.
CStr RemoveChars(const CStr& text, const CStr& invalid)
{
    CStr out = KeepXmlChars(text);
    for (int i = 0; i < invalid.GetLength(); ++i) out.Remove(invalid.GetAt(i));
    return out;
}

// The specials other than "&", which the preparation escapes first.
CStr EscapeMarkup(const CStr& text)
{
    CStr out;
    for (int i = 0; i < text.GetLength(); ++i) {
        char16_t c = text.GetAt(i);
        switch (c) {
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'\'': out += u"&apos;"; break;
        case u'"': out += u"&quot;"; break;
        default: out.AppendChar(c); break;
        }
    }
    return out;
}

// Text or attribute value from outside: all five specials escaped.
CStr EscapeAll(const CStr& text)
{
    CStr out = KeepXmlChars(text);
    // The ampersand goes first. After EscapeMarkup, the "&" of a fresh "&lt;" would be escaped
    // again and "<" would arrive as "&amp;lt;".
    out.Replace(u"&", u"&amp;");
    return EscapeMarkup(out);
}

// The first count characters, moved back so that neither an "&amp;" nor a surrogate
// pair is split.
CStr CutTo(const CStr& text, int count)
{
    if (count <= 0) return CStr();
    if (text.GetLength() <= count) return text;
    int cut = count;
    // Looks back over the last four kept positions. "&amp;" has five characters, so one that
    // starts further back is complete, and one that starts here would lose at least its ";".
    for (int i = cut - 1; i >= 0 && i > cut - 5; --i) {
        if (text.GetAt(i) == u'&') {
            cut = i;
            break;
        }
    }
    // A high surrogate in the last kept place has its partner just past the cut, so it is dropped
    // as well.
    if (cut > 0 && IsHighSurrogate(text.GetAt(cut - 1))) --cut;
    return text.Left(cut);
}

// Returns text ready to stand in the XML, or empty when it is shorter than minChars, which the
// constructor then refuses. Both limits count "&amp;" as five characters but "<" as one, because
// the other specials are escaped after the cut and so cannot be split by it. With maxChars 6,
// "abc&d" becomes "abc&amp;d", the cut at 6 falls inside the entity and moves back to 3, and "abc"
// remains.
CStr PrepareText(const CStr& text, int32_t minChars, int32_t maxChars, const CStr& invalid)
{
    CStr out = RemoveChars(text, invalid);
    out.Replace(u"&", u"&amp;");
    if (!out.IsEmpty() && out.GetLength() < minChars) out.Empty();
    out.TrimRight();
    out.TrimLeft();
    return EscapeMarkup(CutTo(out, maxChars));
}

// The file name after the last folder separator.
CStr FileNameOf(const CStr& path)
{
    int slash = path.ReverseFind(u'/');
    return slash < 0 ? path : path.Mid(slash + 1);
}

// The extension as written, which becomes part of a header: ASCII letters and digits
// only, else empty.
CStr SafeExtension(const CStr& path)
{
    // Taking the file name first keeps a dot in a folder name from counting: "/a.b/clip" has no
    // extension. "clip." also gives an empty result, which the constructor treats as a file that
    // cannot be sent.
    CStr name = FileNameOf(path);
    int dot = name.ReverseFind(u'.');
    if (dot < 0) return CStr();
    CStr extension = name.Mid(dot + 1);
    for (int i = 0; i < extension.GetLength(); ++i) {
        char16_t c = extension.GetAt(i);
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) return CStr();
    }
    return extension;
}

// One block of the reply, as text.
CStr ReadReplyBlock(CInternetSession& session)
{
    std::string bytes(kReplyBlock, '\0');
    bytes.resize(session.ReadChunk({reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()}));
    // The text is built from a C string, so a zero byte in the reply ends it there.
    CStr text(bytes.c_str());
    Secure_Wipe(bytes.data(), bytes.size());
    return text;
}

}  // namespace

CStr YouTube_PrepareTitle(const CStr& text)
{
    YouTubeConfig c = YouTube_GetConfig();
    return PrepareText(text, c.titleMinChars, c.titleMaxChars, c.titleInvalidChars);
}

CStr YouTube_PrepareDescription(const CStr& text)
{
    YouTubeConfig c = YouTube_GetConfig();
    return PrepareText(text, c.descMinChars, c.descMaxChars, c.descInvalidChars);
}

// Splits the text at commas and spaces and joins the accepted words with commas. With
// keywordMinChars 2, "cat, a dog" becomes "cat,dog": the gap between comma and space gives an
// empty word, and "a" is too short. Lengths are measured with "&" already written as "&amp;", so
// "R&D" counts as 7.
CStr YouTube_PrepareKeywords(const CStr& text)
{
    YouTubeConfig c = YouTube_GetConfig();
    CStr words = RemoveChars(text, c.keywordsInvalidChars);
    words.Replace(u"&", u"&amp;");
    words.ReplaceChar(u',', u' ');
    words.Trim();

    CStr result;
    int32_t count = 0;
    for (int i = 0; i < words.GetLength();) {
        int end = words.FindChar(u' ', i);
        if (end < 0) end = words.GetLength();
        CStr word = words.Mid(i, end - i);
        // The position moves on before the checks below, so a skipped word cannot stall the loop.
        i = end + 1;
        if (word.IsEmpty() || word.GetLength() < c.keywordMinChars) continue;
        if (word.GetLength() > c.keywordMaxChars) word = CutTo(word, c.keywordMaxChars);
        // The cut can leave nothing: "&amp;x" limited to 4 characters moves back to its "&" at
        // position 0.
        if (word.IsEmpty()) continue;
        // Stops at the first word that would pass the total; later, shorter words are not tried.
        // The sum is made in 64 bits so that it cannot overflow.
        if (int64_t(result.GetLength()) + word.GetLength() > c.keywordsMaxChars) break;
        if (!result.IsEmpty()) result.AppendChar(u',');
        result += word;
        ++count;
    }
    // Too few accepted words give an empty result, which the constructor reports as "Bad
    // Keywords".
    if (count < c.minKeywords) return CStr();
    return EscapeMarkup(result);
}

// Returns the token after "Auth=", or empty if there is none. For "Auth=abc" and a line feed the
// length is 9, start is 5 and end is 8, which leaves "abc". The token is taken to be the last
// thing in the reply, so a further line after it brings in a line break and the whole token is
// refused.
CStr YouTube_ParseAuthReply(const CStr& reply)
{
    int at = reply.Find(u"Auth=");
    if (at < 0) return CStr();
    int start = at + 5;
    int end = reply.GetLength() - 1;  // the line end goes
    if (end - start < 1) return CStr();
    CStr token = reply.Mid(start, end - start);
    // It ends a header line of the upload: a line break in it would add lines of its own.
    for (int i = 0; i < token.GetLength(); ++i) {
        char16_t c = token.GetAt(i);
        if (c < 0x20 || c == 0x7F) {
            WipeStr(token);
            return CStr();
        }
    }
    return token;
}

// Returns false only when the reply names a state other than "processing", and then fills
// errorText. A reply with no state element, an empty one included, counts as accepted.
bool YouTube_ParseUploadReply(const CStr& reply, CStr& errorText)
{
    int start = reply.Find(u"<yt:state name=");
    if (start < 0) return true;
    int end = reply.Find(u"</yt:state>", start);
    if (end < 0) end = reply.Find(u"/>", start);
    if (end < 0) return true;
    CStr element = reply.Mid(start, end - start);
    int position = 0;
    CStr pieces[3];
    // Splitting at the single quotes puts the state name in the second piece: "<yt:state
    // name='rejected'" gives "<yt:state name=" and then "rejected". A name in double quotes is not
    // found this way, and the reply then counts as accepted.
    for (CStr& piece : pieces) {
        if (position < 0) break;
        piece = element.Tokenize(u"'", position);
    }
    if (pieces[1].IsEmpty() || pieces[1] == CStr(u"processing")) return true;
    errorText.Format(u"YouTube response: %s : %s", pieces[1].GetString(), pieces[2].GetString());
    return false;
}

// Prepares everything the worker will need, then starts it. A refused request leaves the thread
// unstarted with a negative status and an error text, so the owner learns of it through GetStatus
// like any later failure.
CYouTubeUpload::CYouTubeUpload(const CUploadInfo& request, bool authenticateOnly)
    : CThreadBase(u"CYouTubeUpload", false), m_authenticateOnly(authenticateOnly ? 1 : 0)
{
    m_request.userName = OwnCopy(request.userName);
    m_request.password = OwnCopy(request.password);
    m_request.filePath = request.filePath;
    m_request.title = request.title;
    m_request.description = request.description;
    m_request.keywords = request.keywords;
    m_request.category = request.category;
    m_request.isPublic = request.isPublic;

    m_title = YouTube_PrepareTitle(m_request.title);
    m_description = YouTube_PrepareDescription(m_request.description);
    m_keywords = YouTube_PrepareKeywords(m_request.keywords);
    // The category document is downloaded: its term is text like any other.
    m_categoryTerm = EscapeAll(YouTube_CategoryTerm(m_request.category));

    if (Log_IsOn()) {
        const char* method = "CYouTubeUpload::CYouTubeUpload";
        Log_Write(1, method, __LINE__, u"File = %s", m_request.filePath.GetString());
        Log_Write(1, method, __LINE__, m_request.isPublic ? u"Public" : u"Private");
        Log_Write(1, method, __LINE__, u"Title     = %s :: %s", m_request.title.GetString(), m_title.GetString());
        Log_Write(1, method, __LINE__, u"Desc      = %s :: %s", m_request.description.GetString(),
                  m_description.GetString());
        Log_Write(1, method, __LINE__, u"Keywords  = %s :: %s", m_request.keywords.GetString(),
                  m_keywords.GetString());
        Log_Write(1, method, __LINE__, u"Category  = %s :: %s", m_request.category.GetString(),
                  m_categoryTerm.GetString());
    }

    const char16_t* bad = nullptr;
    if (m_title.IsEmpty()) bad = u"Bad Title";
    else if (m_description.IsEmpty()) bad = u"Bad Description";
    else if (m_keywords.IsEmpty()) bad = u"Bad Keywords";
    else if (m_categoryTerm.IsEmpty()) bad = u"Bad Category";
    // A login-only job has to pass these checks too; just the file type check below is left out
    // for it. No lock is needed here because the worker does not run yet.
    if (bad) {
        m_errorText = bad;
        m_status = -2;
        return;
    }
    // The extension is sent as the file's media type: refused before anything is sent.
    if (!m_authenticateOnly && SafeExtension(m_request.filePath).IsEmpty()) {
        Log_Write(1, "CYouTubeUpload::CYouTubeUpload", __LINE__, u"File type cannot be sent: %s",
                  m_request.filePath.GetString());
        m_errorText = u"YouTube Upload Error";
        m_status = -3;
        return;
    }
    // Starting comes last: from here on the worker reads the request and the prepared texts
    // without the lock, so they must not change any more.
    Start(3);
}

// Cancels in two ways: m_cancel makes the progress callback return false, and m_cancelFlag is the
// flag the sessions were given. The credentials are wiped after StopAll, because the worker reads
// them without the lock.
CYouTubeUpload::~CYouTubeUpload()
{
    {
        CCritLock lock(m_lock);
        m_cancel = 1;
    }
    m_cancelFlag = true;
    StopAll();
    WipeStr(m_request.password);
    WipeStr(m_request.userName);
    WipeStr(m_token);
}

int32_t CYouTubeUpload::GetStatus()
{
    CCritLock lock(m_lock);
    return m_status;
}

void CYouTubeUpload::SetStatus(int32_t status)
{
    CCritLock lock(m_lock);
    m_status = status;
}

// Status -2 covers a refused entry as well as a failed login, so a bad title reads "Authentication
// error - Bad Title". The hint about username and password appears only if no error text was set.
void CYouTubeUpload::GetStatusText(CStr& text)
{
    CCritLock lock(m_lock);
    switch (m_status) {
    case 0: text = u"Upload Ok."; break;
    case 1: text = u"Initialising ... "; break;
    case 2: text = u"Authenticating ... "; break;
    case 3: text = u"Authentication ok."; break;
    case 4: text = u"Uploading ... "; break;
    case 5: text = u"Upload Complete."; break;
    case -2:
        text = u"Authentication error - ";
        text += m_errorText.IsEmpty() ? CStr(u"Check username and/or password") : m_errorText;
        break;
    case -3:
        text = u"Upload error : ";
        text += m_errorText;
        break;
    default: text = u"Unknown status"; break;
    }
}

// Returns a percentage: 25 of 200 bytes gives 12.5. Until the first progress report sets a total,
// both results are 0, which also avoids dividing by zero.
float CYouTubeUpload::GetProgress(int64_t& bytesSent)
{
    CCritLock lock(m_lock);
    if (m_bytesTotal <= 0) {
        bytesSent = 0;
        return 0.0f;
    }
    bytesSent = m_bytesSent;
    return float(double(m_bytesSent) / double(m_bytesTotal) * 100.0);
}

void CYouTubeUpload::GetToken(CStr& token)
{
    CCritLock lock(m_lock);
    token = m_token;
}

// Runs during UploadFile, which gets this object as its listener. It takes m_lock, so Upload must
// not hold that lock while it sends.
bool CYouTubeUpload::InternetSessionCB_Progress(int64_t done, int64_t total)
{
    CCritLock lock(m_lock);
    if (m_cancel) return false;
    m_bytesSent = done;
    m_bytesTotal = total;
    if (Log_IsOn())
        Log_Write(8, "CYouTubeUpload::InternetSessionCB_Progress", __LINE__, u"Present = %0.0f :: Total = %0.0f",
                  double(done), double(total));
    return true;
}

// The whole job runs inside a single tick, and the thread is then told to stop so that the job is
// not repeated.
void CYouTubeUpload::Tick(ThreadTickCtx& ctx)
{
    WorkerThreadProc();
    Stop(ctx.thread);
}

// A login-only job ends at 3 or -2, a full one at 5, -2 or -3. Authenticate and Upload store their
// error text before they return, so whoever sees the negative status also finds the matching text.
void CYouTubeUpload::WorkerThreadProc()
{
    SetStatus(1);
    SetStatus(2);
    SetStatus(Authenticate() ? 3 : -2);
    if (m_authenticateOnly) return;
    if (GetStatus() < 0) return;
    SetStatus(4);
    SetStatus(Upload() ? 5 : -3);
}

// Gets a token from the cache or, failing that, by a login request, and leaves it in m_token for
// Upload. On failure m_token is emptied and m_errorText says which stage failed.
bool CYouTubeUpload::Authenticate()
{
    // Taken before the request, so the time spent on the login already counts against the cached
    // token's lifetime.
    double now = SysTimer_GetSeconds();
    CStr token;
    if (YouTube_AuthTokenCache().Lookup(m_request.userName, m_request.password, now, token)) {
        CCritLock lock(m_lock);
        m_token = token;
    }
    {
        CCritLock lock(m_lock);
        if (!m_token.IsEmpty()) {
            WipeStr(token);
            return true;
        }
    }

    const WebSettings settings = WebSettings_Get();
    CInternetSession session(true);
    session.SetCancelFlag(&m_cancelFlag);
    CStr error;
    if (!session.OpenRequest(true, settings.loginUrl)) {
        error = u"Failed to make connection";
    } else {
        CStr headers = u"Content-Type: application/x-www-form-urlencoded\r\nX-GData-Client: ";
        headers += settings.clientId;
        headers += u"\r\nX-GData-Key: key=";
        headers += settings.developerKey;
        headers += kCrLf;
        // Encoding keeps a "&" or "=" in a password from being read as the start of another form
        // field.
        CStr user = CInternetSession::UrlEncode(m_request.userName);
        CStr password = CInternetSession::UrlEncode(m_request.password);
        CStr source = CInternetSession::UrlEncode(settings.clientId);
        // Built in one buffer of its final size, so that no outgrown copy is left unwiped.
        std::u16string form;
        // The fixed parts take 6 + 8 + 24 = 38 characters, so the spare 64 are enough and the
        // appends do not reallocate.
        form.reserve(size_t(user.GetLength() + password.GetLength() + source.GetLength()) + 64);
        form.append(u"Email=").append(user.GetString(), size_t(user.GetLength()));
        form.append(u"&Passwd=").append(password.GetString(), size_t(password.GetLength()));
        form.append(u"&service=youtube&source=").append(source.GetString(), size_t(source.GetLength()));
        CStr body(form.data(), int(form.size()));
        Secure_Wipe(form.data(), form.size() * sizeof(char16_t));
        bool sent = session.SendRequestText(body, headers);
        WipeStr(body);
        WipeStr(password);
        WipeStr(user);
        if (!sent) {
            // Only the status: the reply of a login may hold credentials.
            Log_Write(1, "CYouTubeUpload::Authenticate", __LINE__, u"Login refused, status %d",
                      session.GetStatusCode());
            error = u"Authentication request error";
        } else {
            // Set in advance; it is used only if the reply yields no token.
            error = u"Authentication Error";
            CStr reply = ReadReplyBlock(session);
            token = YouTube_ParseAuthReply(reply);
            WipeStr(reply);
        }
    }
    session.Close();

    bool ok = !token.IsEmpty();
    {
        CCritLock lock(m_lock);
        if (ok) {
            m_token = token;
            m_errorText.Empty();
        } else {
            m_token.Empty();
            m_errorText = error;
        }
    }
    // Only a non-empty token is stored here, and the cache hit test at the top of this method
    // relies on that.
    if (ok) YouTube_AuthTokenCache().Add(m_request.userName, m_request.password, token, now);
    WipeStr(token);
    return ok;
}

// Sends the XML entry, the file and the closing boundary as one request body. It needs the token
// that Authenticate left in m_token. A failure of any step sets m_errorText and returns false.
bool CYouTubeUpload::Upload()
{
    const WebSettings settings = WebSettings_Get();
    CInternetSession session(true);
    session.SetCancelFlag(&m_cancelFlag);
    if (!session.OpenRequest(true, settings.uploadUrl)) {
        CCritLock lock(m_lock);
        m_errorText = u"YouTube Connection Error";
        return false;
    }

    // In a multipart body each part opens with "--" and the boundary, and the last one is followed
    // by the boundary with "--" at both ends. The same boundary has to appear in the Content-Type
    // header below.
    CStr boundaryLine = CStr(u"--") + kBoundary + kCrLf;
    CStr prefix = boundaryLine;
    prefix += u"Content-Type: application/atom+xml; charset=UTF-8\r\n\r\n";
    prefix += u"<?xml version='1.0'?>";
    prefix += u"<entry xmlns='" + EscapeAll(settings.atomNamespace) + u"' ";
    prefix += u"xmlns:media='" + EscapeAll(settings.mediaNamespace) + u"' ";
    prefix += u"xmlns:yt='" + EscapeAll(settings.serviceNamespace) + u"'>";
    prefix += u"<media:group>";
    prefix += u"<media:title type='plain'>" + m_title + u"</media:title>";
    prefix += u"<media:description type='plain'>" + m_description + u"</media:description>";
    prefix += u"<media:category scheme='" + EscapeAll(settings.categoryScheme) + u"'>" + m_categoryTerm +
              u"</media:category>";
    if (!m_request.isPublic) prefix += u"<yt:private/>";
    prefix += u"<media:category scheme='" + EscapeAll(settings.developerTagScheme) + u"'>" +
              EscapeAll(settings.developerTag) + u"</media:category>";
    prefix += u"<media:keywords>" + m_keywords + u"</media:keywords>";
    prefix += u"</media:group></entry>\r\n";
    prefix += boundaryLine;
    prefix += u"Content-Type: video/" + SafeExtension(m_request.filePath) + kCrLf;
    prefix += u"Content-Transfer-Encoding: binary\r\n\r\n";
    // The leading line break belongs to the boundary, not to the file's data.
    CStr suffix = CStr(u"\r\n--") + kBoundary + u"--\r\n";

    FileTime created = 0, written = 0;
    int64_t fileSize = 0;
    if (!File_GetTimesAndSize(m_request.filePath, created, written, fileSize)) fileSize = 0;
    // Counts UTF-8 bytes, not characters: an "é" in the title is one UTF-16 unit but two bytes in
    // the body.
    int64_t contentLength = int64_t(prefix.ToUtf8().size()) + fileSize + int64_t(suffix.ToUtf8().size());

    CStr headers = u"Authorization: GoogleLogin auth=";
    {
        CCritLock lock(m_lock);
        headers += m_token;
    }
    CStr lengthText;
    lengthText.Format(u"%lld", static_cast<long long>(contentLength));
    headers += u"\r\nGData-Version: 2\r\nX-GData-Key: key=" + settings.developerKey;
    // A file name is any bytes but "/" here, line breaks included: it goes percent-encoded.
    headers += u"\r\nSlug: " + CInternetSession::UrlEncode(FileNameOf(m_request.filePath));
    headers += CStr(u"\r\nContent-Type: multipart/related; boundary=") + kBoundary;
    headers += u"\r\nContent-Length: " + lengthText;
    headers += u"\r\nConnection: close\r\n";
    bool added = session.AddHeaders(headers);
    // The header text holds the login token, so it is wiped as soon as the session has been given
    // it.
    WipeStr(headers);
    bool ok = added && session.UploadFile(prefix, m_request.filePath, suffix, this);
    CStr reply;
    if (ok) reply = ReadReplyBlock(session);
    session.Close();

    // Taken only after the transfer is over, since the progress callback needs the same lock.
    CCritLock lock(m_lock);
    if (!ok) {
        m_errorText = u"YouTube Upload Error";
        return false;
    }
    CStr error;
    if (!YouTube_ParseUploadReply(reply, error)) {
        m_errorText = error;
        return false;
    }
    return true;
}

// One remembered login. The password is kept as a keyed hash, and lastUse is in the seconds of the
// clock that the callers pass in as now.
struct CAuthTokenCache::Entry {
    CStr userName;
    KeyedHashValue passwordHash{};
    CStr token;
    double lastUse = 0;
};

CAuthTokenCache::CAuthTokenCache() = default;

CAuthTokenCache::~CAuthTokenCache() { Clear(); }

namespace {

// Returns false if no key could be made. That outcome is final for the process: Lookup then finds
// nothing, Add stores nothing, and each job logs in over the network.
bool HashPassword(const CStr& password, KeyedHashValue& hash)
{
    // One random key for the life of the process: hashes never leave it.
    static KeyedHashKey key;
    static bool haveKey = false;
    static std::once_flag once;
    std::call_once(once, [] { haveKey = KeyedHash_NewKey(key); });
    if (!haveKey) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(password.GetString());
    return KeyedHash_Compute(key, {bytes, size_t(password.GetLength()) * sizeof(char16_t)}, hash);
}

}  // namespace

// The caller must hold m_lock and pass a valid index. Later entries move down by one, which is why
// Lookup and Clear work from the end.
void CAuthTokenCache::Remove(size_t index)
{
    Entry& entry = m_entries[index];
    WipeStr(entry.token);
    WipeStr(entry.userName);
    Secure_Wipe(entry.passwordHash.data(), entry.passwordHash.size());
    m_entries.erase(m_entries.begin() + std::ptrdiff_t(index));
}

// Drops expired entries first, even when the password could not be hashed. A hit sets lastUse to
// now, so a token expires after kAuthTokenLifetime without use, not that long after the login.
bool CAuthTokenCache::Lookup(const CStr& userName, const CStr& password, double now, CStr& token)
{
    KeyedHashValue hash{};
    bool hashed = HashPassword(password, hash);
    CCritLock lock(m_lock);
    for (size_t i = m_entries.size(); i-- > 0;)
        if (now - m_entries[i].lastUse > kAuthTokenLifetime) Remove(i);
    if (!hashed) return false;
    for (Entry& entry : m_entries) {
        if (entry.userName == userName && KeyedHash_Equal(entry.passwordHash, hash)) {
            token = entry.token;
            entry.lastUse = now;
            return true;
        }
    }
    return false;
}

// Does not look for an existing entry with the same credentials; Authenticate calls it only after
// Lookup has missed. The strings get their own buffers, so the caller can wipe its token without
// touching the cached one.
void CAuthTokenCache::Add(const CStr& userName, const CStr& password, const CStr& token, double now)
{
    Entry entry;
    if (!HashPassword(password, entry.passwordHash)) return;
    entry.userName = OwnCopy(userName);
    entry.token = OwnCopy(token);
    entry.lastUse = now;
    CCritLock lock(m_lock);
    m_entries.push_back(std::move(entry));
}

// Expired entries are counted until the next Lookup removes them.
int32_t CAuthTokenCache::GetCount()
{
    CCritLock lock(m_lock);
    return int32_t(m_entries.size());
}

void CAuthTokenCache::Clear()
{
    CCritLock lock(m_lock);
    while (!m_entries.empty()) Remove(m_entries.size() - 1);
}

// Created on first use, which the language makes thread-safe, so workers may call this at the same
// time.
CAuthTokenCache& YouTube_AuthTokenCache()
{
    static CAuthTokenCache cache;
    return cache;
}

}  // namespace velmor
