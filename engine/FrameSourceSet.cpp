/*
 * Keeps, for each kind of picture item on a timeline, the readers that turn its media into RGB32
 * pictures. Timeline events and the initial scan attach items to nodes by media key; Update
 * decides about once a second of play time which nodes hold an open source; GetFrame then reads
 * from the source of the item's node. Creating sources is thus separate from attaching items, and
 * an attached item yields no picture until an update has run near it. Each group guards its nodes
 * with its own recursive lock, because public methods call one another while holding it.
 */
#include "engine/FrameSourceSet.h"

#include <algorithm>
#include <cmath>

#include "analysis/ImageFrameSource.h"
#include "analysis/MediaFile.h"
#include "analysis/ParseEntry.h"
#include "analysis/TextFrameSource.h"
#include "analysis/TextParseJob.h"
#include "media/VideoBuffer.h"
#include "media/VideoReaderHQ.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecObject.h"
#include "mixdoc/SpecText.h"
#include "mixdoc/SpecTimeline.h"
#include "mixdoc/SpecTrack.h"

namespace velmor {
namespace {

constexpr double kNearSeconds = 2.0;
// First threshold for reverse play, where Update acts once x is below it: any start position under
// 28800 makes sources at once.
constexpr double kReverseStart = 28800.0;
constexpr int32_t kEvents[] = {kSpecEvtDocRebuilt, kSpecEvtItemAdded, kSpecEvtItemMoved, kSpecEvtItemRemoved, kSpecEvtTextChanged};

// Touching counts as overlapping, as do gaps under 0.0001. Items at 0 to 5 and 5 to 8 overlap
// because the later start, 5, is not beyond the earlier end, 5; so back-to-back clips of one video
// get separate readers.
bool Overlap(const CSpecTrack* a, const CSpecTrack* b)
{
    const double s1 = a->GetStart(), s2 = b->GetStart(), l1 = a->GetLength(), l2 = b->GetLength();
    if (std::max(s1, s2) <= std::min(s1 + l1, s2 + l2)) return true;
    const double gap = s1 < s2 ? s2 - (s1 + l1) : s1 - (s2 + l2);
    return gap < 0.0001;
}

// The window is inclusive at both ends: an unmuted item from 10 to 15 on a playing lane is active
// for x from 8 to 17.
bool IsActive(const CSpecTrack* item, double x)
{
    if (item->IsMuted()) return false;
    const CSpecObject* lane = item->GetLane();
    if (lane && lane->IsLane() && !static_cast<const CSpecLane*>(lane)->IsPlaying()) return false;
    return item->GetStart() - kNearSeconds <= x && x <= item->GetEnd() + kNearSeconds;
}

CSpecTrack* ItemOf(CSpecObject* source)
{
    if (!source) return nullptr;
    if (source->IsText()) source = source->GetParent();  // a text's events concern its item
    return source && source->IsItem() ? static_cast<CSpecTrack*>(source) : nullptr;
}

}  // namespace

CFrameSourceGroup::CFrameSourceGroup(CSpecTimeline* timeline, const CPointV& outputSize, int32_t mediaType)
    : m_timeline(timeline), m_outputSize(outputSize), m_type(mediaType)
{
    // Without a timeline the group stays empty and the destructor has nothing to unsubscribe.
    if (!m_timeline) return;
    for (int32_t code : kEvents) m_timeline->Subscribe(code, this);
    AddAllItems();
}

void CFrameSourceGroup::AddAllItems()
{
    for (int32_t i = 0; i < m_timeline->GetLaneCount(); ++i) {
        CSpecLane* lane = m_timeline->GetLaneAt(i);
        for (int32_t j = 0; lane && j < lane->GetItemCount(); ++j) AddItem(lane->GetItemAt(j));
    }
}

CFrameSourceGroup::~CFrameSourceGroup()
{
    // Unsubscribing comes before the nodes are freed, because OnSpecEvent works on them. The items
    // must still exist here: their attachment words are cleared so that none keeps pointing at a
    // freed node.
    if (m_timeline) m_timeline->Unsubscribe(this);
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (auto& node : m_nodes)
        for (CSpecTrack* item : node->items) item->SetAttachment(kSpecAttachCompositor, nullptr);
    m_nodes.clear();
}

void CFrameSourceGroup::OnSpecEvent(const CSpecEvent* event)
{
    if (!event) return;
    if (event->code == kSpecEvtDocRebuilt) {
        // A load announces its items with the tree; those already here stay as they are.
        AddAllItems();
        return;
    }
    CSpecTrack* item = ItemOf(event->source);
    if (!item) return;
    switch (event->code) {
    case kSpecEvtItemRemoved: RemoveItem(item); break;
    case kSpecEvtItemAdded: AddItem(item); break;
    case kSpecEvtItemMoved:
    case kSpecEvtTextChanged:
        // Moved or with another text: it may now belong with other items.
        RemoveItem(item);
        // AddItem works out the key and the overlaps afresh. If the item was alone in its node,
        // the node and its source went with the removal, and a later UpdateSources has to open a
        // new one.
        AddItem(item);
        break;
    default: break;
    }
}

// Gives the key by which items share a node: the text description for text, the file's signature
// for other media. False leaves the item unattached, so it gets no pictures.
bool CFrameSourceGroup::KeyOf(CSpecTrack* item, MediaSig& key) const
{
    if (m_type == kSpecMediaText) {
        CParseEntry* entry = item->GetParseEntry();
        CTextParseJob* job = entry ? entry->GetTextJob() : nullptr;
        bool found = false;
        if (job) {
            const CTextDescription& d = job->GetDescription();
            // A textValue of UINT32_MAX gives no key.
            if (d.textValue != UINT32_MAX) {
                key = TextParseKey(d);
                found = true;
            }
            job->Release();
        }
        return found;
    }
    CMediaFile* media = CMediaFile::Lookup(item->GetPath());
    if (!media) return false;
    key = media->GetSignature();
    media->Release();
    return key.IsValid();
}

void CFrameSourceGroup::AddItem(CSpecTrack* item)
{
    if (!item || item->GetMediaType() != m_type) return;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // An item is attached at most once, which lets a rebuilt document offer all its items again.
    // NodeOf takes m_lock a second time here, hence the recursive mutex.
    if (NodeOf(item)) return;
    MediaSig key;
    if (!KeyOf(item, key)) return;
    Node* target = nullptr;
    // The first suitable node wins, and several video nodes may carry the same key. Clips of one
    // video at 0 to 5, 3 to 8 and 10 to 12 give two nodes: the second clip overlaps the first, the
    // third joins the first. Stills and texts share whatever their times.
    for (auto& node : m_nodes) {
        if (!(node->key == key)) continue;
        // Two video items of one media share a reader only when they never play at once.
        if (m_type == kSpecMediaVideo &&
            std::any_of(node->items.begin(), node->items.end(), [&](const CSpecTrack* other) { return Overlap(other, item); }))
            continue;
        target = node.get();
        break;
    }
    if (!target) {
        m_nodes.push_back(std::make_unique<Node>());
        target = m_nodes.back().get();
        target->key = key;
    }
    target->items.push_back(item);
    // The word holds a plain pointer to the node. Nodes are allocated singly, so growth of m_nodes
    // does not move them.
    item->SetAttachment(kSpecAttachCompositor, target);
}

void CFrameSourceGroup::RemoveItem(CSpecTrack* item)
{
    if (!item || item->GetMediaType() != m_type) return;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    RemoveLocked(item);
}

// The caller holds m_lock. The item is found through the nodes' lists, not through its attachment
// word.
void CFrameSourceGroup::RemoveLocked(CSpecTrack* item)
{
    for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it) {
        auto& items = (*it)->items;
        auto found = std::find(items.begin(), items.end(), item);
        if (found == items.end()) continue;
        items.erase(found);
        item->SetAttachment(kSpecAttachCompositor, nullptr);
        // Erasing the node also destroys its source and invalidates the iterator, so the search
        // must end here.
        if (items.empty()) m_nodes.erase(it);
        return;
    }
}

