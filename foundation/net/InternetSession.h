// CInternetSession: the program's HTTP and HTTPS client: GET, POST, an answer read into
// a stream or as text, and a file upload streamed between a text prefix and suffix,
// with progress and cancel through CInternetSessionCB. Failures are logged.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "foundation/Str.h"
#include "platform/fs/fileio/FileIo.h"

namespace velmor {

class CFileStream;
class NetSession;
class NetRequest;

// Progress of a transfer, on the transfer's thread.
class CInternetSessionCB {
public:
    // Bytes done and the total; false cancels the transfer.
    virtual bool InternetSessionCB_Progress(int64_t done, int64_t total) = 0;

protected:
    ~CInternetSessionCB() = default;
};

// The scheme and port an address names besides its host and path.
struct UrlEndpoint {
    bool https = false;
    int32_t port = 0;  // 0: the scheme's own
};

// Most bytes one ReadChunk reads.
inline constexpr size_t kInternetChunk = 10000;

class CInternetSession {
public:
    // HTTPS when secure (port 443), else HTTP (port 80); the user agent is "VelmorPC"
    // and proxies are the system's.
    explicit CInternetSession(bool secure);
    CInternetSession(const CInternetSession&) = delete;
    CInternetSession& operator=(const CInternetSession&) = delete;
    ~CInternetSession();

    // Opens a request for the address, closing one still open. An "https" address, or
    // a secure session, goes over HTTPS; a port in the address is used. A GET is sent
    // at once and succeeds on status 200; a POST is only opened, for the caller to add
    // headers and send.
    bool OpenRequest(bool post, const CStr& url);
    // Header lines ("Name: value", CR LF between them) for the request's send.
    bool AddHeaders(const CStr& headers);
    // Sends the request with the header lines and body; true on status 200.
    bool SendRequest(const CStr& headers, const void* body, size_t length);
    // The same with the body text sent as UTF-8.
    bool SendRequestText(const CStr& body, const CStr& headers);
    // A piece of a streamed body (see UploadFile); true when all of it was written.
    bool Write(const void* bytes, size_t count);
    bool WriteText(const CStr& text);  // as UTF-8; false for an empty text

    // Up to kInternetChunk bytes of the answer (fewer only at its end); 0 at the end,
    // on failure or without a request.
    size_t ReadChunk(std::span<uint8_t> buffer);
    // The whole answer, read as UTF-8; empty when nothing was read, the transfer
    // failed, or the answer is beyond kMaxResponseText bytes.
    CStr ReadResponseText();

    int32_t GetStatusCode();      // -1 without an answer
    int64_t GetContentLength();   // -1 without a request, 0 when the answer names none
    FileTime GetLastModified();   // 0 when the answer names none
    bool GetContentInfo(int64_t& length, FileTime& lastModified);

    // Reads the answer into target (emptied first) in blocks of its Content-Length
    // held to 1000..10000 bytes, reporting (bytes so far, Content-Length) after each.
    bool DownloadToFile(CFileStream& target, CInternetSessionCB* callback);
    // Sends prefix, the file's bytes and suffix as the body of the open POST request,
    // whose headers (Content-Length of all three included) the caller has added. The
    // callback hears (bytes of the file sent, file size) after each block of 10240
    // bytes. True on status 201.
    bool UploadFile(const CStr& prefix, const CStr& path, const CStr& suffix, CInternetSessionCB* callback);

    // A flag another thread may raise to end the running and later transfers of this
    // session as failures (noticed within a second); it must outlive the session.
    void SetCancelFlag(const std::atomic<bool>* flag) { m_cancel = flag; }

    // Why the last request failed, in a person's words: the transfer's fault, or the
    // server's status when it answered otherwise than expected. Empty when nothing failed.
    CStr GetFailureText();

    // Closes the request, then the session; the object cannot be used again.
    void Close();

    // Logs the request's error number, its status and a bounded start of the answer
    // with anything that looks like a credential masked. The request's body is never
    // logged.
    void LogErr();

    // UTF-8 bytes of the text with ASCII letters and digits kept and every other byte
    // as "%XX".
    static CStr UrlEncode(const CStr& text);
    // Splits an address into host and path (with its query). Only the scheme and host
    // are lower-cased; an address starting with "www." is taken as http. The path is
    // percent-encoded where it must be, the fragment dropped.
    static bool CrackUrl(const CStr& url, CStr& host, CStr& path, UrlEndpoint* endpoint = nullptr);

    // Longest answer ReadResponseText takes.
    static constexpr size_t kMaxResponseText = 16 * 1024 * 1024;

private:
    int32_t m_secure;
    std::unique_ptr<NetSession> m_session;
    std::unique_ptr<NetRequest> m_request;
    const std::atomic<bool>* m_cancel = nullptr;
};

}  // namespace velmor
