// CSlwControlBar: the top row of a slide-show window: the preview's Stop and Play
// buttons and its play position, the photo list's view bar and photo count, and the
// progress of the window's background work. UI thread.
#pragma once

#include <cstdint>
#include <memory>

#include "browser/DirView.h"
#include "timeline/meters/GrobTimeDisplay.h"
#include "toolkit/Grob.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobButtonListener.h"

namespace velmor {

class CGrobBadgeButton;
class CGrobDivider;
class CGrobPercentBar;
class CTimeline;

inline constexpr int32_t kSlwControlTemplate = 15310;

class CSlwControlBar : public CGrob, public CTimeDisplayOwner, public CGrobButtonListener, public CDirViewListener {
public:
    // Item ids of the template.
    static constexpr int32_t kStopId = 1901;
    static constexpr int32_t kPlayId = 1902;
    static constexpr int32_t kDividerIds[3] = {250, 251, 252};
    static constexpr int32_t kTimeDisplayId = 1919;
    static constexpr int32_t kViewBarId = 505;
    static constexpr int32_t kCountId = 507;
    static constexpr int32_t kProgressId = 510;
    // The time display's state is in chunks from this program version on.
    static constexpr uint32_t kTimeDisplayVersion = 0x04000076;

    // root: the slide show's document, which the buttons play and stop; photoList: the
    // window's photo list, whose view bar and count the bar shows (null: neither).
    CSlwControlBar(CGrob* parent, CTimeline* root, CDirView* photoList);
    ~CSlwControlBar() override;

    CGrobButton& GetStopButton() { return m_stop; }
    CGrobButton& GetPlayButton() { return m_play; }
    CGrobTimeDisplay& GetTimeDisplay() { return *m_time; }
    CDirViewBar* GetViewBar() const { return m_viewBar.get(); }
    CGrobBadgeButton* GetPhotoCount() const { return m_count.get(); }
    CGrobPercentBar& GetProgressBar() { return *m_progress; }
    float GetProgress() const;

    // Held in 0..100; a change within 0.01 of the shown value is ignored.
    void SetProgress(float percent);

    // Stop and Play drive the root.
    void OnButtonClick(CGrobButton* button) override;
    // The root's transport with a reference added.
    CPlayerCtrl* GetDisplayTransport() override;

    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    // One chunk with the time display's state.
    int32_t Serialize(CBinArchive& archive) override;

private:
    void Place(CGrob* control, int32_t item, int32_t left, int32_t right, int32_t maxWidth);

    CTimeline* m_root;
    CDirView* m_photoList;
    CGrobButton m_stop;
    CGrobButton m_play;
    std::unique_ptr<CGrobDivider> m_dividers[3];
    std::unique_ptr<CGrobTimeDisplay> m_time;
    std::unique_ptr<CDirViewBar> m_viewBar;
    std::unique_ptr<CGrobBadgeButton> m_count;
    std::unique_ptr<CGrobPercentBar> m_progress;
};

}  // namespace velmor
