// CSpecLockRecord and CSpecLock: the two sections shared by every object of one document
// tree (audio first, then video) and the scoped guard that takes them. A playing mix
// reads its tree under the audio section on its audio thread and under the video
// section on its video thread; edits take the section of the lane concerned, or both.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/CritSection.h"
#include "foundation/RefObject.h"

namespace velmor {

class CSpecObject;

class CSpecLockRecord : public CRefObject {
public:
    CCritSection& GetAudioSection() { return m_audio; }
    CCritSection& GetVideoSection() { return m_video; }

    // While a load builds objects into the tree (see CSpecLoadScope).
    bool IsLoading() const { return m_loading.load(std::memory_order_relaxed) > 0; }
    void BeginLoad() { m_loading.fetch_add(1, std::memory_order_relaxed); }
    void EndLoad() { m_loading.fetch_sub(1, std::memory_order_relaxed); }

private:
    CCritSection m_audio;
    CCritSection m_video;
    std::atomic<int32_t> m_loading{0};
};

// Modes: the lane types 0 (audio section), 1 to 3 (video section), and 4 for both.
inline constexpr int32_t kSpecLockAudio = 0;
inline constexpr int32_t kSpecLockBoth = 4;

class CSpecLock {
public:
    // Enters the audio section and then the video section, as the mode wants. A null
    // object or a mode outside 0..4 takes nothing.
    CSpecLock(int32_t mode, CSpecObject* object);
    CSpecLock(const CSpecLock&) = delete;
    CSpecLock& operator=(const CSpecLock&) = delete;
    ~CSpecLock() { Unlock(); }

    // Leaves whatever is held; nothing the second time.
    void Unlock();

    bool HoldsAudio() const { return m_holdsAudio; }
    bool HoldsVideo() const { return m_holdsVideo; }

private:
    CSpecLockRecord* m_record;  // counted while held
    bool m_holdsAudio = false;
    bool m_holdsVideo = false;
};

}  // namespace velmor
