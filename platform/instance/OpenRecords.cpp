/*
 * Frames, reads and writes the records of a conversation, and runs both the serving loop and the
 * client that sends a list of commands. Either end first checks that its peer runs under the same
 * user id. The client then works in lockstep: it sends one record and waits for the answer before
 * the next. The idle limit is a process-wide atomic which the serving loop loads again for each
 * record, so a change also reaches conversations that are already open.
 */
#include "platform/instance/OpenRecords.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/pipe/LocalPipe.h"

namespace velmor {
namespace {

constexpr int kSliceMs = 100;
std::atomic<int> g_idleLimitMs{10000};

// A peer whose identity cannot be obtained counts as a different user.
bool SameUser(const CLocalPipe& pipe)
{
    PipePeer peer;
    return pipe.GetPeer(peer) && peer.uid == geteuid();
}

// Reads exactly size bytes; each wait for more is bounded by idleMs.
OpenReadResult ReadExact(CLocalPipe& pipe, uint8_t* data, size_t size, int idleMs, const std::atomic<bool>* stop)
{
    size_t got = 0;
    int waited = 0;
    while (got < size) {
        if (stop && *stop) return OpenReadResult::Stopped;
        if (waited >= idleMs) return OpenReadResult::Idle;
        // The last slice is cut to what is left: a limit of 250 is waited out as 100, 100 and 50,
        // with the stop flag looked at before each.
        const int slice = std::min(kSliceMs, idleMs - waited);
        const long n = pipe.Read(data + got, size - got, slice);
        if (n == 0) return OpenReadResult::Closed;
        // A negative result is charged as a full slice, even if Read came back sooner, so the loop
        // ends after a bounded number of tries.
        if (n < 0) {
            waited += slice;
            continue;
        }
        got += size_t(n);
        waited = 0;
    }
    return OpenReadResult::Ok;
}

uint32_t LoadLe32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void StoreLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

void OpenRecords_SetIdleLimitMs(int ms) { g_idleLimitMs = std::max(1, ms); }
int OpenRecords_GetIdleLimitMs() { return g_idleLimitMs; }

bool OpenRecords_Write(CLocalPipe& pipe, OpenRecordKind kind, const std::u16string& text)
{
    // Header and text go into one buffer: "ab" makes 12 bytes, the kind, the length 4, then 61 00
    // 62 00.
    std::string bytes(8 + text.size() * 2, '\0');
    auto* p = reinterpret_cast<uint8_t*>(bytes.data());
    StoreLe32(p, uint32_t(kind));
    StoreLe32(p + 4, uint32_t(text.size() * 2));
    for (size_t i = 0; i < text.size(); ++i) {
        p[8 + 2 * i] = uint8_t(text[i]);
        p[9 + 2 * i] = uint8_t(text[i] >> 8);
    }
    size_t sent = 0;
    // Send may take only part of the buffer. After a failure a fragment of the record may already
    // be out, so the connection cannot carry another record.
    while (sent < bytes.size()) {
        const long n = pipe.Send(bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

OpenReadResult OpenRecords_Read(CLocalPipe& pipe, OpenRecord& record, int idleMs, int first,
                                const std::atomic<bool>* stop)
{
    uint8_t header[8];
    size_t have = 0;
    // A byte the caller has already taken off the socket fills the first place, leaving 7 to read;
    // with -1 all 8 are read.
    if (first >= 0) header[have++] = uint8_t(first);
    OpenReadResult result = ReadExact(pipe, header + have, sizeof header - have, idleMs, stop);
    if (result != OpenReadResult::Ok) return result;
    const uint32_t kind = LoadLe32(header);
    const uint32_t length = LoadLe32(header + 4);
    // The range test relies on the kinds being consecutive, from Initiate to Ack.
    if (kind < uint32_t(OpenRecordKind::Initiate) || kind > uint32_t(OpenRecordKind::Ack))
        return OpenReadResult::BadKind;
    // Checked before anything is read, so an oversized record costs nothing.
    if (length > kOpenRecordMax || length % 2 != 0) return OpenReadResult::TooLong;
    std::string body(length, '\0');
    result = ReadExact(pipe, reinterpret_cast<uint8_t*>(body.data()), length, idleMs, stop);
    if (result != OpenReadResult::Ok) return result;
    // The record is filled only once the whole body is in; on any failure the caller's record
    // keeps its earlier content.
    record.kind = OpenRecordKind(kind);
    record.text.resize(length / 2);
    for (size_t i = 0; i < record.text.size(); ++i)
        record.text[i] = char16_t(uint8_t(body[2 * i]) | uint8_t(body[2 * i + 1]) << 8);
    return OpenReadResult::Ok;
}

void OpenRecords_Converse(CLocalPipe& pipe, COpenRequestHandler& handler, int first, const std::atomic<bool>* stop)
{
    if (!SameUser(pipe)) return;
    pipe.SetSendTimeout(uint32_t(g_idleLimitMs.load()));
    OpenRecord record;
    if (OpenRecords_Read(pipe, record, g_idleLimitMs, first, stop) != OpenReadResult::Ok ||
        record.kind != OpenRecordKind::Initiate)
        return;
    // The first NUL separates the two names; later ones stay in the topic. Text without a NUL ends
    // the conversation unanswered.
    const size_t split = record.text.find(u'\0');
    if (split == std::u16string::npos) return;
    if (!handler.OnInitiate(record.text.substr(0, split), record.text.substr(split + 1))) return;
    if (!OpenRecords_Write(pipe, OpenRecordKind::Ack, record.text)) return;
    for (;;) {
        if (OpenRecords_Read(pipe, record, g_idleLimitMs, -1, stop) != OpenReadResult::Ok) return;
        switch (record.kind) {
        case OpenRecordKind::Execute:
            // The Ack goes out before the handler runs, so the client does not wait for the
            // command's work. If the Ack cannot be sent, the command is not run.
            if (!OpenRecords_Write(pipe, OpenRecordKind::Ack, std::u16string(1, kOpenAckStatus))) return;
            handler.OnExecute(record.text);
            break;
        case OpenRecordKind::Terminate:
            OpenRecords_Write(pipe, OpenRecordKind::Terminate, std::u16string());
            return;
        default:
            return;
        }
    }
}

bool Instance_SendCommands(const std::string& path, const std::u16string& application,
                           const std::u16string& topic, const std::vector<std::u16string>& commands,
                           int timeoutMs)
{
    CLocalPipe pipe;
    if (!pipe.Connect(path) || !SameUser(pipe)) return false;
    pipe.SetSendTimeout(uint32_t(timeoutMs));
    std::u16string names = application;
    names += u'\0';
    names += topic;
    OpenRecord answer;
    if (!OpenRecords_Write(pipe, OpenRecordKind::Initiate, names) ||
        OpenRecords_Read(pipe, answer, timeoutMs) != OpenReadResult::Ok || answer.kind != OpenRecordKind::Ack)
        return false;
    // False does not mean that nothing was done: commands before the failing one were acknowledged
    // and may have run. An empty list still opens and closes a conversation.
    for (const auto& command : commands) {
        if (!OpenRecords_Write(pipe, OpenRecordKind::Execute, command) ||
            OpenRecords_Read(pipe, answer, timeoutMs) != OpenReadResult::Ok || answer.kind != OpenRecordKind::Ack ||
            answer.text != std::u16string(1, kOpenAckStatus))
            return false;
    }
    return OpenRecords_Write(pipe, OpenRecordKind::Terminate, std::u16string()) &&
           OpenRecords_Read(pipe, answer, timeoutMs) == OpenReadResult::Ok &&
           answer.kind == OpenRecordKind::Terminate;
}

}  // namespace velmor
