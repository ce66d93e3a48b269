// CDXTHost: runs one transition transform for a family: keeps its two input surfaces and
// its output surface at the frame size, fits the two frames into the inputs and writes
// the output back into frame A.
#pragma once

#include <cstdint>
#include <memory>

#include "effects/DXTransform.h"
#include "foundation/Guid.h"

namespace velmor {

class CPropBag;
class CVideoBuffer;

class CDXTHostListener {
public:
    virtual void OnSurfaceSize(int32_t width, int32_t height) = 0;

protected:
    ~CDXTHostListener() = default;
};

class CDXTHost {
public:
    // Made whether or not a transform is registered under the class id; without one every
    // Execute fails.
    CDXTHost(CDXTHostListener* listener, const Guid& clsid);
    ~CDXTHost();
    CDXTHost(const CDXTHost&) = delete;
    CDXTHost& operator=(const CDXTHost&) = delete;

    bool HasTransform() const { return m_transform != nullptr; }
    CDXTransform* GetTransform() const { return m_transform.get(); }

    // Remakes the three RGB32 surfaces when the size changes; false when they cannot be had.
    bool SetSize(int32_t width, int32_t height);
    // Frame B into input 0, frame A into input 1, both fitted (never enlarged, centred,
    // black around); the output goes back into frame A in A's format. A frame already
    // RGB32 of this size is read as it is, and a pointwise transform writes into A. Progress is
    // (time - start) / (end - start) clamped to 0..1, and 1 for an empty range. Frame A
    // with one more reference, or null on any failure.
    CVideoBuffer* Execute(CVideoBuffer* frameA, CVideoBuffer* frameB, double time, double start, double end);
    bool LoadProperties(const CPropBag& bag);
    void Release();

    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    // How many times the surfaces were made; for callers checking reuse.
    int32_t GetSurfaceGeneration() const { return m_generation; }

private:
    void ReleaseSurfaces();

    CDXTHostListener* m_listener;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_generation = 0;
    std::unique_ptr<CDXTransform> m_transform;
    CVideoBuffer* m_input0 = nullptr;
    CVideoBuffer* m_input1 = nullptr;
    CVideoBuffer* m_output = nullptr;
};

// Progress of a transition at time within start..end, clamped to 0..1; 1 for an empty
// or reversed range.
double DXTHost_Progress(double time, double start, double end);

}  // namespace velmor
