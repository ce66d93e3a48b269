/*
 * Makes HTTP transfers through libcurl's multi interface and offers them as blocking calls. A
 * session opens requests; a request is started by Send, or by BeginSend with Write calls and a
 * closing EndSend, and its answer is then taken with Read. Impl::Run drives the transfer on the
 * caller's thread until the awaited state is reached, while the libcurl callbacks report through
 * fields of Impl such as headersDone, inbox and sendPaused. Requests use their session's multi
 * handle, so they must be destroyed before the session.
 */
#include "platform/net/NetSession.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <mutex>
#include <vector>

namespace velmor {
namespace {

// Guards g_caFile, which readers copy out under the lock; the two time limits are atomics and need
// none.
std::mutex g_caLock;
std::string g_caFile;
std::atomic<long> g_connectSeconds{60};
// A transfer that moves less than a byte a second for this long has stalled.
std::atomic<long> g_stallSeconds{60};

}  // namespace

void Net_SetTrustedCaFile(std::string path)
{
    std::lock_guard<std::mutex> lock(g_caLock);
    g_caFile = std::move(path);
}

void Net_SetTimeLimits(long connectSeconds, long stallSeconds)
{
    // Zero or a negative number leaves that limit as it was. Requests take the limits when they
    // are opened, so a change does not affect existing ones.
    if (connectSeconds > 0) g_connectSeconds = connectSeconds;
    if (stallSeconds > 0) g_stallSeconds = stallSeconds;
}

std::string Net_GetTrustedCaFile()
{
    std::lock_guard<std::mutex> lock(g_caLock);
    return g_caFile;
}

namespace {

// Longest single wait for socket activity. Setting the cancel flag does not wake the poll, so this
// is also about how long a cancel can go unnoticed.
constexpr int kPollMs = 1000;

// libcurl's global setup runs once per process, and its result is remembered: after a failure,
// sessions have no multi handle and OpenRequest returns null.
bool GlobalInit()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

// A proxy cannot reach this machine's own addresses.
bool IsLoopback(const std::string& host)
{
    return host == "localhost" || host == "[::1]" || host.starts_with("127.");
}

bool IsTokenChar(char c)
{
    // Zero is excluded first because strchr would find it, as the terminator of the list.
    return c != 0 && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || std::strchr("!#$%&'*+-.^_`|~", c));
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    // The size test comes first because std::equal takes the second range's length on trust. Only
    // ASCII letters are folded, whatever the locale.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
           });
}

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

namespace {

std::atomic<NetWipeHook> g_wipeHook{nullptr};

void WipeBytes(void* bytes, size_t count)
{
    if (!bytes || count == 0) return;
    // A plain memset just before a release may be optimised away; explicit_bzero is not. The hook
    // runs afterwards and so sees the bytes already cleared.
    explicit_bzero(bytes, count);
    if (NetWipeHook hook = g_wipeHook.load()) hook({static_cast<const uint8_t*>(bytes), count});
}

// Whole capacity: bytes past the size may be left from an earlier, longer content.
void WipeString(std::string& text)
{
    // Growing to the capacity does not reallocate, so the old bytes are overwritten where they
    // lie. The buffer itself is kept for reuse.
    text.resize(text.capacity());
    WipeBytes(text.data(), text.size());
    text.clear();
}

void WipeVector(std::vector<uint8_t>& bytes)
{
    bytes.resize(bytes.capacity());
    WipeBytes(bytes.data(), bytes.size());
    bytes.clear();
}

// curl_slist_append copies each line, so the list holds its own copies of the headers and they
// need wiping too. A null list is accepted.
void FreeWipedList(curl_slist* list)
{
    for (curl_slist* node = list; node; node = node->next)
        if (node->data) WipeBytes(node->data, std::strlen(node->data));
    curl_slist_free_all(list);
}

// An answer up to this size (a login's reply) lands in one buffer, never outgrown unwiped.
constexpr size_t kInboxReserve = 64 * 1024;

}  // namespace

void Net_SetWipeHook(NetWipeHook hook) { g_wipeHook = hook; }

// State of one request, reset by Start so that the same request can be sent again.
struct NetRequest::Impl {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    bool post = false;
    std::vector<std::string> headers;
    int64_t declaredLength = -1;  // from a "Content-Length" header; -1: none
    // Owned here: libcurl only keeps the pointer, so the list must outlive any transfer that uses
    // it.
    curl_slist* headerList = nullptr;

