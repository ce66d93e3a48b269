// CCritSection and CCritLock: the recursive lock of the system (the owning thread may
// enter it again) and its scoped holder, which leaves on every exit path.
#pragma once

#include <mutex>

namespace velmor {

class CCritSection {
public:
    CCritSection() = default;
    CCritSection(const CCritSection&) = delete;
    CCritSection& operator=(const CCritSection&) = delete;

    void Enter() { m_mutex.lock(); }
    // Succeeds at once when free or already held by the calling thread.
    bool TryEnter() { return m_mutex.try_lock(); }
    void Leave() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

class CCritLock {
public:
    struct TryTag {};
    static constexpr TryTag kTry{};

    explicit CCritLock(CCritSection& section) : m_section(&section), m_held(true) { section.Enter(); }
    // Takes the section only when that succeeds at once; see IsHeld.
    CCritLock(CCritSection& section, TryTag) : m_section(&section), m_held(section.TryEnter()) {}
    CCritLock(const CCritLock&) = delete;
    CCritLock& operator=(const CCritLock&) = delete;
    ~CCritLock() { Leave(); }

    bool IsHeld() const { return m_held; }
    // Leaves before the end of the scope; nothing when not held.
    void Leave()
    {
        if (m_held) m_section->Leave();
        m_held = false;
    }

private:
    CCritSection* m_section;
    bool m_held;
};

}  // namespace velmor
