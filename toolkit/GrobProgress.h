// CGrobProgress: the progress display of long jobs: a rounded bar with the percentage
// over it, a caption, and optionally the elapsed and remaining times, the rate and the
// amount done, refreshed on its tick from its own transfer-rate estimator. It can run
// as an indeterminate sweep, and a message can stand in for the bar.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/TransferRate.h"
#include "toolkit/Grob.h"
#include "toolkit/GrobLabel.h"

namespace velmor {

class CGrobProgress : public CGrob {
public:
    CGrobProgress(CGrob* parent, bool withTimes, bool withSize, bool indeterminate);
    ~CGrobProgress() override;

    // Ignored when the percent moves by less than 0.01 with the same bytes; the
    // percent is held to 0..100.
    void SetPercent(float percent, int64_t bytesDone);
    float GetPercent() const { return m_percent; }
    int64_t GetBytesDone() const { return m_bytesDone; }
    void SetCaption(const CStr& text);
    void ShowRate(bool show);
    // While the message shows, the bar is not painted.
    void SetLabel(bool show, const CStr& text);
    void RestartClock();
    // Paused time does not count as elapsed.
    void Pause();
    void Resume();
    CStr GetSizeText() const;
    static CStr SizeText(int64_t bytes);

    const CRectV& GetBarRect() const { return m_barRect; }
    bool IsIndeterminate() const { return m_indeterminate != 0; }
    void SetBounce(bool bounce) { m_bounce = bounce ? 1 : 0; }
    // Percent the indeterminate sweep moves a tick.
    void SetStep(float step) { m_step = step; }
    CTransferRate* GetEstimator() const { return m_estimator.get(); }
    CGrobLabel& GetCaptionLabel() { return m_caption; }
    CGrobLabel& GetElapsedLabel() { return m_elapsed; }
    CGrobLabel& GetRemainingLabel() { return m_remaining; }
    CGrobLabel& GetRateLabel() { return m_rate; }
    CGrobLabel& GetSizeLabel() { return m_size; }
    CGrobLabel& GetMessageLabel() { return m_message; }

    void SetPlacement(const CRectV& rect) override;
    void Paint(CDrawDC& dc, const CRectV& clip) override;
    void OnTick(const CGrobTickInfo& tick) override;

    static constexpr int32_t kStripHeight = 20;

private:
    std::unique_ptr<CTransferRate> m_estimator;
    CGrobLabel m_caption;
    CGrobLabel m_elapsed;
    CGrobLabel m_remaining;
    CGrobLabel m_rate;
    CGrobLabel m_size;
    CGrobLabel m_message;
    CRectV m_barRect;
    float m_percent = 0.0f;
    int64_t m_bytesDone = 0;
    int32_t m_indeterminate;
    int32_t m_direction = 1;  // 1: upwards
    int32_t m_bounce = 0;     // 0: wrap
    float m_step = 1.0f;
};

}  // namespace velmor
