// Test helper: an HTTPS server on 127.0.0.1 for the web-service tests, with its
// certificates made by the openssl command at test time: a test CA and a server
// certificate it signed for IP 127.0.0.1, and a self-signed one for refusals. It serves
// files by path with a status, Content-Length and Last-Modified given or left out, answers
// slowly or stalls on request, reads a request's body (slowly on request), counts requests
// and keeps their raw bytes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ToolRun.h"

namespace velmor {

// The certificates of one test run, in a folder of their own.
class TestCertificates {
public:
    TestCertificates()
    {
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
        const std::string quiet = " 2>/dev/null";
        std::string ext = "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
        WriteBytes(m_dir / "server.ext", std::vector<uint8_t>(ext.begin(), ext.end()));
        m_ok = RunTool("openssl req -x509" + ec + " -days 2 -subj /CN=Velmor-Test-CA -keyout " + m_dir.Quoted("ca.key") +
                       " -out " + m_dir.Quoted("ca.pem") + quiet) &&
               RunTool("openssl req" + ec + " -subj /CN=127.0.0.1 -keyout " + m_dir.Quoted("server.key") + " -out " +
                       m_dir.Quoted("server.csr") + quiet) &&
               RunTool("openssl x509 -req -days 2 -in " + m_dir.Quoted("server.csr") + " -CA " + m_dir.Quoted("ca.pem") +
                       " -CAkey " + m_dir.Quoted("ca.key") + " -CAcreateserial -extfile " + m_dir.Quoted("server.ext") +
                       " -out " + m_dir.Quoted("server.pem") + quiet) &&
               RunTool("openssl req -x509" + ec + " -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1" +
                       " -keyout " + m_dir.Quoted("self.key") + " -out " + m_dir.Quoted("self.pem") + quiet);
    }
    bool IsOk() const { return m_ok; }
    std::string CaFile() const { return (m_dir / "ca.pem").string(); }
    std::string ServerCert() const { return (m_dir / "server.pem").string(); }
    std::string ServerKey() const { return (m_dir / "server.key").string(); }
    std::string SelfSignedCert() const { return (m_dir / "self.pem").string(); }
    std::string SelfSignedKey() const { return (m_dir / "self.key").string(); }

private:
    ToolDir m_dir;
    bool m_ok = false;
};

// What a path answers.
struct HttpsFile {
    int status = 200;
    std::string body;
    bool sendLength = true;     // Content-Length, else the end of the connection ends the body
    std::string lastModified;   // the header's value; empty: none
    int stallMs = 0;            // silence after the request before anything is sent
    int slowBytes = 0;          // >0: the body in pieces of this many bytes ...
    int slowPauseMs = 0;        // ... with this pause between them
    int readBytes = 0;          // >0: the request's body read in pieces of this many bytes ...
    int readPauseMs = 0;        // ... with this pause between them
    bool keepBody = true;       // else only the body's bytes are counted
};

// What the server saw of one request.
struct HttpsSeen {
    std::string path;
    std::string raw;           // the head, up to and with its empty line
    std::string body;          // when the path keeps bodies
    int64_t bodyBytes = 0;     // the body's bytes received
    int64_t announced = -1;    // the request's Content-Length; -1: none
};

inline HttpsFile HttpsBody(int status, std::string body)
{
    HttpsFile file;
    file.status = status;
    file.body = std::move(body);
    return file;
}

class HttpsTestServer {
public:
    // Serves with the certificate and key given (PEM files).
    HttpsTestServer(const std::string& certFile, const std::string& keyFile)
    {
        // A client that goes away mid-request (a cancelled upload) must not end the test
        // run when the server writes its answer or its close.
        signal(SIGPIPE, SIG_IGN);
        m_ctx = SSL_CTX_new(TLS_server_method());
        if (!m_ctx || SSL_CTX_use_certificate_chain_file(m_ctx, certFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(m_ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
            return;
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&addr), size) != 0 || listen(m_listen, 8) != 0 ||
            getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &size) != 0)
            return;
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~HttpsTestServer()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_listen >= 0) close(m_listen);
        SSL_CTX_free(m_ctx);
    }
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    bool IsUp() const { return m_port != 0; }
    int Port() const { return m_port; }
    std::string Base() const { return "https://127.0.0.1:" + std::to_string(m_port); }

    void Put(const std::string& path, HttpsFile file)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_files[path] = std::move(file);
    }
    // Requests that asked for path (any path when empty).
    int Count(const std::string& path = {})
    {
        std::lock_guard<std::mutex> lock(m_lock);
        int n = 0;
        for (const HttpsSeen& s : m_seen) n += path.empty() || s.path == path;
        return n;
    }
    // The raw bytes of every request's head, in order.
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<std::string> out;
        for (const HttpsSeen& s : m_seen) out.push_back(s.raw);
        return out;
    }
    // Every request with its body, once the connection being served (if any) is done.
    std::vector<HttpsSeen> Seen()
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (m_busy && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard<std::mutex> lock(m_lock);
        return m_seen;
    }
    // Handshakes that failed (a client refusing the certificate).
    int FailedHandshakes() const { return m_failedHandshakes; }