const CFrameSourceGroup::Node* CFrameSourceGroup::NodeOf(const CSpecTrack* item) const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The attachment word is the item's link; it counts only when it is one of ours.
    const void* attached = item->GetAttachment(kSpecAttachCompositor);
    // The attached pointer is only compared, not followed, so a word that belongs to another group
    // simply gives null.
    for (const auto& node : m_nodes)
        if (node.get() == attached && std::find(node->items.begin(), node->items.end(), item) != node->items.end())
            return node.get();
    return nullptr;
}

size_t CFrameSourceGroup::GetNodeCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_nodes.size();
}

// Null when the media cannot be opened. The node then stays without a source, and each later
// UpdateSources tries again while one of its items is active.
std::unique_ptr<CFrameSource> CFrameSourceGroup::CreateSource(CSpecTrack* item) const
{
    bool ok = false;
    std::unique_ptr<CFrameSource> source;
    if (m_type == kSpecMediaVideo) {
        source = std::make_unique<CVideoReaderHQ>(item->GetPath(), m_outputSize, ok);
    } else if (m_type == kSpecMediaStill) {
        source = std::make_unique<CImageFrameSource>(item->GetPath(), m_outputSize, ok);
    } else if (m_type == kSpecMediaText) {
        CParseEntry* entry = item->GetParseEntry();
        CTextParseJob* job = entry ? entry->GetTextJob() : nullptr;
        if (job) {
            auto text = std::make_unique<CTextFrameSource>(job->GetDescription(), m_outputSize);
            ok = text->IsLoaded();
            source = std::move(text);
            job->Release();
        }
    }
    if (!ok) source.reset();
    return source;
}