    bool attached = false;     // in the multi handle: the transfer runs
    const std::atomic<bool>* cancel = nullptr;  // set by the owner: the transfer ends at the next poll
    bool headersDone = false;  // the final answer's status and headers are in
    // A CURLcode, 0 while nothing has failed.
    int error = 0;
    bool streaming = false;
    bool bodyEnded = false;
    bool sendPaused = false;   // the transfer waits for the next piece of the body

    std::string inbox;  // answer bytes not read yet
    // Everything before this position has been handed to the caller; it does not exceed
    // inbox.size().
    size_t inboxPos = 0;
    // The whole body of a Send, handed to libcurl without a copy of its own.
    std::vector<uint8_t> postBody;
    // The body piece being handed to the transfer: the caller's bytes, which stay put
    // until Write returns, so that no piece is copied twice.
    std::span<const uint8_t> outbox;
    size_t outboxPos = 0;

    Impl() = default;
    // libcurl holds this object's address as callback data, so it must neither be copied nor move.
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl()
    {
        // The easy handle has to leave the multi handle before it is cleaned up, and both steps
        // come before the list and body it points to are freed.
        Detach();
        if (easy) curl_easy_cleanup(easy);
        FreeWipedList(headerList);
        for (std::string& line : headers) WipeString(line);
        WipeString(inbox);
        WipeVector(postBody);
    }

    void Detach()
    {
        // Run, Collect, Start and the destructor can all get here, so a transfer that is already
        // out must not be removed twice.
        if (!attached) return;
        curl_multi_remove_handle(multi, easy);
        attached = false;
    }

    bool Fail(int code)
    {
        // The first failure is kept: when Write fails because the connection was refused earlier,
        // the refusal stays the reported cause. The result is false so that callers can return it
        // directly.
        if (error == 0) error = code;
        return false;
    }

    bool Start(bool stream, std::span<const uint8_t> body);
    void Collect();
    void ResumeSend();

    // Drives the transfer until done() holds; false when the transfer ended first.
    template <class Done>
    bool Run(Done done)
    {
        // The condition is tested before anything else, so state already reached needs no network
        // work and holds even for a transfer that has ended.
        while (!done()) {
            if (!attached) return false;
            if (cancel && cancel->load()) {
                Detach();
                return Fail(CURLE_ABORTED_BY_CALLBACK);
            }
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                Detach();
                return Fail(CURLE_FAILED_INIT);
            }
            Collect();
            // One perform call can both deliver the awaited data and finish the transfer; testing
            // done before attached makes that a success.
            if (done()) return true;
            if (!attached) return false;
            if (curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK) {
                Detach();
                return Fail(CURLE_FAILED_INIT);
            }
        }
        return true;
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* user);
    static size_t OnBody(char* data, size_t size, size_t count, void* user);
    static size_t OnSend(char* buffer, size_t size, size_t count, void* user);
};

size_t NetRequest::Impl::OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto* self = static_cast<Impl*>(user);
    std::string_view line(data, size * count);
    // libcurl passes one header line per call. A status line opens a new block, so the flag falls
    // until that block's empty line arrives.
    if (line.starts_with("HTTP/")) {
        self->headersDone = false;
    } else if (line == "\r\n" || line == "\n") {
        // An interim answer (100 Continue) is followed by the real one.
        long code = 0;
        curl_easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &code);
        if (code >= 200) self->headersDone = true;
    }
    // Any other count would make libcurl abort the transfer.
    return size * count;
}

size_t NetRequest::Impl::OnBody(char* data, size_t size, size_t count, void* user)
{
    auto* self = static_cast<Impl*>(user);
    const size_t n = size * count;
    std::string& inbox = self->inbox;
    if (inbox.size() + n > inbox.capacity()) {
        // Grown here rather than by the string, which would free the old bytes unwiped.
        std::string grown;
        // At least doubles: with a capacity of 65536, 60000 bytes held and 16384 arriving, 131072
        // is reserved. Bytes already read are carried over as well, so inboxPos stays right.
        grown.reserve(std::max(inbox.capacity() * 2, inbox.size() + n));
        grown.assign(inbox);
        WipeString(inbox);
        inbox.swap(grown);
    }
    inbox.append(data, n);
    return n;
}

