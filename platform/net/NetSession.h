// HTTP and HTTPS exchanges over libcurl in the shape the internet session drives them:
// a session with the program's user agent and a connection cache, and one request at a
// time whose body is sent whole or streamed in pieces and whose answer is read in
// pieces. Certificates are always verified (peer and host name), against the system store
// or a CA file the program names in its place; proxies come from
// the environment (http_proxy, https_proxy, no_proxy) and are never used for loopback.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace velmor {

struct NetTarget {
    bool secure = false;  // HTTPS
    bool post = false;    // POST, else GET
    std::string host;     // an IPv6 address in brackets
    int port = 0;         // 0: 443 when secure, else 80
    std::string path;     // path and query, percent-encoded
};

// The certificate file trusted in place of the system store by requests opened after the
// call; empty: the system store. Verification itself is never turned off.
void Net_SetTrustedCaFile(std::string path);
std::string Net_GetTrustedCaFile();

// How long making a connection may take, and how long a transfer may move nothing, before
// requests opened after the call fail as timed out: 60 seconds each unless set (tests
// shorten them). A value of 0 or less leaves that limit as it is.
void Net_SetTimeLimits(long connectSeconds, long stallSeconds);

// Called with every buffer that held a request's headers, body or answer, just after it
// was wiped and before it is freed: a test's look at what a request leaves in memory.
// Null (the default): none.
using NetWipeHook = void (*)(std::span<const uint8_t> bytes);
void Net_SetWipeHook(NetWipeHook hook);

class NetRequest {
    struct Impl;

public:
    explicit NetRequest(std::unique_ptr<Impl> impl);  // made by NetSession::OpenRequest
    NetRequest(const NetRequest&) = delete;
    NetRequest& operator=(const NetRequest&) = delete;
    ~NetRequest();

    // A flag another thread may raise to end a running transfer (within a second) as a
    // failure; null: none. The flag must outlive the request.
    void SetCancel(const std::atomic<bool>* flag);

    // Adds "Name: value" lines, separated by CR, LF or both, to the next send. False,
    // with nothing added, when a line has no name.
    bool AddHeaders(std::string_view lines);

    // Sends the request with its whole body (a GET takes none) and waits for the status
    // and headers of the answer. Sending again starts the request anew. The body, which
    // may hold a password, is kept in one buffer of ours that is wiped when the request
    // ends or is sent again; so are the headers and the answer.
    bool Send(std::span<const uint8_t> body);

    // Streams a POST body instead: BeginSend (connects and sends the headers), Write
    // each piece, EndSend (ends the body and waits for the answer). A "Content-Length"
    // header added before gives the body's length; without one the body goes chunked.
    bool BeginSend();
    bool Write(std::span<const uint8_t> bytes);  // true when every byte was taken
    bool EndSend();

    // Reads the answer's body until buffer is full or the body ends; the bytes read.
    // 0 at the end, on failure, before a send and while a streamed body is still open.
    size_t Read(std::span<uint8_t> buffer);

    int StatusCode() const;         // -1 before an answer
    int64_t ContentLength() const;  // -1 when the answer names none
    int64_t LastModified() const;   // Unix seconds; -1 when the answer names none

    // The libcurl error number of the last failed step (the transfer's result once it
    // ended); 0 when nothing failed.
    int LastError() const;
    // That failure in a person's words; empty when nothing failed.
    std::string LastErrorText() const;

private:
    friend class NetSession;

    std::unique_ptr<Impl> m_impl;
};

class NetSession {
public:
    explicit NetSession(std::string_view userAgent);
    NetSession(const NetSession&) = delete;
    NetSession& operator=(const NetSession&) = delete;
    ~NetSession();

    bool IsOpen() const { return m_multi != nullptr; }

    // A request of this session, or null. One request runs at a time, and every
    // request is destroyed before its session.
    std::unique_ptr<NetRequest> OpenRequest(const NetTarget& target);

private:
    std::string m_userAgent;
    void* m_multi = nullptr;  // the CURLM handle; it keeps the connections between requests
};

}  // namespace velmor
