// CDXTSmpteWipe: the transform of Standard Smpte Wipes. Settings come through its typed
// interface (CDXTSmpteWipeSettings, interface id {DE75D011-7A65-11D2-8CEA-00A0C9441E20}),
// not a property bag, in pixels of the frames composed.
//
// Every wipe code is a threshold map T(x, y) in 0..1 (effects/SmptePatterns.h), made once
// per surface size and applied settings: frame A (input 1) shows where T < p, frame B
// (input 0) elsewhere, so A's area grows with p; p = 0 shows B and p = 1 shows A exactly.
// Softness s (0..100) blends A and B linearly over a band of T of width s / 500, its middle
// at the edge. The border paints, in its colour, the pixels of B's side whose distance
// from the edge, T's difference over its slope, is less than its width. Offsets move the
// pattern's origin by whole pixels, wrapping; replication repeats it over h x v cells;
// the scales shrink it about its cell's centre.
#pragma once

#include <cstdint>
#include <vector>

#include "effects/DXTPicture.h"
#include "effects/SmptePatterns.h"

namespace velmor {

// The typed settings of the SMPTE wipe transform. A setting out of range or not finite is
// refused with kHrInvalidArg and changes nothing. Settings take effect at ApplyChanges.
class CDXTSmpteWipeSettings {
public:
    struct Values {
        SmptePatternLayout layout;
        int32_t borderWidth = 0;       // pixels, 0..20
        uint32_t borderColour = 0;     // 0x00RRGGBB
        int32_t softness = 0;          // 0..100
    };

    virtual HResult SetWipeNumber(int32_t code) = 0;      // one of the SMPTE wipe codes
    virtual HResult SetBorderWidth(int32_t pixels) = 0;   // 0..20
    virtual HResult SetBorderColour(uint32_t rgb) = 0;    // no bits above 0x00FFFFFF
    virtual HResult SetBorderSoftness(int32_t softness) = 0;  // 0..100
    virtual HResult SetOffsetX(int32_t pixels) = 0;       // -65536..65536
    virtual HResult SetOffsetY(int32_t pixels) = 0;
    virtual HResult SetReplicateX(int32_t count) = 0;     // 1..10
    virtual HResult SetReplicateY(int32_t count) = 0;
    virtual HResult SetScaleX(double scale) = 0;          // 0.01..1
    virtual HResult SetScaleY(double scale) = 0;
    virtual HResult ApplyChanges() = 0;
    // The settings last set, and those the frames are drawn with.
    virtual Values GetPending() const = 0;
    virtual Values GetApplied() const = 0;

protected:
    ~CDXTSmpteWipeSettings() = default;
};

class CDXTSmpteWipe final : public CDXTPicture, public CDXTSmpteWipeSettings {
public:
    // No properties: the bag is ignored.
    HResult Load(const CPropBag&) override { return kHrOk; }

    HResult SetWipeNumber(int32_t code) override;
    HResult SetBorderWidth(int32_t pixels) override;
    HResult SetBorderColour(uint32_t rgb) override;
    HResult SetBorderSoftness(int32_t softness) override;
    HResult SetOffsetX(int32_t pixels) override;
    HResult SetOffsetY(int32_t pixels) override;
    HResult SetReplicateX(int32_t count) override;
    HResult SetReplicateY(int32_t count) override;
    HResult SetScaleX(double scale) override;
    HResult SetScaleY(double scale) override;
    HResult ApplyChanges() override;
    Values GetPending() const override { return m_pending; }
    Values GetApplied() const override { return m_applied; }

    // The threshold map of the applied settings at the size, made when either changed.
    const std::vector<float>& GetMap(int32_t width, int32_t height);

protected:
    HResult Draw(const CVideoBuffer& input0, const CVideoBuffer& input1, CVideoBuffer& output, double p) override;

private:
    bool MakeMap(int32_t width, int32_t height);

    Values m_pending, m_applied;
    std::vector<float> m_map;
    std::vector<float> m_reach;    // pixels per unit of T at each pixel: the edge distance scale
    // Per run of kSpan pixels of a row: T's range and the least reach, so that runs wholly
    // on one side of the edge band are copied whole.
    static constexpr int32_t kSpan = 64;
    std::vector<float> m_spanMin, m_spanMax, m_spanReach;
    int32_t m_spansPerRow = 0;
    int32_t m_mapWidth = 0, m_mapHeight = 0;
    bool m_mapCurrent = false;
};

}  // namespace velmor
