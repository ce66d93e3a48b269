#include "mixdoc/SpecObject.h"

#include <atomic>
#include <cstring>
#include <new>

#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecPool.h"

namespace velmor {
namespace {

// Objects are made on the UI thread and on workers (slide shows), so the counter is atomic.
// Each thread takes ids in runs: one atomic step per run, not per object (an atomic step
// waits for the object's stores still on their way to fresh memory).
std::atomic<int32_t> g_nextUniqueId{1};
constexpr int32_t kIdRun = 256;
thread_local int32_t t_nextId = 0;
thread_local int32_t t_idsLeft = 0;

int32_t NextUniqueId()
{
    if (t_idsLeft == 0) {
        t_nextId = g_nextUniqueId.fetch_add(kIdRun, std::memory_order_relaxed);
        t_idsLeft = kIdRun;
    }
    --t_idsLeft;
    return t_nextId++;
}

// Copied over the attachment words: the compiler clears them with vector stores, where a
// zero fill became a string instruction that cost a tenth of a document's load.
constexpr void* kNoAttachments[kSpecAttachCount] = {};

// Base chunks of 2.0.108 hold a 16-byte block in place of locked and group id.
constexpr uint32_t kVersionLockGroup = 0x0200006C;
constexpr size_t kOldBaseBlock = 16;

void Deliver(CSpecListener* listener, const CSpecEvent& event)
{
    if (listener->GetAffinity() == SpecAffinity::Ui) {
        CSpecUiPoster* poster = SpecListener_GetUiPoster();
        if (poster && !poster->IsUiThread()) {
            event.source->AddRef();  // the poster's, released after the call
            poster->Post(listener, event);
            return;
        }
    }
    listener->OnSpecEvent(&event);
}

}  // namespace

CSpecObject::CSpecObject(CSpecObject* parent, int32_t kind)
    : m_parent(parent), m_kind(kind), m_uniqueId(NextUniqueId())
{
    std::memcpy(m_attach, kNoAttachments, sizeof m_attach);
    if (parent) {
        m_lockRecord = parent->m_lockRecord;
        m_pool = parent->m_pool;
        if (m_pool) m_pool->AddRef();
        // The pool this object holds keeps the tree's lock record for it.
        if (m_pool && m_pool->Keeps(m_lockRecord)) m_lockShared = true;
        else m_lockRecord->AddRef();
    } else {
        m_lockRecord = new CSpecLockRecord;
        m_pool = nullptr;
    }
}

CSpecObject::~CSpecObject()
{
    if (m_listeners) {
        // Node blocks and the list itself come from the manager the list was made on.
        CStringMgr* mgr = m_listeners->GetMgr();
        m_listeners->~ListenerList();
        mgr->Free(m_listeners);
        m_listeners = nullptr;
    }
    if (!m_lockShared) RefPtr_Release(m_lockRecord);
    // A shared reference is the home's: ReleaseToPool drops it once the block is back.
    if (!m_homeShared) RefPtr_Release(m_pool);
}

int CSpecObject::ReleaseToPool()
{
    if (!m_home) return 1;
    CSpecPool* pool = m_home;
    void* block = dynamic_cast<void*>(this);
    this->~CSpecObject();  // virtual: the whole object goes, its memory stays
    pool->Free(block);
    pool->Release();
    return 0;
}

void CSpecObject::AdoptBlock(CSpecPool* pool)
{
    // Nearly every object lives in the pool it allocates from: one reference serves both,
    // which spares an atomic count on each side of every object's life.
    if (pool == m_pool) m_homeShared = true;
    else pool->AddRef();
    m_home = pool;
}

int CSpecObject::SetPool(CSpecPool* pool)
{
    if (m_homeShared) {
        m_home->AddRef();  // the home keeps its block's pool on a reference of its own
        m_homeShared = false;
    }
    if (m_lockShared) {
        m_lockRecord->AddRef();
        m_lockShared = false;
    }
    if (pool) {
        pool->AddRef();
        // The tree under this object shares its lock record: the pool keeps it for them.
        pool->Keep(m_lockRecord);
    }
    RefPtr_Release(m_pool);
    m_pool = pool;
    return 1;
}

int CSpecObject::SetAttachment(int slot, void* value)
{
    if (slot < 0 || slot >= kSpecAttachCount) return 0;
    m_attach[slot] = value;
    return 1;
}

void* CSpecObject::GetAttachment(int slot) const
{
    return (slot >= 0 && slot < kSpecAttachCount) ? m_attach[slot] : nullptr;
}

SpecViewRect CSpecObject::GetViewRect() const
{
    CSpecViewElement* element = GetViewElement();
    return element ? element->GetRect() : SpecViewRect{};
}

void CSpecObject::CopyChangeCount(const CSpecObject* other)
{
    __atomic_store_n(&m_changeCount, other->m_changeCount, __ATOMIC_RELAXED);
}

CSpecObject* CSpecObject::GetRoot() const
{
    for (CSpecObject* o = m_parent; o; o = o->m_parent)
        if (o->m_kind == kSpecKindRoot) return o;
    return nullptr;
}

CSpecObject* CSpecObject::GetLane() const
{
    for (CSpecObject* o = m_parent; o; o = o->m_parent)
        if (o->m_kind == kSpecKindLane) return o;
    return nullptr;
}

void* CSpecObject::PoolAlloc(size_t bytes)
{
    return m_pool ? m_pool->Allocate(bytes) : StringMgr_GetDefault()->Allocate(bytes);
}

void CSpecObject::PoolFree(void* block)
{
    if (!block) return;
    if (m_pool) m_pool->Free(block);
    else StringMgr_GetDefault()->Free(block);
}

void CSpecObject::MarkChanged()
{
    if (m_lockRecord->IsLoading()) {
        // The loader alone writes the tree while it loads: no locked step (it would wait
        // for every store before it), only the atomic store that readers pair with.
        __atomic_store_n(&m_changeCount, __atomic_load_n(&m_changeCount, __ATOMIC_RELAXED) + 1, __ATOMIC_RELAXED);
        return;
    }
    for (CSpecObject* o = this; o; o = o->m_parent) __atomic_add_fetch(&o->m_changeCount, 1, __ATOMIC_RELAXED);
}

// ---- listeners ----------------------------------------------------------------------

int CSpecObject::Subscribe(int32_t code, CSpecListener* listener)
{
    if (!listener || code < 0 || code >= kSpecEventCount) return 0;
    CSpecListenerNode* entry = FindListener(listener);
    if (!entry) {
        if (!m_listeners) {
            CStringMgr* mgr = m_pool ? static_cast<CStringMgr*>(m_pool) : StringMgr_GetDefault();
            void* memory = mgr->Allocate(sizeof(ListenerList));
            if (!memory) return 0;
            // Most objects have one or two listeners (often themselves): small first block.
            m_listeners = ::new (memory) ListenerList(mgr, 2);
        }
        entry = m_listeners->AddTail(CSpecListenerNode{listener, {}})->Data();
    }
    entry->Set(code);
    return 1;
}

int CSpecObject::Unsubscribe(CSpecListener* listener)
{
    CSpecListenerNode* entry = FindListener(listener);
    if (!entry) return 0;
    if (__atomic_load_n(&m_walks, __ATOMIC_ACQUIRE) > 0) {
        // A walk may stand on this node or the next: unlink it once the walk is over.
        *entry = CSpecListenerNode{nullptr, {}};
        m_deadNodes = true;
    } else {
        m_listeners->RemoveNode(ListenerList::NodeOf(entry));
    }
    return 1;
}

CSpecListenerNode* CSpecObject::FindListener(CSpecListener* listener) const
{
    if (!m_listeners || !listener) return nullptr;
    for (ListenerList::Node* node = m_listeners->GetHead(); node; node = node->next)
        if (node->Data()->listener == listener) return node->Data();
    return nullptr;
}

void CSpecObject::Notify(int32_t code)
{
    if (code < 0 || code >= kSpecEventCount || m_lockRecord->IsLoading()) return;
    const CSpecEvent event{code, this};
    for (CSpecObject* o = this; o; o = o->m_parent)
        if (o->m_listeners && o->m_notifyEnabled) o->CallListeners(event);
}

void CSpecObject::CallListeners(const CSpecEvent& event)
{
    __atomic_add_fetch(&m_walks, 1, __ATOMIC_ACQ_REL);
    for (ListenerList::Node* node = m_listeners->GetHead(); node;) {
        ListenerList::Node* next = node->next;
        const CSpecListenerNode& entry = *node->Data();
        if (entry.listener && entry.Has(event.code)) Deliver(entry.listener, event);
        node = next;
    }
    if (__atomic_sub_fetch(&m_walks, 1, __ATOMIC_ACQ_REL) == 0 && m_deadNodes) RemoveDeadNodes();
}

void CSpecObject::RemoveDeadNodes()
{
    m_deadNodes = false;
    for (ListenerList::Node* node = m_listeners->GetHead(); node;) {
        ListenerList::Node* next = node->next;
        if (!node->Data()->listener) m_listeners->RemoveNode(node);
        node = next;
    }
}

void CSpecObject::SendAttachEvent()
{
    const CSpecEvent event{kSpecEvtAttach, nullptr};
    OnEvent(&event);
}

CSpecLoadScope::CSpecLoadScope(CSpecObject* object) : m_record(object->GetLockRecord())
{
    m_record->AddRef();
    m_record->BeginLoad();
}

void CSpecLoadScope::End()
{
    if (!m_record) return;
    m_record->EndLoad();
    RefPtr_Release(m_record);
}

// ---- selection, group, lock -----------------------------------------------------------

void CSpecObject::SetSelected(bool selected)
{
    int32_t value = (selected && !m_locked) ? 1 : 0;
    if (value == m_selected) return;
    m_selected = value;
    Notify(kSpecEvtSelected);
}

void CSpecObject::SetGroup(int32_t id)
{
    SetField(m_group, id, kSpecEvtGroup);
}

void CSpecObject::SetLocked(bool locked)
{
    int32_t value = locked ? 1 : 0;
    if (value == m_locked) return;
    m_locked = value;
    if (m_locked && m_selected) {
        m_selected = 0;
        Notify(kSpecEvtSelected);
    }
    MarkChanged();
    Notify(kSpecEvtLocked);
}

// ---- overridable operations -------------------------------------------------------------

void CSpecObject::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        archive.WriteInt(m_locked);
        archive.WriteInt(m_group);
    } else if (chunk.GetVersion() > kVersionLockGroup) {
        m_locked = archive.ReadInt() != 0 ? 1 : 0;
        m_group = archive.ReadInt();
    } else if (chunk.GetVersion() == kVersionLockGroup) {
        unsigned char ignored[kOldBaseBlock];
        archive.ReadBytes(ignored, sizeof ignored);
    }
    chunk.End();
}

void CSpecObject::CopyAttributes(const CSpecObject* other)
{
    if (!other) return;
    m_locked = other->m_locked;
    m_group = other->m_group;
    m_selected = other->m_selected;
}

CSpecFileStore* CSpecObject::GetFileStore() const { return m_parent ? m_parent->GetFileStore() : nullptr; }

int CSpecObject::Assign(const CSpecObject* other, const CSpecAddrMap* /*map*/)
{
    if (!other) return 0;
    if (other->m_locked != m_locked) {
        m_locked = other->m_locked;
        Notify(kSpecEvtLocked);
    }
    if (other->m_group != m_group) {
        m_group = other->m_group;
        Notify(kSpecEvtGroup);
    }
    return 1;
}

double CSpecObject::GetTimeScale() const { return m_parent ? m_parent->GetTimeScale() : 0.5; }

int32_t CSpecObject::GetSnapToGrid() const { return m_parent ? m_parent->GetSnapToGrid() : 1; }

int32_t CSpecObject::GetDocOption2() const { return m_parent ? m_parent->GetDocOption2() : 1; }

void CSpecObject::OnEvent(const CSpecEvent* /*event*/) {}

}  // namespace velmor
