// CVTransSplitScreen: the transition that shows both pictures at once, frame A in the left
// or top half and frame B in the other, each scaled into its half inside a coloured
// border. It needs no transform and ignores the time.
#pragma once

#include <cstdint>

#include "effects/VTransBase.h"
#include "foundation/CritSection.h"

namespace velmor {

struct SplitScreenParams {
    uint32_t version;
    uint32_t reserved = 0;
    int32_t vertical = 0;        // 1: halves side by side (A left); 0: A on top
    int32_t borderWidth = 3;     // 0..100
    uint32_t borderColour = 0;   // 0x00BBGGRR
    int32_t preserveAspect = 1;
    uint8_t reserved2[52] = {};
};
static_assert(sizeof(SplitScreenParams) == 76);

class CVTransSplitScreen : public CVTransBase {
public:
    CVTransSplitScreen();

    int Attach(CSpecEffect* effect) override { return LoadParams(effect); }
    int Reset() override { return 1; }
    int SaveParams(CSpecEffect* effect) override;
    // No blob: 0. Otherwise copies no more than the record's and the blob's sizes and
    // clamps the border width to 0..100.
    int LoadParams(const CSpecEffect* effect) override;
    int HasSettingsDialog() override { return 1; }
    CWndCore* CreateSettingsDialog(CWndCore* parent) override;
    // Composes the split picture into frame A and returns it with one more reference;
    // null when either frame is missing.
    CVideoBuffer* Transform(CVideoBuffer* frameA, CVideoBuffer* frameB, double time, double start,
                            double end) override;

    // The record is edited by the settings dialog while frames are composed: both sides
    // go through the lock and each frame uses one consistent copy.
    SplitScreenParams GetParamsRecord() const;
    void SetParamsRecord(const SplitScreenParams& params);

private:
    mutable CCritSection m_lock;
    SplitScreenParams m_params;
};

}  // namespace velmor