size_t NetRequest::Impl::OnSend(char* buffer, size_t size, size_t count, void* user)
{
    auto* self = static_cast<Impl*>(user);
    size_t left = self->outbox.size() - self->outboxPos;
    if (left > 0) {
        // A piece larger than libcurl's buffer goes out over several calls: 700000 bytes into a
        // buffer of 524288 take two, the second with 175712.
        size_t n = std::min(size * count, left);
        std::memcpy(buffer, self->outbox.data() + self->outboxPos, n);
        self->outboxPos += n;
        return n;
    }
    // Returning 0 means the end of the body, so it is allowed only after EndSend. An empty outbox
    // before that pauses the transfer until ResumeSend.
    if (self->bodyEnded) return 0;
    self->sendPaused = true;
    return CURL_READFUNC_PAUSE;
}

bool NetRequest::Impl::Start(bool stream, std::span<const uint8_t> body)
{
    // A transfer still running from an earlier send is dropped, and with it whatever of its answer
    // was not read.
    Detach();
    error = 0;
    headersDone = false;
    streaming = stream;
    bodyEnded = false;
    sendPaused = false;
    WipeString(inbox);
    inbox.reserve(kInboxReserve);
    inboxPos = 0;
    outbox = {};
    outboxPos = 0;
    // A body needs a POST. The reset above has already happened, so a refused call also discards
    // the previous answer.
    if (!post && (stream || !body.empty())) return Fail(CURLE_BAD_FUNCTION_ARGUMENT);

    curl_slist* list = nullptr;
    // Expect: 100-continue would hold a body back until the server answers or a second passes.
    for (const std::string& line : headers) {
        curl_slist* longer = curl_slist_append(list, line.c_str());
        // On failure curl_slist_append leaves the list as it was, so the lines gathered so far
        // still have to be freed.
        if (!longer) {
            FreeWipedList(list);
            return Fail(CURLE_OUT_OF_MEMORY);
        }
        list = longer;
    }
    // A header name with nothing after the colon tells libcurl to leave out the header it would
    // otherwise add.
    curl_slist* withExpect = curl_slist_append(list, "Expect:");
    if (!withExpect) {
        FreeWipedList(list);
        return Fail(CURLE_OUT_OF_MEMORY);
    }
    // The old list is released only when the new one is complete, and no transfer is attached that
    // could still read it.
    FreeWipedList(headerList);
    headerList = withExpect;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);

    if (!post) {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (stream) {
        // Null fields make libcurl fetch the body through OnSend; a pointer left by an earlier
        // Send has to be cleared for that. A declared length of -1 leaves the size unknown.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(declaredLength));
    } else {
        // libcurl reads our buffer in place: a copy of its own would be freed unwiped.
        WipeVector(postBody);
        postBody.assign(body.begin(), body.end());
        postBody.push_back(0);
        // The size is that of the body alone, so the zero byte added above is not sent. The byte
        // keeps the pointer non-null for an empty body, which libcurl would otherwise try to fetch
        // through OnSend.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(postBody.data()));
    }
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) return Fail(CURLE_FAILED_INIT);
    attached = true;
    return true;
}

void NetRequest::Impl::Collect()
{
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE || msg->easy_handle != easy) continue;
        // Read before Detach, because removing the handle invalidates the message.
        if (msg->data.result != CURLE_OK) error = msg->data.result;
        Detach();
    }
}

void NetRequest::Impl::ResumeSend()
{
    if (!sendPaused) return;
    // Cleared before the call, since curl_easy_pause may run OnSend at once and that may set the
    // flag again.
    sendPaused = false;
    curl_easy_pause(easy, CURLPAUSE_CONT);
}

