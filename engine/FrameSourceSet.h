// CFrameSourceSet and CFrameSourceGroup: the frame sources a video compositor keeps for
// the picture items of its timeline. Items showing the same media share one source (two
// video items only when they never play at once), and a source exists only while one of
// its items is within two seconds of the play position. Each item finds its node through
// its compositor attachment word.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "analysis/MediaSig.h"
#include "mixdoc/SpecListener.h"
#include "toolkit/draw/PointV.h"

namespace velmor {

class CFrameSource;
class CSpecTimeline;
class CSpecTrack;
class CVideoBuffer;

class CFrameSourceGroup : public CSpecListener {
public:
    struct Node {
        MediaSig key;
        std::unique_ptr<CFrameSource> source;
        std::vector<CSpecTrack*> items;
    };

    // Subscribes to items added, moved and removed, to changed texts and to loads, and
    // attaches every item of the type already in the timeline.
    CFrameSourceGroup(CSpecTimeline* timeline, const CPointV& outputSize, int32_t mediaType);
    ~CFrameSourceGroup();

    void OnSpecEvent(const CSpecEvent* event) override;
    void AddItem(CSpecTrack* item);
    void RemoveItem(CSpecTrack* item);
    // Makes sources for nodes with an item near time x, drops the others; with drop set
    // every source goes.
    void UpdateSources(double x, bool drop);
    // A new picture from the item's source, or null.
    CVideoBuffer* GetFrame(CSpecTrack* item, double mediaTime, int32_t reverse);

    int32_t GetMediaType() const { return m_type; }
    // For checks: the node an item is attached to (null: none) and the node count.
    const Node* NodeOf(const CSpecTrack* item) const;
    size_t GetNodeCount() const;

private:
    bool KeyOf(CSpecTrack* item, MediaSig& key) const;
    std::unique_ptr<CFrameSource> CreateSource(CSpecTrack* item) const;
    void RemoveLocked(CSpecTrack* item);
    void AddAllItems();

    CSpecTimeline* m_timeline;
    CPointV m_outputSize;
    int32_t m_type;
    mutable std::recursive_mutex m_lock;
    std::vector<std::unique_ptr<Node>> m_nodes;
};

class CFrameSourceSet {
public:
    CFrameSourceSet(const CPointV& outputSize, CSpecTimeline* timeline);
    ~CFrameSourceSet();
    CFrameSourceSet(const CFrameSourceSet&) = delete;
    CFrameSourceSet& operator=(const CFrameSourceSet&) = delete;

    // Re-evaluates the sources once per second of play time (either direction).
    void Update(double x);
    // The item's picture at the media time, RGB32 with a reference; null without source.
    CVideoBuffer* GetFrame(CSpecTrack* item, double timelineTime, double mediaTime);
    // The timeline is being torn down: no frames will be asked for, every source goes and
    // none is made again.
    void BeginTeardown();

    CFrameSourceGroup* GetGroup(int32_t mediaType);

private:
    CSpecTimeline* m_timeline;
    std::unique_ptr<CFrameSourceGroup> m_groups[3];
    double m_nextUpdate;
    bool m_tearingDown = false;
};

}  // namespace velmor