private:

    void Serve()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            m_busy = true;
            timeval wait{5, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
            SSL* ssl = SSL_new(m_ctx);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1) Answer(ssl);
            else ++m_failedHandshakes;
            ERR_clear_error();
            SSL_shutdown(ssl);
            SSL_free(ssl);
            close(fd);
            m_busy = false;
        }
    }

    // Sleeps in short steps so that the server's end is never held up for long.
    bool Pause(int ms)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (m_stop) return false;
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                end - std::chrono::steady_clock::now(), std::chrono::milliseconds(10)));
        }
        return true;
    }

    bool Send(SSL* ssl, const std::string& data)
    {
        return data.empty() || SSL_write(ssl, data.data(), int(data.size())) == int(data.size());
    }

    static int64_t ContentLength(const std::string& head)
    {
        std::string lower = head;
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        size_t at = lower.find("\r\ncontent-length:");
        if (at == std::string::npos) return -1;
        return std::strtoll(head.c_str() + at + 17, nullptr, 10);
    }

    // Reads the body the head announced (none without a length); false when the
    // connection ended first.
    bool ReadBody(SSL* ssl, const HttpsFile& file, std::string first, HttpsSeen& seen)
    {
        if (seen.announced <= 0) return true;
        auto take = [&](const char* bytes, size_t n) {
            n = size_t(std::min<int64_t>(int64_t(n), seen.announced - seen.bodyBytes));
            if (file.keepBody) seen.body.append(bytes, n);
            seen.bodyBytes += int64_t(n);
        };
        take(first.data(), first.size());
        std::vector<char> buffer(65536);
        while (seen.bodyBytes < seen.announced) {
            int want = int(std::min<int64_t>(int64_t(buffer.size()), seen.announced - seen.bodyBytes));
            if (file.readBytes > 0) {
                want = std::min(want, file.readBytes);
                if (!Pause(file.readPauseMs)) return false;
            }
            int n = SSL_read(ssl, buffer.data(), want);
            if (n <= 0) return false;
            take(buffer.data(), size_t(n));
        }
        return true;
    }

    void Answer(SSL* ssl)
    {
        std::string in;
        char buffer[4096];
        while (in.find("\r\n\r\n") == std::string::npos && in.size() < 65536) {
            int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0) return;
            in.append(buffer, size_t(n));
        }
        size_t space1 = in.find(' ');
        size_t space2 = in.find(' ', space1 + 1);
        std::string path = space1 == std::string::npos ? "" : in.substr(space1 + 1, space2 - space1 - 1);
        HttpsFile file;
        bool found = false;
        size_t headEnd = in.find("\r\n\r\n") + 4;
        HttpsSeen seen{path, in.substr(0, headEnd), {}, 0, ContentLength(in.substr(0, headEnd))};
        size_t index;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_seen.push_back(seen);
            index = m_seen.size() - 1;
            auto it = m_files.find(path);
            if (it != m_files.end()) {
                file = it->second;
                found = true;
            }
        }
        if (!found) file = HttpsBody(404, "not here");
        if (!ReadBody(ssl, file, in.substr(headEnd), seen)) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_seen[index] = std::move(seen);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_seen[index] = std::move(seen);
        }
        if (file.stallMs > 0 && !Pause(file.stallMs)) return;
        std::string head = "HTTP/1.1 " + std::to_string(file.status) + " Answer\r\nConnection: close\r\n";
        if (file.sendLength) head += "Content-Length: " + std::to_string(file.body.size()) + "\r\n";
        if (!file.lastModified.empty()) head += "Last-Modified: " + file.lastModified + "\r\n";
        if (!Send(ssl, head + "\r\n")) return;
        if (file.slowBytes <= 0) {
            Send(ssl, file.body);
            return;
        }
        for (size_t i = 0; i < file.body.size(); i += size_t(file.slowBytes)) {
            if (!Send(ssl, file.body.substr(i, size_t(file.slowBytes))) || !Pause(file.slowPauseMs)) return;
        }
    }

    SSL_CTX* m_ctx = nullptr;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_failedHandshakes{0};
    std::mutex m_lock;
    std::map<std::string, HttpsFile> m_files;
    std::vector<HttpsSeen> m_seen;
    std::atomic<bool> m_busy{false};
    std::thread m_thread;
};

}  // namespace velmor
