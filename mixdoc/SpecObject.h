// CSpecObject: the base of every object of a mix document. It gives the object its place
// in the tree, a change counter that the undo manager and the savers compare, an
// identity, the selection, lock and group state, listeners, the tree's lock record and
// allocator, and the base part of serialisation.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "foundation/PoolList.h"
#include "foundation/RefObject.h"
#include "mixdoc/SpecListener.h"
#include "mixdoc/SpecViewElement.h"

namespace velmor {

class CBinArchive;
class CSpecAddrMap;
class CSpecFileStore;
class CSpecLockRecord;
class CSpecPool;

// Kinds of document object; no object of kind 3 is made.
enum : int32_t {
    kSpecKindTemp = 0,  // only the temporary parent under which a root is built in its pool
    kSpecKindRoot = 1,
    kSpecKindItem = 2,
    kSpecKindEffect = 4,
    kSpecKindLane = 5,
    kSpecKindEnvelope = 6,
    kSpecKindTrackFx = 7,
    kSpecKindText = 8,
    kSpecKindFileStore = 9,
    kSpecKindPreset = 10,
};

inline constexpr int32_t kSpecNoGroup = -1;

// Attachment words, one owner each. No copy, assignment or serialisation touches them.
inline constexpr int kSpecAttachCount = 11;
inline constexpr int kSpecAttachMixer = 0;          // the audio mixer's state
inline constexpr int kSpecAttachEditorFirst = 1;    // words 1 to 4: the editors
inline constexpr int kSpecAttachEditorLast = 4;
inline constexpr int kSpecAttachCompositor = 5;     // the video compositor's state
inline constexpr int kSpecAttachPanel = 6;          // the timeline panel's record
inline constexpr int kSpecAttachView = 9;           // the CSpecViewElement that draws the object
inline constexpr int kSpecAttachDirty = 10;         // the playable timeline's dirty flag

// One subscriber of an object and the codes it subscribed to. A node whose listener is
// null was unsubscribed during a notification and goes when the notification ends.
struct CSpecListenerNode {
    CSpecListener* listener;
    uint32_t codes[(kSpecEventCount + 31) / 32];

    bool Has(int32_t code) const { return (codes[code >> 5] >> (code & 31)) & 1u; }
    void Set(int32_t code) { codes[code >> 5] |= 1u << (code & 31); }
};

class CSpecObject : public CRefObject {
public:
    // Takes parent, lock record and allocator from the parent; without one the object
    // starts a lock record of its own and uses the heap.
    CSpecObject(CSpecObject* parent, int32_t kind);
    CSpecObject(const CSpecObject&) = delete;
    CSpecObject& operator=(const CSpecObject&) = delete;
    ~CSpecObject() override;

    // ---- tree and state ----
    CSpecObject* GetParent() const { return m_parent; }
    void SetParent(CSpecObject* parent) { m_parent = parent; }
    int32_t GetKind() const { return m_kind; }
    // Safe to read from any thread while the tree is edited.
    int32_t GetChangeCount() const { return __atomic_load_n(&m_changeCount, __ATOMIC_RELAXED); }
    int32_t GetUniqueId() const { return m_uniqueId; }
    bool IsSelected() const { return m_selected != 0; }
    bool IsLocked() const { return m_locked != 0; }
    int32_t GetGroup() const { return m_group; }
    bool HasGroup() const { return m_group != kSpecNoGroup; }
    bool IsInGroup(int32_t id) const { return id != kSpecNoGroup && m_group == id; }
    CSpecLockRecord* GetLockRecord() const { return m_lockRecord; }

    // The allocator of the tree (null: the heap). Set it only while the object holds
    // nothing from its allocator yet (the temporary parent of a root).
    CSpecPool* GetPool() const { return m_pool; }
    int SetPool(CSpecPool* pool);

    // While off, this object's own listeners are skipped; its ancestors' still hear.
    void SetNotifyEnabled(bool on) { m_notifyEnabled = on ? 1 : 0; }

    // Words 0..10; 0 for another slot.
    int SetAttachment(int slot, void* value);
    void* GetAttachment(int slot) const;
    void SetViewElement(CSpecViewElement* element) { m_attach[kSpecAttachView] = element; }
    CSpecViewElement* GetViewElement() const { return static_cast<CSpecViewElement*>(m_attach[kSpecAttachView]); }
    // The rectangle of the view element in word 9; zeros without one.
    SpecViewRect GetViewRect() const;

    bool IsRoot() const { return m_kind == kSpecKindRoot; }
    bool IsItem() const { return m_kind == kSpecKindItem; }
    bool IsEffect() const { return m_kind == kSpecKindEffect; }
    bool IsLane() const { return m_kind == kSpecKindLane; }
    bool IsEnvelope() const { return m_kind == kSpecKindEnvelope; }
    bool IsTrackFx() const { return m_kind == kSpecKindTrackFx; }
    bool IsText() const { return m_kind == kSpecKindText; }

    // Take over the other's id or change counter unchanged (other may be an image copy).
    void CopyUniqueId(const CSpecObject* other) { m_uniqueId = other->m_uniqueId; }
    void CopyChangeCount(const CSpecObject* other);

    // The first ancestor (from the parent up, never this object) of kind 1 or 5.
    CSpecObject* GetRoot() const;
    CSpecObject* GetLane() const;

    // ---- memory: the tree's allocator, or the heap ----
    void* PoolAlloc(size_t bytes);
    void PoolFree(void* block);

