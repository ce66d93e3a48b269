// Open requests between a later start and the running instance, on the instance socket.
// A conversation is one connection made of records: a 4-byte kind, a 4-byte length (both
// little-endian) and that many bytes of UTF-16LE text. The first byte of a record is
// never 'r', so the raise line and records share the socket.
//   Initiate (1): application, a NUL, topic. Answered by an Ack with the same text, or by
//                 closing the connection unanswered when the server does not serve them.
//   Execute (2):  command text. Always answered by an Ack holding the status 0x8000 as
//                 its one character, before the command is interpreted.
//   Terminate (3): answered by a Terminate; the conversation ends.
//   Ack (4):      server to client only.
// A record over kOpenRecordMax bytes, an unknown kind or a silent peer ends the
// conversation.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmor {

class CLocalPipe;

enum class OpenRecordKind : uint32_t { Initiate = 1, Execute = 2, Terminate = 3, Ack = 4 };

inline constexpr size_t kOpenRecordMax = 64 * 1024;
inline constexpr int kOpenConversationsMax = 16;
inline constexpr char16_t kOpenAckStatus = 0x8000;

struct OpenRecord {
    OpenRecordKind kind = OpenRecordKind::Ack;
    std::u16string text;
};

enum class OpenReadResult { Ok, Closed, Idle, TooLong, BadKind, Stopped };

// What the instance does with a conversation; called on the conversation's own thread.
class COpenRequestHandler {
public:
    virtual ~COpenRequestHandler() = default;
    virtual bool OnInitiate(const std::u16string& application, const std::u16string& topic) = 0;
    virtual void OnExecute(const std::u16string& command) = 0;
};

// How long a conversation may stay silent (10 s); tests lower it.
void OpenRecords_SetIdleLimitMs(int ms);
int OpenRecords_GetIdleLimitMs();

bool OpenRecords_Write(CLocalPipe& pipe, OpenRecordKind kind, const std::u16string& text);
// The header's first byte may already have been read (first >= 0). stop, when given,
// is polled while waiting.
OpenReadResult OpenRecords_Read(CLocalPipe& pipe, OpenRecord& record, int idleMs, int first = -1,
                                const std::atomic<bool>* stop = nullptr);

// Serves one conversation to its end.
void OpenRecords_Converse(CLocalPipe& pipe, COpenRequestHandler& handler, int first, const std::atomic<bool>* stop);

// A later start's side: opens a conversation with application and topic, sends each
// command and ends it. True when every command was acknowledged.
bool Instance_SendCommands(const std::string& path, const std::u16string& application,
                           const std::u16string& topic, const std::vector<std::u16string>& commands,
                           int timeoutMs);

}  // namespace velmor
