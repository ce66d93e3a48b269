// CVFXFamily: what every video effect family shares: its parameter record, stamped with
// the running program's version, saved to and loaded from the effect's blob through the
// family's field order, and guarded by the instance's lock, since a settings dialog may
// edit it on the UI thread while frames are composed with it.
#pragma once

#include "effects/VFXBase.h"
#include "effects/video/VFXBlob.h"
#include "foundation/AppVersion.h"
#include "foundation/CritSection.h"

namespace velmor {

template <class Record>
class CVFXFamily : public CVFXBase {
public:
    explicit CVFXFamily(const char16_t* name) : CVFXBase(name) { m_params.version = GetAppVersion(); }

    int Attach(CSpecEffect* effect) override { return LoadParams(effect); }
    int Reset() override { return 1; }
    int SaveParams(CSpecEffect* effect) override
    {
        if (!effect) return 0;
        CVFXBlob blob;
        WriteRecord(blob, GetParamsRecord());
        blob.StoreInto(effect);
        return 1;
    }
    // 0 without a blob. Fields the blob does not hold keep their values.
    int LoadParams(const CSpecEffect* effect) override
    {
        CVFXBlob blob(effect);
        if (!blob.HasBytes()) return 0;
        Record record = GetParamsRecord();
        ReadRecord(blob, record);
        SetParamsRecord(record);
        return 1;
    }

    // One consistent copy for a frame, a text or a dialog.
    Record GetParamsRecord() const
    {
        CCritLock lock(m_lock);
        return m_params;
    }
    void SetParamsRecord(const Record& record)
    {
        CCritLock lock(m_lock);
        m_params = record;
    }

protected:
    virtual void WriteRecord(CVFXBlob& blob, const Record& record) const = 0;
    // The stored fields into the record, with the family's version rules and limits.
    virtual void ReadRecord(CVFXBlob& blob, Record& record) const = 0;

private:
    mutable CCritSection m_lock;
    Record m_params;
};

// Families that take the stored version read the version word into the record; the
// others skip it, so that they are saved again with the running version.
inline void VFX_SkipVersion(CVFXBlob& blob)
{
    uint32_t ignored;
    blob.GetWord(ignored);
}

}  // namespace velmor
