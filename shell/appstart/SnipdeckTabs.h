// CSnipdeckTabs: the clip-editor tab panel of the Snipdeck pane. Each tab holds a clip-
// editing window with a single-clip document; one empty "New Tab" is kept at the end for
// the next media file, and loaded tabs show the clip's path, in-point, out-point and length.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Str.h"
#include "toolkit/Grob.h"
#include "toolkit/GrobTabs.h"

namespace velmor {

class CSnipdeckWnd;
class CSpecTimeline;
class CStrArray;

class CSnipdeckTabs : public CGrob {
public:
    static constexpr int32_t kIconStill = 100;
    static constexpr int32_t kIconAudio = 98;
    static constexpr int32_t kIconPicture = 99;
    static constexpr int32_t kIconAudioPicture = 142;
    static constexpr int32_t kIconNewTabHover = 181;
    static constexpr int32_t kPromptEmptyTab = 43;
    static constexpr int32_t kPromptClipTab = 42;
    static constexpr int32_t kEmptyColour = 84;

    explicit CSnipdeckTabs(CGrob* frame);
    ~CSnipdeckTabs() override;

    int32_t GetTabCount() const { return m_tabs.GetCount(); }
    int32_t GetSelected() const { return m_tabs.GetSelected(); }
    CGrobTabs& GetTabs() { return m_tabs; }
    // The tab's clip-editing window, or null.
    CSnipdeckWnd* GetWnd(int32_t tab) const;
    // The playing flag the last pass read for the tab.
    bool IsTabPlaying(int32_t tab) const;

    // 1, or 0 for an index out of range.
    int32_t CloseTab(int32_t index);
    void CloseAllTabs();
    // Whether any tab's document uses the media path.
    bool UsesMediaFile(const CStr& path) const;
    // The caption of the first tab whose document is the timeline; empty when none is.
    CStr GetDocName(const CSpecTimeline* timeline) const;
    // Appends the media paths of every tab's document.
    void CollectMediaPaths(CStrArray& list) const;
    void StopAll();
    // The labelling pass of the ticks, about once a second: captions, titles and icons
    // from the documents, and a new empty tab when none is left.
    void RefreshTabs();

    void SetPlacement(const CRectV& rect) override;
    void OnChildNotify(CGrob* sender, int32_t code, int32_t param) override;
    // One chunk: the tab count, the selected index, then each window's own state.
    int32_t Serialize(CBinArchive& archive) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    CGrob* OnDragOver(CGrobDragEvent& event) override;
    void OnTick(const CGrobTickInfo& tick) override;

private:
    struct Tab {
        std::unique_ptr<CSnipdeckWnd> window;
        bool playing = false;
    };
    const Tab* FindTab(const CSnipdeckWnd* window) const;
    // A new window in a tab appended for it; the tab's index, or -1.
    int32_t AppendTab();
    void LabelEmpty(int32_t tab);
    void LabelClip(int32_t tab, const CSpecTimeline& doc);

    CGrobTabs m_tabs;
    std::vector<Tab> m_windows;  // owned here: the strip only shows them
};

// Loads the file into the first empty tab, which is selected; the load's result, or 0
// when no tab is empty.
int32_t Snipdeck_OpenMedia(CSnipdeckTabs* panel, const CStr& path);

}  // namespace velmor
