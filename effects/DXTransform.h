// CDXTransform: a video transition transform of our own, run synchronously on the composing
// thread from two RGB32 input surfaces into an RGB32 output surface, and the registry that
// makes one by class id. Registering also enters the transform in the filter catalogue's
// video-transition category, which the start scan reads to mark rows available.
#pragma once

#include <functional>
#include <memory>

#include "foundation/Guid.h"
#include "platform/text/Variant.h"

namespace velmor {

class CPropBag;
class CVideoBuffer;

// {CC7BFB43-F175-11D1-A392-00E0291F3959}
inline constexpr Guid kCategoryVideoTransitions = {
    0xCC7BFB43, 0xF175, 0x11D1, {0xA3, 0x92, 0x00, 0xE0, 0x29, 0x1F, 0x39, 0x59}};

class CDXTransform {
public:
    virtual ~CDXTransform() = default;
    // Takes the properties the transform knows from the bag; missing ones keep their value.
    virtual HResult Load(const CPropBag& bag) = 0;
    // progress 0..1; duration in seconds. Inputs and output are RGB32 frames of one size.
    virtual HResult Execute(const CVideoBuffer& input0, const CVideoBuffer& input1, CVideoBuffer& output,
                            float progress, float duration) = 0;
    // True when each output pixel is made from the input pixels at the same place only,
    // so the output may be one of the inputs.
    virtual bool IsPointwise() const { return false; }
};

using DXTransformMaker = std::function<std::unique_ptr<CDXTransform>()>;

// Registers a maker under the class id (replacing an earlier one) and enters it in the
// video-transition category with the friendly name.
void DXTransform_Register(const Guid& clsid, const char16_t* friendlyName, DXTransformMaker maker);
// Takes the class id out of the registry and the category.
void DXTransform_Unregister(const Guid& clsid);
// A new transform, or null when none is registered under the class id.
std::unique_ptr<CDXTransform> DXTransform_Create(const Guid& clsid);
// Registers the transforms this program computes itself, each under its catalogue row's
// class id and name.
void DXTransform_RegisterBuiltIn();

}  // namespace velmor
