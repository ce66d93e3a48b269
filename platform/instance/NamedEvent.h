// Named manual-reset events shared between processes of one user: each event is a
// one-byte state file in the user's 0700 runtime folder. Every holder keeps a shared
// flock on the file; an opener that can take the exclusive lock knows no living process
// holds the event and starts it not signalled, so a flag left by a crashed process
// never outlives it (a kernel event dies with its last handle; a file would not).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace velmor {

class PlatNamedEvent {
public:
    PlatNamedEvent() = default;
    ~PlatNamedEvent() { Close(); }
    PlatNamedEvent(const PlatNamedEvent&) = delete;
    PlatNamedEvent& operator=(const PlatNamedEvent&) = delete;

    // In this user's runtime folder (made 0700 when missing).
    bool CreateOrOpen(const std::string& name);
    // In folder, which must be a real directory owned by uid with no access for others;
    // the event's file must belong to uid too, and one made here is given to uid (a
    // controller run as root on the user's behalf). Anything else leaves the handle empty.
    bool CreateOrOpenIn(const std::string& folder, uid_t uid, const std::string& name);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    bool Set();
    bool Reset();
    bool IsSet() const;
    // True when signalled within timeoutMs (-1: no limit); never waits past the limit.
    bool Wait(int32_t timeoutMs) const;

    // The state file's name for an event name: characters other than letters, digits,
    // '.', '_' and '-' become '_'.
    static std::string FileName(const std::string& name);

private:
    bool WriteState(char state);

    int m_fd = -1;
};

}  // namespace velmor
