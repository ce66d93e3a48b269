// The single-instance lock: an exclusive, non-blocking flock on a file of the user's
// own, held while the object lives (the kernel drops it when the process dies).
#pragma once

#include <string>

namespace velmor {

enum class InstanceLockResult {
    Taken,   // this process holds the lock now
    Held,    // another process holds it, or something not ours sits at the name
    Failed,  // the file could not be opened or made
};

class CInstanceLock {
public:
    CInstanceLock() = default;
    ~CInstanceLock() { Release(); }
    CInstanceLock(const CInstanceLock&) = delete;
    CInstanceLock& operator=(const CInstanceLock&) = delete;

    // Opens the file read-write (made 0600 when missing, never truncated, never through
    // a symbolic link) and locks it. A link at the name counts as held: whoever planted
    // it is not to be trusted with the start.
    InstanceLockResult Take(const std::string& path);
    void Release();
    bool IsHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace velmor
