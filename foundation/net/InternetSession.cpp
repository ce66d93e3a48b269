/*
 * Runs HTTP requests over one network session, with one request open at a time. OpenRequest parses
 * the address and creates the request; a GET is sent at once, while a POST waits for headers and
 * then SendRequest or UploadFile. The answer is afterwards read in chunks, as text or into a file.
 * Failures come back as false, and on some paths LogErr also writes the error and the start of the
 * answer to the log, with secrets masked first. Text that may hold passwords passes through
 * buffers that are wiped after use.
 */
#include "foundation/net/InternetSession.h"

#include <string.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "foundation/FileStream.h"
#include "foundation/Log.h"
#include "platform/net/NetSession.h"
#include "platform/net/NetUrl.h"
#include "platform/text/WideText.h"

namespace velmor {
namespace {

// The UTF-8 bytes of a text that may hold a secret, wiped when they go.
struct WipedUtf8 {
    explicit WipedUtf8(const CStr& source) : text(source.ToUtf8()) {}
    // Copying is barred so that the bytes do not spread to a second holder.
    WipedUtf8(const WipedUtf8&) = delete;
    WipedUtf8& operator=(const WipedUtf8&) = delete;
    ~WipedUtf8()
    {
        // Growing to the full capacity needs no reallocation and brings the unused tail into the
        // wipe, which may hold leftovers of earlier content.
        text.resize(text.capacity());
        // Unlike a plain memset, explicit_bzero is not optimised away just before the memory is
        // freed.
        explicit_bzero(text.data(), text.size());
    }
    std::string text;
};

// The file goes out in pieces this large: each piece is one read from disk and one hand-over
// to the transfer, which takes it without a copy of its own.
constexpr size_t kUploadBlock = size_t(1) << 20;
constexpr int64_t kMinDownloadBlock = 1000;
// The start of an answer that LogErr shows.
constexpr size_t kLogAnswerBytes = 1024;
// Opaque runs at least this long (with letters and digits) are taken for tokens.
constexpr size_t kTokenRun = 24;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kFileTimeEpoch = 11644473600;

bool IsAsciiAlnum(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool IsNameChar(char16_t c) { return IsAsciiAlnum(c) || c == u'_' || c == u'-'; }

bool IsTokenChar(char16_t c) { return IsNameChar(c) || c == u'+'; }

bool IsValueEnd(char16_t c) { return std::u16string_view(u" \t\r\n&,;\"'}]<").find(c) != std::u16string_view::npos; }

std::u16string Lower(std::u16string_view text)
{
    std::u16string lower(text);
    Wide_MakeLower(lower.data(), lower.size());
    return lower;
}

// Field names whose values are secrets: passwords, tokens, keys, cookies, signatures.
bool IsSecretName(std::u16string_view name)
{
    std::u16string lower = Lower(name);
    // The words match anywhere in the name, so "access_token" and "X-Api-Key" both count. Harmless
    // names that contain one are masked as well.
    for (std::u16string_view word : {u"passw", u"pwd", u"token", u"secret", u"auth", u"key", u"session", u"cookie",
                                     u"signature", u"credential"})
        if (lower.find(word) != std::u16string::npos) return true;
    return false;
}

// Authorisation schemes, followed by their credential ("Bearer abc").
bool IsAuthScheme(std::u16string_view word)
{
    std::u16string lower = Lower(word);
    return lower == u"bearer" || lower == u"basic" || lower == u"digest";
}

// Masks the values of secret fields (name: value, name=value, "name":"value",
// <name>value) and the credential after an authorisation scheme.
std::u16string MaskFields(std::u16string_view t)
{
    // i marks how far the input has been copied, and j looks ahead for a value. Each early
    // continue leaves i just behind the name, so the characters j passed over are still copied by
    // later rounds.
    std::u16string out;
    size_t i = 0;
    while (i < t.size()) {
        if (!IsNameChar(t[i])) {
            out += t[i++];
            continue;
        }
        size_t start = i;
        while (i < t.size() && IsNameChar(t[i])) ++i;
        std::u16string_view name = t.substr(start, i - start);
        out += name;
        bool scheme = IsAuthScheme(name);
        if (!scheme && !IsSecretName(name)) continue;

        size_t j = i;
        // Steps over the closing quote of a JSON name: "token":"abc" comes out as "token":"***".
        if (!scheme && j < t.size() && (t[j] == u'"' || t[j] == u'\'')) ++j;
        while (j < t.size() && t[j] == u' ') ++j;
        if (!scheme) {
            if (j >= t.size() || (t[j] != u':' && t[j] != u'=' && t[j] != u'>')) continue;
            ++j;
        } else if (j == i) {
            // A scheme word counts only with a space behind it; otherwise it is ordinary text.
            continue;
        }
        while (j < t.size() && (t[j] == u' ' || t[j] == u'\t')) ++j;

        size_t valueStart = j;
        size_t valueEnd;
        if (j < t.size() && (t[j] == u'"' || t[j] == u'\'')) {
            valueStart = j + 1;
            // A quoted value runs to the same kind of quote, so it may contain spaces and commas.
            // If the quote is never closed, for example because the answer was cut, everything to
            // the end is masked.
            valueEnd = std::min(t.find(t[j], valueStart), t.size());
        } else {
            valueEnd = valueStart;
            while (valueEnd < t.size() && !IsValueEnd(t[valueEnd])) ++valueEnd;
            // "Authorization: Bearer abc": the credential follows the scheme, which may stay.
            if (valueEnd < t.size() && t[valueEnd] == u' ' && IsAuthScheme(t.substr(valueStart, valueEnd - valueStart))) {
                // Without this step the mask would replace the word "Bearer" and leave the
                // credential after it readable.
                valueStart = valueEnd;
                while (valueStart < t.size() && t[valueStart] == u' ') ++valueStart;
                valueEnd = valueStart;
                while (valueEnd < t.size() && !IsValueEnd(t[valueEnd])) ++valueEnd;
            }
        }
        // An empty value, as in "token=&x=1", has nothing to hide, and scanning goes on right
        // after the name.
        if (valueEnd == valueStart) continue;
        out.append(t.substr(i, valueStart - i));
        out += u"***";
        // The end character, such as a closing quote or '&', is not skipped but copied by the next
        // round.
        i = valueEnd;
    }
    return out;
}

// Masks long runs that mix letters and digits: keys, session ids, signed tokens.
std::u16string MaskTokens(std::u16string_view t)
{
    std::u16string out;
    size_t i = 0;
    while (i < t.size()) {
        if (!IsTokenChar(t[i])) {
            out += t[i++];
            continue;
        }
        size_t start = i;
        bool digit = false, letter = false;
        for (; i < t.size() && IsTokenChar(t[i]); ++i) {
            digit = digit || (t[i] >= u'0' && t[i] <= u'9');
            letter = letter || (Wide_ToLower(t[i]) >= u'a' && Wide_ToLower(t[i]) <= u'z');
        }
        // Both kinds are required, so a long plain word or a long number stays readable; a run of
        // 23 characters also stays.
        if (i - start >= kTokenRun && digit && letter) out += u"***";
        else out += t.substr(start, i - start);
    }
    return out;
}

// The start of a server's answer as the log may hold it: one line, secrets masked.
std::u16string LogSafeAnswer(std::string_view answer)
{
    std::u16string text = Wide_FromAnsi(answer);
    for (char16_t& c : text)
        if (c < u' ') c = u' ';
    // Fields go first, while their names are intact: the token pass could mask a long name and
    // leave the short value beside it unrecognised. It then catches tokens that have no name.
    return MaskTokens(MaskFields(text));
}

CStr ToCStr(std::u16string_view text) { return CStr(text.data(), int(text.size())); }

}  // namespace

CInternetSession::CInternetSession(bool secure) : m_secure(secure ? 1 : 0)
{
    m_session = std::make_unique<NetSession>("VelmorPC");
    // A session that failed to open is dropped, so a null m_session is the one sign of failure
    // that later calls test.
    if (!m_session->IsOpen()) m_session.reset();
}

CInternetSession::~CInternetSession() { Close(); }

bool CInternetSession::OpenRequest(bool post, const CStr& url)
{
    if (!m_session) return false;
    // The old request goes first, so after a failed open no call can act on the previous one by
    // mistake.
    m_request.reset();
    NetTarget target;
    CStr host, path;
    UrlEndpoint endpoint;
    if (!CrackUrl(url, host, path, &endpoint)) return false;
    // Either the constructor's flag or an https address turns encryption on; a plain http address
    // cannot turn the flag off.
    target.secure = m_secure != 0 || endpoint.https;
    target.post = post;
    target.host = host.ToUtf8();
    target.port = endpoint.port;
    target.path = path.ToUtf8();
    m_request = m_session->OpenRequest(target);
    if (!m_request) return false;
    m_request->SetCancel(m_cancel);
    // A POST stops here unsent, so true means only that headers and a body can now be added.
    if (post) return true;
    // When the status is not 200 the request stays open, so the caller can still ask for the
    // status, the answer or the failure text.
    return m_request->Send({}) && GetStatusCode() == 200;
}

bool CInternetSession::AddHeaders(const CStr& headers)
{
    if (!m_request) return false;
    WipedUtf8 lines(headers);
    if (m_request->AddHeaders(lines.text)) return true;
    LogErr();
    return false;
}

// Sends the whole body in one call and waits for the status; only 200 counts as success. A null
// body sends none, whatever length says. Failures are not logged here, unlike in AddHeaders and
// Write.
bool CInternetSession::SendRequest(const CStr& headers, const void* body, size_t length)
{
    if (!m_request) return false;
    if (!headers.IsEmpty()) {
        WipedUtf8 lines(headers);
        if (!m_request->AddHeaders(lines.text)) return false;
    }
    std::span<const uint8_t> bytes;
    if (body) bytes = {static_cast<const uint8_t*>(body), length};
    return m_request->Send(bytes) && GetStatusCode() == 200;
}

// Takes body before headers, the reverse of SendRequest; both are CStr, so swapped arguments would
// still compile.
bool CInternetSession::SendRequestText(const CStr& body, const CStr& headers)
{
    // A login form holds the password: its bytes go as soon as the request has them.
    WipedUtf8 bytes(body);
    return SendRequest(headers, bytes.text.data(), bytes.text.size());
}

bool CInternetSession::Write(const void* bytes, size_t count)
{
    if (!m_request) return false;
    // A null pointer is turned into an empty span, whatever the count.
    if (m_request->Write({static_cast<const uint8_t*>(bytes), bytes ? count : 0})) return true;
    LogErr();
    return false;
}

bool CInternetSession::WriteText(const CStr& text)
{
    // Empty text counts as a failure, which is why UploadFile tests its prefix and suffix before
    // calling this.
    if (text.IsEmpty()) return false;
    std::string bytes = text.ToUtf8();
    return Write(bytes.data(), bytes.size());
}

size_t CInternetSession::ReadChunk(std::span<uint8_t> buffer)
{
    if (!m_request) return 0;
    // At most kInternetChunk bytes come back, even for a larger buffer. A result of 0 can mean the
    // end of the answer, a failure or no open request.
    return m_request->Read(buffer.first(std::min(buffer.size(), kInternetChunk)));
}

CStr CInternetSession::ReadResponseText()
{
    if (!m_request) return CStr();
    std::string text;
    uint8_t block[kInternetChunk];
    while (size_t n = m_request->Read(block)) {
        // An answer over the limit is given up entirely instead of being returned cut short.
        if (text.size() + n > kMaxResponseText) return CStr();
        text.append(reinterpret_cast<const char*>(block), n);
    }
    // Read also returns 0 on an error, so a broken transfer gives empty text, not a part that
    // looks complete. The conversion waits until here so that a character split between two blocks
    // stays whole.
    if (m_request->LastError() != 0) return CStr();
    return ToCStr(Wide_FromAnsi(text));
}

int32_t CInternetSession::GetStatusCode() { return m_request ? m_request->StatusCode() : -1; }

int64_t CInternetSession::GetContentLength()
{
    if (!m_request) return -1;
    // A negative length from the request becomes 0, so 0 may mean unknown as well as empty; -1 is
    // returned only without a request.
    return std::max<int64_t>(m_request->ContentLength(), 0);
}

FileTime CInternetSession::GetLastModified()
{
    int64_t seconds = m_request ? m_request->LastModified() : -1;
    if (seconds < 0) return 0;
    // Shifts the start from 1970 to 1601 and converts seconds to units of 100 nanoseconds: 0
    // seconds gives 116444736000000000. The result 0 is kept for a missing date.
    return FileTime(seconds + kFileTimeEpoch) * 10000000u;
}

bool CInternetSession::GetContentInfo(int64_t& length, FileTime& lastModified)
{
    if (!m_request) return false;
    length = GetContentLength();
    lastModified = GetLastModified();
    return true;
}

bool CInternetSession::DownloadToFile(CFileStream& target, CInternetSessionCB* callback)
{
    // The target is emptied before the first read, so its old content is gone even if the download
    // fails, and a failure midway leaves the part written so far.
    if (!m_request || !target.SetLength(0)) return false;
    int64_t length = GetContentLength();
    // An unknown length of 0 gives blocks of 1000 bytes; a long answer is read in blocks of
    // kInternetChunk.
    auto blockSize = size_t(std::clamp<int64_t>(length, kMinDownloadBlock, int64_t(kInternetChunk)));
    uint8_t block[kInternetChunk];
    int64_t total = 0;
    for (;;) {
        size_t n = m_request->Read({block, blockSize});
        // Zero bytes mean either the end or an error, and LastError tells them apart.
        if (n == 0) return m_request->LastError() == 0;
        if (target.Write(block, n) != n) return false;
        total += int64_t(n);
        // The callback gets the bytes written so far and a length that is 0 when unknown;
        // returning false stops the download.
        if (callback && !callback->InternetSessionCB_Progress(total, length)) return false;
    }
}

// Sends prefix, file content and suffix as one request body. The file is opened and measured
// before BeginSend, so a missing or empty file fails without a send being started.
bool CInternetSession::UploadFile(const CStr& prefix, const CStr& path, const CStr& suffix,
                                  CInternetSessionCB* callback)
{
    if (!m_request) return false;
    CFileStream file;
    if (!file.Open(path, kOpenReadOnly, false)) return false;
    int64_t size = file.GetLength();
    if (size <= 0) return false;

    if (!m_request->BeginSend()) {
        LogErr();
        return false;
    }
    // Write logs its own failures.
    if (!prefix.IsEmpty() && !WriteText(prefix)) return false;
    // The 1 MiB block lives on the heap, and the nothrow form turns a lack of memory into a plain
    // false.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kUploadBlock]);
    if (!buffer) return false;
    uint8_t* block = buffer.get();
    for (int64_t sent = 0; sent < size;) {
        // Never more than the size announced, should the file grow meanwhile.
        size_t n = file.Read(block, size_t(std::min<int64_t>(int64_t(kUploadBlock), size - sent)));
        // The file ended early or could not be read. The request is abandoned, since the body
        // would be shorter than the size measured at the start.
        if (n == 0) {
            LogErr();
            return false;
        }
        if (!Write(block, n)) return false;
        sent += int64_t(n);
        // A cancel is no fault, and the server would never answer the cut request.
        if (callback && !callback->InternetSessionCB_Progress(sent, size)) return false;
    }
    if (!suffix.IsEmpty() && !WriteText(suffix)) return false;
    // The body must be finished before a status is asked for. Success here is 201, not the 200
    // that the other requests expect.
    if (!m_request->EndSend() || GetStatusCode() != 201) {
        LogErr();
        return false;
    }
    return true;
}

// Checks the stages in the order they happen: session, request, transfer error, server status. The
// first one that explains the failure gives the text.
CStr CInternetSession::GetFailureText()
{
    if (!m_session) return CStr(u"The network library could not be started.");
    if (!m_request) return CStr(u"The server's address could not be read.");
    const std::string text = m_request->LastErrorText();
    if (!text.empty()) return CStr(text.c_str());
    const int32_t status = GetStatusCode();
    // An empty result means that no cause is known: there is no status yet or the server answered
    // 200.
    if (status < 0 || status == 200) return CStr();
    CStr answer;
    answer.Format(u"The server answered with status %d.", int(status));
    return answer;
}

void CInternetSession::Close()
{
    // The request goes before the session that created it. Only the constructor makes a session,
    // so OpenRequest fails after Close.
    m_request.reset();
    m_session.reset();
}

// Reading the answer for the log consumes it: up to 1024 bytes are then gone for ReadChunk or
// ReadResponseText. With the log off nothing is read.
void CInternetSession::LogErr()
{
    if (!Log_IsOn()) return;
    int error = m_request ? m_request->LastError() : 0;
    if (error != 0) Log_Write(1, "CInternetSession::LogErr", __LINE__, u"Error: %d", error);
    if (!m_request) return;

    int32_t status = GetStatusCode();
    std::string answer(kLogAnswerBytes, '\0');
    // The string first serves as a buffer of full size and is then cut to the bytes that arrived.
    answer.resize(m_request->Read({reinterpret_cast<uint8_t*>(answer.data()), answer.size()}));
    if (status < 0 && answer.empty()) return;
    CStr text = ToCStr(LogSafeAnswer(answer));
    Log_Write(1, "CInternetSession::LogErr", __LINE__, u"Status %d: %s", status, text.GetString());
}

CStr CInternetSession::UrlEncode(const CStr& text)
{
    // Used on passwords: built in one buffer of its final size, the byte copy wiped, so no
    // outgrown or temporary copy is left behind.
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    WipedUtf8 bytes(text);
    // Each byte becomes at most three characters, so this size always suffices and the buffer
    // never has to grow.
    std::u16string encoded(bytes.text.size() * 3, u'\0');
    size_t n = 0;
    for (unsigned char c : bytes.text) {
        // Everything but ASCII letters and digits is escaped byte by byte, including '-', '_' and
        // '.': "a b" becomes "a%20b".
        if (IsAsciiAlnum(c)) {
            encoded[n++] = c;
        } else {
            encoded[n++] = u'%';
            encoded[n++] = kHex[c >> 4];
            encoded[n++] = kHex[c & 15];
        }
    }
    // Only the working buffers are wiped; the returned text still holds the encoded secret and is
    // the caller's to handle.
    CStr out(encoded.data(), int(n));
    explicit_bzero(encoded.data(), encoded.size() * sizeof(char16_t));
    return out;
}

bool CInternetSession::CrackUrl(const CStr& url, CStr& host, CStr& path, UrlEndpoint* endpoint)
{
    std::u16string text(url.GetString(), size_t(url.GetLength()));
    if (Lower(std::u16string_view(text).substr(0, 4)) == u"www.") text.insert(0, u"http://");
    // Only the scheme and host are case-insensitive: a path or query may be signed.
    size_t schemeEnd = text.find(u"://");
    if (schemeEnd != std::u16string::npos) {
        // The search starts behind "://", whose own slashes would otherwise end the host at once.
        size_t hostEnd = std::min(text.find_first_of(u"/?#", schemeEnd + 3), text.size());
        Wide_MakeLower(text.data(), hostEnd);
    }
    NetUrlParts parts;
    // The outputs are written only after a successful parse, so a failure leaves the caller's
    // values unchanged.
    if (!NetUrl_Crack(Wide_ToAnsi(text), parts)) return false;
    host = CStr(parts.host.c_str());
    path = CStr(parts.path.c_str());
    if (endpoint) *endpoint = {parts.scheme == "https", int32_t(parts.port)};
    return true;
}

}  // namespace velmor
