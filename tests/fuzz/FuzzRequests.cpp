// The open requests of later starts: a conversation's bytes served as the instance serves
// a peer (over a connected socket pair, so that the records are read as they arrive), the
// commands interpreted as the main window does; and open commands made from a path must
// give the path back.
#include <sys/socket.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "FuzzEntry.h"
#include "platform/instance/OpenRecords.h"
#include "platform/pipe/LocalPipe.h"
#include "shell/DdeServer.h"

namespace velmor {
namespace {

// An input this small, and the acknowledgements it can draw (10 bytes for an 8-byte
// record), fit in a socket pair's default buffers.
constexpr size_t kSmallInput = 16 * 1024;

// Plays the peer: sends the bytes and ends its writing, while taking every answer.
void Converse(const uint8_t* data, size_t size)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    CLocalPipe server(fds[0]);
    CLocalPipe peer(fds[1]);
    auto write = [&] {
        for (size_t sent = 0; sent < size;) {
            const long n = peer.Send(data + sent, size - sent);
            if (n <= 0) break;
            sent += size_t(n);
        }
        shutdown(peer.Fd(), SHUT_WR);
    };
    auto answer = [&] {
        char buffer[4096];
        while (peer.Read(buffer, sizeof buffer, 10000) != 0) {
        }
    };
    CDdeServer dde(CStr(u"VelmorPC"), 0);
    if (size <= kSmallInput) {
        // The bytes and the answers to them fit the socket's buffers: no threads needed.
        write();
        OpenRecords_Converse(server, dde, -1, nullptr);
        server.Close();
        answer();
    } else {
        std::thread writer(write);
        std::thread answers(answer);
        OpenRecords_Converse(server, dde, -1, nullptr);
        writer.join();
        server.Close();
        answers.join();
    }
    dde.Dispatch(kMsgDdeExecute);
    for (const std::u16string& path : dde.GetQueue())
        if (path.find(u'"') != std::u16string::npos) std::abort();  // a path ends at the first quote
}

void RoundTrip(const uint8_t* data, size_t size)
{
    std::u16string path(size / 2, u'\0');
    for (size_t i = 0; i < path.size(); ++i) path[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
    std::u16string command, back;
    if (!CDdeServer::MakeOpenCommand(path, command)) {
        if (path.find(u'"') == std::u16string::npos) std::abort();  // only a quote is refused
        return;
    }
    if (!CDdeServer::ParseOpen(command, back) || back != path) std::abort();
}

// The first byte picks: even a conversation, odd a path for the round trip.
void RunOpenRequest(const uint8_t* data, size_t size)
{
    if (size < 1) return;
    if (data[0] % 2 == 0) Converse(data + 1, size - 1);
    else RoundTrip(data + 1, size - 1);
}

void AppendRecord(std::string& out, OpenRecordKind kind, const std::u16string& text)
{
    const uint32_t header[2] = {uint32_t(kind), uint32_t(text.size() * 2)};
    for (uint32_t v : header)
        for (int i = 0; i < 4; ++i) out += char(v >> (8 * i));
    for (char16_t c : text) {
        out += char(c & 0xFF);
        out += char(c >> 8);
    }
}

void OpenRequestSeeds(std::vector<std::string>& out)
{
    std::string conversation(1, '\0');
    AppendRecord(conversation, OpenRecordKind::Initiate, std::u16string(u"VelmorPC\0system", 15));
    AppendRecord(conversation, OpenRecordKind::Execute, u"open(\"/m/a.mix\")");
    AppendRecord(conversation, OpenRecordKind::Execute, u"OPEN(\"/m/b.mix\")");
    AppendRecord(conversation, OpenRecordKind::Execute, u"open(\"/m/\u00e9t\u00e9.vmz");
    AppendRecord(conversation, OpenRecordKind::Execute, u"open(\"\")");
    AppendRecord(conversation, OpenRecordKind::Terminate, u"");
    out.push_back(conversation);
    std::string refused(1, '\0');
    AppendRecord(refused, OpenRecordKind::Initiate, std::u16string(u"VelmorPC\0topics", 15));
    AppendRecord(refused, OpenRecordKind::Execute, u"open(\"/m/a.mix\")");
    out.push_back(refused);
    std::string path(1, '\1');
    for (char16_t c : std::u16string(u"/home/u/Party \u00e9.mix")) {
        path += char(c & 0xFF);
        path += char(c >> 8);
    }
    out.push_back(path);
}

}  // namespace

const FuzzTarget kFuzzOpenRequestTarget{"openrequest", RunOpenRequest, OpenRequestSeeds};

}  // namespace velmor
