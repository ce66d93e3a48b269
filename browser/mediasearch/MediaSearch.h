// CMediaSearch: walks a folder tree on its own thread ("CMediaSearch") and collects the
// media files whose names match a pattern list, or one exact name; the owner polls its
// running flag, the folder being listed and the files found so far.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/CritSection.h"
#include "foundation/FilePath.h"
#include "foundation/GrowArray.h"
#include "foundation/Str.h"
#include "foundation/StrArray.h"
#include "foundation/ThreadBase.h"

namespace velmor {

enum class MediaSearchMatch {
    Patterns,   // the text is a list of wildcard patterns separated by ";" or ","
    ExactName,  // the text is one file name, compared as it stands ("*" included)
};

class CMediaSearch : public CThreadBase {
public:
    // Starts the walk at once. The folder is trimmed and loses a trailing separator.
    CMediaSearch(const CStr& root, const CStr& text, MediaSearchMatch match = MediaSearchMatch::Patterns);
    // Cancels the walk and waits for its thread.
    ~CMediaSearch() override;

    // The patterns of a pattern text, normalised: empty pieces skipped, blanks trimmed,
    // "*" put before a leading "." and after a trailing one, a known media extension
    // alone becomes "*.ext", another word "word.*"; a piece of blanks is "*.*".
    static void NormalisePatterns(const CStr& text, CStrArray& patterns);

    const CStr& GetRoot() const { return m_root; }
    const CStrArray& GetPatterns() const { return m_patterns; }
    // 1 from construction until the walk has ended.
    bool IsRunning() const { return m_running.load(std::memory_order_acquire) != 0; }
    CStr GetCurrentFolder();
    // Appends the files found since the last call to items and forgets them; true when
    // there were any.
    bool GetFoundItems(CGrowArray<CFilePathPtr>& items);

protected:
    void Tick(ThreadTickCtx& ctx) override;

private:
    // False when the walk is to stop.
    bool Walk(const CStr& folder, ThreadTickCtx& ctx);
    bool Matches(const CStr& name) const;

    CStr m_root;
    CStrArray m_patterns;
    MediaSearchMatch m_match;
    CCritSection m_lock;
    CStr m_currentFolder;
    CGrowArray<CFilePathPtr> m_found;
    // Mount points of the kernel's pseudo file systems, never entered.
    std::vector<std::string> m_pseudoMounts;
    std::atomic<int32_t> m_running{1};
    std::atomic<int32_t> m_cancel{0};
    // Entries walked since the thread last gave way (walk thread only).
    static constexpr int32_t kEntriesPerYield = 64;
    int32_t m_sinceYield = 0;
};

}  // namespace velmor
