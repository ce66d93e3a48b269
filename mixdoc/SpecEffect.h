// CSpecEffect: one audio effect, video effect or transition of a mix, with its catalogue
// identity, time range, switches, level envelope and opaque parameter blob with its CRC.
#pragma once

#include <cstdint>

#include "foundation/Guid.h"
#include "foundation/Str.h"
#include "mixdoc/SpecObject.h"

namespace velmor {

class CSpecEnvelope;

// Effect types.
enum : int32_t {
    kSpecEffectAudio = 0,
    kSpecEffectVideo = 1,
    kSpecEffectTransition = 2,
};

class CSpecEffect : public CSpecObject {
public:
    // Kind 4, cleared (see Clear). Throws std::bad_alloc when its envelope cannot be made.
    explicit CSpecEffect(CSpecObject* parent);
    ~CSpecEffect() override;

    // A parentless copy (a lock record of its own, on the heap) of the other effect,
    // without its running instance; null when memory runs out.
    static CSpecEffect* CopyConstruct(const CSpecEffect* other);

    // No blob (size 0, CRC 0), class id zero, no name, audio type, range 0..0, not muted,
    // switch 1, priority 5, and a new disabled level envelope (default 100).
    void Clear();
    // Sets the effect up for a catalogue entry: a one-byte blob, range 0..28800, level
    // envelope enabled unless it is a transition.
    void Init(const Guid& classId, const CStr& name, int32_t type);

    // ---- parameters; every change of the blob goes through SetBlob ----
    // The blob becomes a copy of the bytes (at least one byte); sends 69.
    void SetParams(const void* bytes, int32_t size);
    // Recomputes the CRC; counts a change when it differs. No event.
    void UpdateCrc();
    void CopyParamsFrom(const CSpecEffect* other);
    void CopyEnvelopeFrom(const CSpecEffect* other);
    const uint8_t* GetParams() const { return m_blob; }
    int32_t GetParamsSize() const { return m_blobSize; }
    // CRC-32 chained from 0 over the class id, the blob size and the blob; 0 without blob.
    uint32_t GetCrc() const { return m_crc; }

    // ---- identity ----
    const Guid& GetClassId() const { return m_classId; }
    const CStr& GetName() const { return m_name; }
    bool IsNameEmpty() const { return m_name.IsEmpty(); }
    int32_t GetType() const { return m_type; }
    // Counts a change; no event.
    void SetType(int32_t type);

    // ---- time range, kept in 0..28800 with end >= start; the envelope spans it ----
    double GetStart() const { return m_start; }
    double GetEnd() const { return m_end; }
    // Sends 70 unless both ends stay within 0.0001 s.
    void SetTimeRange(double end, double start);
    void ShiftTime(double offset);
    // Clamps the range into [low, high]; the level envelope is cropped to it.
    void ClipTimeRange(double low, double high);

    // ---- switches: each sends its code when the value changes ----
    bool IsMuted() const { return m_muted != 0; }
    void SetMuted(bool muted);          // 72
    int32_t GetPriority() const { return m_priority; }
    void SetPriority(int32_t priority);  // 71
    bool GetSwitch() const { return m_switch != 0; }
    void SetSwitch(bool on);             // 73

    // ---- level envelope ----
    CSpecEnvelope* GetEnvelope() const { return m_envelope; }
    void SetEnvelopeEnabled(bool enabled);
    void SetEnvelopeSteps(int32_t steps);
    // Locks or unlocks the effect and its envelope.
    void SetLockedWithEnvelope(bool locked);
    // 100 while the level envelope is off, else its value at the time.
    float GetLevelAt(double time) const;

    // ---- the engine's running instance, only pointed to: never copied, assigned or
    // stored ----
    void* GetRunningInstance() const { return m_instance; }
    void SetRunningInstance(void* instance) { m_instance = instance; }

    // Everything but the identity and the running instance; sends 69.
    void CopyFrom(const CSpecEffect* other);

    // The base chunk, then: class id, type, blob size, name, blob, start, end, muted, the
    // envelope, priority, CRC, switch. Loads every older layout; a blob size that is
    // negative or beyond the bytes present throws CExcptFile 7. Sends 69 after loading.
    void Serialize(CBinArchive& archive) override;
    // Takes the other effect, which may be a copy in a document image (its blob, name
    // and envelope are then found through the map); sends 67. The running instance and
    // the attachment words stay as they are: the engine learns of the change from 67.
    int Assign(const CSpecObject* other, const CSpecAddrMap* map) override;

private:
    // The one way the blob changes: size bytes (none for 0) copied from bytes, or zeros
    // without bytes; the storage is kept when the size is unchanged. Recomputes the CRC
    // and tells whether it changed.
    bool SetBlob(const void* bytes, int32_t size);
    uint32_t ComputeCrc() const;
    void FreeBlob();
    // The envelope's span follows the range.
    void RangeChanged();
    // The name of another effect; through the map, the text of the image's copy.
    void TakeName(const CStr& name, const CSpecAddrMap* map);
    // Releases the envelope after cutting it loose, so that a reference held elsewhere
    // never walks up to this effect.
    void DropEnvelope();

    uint8_t* m_blob = nullptr;
    int32_t m_blobSize = 0;
    uint32_t m_crc = 0;
    Guid m_classId{};
    CStr m_name;
    int32_t m_type = kSpecEffectAudio;
    double m_start = 0.0;
    double m_end = 0.0;
    int32_t m_muted = 0;
    CSpecEnvelope* m_envelope = nullptr;  // owned
    int32_t m_priority = 5;
    int32_t m_switch = 1;
    void* m_instance = nullptr;
};

// The effect factory: the new effect in its parent's pool (the heap without one), with
// one reference; null when memory runs out.
CSpecEffect* SpecEffect_New(CSpecObject* parent);

}  // namespace velmor