NetRequest::NetRequest(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

NetRequest::~NetRequest() = default;

// The flag is only pointed to, so it must live as long as the request uses it; null turns
// cancelling off.
void NetRequest::SetCancel(const std::atomic<bool>* flag) { m_impl->cancel = flag; }

// Takes all of the lines or none: they are gathered in a local list and reach the request only
// after the last one has passed.
bool NetRequest::AddHeaders(std::string_view lines)
{
    std::vector<std::string> added;
    // Lines left here (a refused set) may carry an authorisation too.
    struct WipeLeft {
        std::vector<std::string>& lines;
        ~WipeLeft()
        {
            for (std::string& line : lines) WipeString(line);
        }
    } wipeLeft{added};
    int64_t length = m_impl->declaredLength;
    while (!lines.empty()) {
        // Either line-end character ends a line, so CR LF gives an extra empty line, which is
        // skipped, and no accepted line contains a break.
        size_t end = std::min(lines.find_first_of("\r\n"), lines.size());
        std::string_view line = lines.substr(0, end);
        lines.remove_prefix(std::min(end + 1, lines.size()));
        if (TrimBlanks(line).empty()) continue;

        size_t colon = line.find(':');
        // The name must be non-empty and made of token characters, so a blank before the colon is
        // refused. A NUL is refused because the line goes to libcurl as a C string and would be
        // cut there.
        if (colon == 0 || colon == std::string_view::npos || line.find('\0') != std::string_view::npos ||
            !std::all_of(line.begin(), line.begin() + colon, IsTokenChar))
            return m_impl->Fail(CURLE_BAD_FUNCTION_ARGUMENT);
        if (EqualsNoCase(line.substr(0, colon), "Content-Length")) {
            std::string_view value = TrimBlanks(line.substr(colon + 1));
            auto [end2, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
            // The whole value must be a number: "12x" stops at the x and is refused, as is a
            // negative length or one too large for 64 bits.
            if (ec != std::errc() || end2 != value.data() + value.size() || length < 0)
                return m_impl->Fail(CURLE_BAD_FUNCTION_ARGUMENT);
        }
        added.emplace_back(line);
    }
    // Moved, not copied: a line may carry an authorisation, wiped only where it ends up.
    m_impl->headers.insert(m_impl->headers.end(), std::make_move_iterator(added.begin()),
                           std::make_move_iterator(added.end()));
    m_impl->declaredLength = length;
    return true;
}

// Returns once the final headers are in; the body is fetched by Read. An HTTP error status is
// still true here and is seen through StatusCode.
bool NetRequest::Send(std::span<const uint8_t> body)
{
    if (!m_impl->Start(false, body)) return false;
    return m_impl->Run([this] { return m_impl->headersDone; });
}

bool NetRequest::BeginSend()
{
    if (!m_impl->post) return m_impl->Fail(CURLE_BAD_FUNCTION_ARGUMENT);
    if (!m_impl->Start(true, {})) return false;
    // Connected and the headers out once the transfer asks for the body.
    return m_impl->Run([this] { return m_impl->sendPaused || m_impl->headersDone; });
}

bool NetRequest::Write(std::span<const uint8_t> bytes)
{
    Impl& s = *m_impl;
    if (!s.streaming || s.bodyEnded || !s.attached) return s.Fail(CURLE_SEND_ERROR);
    // The caller's bytes are used in place, so this call must not return while libcurl may still
    // take from them.
    s.outbox = bytes;
    s.outboxPos = 0;
    s.ResumeSend();
    // True means libcurl has taken every byte, not that the server has received them.
    bool taken = s.Run([&s] { return s.outboxPos == s.outbox.size(); });
    // Dropped on failure too, as the caller may free the bytes after the return.
    s.outbox = {};
    s.outboxPos = 0;
    return taken || s.Fail(CURLE_SEND_ERROR);
}

bool NetRequest::EndSend()
{
    Impl& s = *m_impl;
    if (!s.streaming || s.bodyEnded) return s.Fail(CURLE_SEND_ERROR);
    // Set before resuming, so that OnSend reports the end of the body instead of pausing again.
    s.bodyEnded = true;
    s.ResumeSend();
    return s.Run([&s] { return s.headersDone; });
}

// Keeps going until the buffer is full, so a short count means that the answer ended, failed or
// cannot be read yet. LastError tells a failure from a normal end.
size_t NetRequest::Read(std::span<uint8_t> buffer)
{
    Impl& s = *m_impl;
    size_t got = 0;
    while (got < buffer.size()) {
        size_t available = s.inbox.size() - s.inboxPos;
        if (available > 0) {
            size_t n = std::min(available, buffer.size() - got);
            std::memcpy(buffer.data() + got, s.inbox.data() + s.inboxPos, n);
            s.inboxPos += n;
            got += n;
            continue;
        }
        // Read by the caller: wiped here, so the answer is only ever in the caller's hands.
        WipeBytes(s.inbox.data(), s.inbox.size());
        s.inbox.clear();
        s.inboxPos = 0;
        // No waiting before the headers are in or while a streamed body is still open: that
        // transfer would be waiting for the caller's next piece.
        if (!s.attached || !s.headersDone || (s.streaming && !s.bodyEnded)) break;
        if (!s.Run([&s] { return s.inbox.size() > s.inboxPos; })) break;
    }
    return got;
}

int NetRequest::StatusCode() const
{
    long code = 0;
    curl_easy_getinfo(m_impl->easy, CURLINFO_RESPONSE_CODE, &code);
    // An interim code such as 100 is not shown; the result is -1 until the final headers have
    // arrived.
    return m_impl->headersDone ? int(code) : -1;
}

int64_t NetRequest::ContentLength() const
{
    // libcurl also reports -1 when the server gave no length, so -1 does not by itself mean that
    // the headers are outstanding.
    curl_off_t length = -1;
    curl_easy_getinfo(m_impl->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return m_impl->headersDone ? int64_t(length) : -1;
}

// Seconds since 1970, or -1 when the server sent no date; libcurl gathers it because OpenRequest
// sets CURLOPT_FILETIME.
int64_t NetRequest::LastModified() const
{
    curl_off_t time = -1;
    curl_easy_getinfo(m_impl->easy, CURLINFO_FILETIME_T, &time);
    return m_impl->headersDone ? int64_t(time) : -1;
}

int NetRequest::LastError() const { return m_impl->error; }

std::string NetRequest::LastErrorText() const
{
    switch (m_impl->error) {
    case CURLE_OK:
        return {};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "The server's name could not be found; the computer may not be connected to the internet.";
    case CURLE_COULDNT_CONNECT:
        return "The server could not be reached or refused the connection.";
    case CURLE_OPERATION_TIMEDOUT:
        return "The server did not answer in time.";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
        return "A secure connection to the server could not be made: its certificate could not be verified.";
    case CURLE_ABORTED_BY_CALLBACK:
        return "The transfer was stopped.";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return "The connection to the server broke off.";
    default:
        // Codes without a wording above fall back to libcurl's own short text.
        return curl_easy_strerror(CURLcode(m_impl->error));
    }
}

NetSession::NetSession(std::string_view userAgent) : m_userAgent(userAgent)
{
    // A failure is not reported here; it shows when OpenRequest returns null.
    if (GlobalInit()) m_multi = curl_multi_init();
}

NetSession::~NetSession()
{
    if (m_multi) curl_multi_cleanup(static_cast<CURLM*>(m_multi));
}

std::unique_ptr<NetRequest> NetSession::OpenRequest(const NetTarget& target)
{
    if (!m_multi || target.host.empty()) return nullptr;
    auto impl = std::make_unique<NetRequest::Impl>();
    impl->multi = static_cast<CURLM*>(m_multi);
    impl->post = target.post;
    impl->easy = curl_easy_init();
    if (!impl->easy) return nullptr;

    // A port of 0 or less becomes 443 or 80 by scheme, and a path "a" is sent as "/a".
    int port = target.port > 0 ? target.port : target.secure ? 443 : 80;
    std::string url = std::string(target.secure ? "https://" : "http://") + target.host + ":" + std::to_string(port) +
                      (target.path.starts_with('/') ? "" : "/") + target.path;
    CURL* easy = impl->easy;
    // libcurl copies string options, so the local strings here may go once they are set.
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_USERAGENT, m_userAgent.c_str());
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A redirect is handed to the caller as the answer, with its 3xx status, and the request's
    // headers are not sent on to another place.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // The first setting checks the certificate's chain, the second that it was issued for this
    // host; both are needed.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    std::string caFile = Net_GetTrustedCaFile();
    if (!caFile.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
        // Without this, authorities in libcurl's default directory would be accepted beside those
        // in the file.
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, g_connectSeconds.load());
    // Together with the next setting this ends only a stalled transfer; a slow one that keeps
    // moving has no overall limit.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, g_stallSeconds.load());
    curl_easy_setopt(easy, CURLOPT_FILETIME, 1L);
    // The star bypasses any proxy, including one taken from the environment.
    if (IsLoopback(target.host)) curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &NetRequest::Impl::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, impl.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &NetRequest::Impl::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, impl.get());
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &NetRequest::Impl::OnSend);
    curl_easy_setopt(easy, CURLOPT_READDATA, impl.get());
    // A streamed body is handed over in large pieces: a larger send buffer means fewer
    // calls for them and fuller TLS records.
    curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
    // Only the pointer changes hands, so the address given to the callbacks stays valid.
    return std::make_unique<NetRequest>(std::move(impl));
}

}  // namespace velmor
