// Standard Smpte Wipes and Compositor 2: the transition families that drive their transform
// through its typed settings with pixel values of the frames composed. Their records keep
// places as fractions of the frame; a change (a load, a dialog's) only marks the record
// dirty, and the next frame, or new surfaces of another size, push the pixel values.
#pragma once

#include <cstdint>
#include <memory>

#include "effects/DXTHost.h"
#include "effects/VTransBase.h"
#include "foundation/CritSection.h"
#include "foundation/Guid.h"

namespace velmor {

// Records: little-endian, the program version first; defaults as given.
struct SmpteWipesParams {
    uint32_t version;
    uint32_t borderColour = 0;  // 0x00BBGGRR
    int32_t softness = 0;       // 0..100
    int32_t borderWidth = 0;    // 0..20
    int32_t wipeIndex = 0;      // row of SmpteWipeTable
    float offsetX = 0;          // fraction of the frame width
    float offsetY = 0;          // fraction of the frame height
    int32_t replicateX = 1;     // 1..10
    int32_t replicateY = 1;
    uint32_t reserved = 0;
    double stretchX = 1.0;      // 0.01..1
    double stretchY = 1.0;
};
// x values fractions of the frame width, y values of its height.
struct Compositor2Params {
    uint32_t version;
    float srcX = 0, srcY = 0;
    float dstX = 0.25f, dstY = 0.25f;
    float srcWidth = 1.0f, srcHeight = 1.0f;
    float dstWidth = 0.5f, dstHeight = 0.5f;
};
static_assert(sizeof(SmpteWipesParams) == 56 && sizeof(Compositor2Params) == 36);

// Version 2.0.108 stored the places as whole pixels of a 320 x 240 picture.
inline constexpr uint32_t kSizedRecordOldVersion = 0x0200006C;

class CVTransSizedDXT : public CVTransBase, public CDXTHostListener {
public:
    // Makes the host with this family as its size listener, then loads.
    int Attach(CSpecEffect* effect) override;
    int Reset() override { return 1; }
    int SaveParams(CSpecEffect* effect) override;
    // No blob: 1 and nothing changes. Otherwise reads no more than the record's and the
    // blob's sizes (fields the blob lacks keep their values), converts a record of version
    // 2.0.108, and marks the record dirty; pushes nothing.
    int LoadParams(const CSpecEffect* effect) override;
    int HasSettingsDialog() override { return 1; }
    CWndCore* CreateSettingsDialog(CWndCore* parent) override;
    // Pushes a dirty record with frame A's size first (the flag is cleared whatever the
    // push answered, so a failing push is not repeated every frame), then runs the host.
    CVideoBuffer* Transform(CVideoBuffer* frameA, CVideoBuffer* frameB, double time, double start,
                            double end) override;
    void OnSurfaceSize(int32_t width, int32_t height) override { PushParams(width, height); }

    // Hands the record's pixel values for a frame of the size to the transform: 1 when it
    // took every one. A value that is not finite is not set and makes the answer 0.
    virtual int PushParams(int32_t width, int32_t height) = 0;
    void SetDirty();
    bool IsDirty() const;
    CDXTHost* GetHost() const { return m_host.get(); }

protected:
    CVTransSizedDXT(const char16_t* name, int32_t row, void* record, int32_t recordSize);
    // The host's transform through its typed settings; null without a transform or when it
    // lacks them.
    template <class Settings>
    Settings* TransformSettings() const
    {
        return m_host ? dynamic_cast<Settings*>(m_host->GetTransform()) : nullptr;
    }
    // The fields of a version 2.0.108 record present in the blob's bytes, as its pixels.
    virtual void ConvertOldRecord(const uint8_t* blob, int32_t size) = 0;
    // A dialog's change: the write and the dirty flag together, so no push reads a record
    // half written.
    template <class Write>
    int WriteAndMarkDirty(Write write)
    {
        CCritLock lock(m_lock);
        write();
        m_dirty = 1;
        return 1;
    }

    mutable CCritSection m_lock;

private:
    int32_t m_row;
    void* m_record;
    int32_t m_recordSize;
    int32_t m_dirty = 0;
    std::unique_ptr<CDXTHost> m_host;
};

template <class Params>
class CVTransSizedFamily : public CVTransSizedDXT {
public:
    const Params& GetParamsRecord() const { return m_params; }
    // One field of the record, stored and marked dirty; 1.
    template <class T>
    int SetParam(T Params::*field, T value)
    {
        return WriteAndMarkDirty([&] { m_params.*field = value; });
    }
    // The whole record but its version, stored and marked dirty once.
    int SetParamsRecord(const Params& params)
    {
        return WriteAndMarkDirty([&] {
            const uint32_t version = m_params.version;
            m_params = params;
            m_params.version = version;
        });
    }

protected:
    explicit CVTransSizedFamily(const char16_t* name, int32_t row);
    Params m_params;
};

class CVTransSmpteWipes final : public CVTransSizedFamily<SmpteWipesParams> {
public:
    CVTransSmpteWipes();
    int PushParams(int32_t width, int32_t height) override;

protected:
    void ConvertOldRecord(const uint8_t* blob, int32_t size) override;
};

class CVTransCompositor2 final : public CVTransSizedFamily<Compositor2Params> {
public:
    CVTransCompositor2();
    int PushParams(int32_t width, int32_t height) override;

protected:
    void ConvertOldRecord(const uint8_t* blob, int32_t size) override;
};

}  // namespace velmor