void CFrameSourceGroup::UpdateSources(double x, bool drop)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (auto& node : m_nodes) {
        const bool needed = !drop && std::any_of(node->items.begin(), node->items.end(), [&](const CSpecTrack* item) { return IsActive(item, x); });
        // The first item can stand for all, since the items of a node share one key. An open
        // source is kept as it is, so its reader is not restarted at every pass.
        if (needed && !node->source) node->source = CreateSource(node->items.front());
        else if (!needed) node->source.reset();
    }
}

CVideoBuffer* CFrameSourceGroup::GetFrame(CSpecTrack* item, double mediaTime, int32_t reverse)
{
    // The lock is held while the picture is read, so an edit on another thread cannot destroy the
    // node's source meanwhile.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const Node* node = NodeOf(item);
    if (!node || !node->source) return nullptr;
    CVideoBuffer* frame = node->source->GetFrame(mediaTime, reverse, 1, item->GetMediaOut() - item->GetMediaIn());
    if (!frame) return nullptr;
    CVideoBuffer* rgb = frame->GetRGB32();
    // Only the reader's frame is given back here; the reference to the RGB32 picture passes to the
    // caller.
    frame->Release();
    return rgb;
}

CFrameSourceSet::CFrameSourceSet(const CPointV& outputSize, CSpecTimeline* timeline) : m_timeline(timeline)
{
    const int32_t types[3] = {kSpecMediaVideo, kSpecMediaStill, kSpecMediaText};
    for (int i = 0; i < 3; ++i) m_groups[i] = std::make_unique<CFrameSourceGroup>(timeline, outputSize, types[i]);
    // Forward play starts at -1, so the first update at any x from 0 up goes through.
    m_nextUpdate = timeline && timeline->GetClipReversed() ? kReverseStart : -1.0;
}

CFrameSourceSet::~CFrameSourceSet() = default;

CFrameSourceGroup* CFrameSourceSet::GetGroup(int32_t mediaType)
{
    for (auto& group : m_groups)
        if (group->GetMediaType() == mediaType) return group.get();
    return nullptr;
}

void CFrameSourceSet::Update(double x)
{
    const bool reverse = m_timeline && m_timeline->GetClipReversed();
    // An update at 3.2 sets the next threshold to 4.2 forward, or 2.2 in reverse; positions short
    // of it return here. The one-second step is shorter than the two-second window, so in steady
    // play a source is opened before its item begins.
    if (reverse ? !(x < m_nextUpdate) : !(x > m_nextUpdate)) return;
    for (auto& group : m_groups) group->UpdateSources(x, m_tearingDown);
    m_nextUpdate = reverse ? x - 1.0 : x + 1.0;
}

void CFrameSourceSet::BeginTeardown()
{
    m_tearingDown = true;
    // With drop set the time is not looked at. The flag stays set, so a later Update also drops
    // instead of creating.
    for (auto& group : m_groups) group->UpdateSources(0.0, true);
}

CVideoBuffer* CFrameSourceSet::GetFrame(CSpecTrack* item, double timelineTime, double mediaTime)
{
    if (!item || m_tearingDown) return nullptr;
    // Must precede the read, since this is what opens the source that the group reads from.
    Update(timelineTime);
    CFrameSourceGroup* group = GetGroup(item->GetMediaType());
    if (!group) return nullptr;
    // Two reversals cancel: a reversed item on a reversed timeline is read forward, and just one
    // of the two gives 1.
    const int32_t reverse = (m_timeline && m_timeline->GetClipReversed() != 0) != item->IsReversed() ? 1 : 0;
    return group->GetFrame(item, mediaTime, reverse);
}

}  // namespace velmor