    // ---- changes and notification ----
    // One more change on this object and every ancestor; on this object alone while
    // its tree is being loaded.
    void MarkChanged();

    // Subscribes the listener to one code (0..89); a listener has one node per object.
    // 1, or 0 for a code out of range or a null listener.
    int Subscribe(int32_t code, CSpecListener* listener);
    // Removes the listener from every code; 1 if it was subscribed. Safe during a
    // notification, from any listener.
    int Unsubscribe(CSpecListener* listener);
    CSpecListenerNode* FindListener(CSpecListener* listener) const;
    // Calls the listeners of this object and of each ancestor up to the root that
    // subscribed to the code, innermost first, synchronously (UI listeners: see
    // CSpecUiPoster). Nothing is locked. Nobody hears while the tree is being loaded.
    void Notify(int32_t code);

    // ---- selection, group, lock ----
    // A locked object stays unselected. Selection is not a change.
    void SetSelected(bool selected);
    void SetGroup(int32_t id);
    void SetLocked(bool locked);

    // ---- kinds override these ----
    // The base chunk: locked and group id. Throws CExcptFile 7 or 8 on short transfers.
    virtual void Serialize(CBinArchive& archive);
    // Locked, group id and selected, without notification or change counting.
    virtual void CopyAttributes(const CSpecObject* other);
    virtual CSpecFileStore* GetFileStore() const;
    // Takes locked (event 82) and group id (event 81) from other, which may be a copy in
    // a document image: only its plain fields are read. Kinds translate the child
    // pointers of the copy through the map. 1; 0 without other.
    virtual int Assign(const CSpecObject* other, const CSpecAddrMap* map);
    virtual double GetTimeScale() const;     // seconds per pixel; 0.5 at the top
    virtual int32_t GetSnapToGrid() const;   // 1 at the top
    virtual int32_t GetDocOption2() const;   // the items' crossfade default; 1 at the top
    virtual void OnEvent(const CSpecEvent* event);

protected:
    // The model's final release: an object in a pool block is destroyed in place and its
    // block handed back; a heap object is deleted.
    int OnFinalRelease() final { return ReleaseToPool(); }

    // Delivers the attach event (code 1, no source) to OnEvent; kinds that listen to
    // their subtree call it at the end of their constructor.
    void SendAttachEvent();

    // One change of this object: counted here and up the tree, then announced.
    void NotifyChange(int32_t code)
    {
        MarkChanged();
        Notify(code);
    }

    // Setters: a value equal to the field (or within tolerance of it) changes nothing;
    // any other is stored and sent as one change event.
    template <class T>
    void SetField(T& field, std::type_identity_t<T> value, int32_t code)
    {
        if (value == field) return;
        field = value;
        NotifyChange(code);
    }
    template <class T, class Tol>
    void SetFieldNear(T& field, std::type_identity_t<T> value, Tol tolerance, int32_t code)
    {
        if (std::fabs(value - field) <= tolerance) return;
        field = value;
        NotifyChange(code);
    }
    // The upper bound of a level, never below 0: as SetFieldNear, but a level above the
    // new bound comes down to it before the event goes.
    template <class F>
    void SetLevelBound(F& bound, F& level, float value, float tolerance, int32_t code)
    {
        value = std::max(value, 0.0f);
        if (std::fabs(value - bound) <= tolerance) return;
        bound = value;
        level = std::min<float>(level, value);
        NotifyChange(code);
    }

private:
    template <class T, class... A>
    friend T* SpecObject_New(CSpecObject* parent, A&&... args);

    int ReleaseToPool();
    // The object was built in a block of pool; it holds the pool until the block is back.
    void AdoptBlock(CSpecPool* pool);
    void CallListeners(const CSpecEvent& event);
    void RemoveDeadNodes();

    using ListenerList = CPoolList<CSpecListenerNode>;

    CSpecObject* m_parent;
    int32_t m_kind;
    int32_t m_changeCount = 0;
    int32_t m_uniqueId;
    int32_t m_selected = 0;
    int32_t m_locked = 0;
    int32_t m_group = kSpecNoGroup;
    void* m_attach[kSpecAttachCount];  // zeroed by the constructor
    int32_t m_notifyEnabled = 1;
    ListenerList* m_listeners = nullptr;
    CSpecLockRecord* m_lockRecord;
    CSpecPool* m_pool;                 // counted
    CSpecPool* m_home = nullptr;       // the pool whose block holds the object; counted
    int32_t m_walks = 0;               // notifications walking the listener list now
    bool m_deadNodes = false;
    bool m_homeShared = false;         // m_home is m_pool and shares its reference
    bool m_lockShared = false;         // m_pool keeps m_lockRecord, which is not counted here
};

// A load into the object's tree: while it lasts, objects of the tree count their own
// changes only, touch no ancestor's counter and announce nothing. The loader marks the
// tree changed and sends one event for it when the scope is over, also after a failure.
class CSpecLoadScope {
public:
    explicit CSpecLoadScope(CSpecObject* object);
    CSpecLoadScope(const CSpecLoadScope&) = delete;
    CSpecLoadScope& operator=(const CSpecLoadScope&) = delete;
    ~CSpecLoadScope() { End(); }
    // Lets the tree announce again; nothing the second time.
    void End();

private:
    CSpecLockRecord* m_record;  // counted while the scope lasts
};

}  // namespace velmor
