// CMediaPropPaneMgr: the middle of the media properties dialog. It owns the four panes,
// shows and places them for the dialog's tab, and loads them on its own worker thread
// ("CMediaPropPaneMgr"): the record of the shown file, the rows of every pane, then the
// Video pane's thumbnail (the cached one, and for a still a sharp one 0.75 s later). It
// reloads by itself when the record's change count moves. The worker never touches the
// graphic objects: it sets the loaded event, and the UI tick shows and lays out.
#pragma once

#include <cstdint>
#include <memory>

#include "browser/propdlg/MediaPropPanes.h"
#include "foundation/CritSection.h"
#include "foundation/FilePath.h"
#include "foundation/ThreadBase.h"
#include "platform/thread/PlatEvent.h"
#include "toolkit/Grob.h"

namespace velmor {

// A path without text, and two paths that are both empty or name the same file: the
// dialog and the pane manager skip a file they show already.
bool MediaProp_IsEmptyPath(const CFilePathPtr& path);
bool MediaProp_IsSamePath(const CFilePathPtr& a, const CFilePathPtr& b);

class CMediaPropPaneMgr : public CGrob {
public:
    static constexpr int32_t kTabAll = 0;
    static constexpr int32_t kTabAudio = 1;
    static constexpr int32_t kTabVideo = 2;
    static constexpr int32_t kTabTags = 3;
    // Seconds between the cached thumbnail and the sharp picture of a still.
    static constexpr double kHiResDelay = 0.75;
    static constexpr int32_t kHiResMax = 1024;

    explicit CMediaPropPaneMgr(CGrob* parent);
    // Stops the worker (a running thumbnail job gives up first), then lets go.
    ~CMediaPropPaneMgr() override;

    // 1. A path equal to the shown one (or both empty) changes nothing.
    int32_t SetFile(const CFilePathPtr& path);
    CFilePathPtr GetFile();
    void SetTab(int32_t tab);
    int32_t GetTab() const { return m_tab; }
    void Layout();

    CMediaPropGeneralPane& GetGeneralPane() { return m_general; }
    CMediaPropAudioPane& GetAudioPane() { return m_audio; }
    CMediaPropVideoPane& GetVideoPane() { return m_video; }
    CMediaPropTagsPane& GetTagsPane() { return m_tags; }
    // The record shown, with a reference; null when none.
    CMediaFile* GetMedia();
    // Loads done since construction (the panes' texts may not be shown yet).
    int32_t GetLoadCount() const { return m_loads.load(); }
    bool IsLoadedPending() const { return m_loaded.IsSet(); }
    bool IsBusy() const { return m_busy.IsSet() || m_reload.IsSet(); }

    void SetPlacement(const CRectV& rect) override;
    void OnTick(const CGrobTickInfo& tick) override;
    // UI thread: what the loaded event stands for, at once (the tick does the same).
    bool ApplyLoaded();

private:
    class CWorker : public CThreadBase {
    public:
        explicit CWorker(CMediaPropPaneMgr& owner) : CThreadBase(u"CMediaPropPaneMgr", false), m_owner(owner) {}
        ~CWorker() override { StopAll(); }

    protected:
        void Tick(ThreadTickCtx& ctx) override { m_owner.WorkerTick(ctx); }

    private:
        CMediaPropPaneMgr& m_owner;
    };

    void WorkerTick(ThreadTickCtx& ctx);
    void Reload();
    void ThumbnailStep();

    CCritSection m_lock;
    CMediaPropGeneralPane m_general;
    CMediaPropAudioPane m_audio;
    CMediaPropVideoPane m_video;
    CMediaPropTagsPane m_tags;
    CFilePathPtr m_path;
    CMediaFile* m_media = nullptr;
    int32_t m_changeCount = 0;
    PlatEvent m_fileChanged{true, false};
    PlatEvent m_reload{true, false};
    PlatEvent m_loaded{true, false};
    PlatEvent m_busy{true, false};
    int32_t m_tab = kTabAll;
    std::atomic<int32_t> m_loads{0};
    // Last: started when everything it touches exists, stopped before it goes.
    std::unique_ptr<CWorker> m_worker;
};

}  // namespace velmor
