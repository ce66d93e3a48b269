/*
 * Searches a folder tree for media files on a thread of its own, started in the constructor. Tick
 * notes the mount points to avoid, then Walk descends recursively, filtering entries by name and
 * by media type. The walk thread fills m_found and m_currentFolder under m_lock, and the owner
 * empties the one and reads the other under the same lock. Two atomics carry the rest: m_cancel
 * from the destructor to the walk, m_running from the walk to the owner.
 */
#include "browser/mediasearch/MediaSearch.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "foundation/DirEnum.h"
#include "foundation/Utils.h"
#include "media/FileTypes.h"
#include "platform/fs/Mounts.h"

namespace velmor {
namespace {

constexpr int32_t kNormalPriority = 3;
constexpr uint32_t kFoundStep = 1000;

char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

// Names compare as the patterns do: ASCII letters in either case, nothing else folded.
bool SameName(const CStr& a, const CStr& b)
{
    if (a.GetLength() != b.GetLength()) return false;
    for (int i = 0; i < a.GetLength(); ++i)
        if (FoldAscii(a.GetAt(i)) != FoldAscii(b.GetAt(i))) return false;
    return true;
}

// A link to a folder is not entered: one that points up the tree would never end.
bool IsLink(const CStr& path)
{
    std::error_code error;
    // symlink_status looks at the entry itself, where status would follow the link. On an error
    // the result is not a link, so the entry counts as a plain folder.
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path.ToUtf8(), error));
}

// The kernel's views of processes, devices and control groups: a walk of "/" would
// otherwise read them without end.
bool IsPseudoFs(const std::string& type)
{
    return type == "proc" || type == "sysfs" || type == "devtmpfs" || type == "cgroup" || type == "cgroup2" ||
           type == "debugfs";
}

}  // namespace

CMediaSearch::CMediaSearch(const CStr& root, const CStr& text, MediaSearchMatch match)
    : CThreadBase(u"CMediaSearch", false), m_root(root), m_match(match), m_found(nullptr, kFoundStep, true)
{
    m_root.Trim();
    // Stops at one character, so "/" stays the root instead of becoming empty.
    while (m_root.GetLength() > 1 && m_root.GetAt(m_root.GetLength() - 1) == u'/')
        m_root = m_root.Left(m_root.GetLength() - 1);
    if (match == MediaSearchMatch::Patterns) NormalisePatterns(text, m_patterns);
    else m_patterns.Add(text);
    // Without a thread Tick never runs to clear the flag, and an owner polling IsRunning would
    // wait for ever.
    if (!Start(kNormalPriority)) m_running.store(0, std::memory_order_release);
}

CMediaSearch::~CMediaSearch()
{
    // Set before the wait: Walk reads the flag at each entry, so StopAll need not sit through the
    // rest of the tree. The wait belongs here, while the members the walk uses still exist.
    m_cancel.store(1, std::memory_order_release);
    StopAll();
}

void CMediaSearch::NormalisePatterns(const CStr& text, CStrArray& patterns)
{
    int start = 0;
    const int length = text.GetLength();
    while (start <= length) {
        int end = start;
        while (end < length && text.GetAt(end) != u';' && text.GetAt(end) != u',') ++end;
        CStr piece = text.Mid(start, end - start);
        start = end + 1;
        if (piece.IsEmpty()) continue;
        piece.Trim();
        if (piece.IsEmpty()) piece = CStr(u"*.*");
        // Both dot rules can apply to one piece: "." becomes "*." and then "*.*", while "song."
        // only becomes "song.*".
        if (piece.GetAt(0) == u'.') piece = CStr(u"*") + piece;
        if (piece.GetAt(piece.GetLength() - 1) == u'.') piece += u"*";
        const bool star = piece.FindChar(u'*') >= 0;
        const bool dot = piece.FindChar(u'.') >= 0;
        // With mp3 a known extension, "mp3" gives "*.mp3"; an unknown word "live" gives "live.*",
        // and "live*" gives "live*.*".
        if (!star && !dot) {
            if (FileTypes_IsKnownExtension(piece)) piece = CStr(u"*.") + piece;
            else piece += u".*";
        } else if (star && !dot) {
            piece += u".*";
        }
        patterns.Add(piece);
    }
}

CStr CMediaSearch::GetCurrentFolder()
{
    CCritLock lock(m_lock);
    return m_currentFolder;
}

bool CMediaSearch::GetFoundItems(CGrowArray<CFilePathPtr>& items)
{
    CCritLock lock(m_lock);
    if (m_found.IsEmpty()) return false;
    for (const CFilePathPtr& item : m_found) items.Add(item);
    // Copying and emptying under one lock keeps a file the walk adds from being lost between the
    // two.
    m_found.SetSize(0);
    return true;
}

void CMediaSearch::Tick(ThreadTickCtx& ctx)
{
    {
        CCritLock lock(m_lock);
        m_found.SetSize(0);
    }
    m_pseudoMounts.clear();
    for (const MountEntry& mount : Mount_List())
        if (IsPseudoFs(mount.fsType)) m_pseudoMounts.push_back(mount.mountPoint);
    Walk(m_root, ctx);
    // Files found since the owner's last GetFoundItems call are still in m_found here, so an owner
    // that sees the flag fall has to collect once more.
    m_running.store(0, std::memory_order_release);
    ctx.stop = 1;
}

bool CMediaSearch::Matches(const CStr& name) const
{
    if (m_match == MediaSearchMatch::ExactName) return SameName(name, m_patterns[0]);
    for (int32_t i = 0; i < m_patterns.GetCount(); ++i)
        if (WildcardMatch(m_patterns[i].GetString(), name.GetString())) return true;
    return false;
}

bool CMediaSearch::Walk(const CStr& folder, ThreadTickCtx& ctx)
{
    DirEnum e = DirEnum_Open(folder, CStr(u"*"));
    {
        CCritLock lock(m_lock);
        m_currentFolder = folder;
    }
    if (!e.enumerator) return true;
    while (DirEnum_Next(e)) {
        if (m_cancel.load(std::memory_order_acquire)) return false;
        // The walk gives way to other threads as it goes, but not at every entry: a yield
        // each time made it three times slower than find on a busy machine.
        if (++m_sinceYield >= kEntriesPerYield) {
            m_sinceYield = 0;
            if (!Sleep(ctx, 0)) return false;
        }
        const CDirEnum& entry = *e.enumerator;
        if (entry.IsDots() || entry.IsHidden() || entry.IsSystem() || entry.IsTemporary()) continue;
        const CStr path = entry.GetFullPath();
        if (entry.IsDirectory()) {
            if (IsLink(path)) continue;
            const std::string where = path.ToUtf8();
            if (std::find(m_pseudoMounts.begin(), m_pseudoMounts.end(), where) != m_pseudoMounts.end()) continue;
            // A false return passes up through every level, so a cancel deep in the tree ends the
            // whole walk.
            if (!Walk(path, ctx)) return false;
            continue;
        }
        // The patterns first: they cost less than the type table.
        if (!Matches(entry.GetName()) || CMediaFileType().FromPath(path) < 0) continue;
        CFilePathPtr found(path, entry.GetAttributes());
        CCritLock lock(m_lock);
        m_found.Add(found);
    }
    return true;
}

}  // namespace velmor
