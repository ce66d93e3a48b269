// CVTransDXT: what every transition family over one of our transforms shares: a lock held
// while properties are pushed and while the transform runs, a plain parameter record
// stored whole as the effect's blob, and the host made at Attach.
#pragma once

#include <cstdint>
#include <memory>

#include "effects/DXTHost.h"
#include "effects/VTransBase.h"
#include "foundation/CritSection.h"
#include "foundation/Guid.h"

namespace velmor {

class CPropBag;

class CVTransDXT : public CVTransBase {
public:
    int Attach(CSpecEffect* effect) override;
    int Reset() override { return 1; }
    int SaveParams(CSpecEffect* effect) override;
    // No blob: 0 and nothing changes. Otherwise copies no more than the record's and the
    // blob's sizes (fields the blob lacks keep their values), lets the family check the
    // record, and pushes it.
    int LoadParams(const CSpecEffect* effect) override;
    int HasSettingsDialog() override { return 1; }
    CWndCore* CreateSettingsDialog(CWndCore* parent) override;
    CVideoBuffer* Transform(CVideoBuffer* frameA, CVideoBuffer* frameB, double time, double start,
                            double end) override;

    // Hands the record to the transform as a property bag; 1 when it took it. A family
    // without properties pushes nothing and answers 1.
    int PushParams();
    CDXTHost* GetHost() const { return m_host.get(); }

protected:
    CVTransDXT(const char16_t* name, const Guid& clsid, void* record, int32_t recordSize,
               bool hasProperties = true);
    // Adds the record's properties to the bag.
    virtual void FillBag(CPropBag& bag) const = 0;
    // Brings loaded fields into their ranges.
    virtual void CheckRecord() {}
    // A settings dialog's change: the write and the push under the lock the transform
    // runs under, so a frame never reads a field half written. PushParams's result.
    template <class Write>
    int WriteAndPush(Write write)
    {
        CCritLock lock(m_lock);
        write();
        return PushParams();
    }

    CCritSection m_lock;

private:
    Guid m_clsid;
    void* m_record;
    int32_t m_recordSize;
    bool m_hasProperties;
    std::unique_ptr<CDXTHost> m_host;
};

}  // namespace velmor
