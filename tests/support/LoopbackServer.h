// Test helper: a small plain-HTTP server on 127.0.0.1 answered by the test's handler,
// with a TLS mode that only shakes hands, and a TLS context whose certificate nobody
// trusts. Full HTTPS exchanges are served by HttpsTestServer.h.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/Str.h"

namespace velmor {

// What the server saw of one request.
struct Exchange {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
    bool complete = false;       // the whole request (or TLS handshake) arrived
    unsigned long tlsError = 0;  // why a TLS handshake failed

    std::string Header(const std::string& name) const
    {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct Reply {
    explicit Reply(int status = 200, std::string body = {}, bool chunked = false, int64_t announced = -1,
                   std::string headers = {})
        : status(status), body(std::move(body)), chunked(chunked), announced(announced), headers(std::move(headers))
    {
    }
    int status;
    std::string body;
    bool chunked;       // sent in chunks, without a Content-Length
    int64_t announced;  // a Content-Length other than the body's
    std::string headers;  // extra lines, each ending in CR LF
};

// A small HTTP/1.1 server on 127.0.0.1: one connection at a time, one request per
// connection, answered by the test's handler. It ends by itself after a few connections or
// seconds, so a test that goes wrong cannot hang. With a TLS context it only shakes hands,
// to see whether the client takes its certificate.
class LoopbackServer {
public:
    using Handler = std::function<Reply(const Exchange&)>;

    explicit LoopbackServer(Handler handler, int maxConnections = 8, SSL_CTX* tls = nullptr)
        : m_handler(std::move(handler)), m_maxConnections(maxConnections), m_tls(tls)
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&addr), size) != 0 || listen(m_listen, 4) != 0 ||
            getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &size) != 0)
            return;
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~LoopbackServer()
    {
        Stop();
        if (m_listen >= 0) close(m_listen);
    }

    bool IsUp() const { return m_port != 0; }
    CStr Url(const std::string& path) const
    {
        return CStr(("http://127.0.0.1:" + std::to_string(m_port) + path).c_str());
    }

    // Waits for the server to end; what it saw, in order.
    std::vector<Exchange> Stop()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        return m_seen;
    }

private:
    static constexpr auto kLifetime = std::chrono::seconds(30);
    static constexpr int kIoWaitMs = 5000;

    void Serve()
    {
        auto deadline = std::chrono::steady_clock::now() + kLifetime;
        for (int served = 0; served < m_maxConnections && std::chrono::steady_clock::now() < deadline;) {
            // A stop still serves the connections already made.
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) {
                if (m_stop) break;
                continue;
            }
            int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++served;
            m_seen.push_back(m_tls ? Handshake(fd) : Answer(fd));
            close(fd);
        }
    }

    // More bytes of the connection; false at its end, on error or after a long silence.
    static bool Receive(int fd, std::string& into)
    {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kIoWaitMs) <= 0) return false;
        char buffer[16384];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        into.append(buffer, size_t(n));
        return true;
    }

    static bool SendAll(int fd, std::string_view data)
    {
        while (!data.empty()) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, kIoWaitMs) <= 0) return false;
            ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(size_t(n));
        }
        return true;
    }

    static bool ReadChunked(int fd, std::string& rest, std::string& body)
    {
        for (;;) {
            size_t lineEnd;
            while ((lineEnd = rest.find("\r\n")) == std::string::npos)
                if (!Receive(fd, rest)) return false;
            size_t size = std::strtoul(rest.c_str(), nullptr, 16);
            rest.erase(0, lineEnd + 2);
            while (rest.size() < size + 2)
                if (!Receive(fd, rest)) return false;
            body.append(rest, 0, size);
            rest.erase(0, size + 2);
            if (size == 0) return true;
        }
    }

    Exchange Answer(int fd)
    {
        Exchange seen;
        std::string in;
        size_t headEnd;
        while ((headEnd = in.find("\r\n\r\n")) == std::string::npos)
            if (in.size() > 65536 || !Receive(fd, in)) return seen;
        std::string head = in.substr(0, headEnd + 2);
        std::string rest = in.substr(headEnd + 4);
        size_t lineEnd = head.find("\r\n");
        std::string requestLine = head.substr(0, lineEnd);
        size_t space1 = requestLine.find(' '), space2 = requestLine.rfind(' ');
        seen.method = requestLine.substr(0, space1);
        seen.target = requestLine.substr(space1 + 1, space2 - space1 - 1);
        for (size_t i = lineEnd + 2; i < head.size();) {
            size_t end = head.find("\r\n", i);
            std::string line = head.substr(i, end - i);
            i = end + 2;
            size_t colon = line.find(':');
            std::string name = line.substr(0, colon);
            for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
            size_t value = line.find_first_not_of(' ', colon + 1);
            seen.headers[name] = value == std::string::npos ? "" : line.substr(value);
        }
        if (seen.Header("transfer-encoding") == "chunked") {
            seen.complete = ReadChunked(fd, rest, seen.body);
        } else {
            size_t length = std::strtoul(seen.Header("content-length").c_str(), nullptr, 10);
            while (rest.size() < length)
                if (!Receive(fd, rest)) break;
            seen.complete = rest.size() >= length;
            seen.body = rest.substr(0, length);
        }
        if (!seen.complete) return seen;

        Reply reply = m_handler(seen);
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Answer\r\nConnection: close\r\n" + reply.headers;
        if (reply.chunked) {
            out += "Transfer-Encoding: chunked\r\n\r\n";
            for (size_t i = 0; i < reply.body.size(); i += 700) {
                std::string piece = reply.body.substr(i, 700);
                char size[16];
                std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
                out += size + piece + "\r\n";
            }
            out += "0\r\n\r\n";
        } else {
            int64_t length = reply.announced >= 0 ? reply.announced : int64_t(reply.body.size());
            out += "Content-Length: " + std::to_string(length) + "\r\n\r\n" + reply.body;
        }
        SendAll(fd, out);
        return seen;
    }

    Exchange Handshake(int fd)
    {
        Exchange seen;
        timeval wait{kIoWaitMs / 1000, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        SSL* ssl = SSL_new(m_tls);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) seen.complete = true;
        else seen.tlsError = ERR_peek_last_error();
        ERR_clear_error();
        SSL_free(ssl);
        return seen;
    }

    Handler m_handler;
    int m_maxConnections;
    SSL_CTX* m_tls;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<Exchange> m_seen;
};

// A TLS server context with a certificate signed by nobody the system trusts.
class SelfSignedTls {
public:
    SelfSignedTls()
    {
        m_key = EVP_EC_gen("P-256");
        m_cert = X509_new();
        X509_set_version(m_cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(m_cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(m_cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(m_cert), 3600);
        X509_set_pubkey(m_cert, m_key);
        X509_NAME* name = X509_get_subject_name(m_cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(m_cert, name);
        X509_sign(m_cert, m_key, EVP_sha256());
        m_ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(m_ctx, m_cert);
        SSL_CTX_use_PrivateKey(m_ctx, m_key);
    }
    ~SelfSignedTls()
    {
        SSL_CTX_free(m_ctx);
        X509_free(m_cert);
        EVP_PKEY_free(m_key);
    }
    SSL_CTX* Context() const { return m_ctx; }

private:
    EVP_PKEY* m_key;
    X509* m_cert;
    SSL_CTX* m_ctx;
};

}  // namespace velmor
