/*
 * Keeps a text item's content in step with the parse entry that renders it. A change that affects
 * the picture drops the old entry and the store use with Detach, then calls BuildRenderEntry,
 * which takes a use of the key and asks for an entry from a description of the current values.
 * Detach has to run before m_key changes, because it releases the use under the key held at that
 * moment. While m_editPending is set, changes are announced but not counted; FinishEdit ends that
 * state.
 */
#include "mixdoc/SpecText.h"

#include <cmath>

#include "analysis/ParseEntry.h"
#include "analysis/TextParseJob.h"
#include "export/targets/TargetSize.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "mixdoc/SpecFactory.h"

namespace velmor {
namespace {

constexpr float kAreaTolerance = 1e-4f;

// A key that names no text: every 32-bit word -1.
constexpr CSpecBlobKey kUnsetKey{-1, -1, ~uint64_t(0)};

// ReadKey reads the same three fields in the same order; the two must change together or stored
// texts no longer match their keys.
void WriteKey(CBinArchive& archive, const CSpecBlobKey& key)
{
    archive.WriteInt(key.length);
    archive.WriteInt(key.unused);
    archive.WriteUInt64(key.crc);
}

CSpecBlobKey ReadKey(CBinArchive& archive)
{
    CSpecBlobKey key;
    key.length = archive.ReadInt();
    key.unused = archive.ReadInt();
    key.crc = archive.ReadUInt64();
    return key;
}

}  // namespace

CSpecText* SpecText_New(CSpecObject* parent) { return SpecObject_New<CSpecText>(parent); }

CSpecText::CSpecText(CSpecObject* parent)
    : CSpecObject(parent, kSpecKindText), m_key(kUnsetKey), m_referenceKey(kUnsetKey),
      m_frameSizeId(TargetSize_GetDefaultId())
{
    BuildRenderEntry();
}

CSpecText::~CSpecText() { Detach(); }

void CSpecText::Detach()
{
    RefPtr_Release(m_entry);
    if (!m_holdsUse) return;
    // Cleared before the release, so that a second Detach, such as the destructor's after an
    // explicit one, cannot drop a use this object no longer holds.
    m_holdsUse = 0;
    // The blob stays in the store without uses until the document is saved, so that an
    // undo step that brings this text back still finds it.
    if (CSpecFileStore* store = GetFileStore()) store->Release(m_key, false);
}

int CSpecText::BuildRenderEntry()
{
    CSpecFileStore* store = GetFileStore();
    if (!store) return 0;
    // The flag keeps the uses balanced: a rebuild without a Detach before it takes no second use,
    // and a key the store does not hold leaves the flag at 0, so nothing is released later.
    if (!m_holdsUse && store->AddRef(m_key)) m_holdsUse = 1;

    CTextDescription text;
    text.textValue = uint32_t(m_key.length);
    text.textId = m_key.crc;
    const CTargetSizeRow* size = TargetSize_Get(m_frameSizeId);
    text.frameWidth = size->width;
    text.frameHeight = size->height;
    for (int i = 0; i < 4; ++i) text.area[i] = m_area[i];
    text.mode = m_mode;
    text.doNotKeep = m_editPending;
    text.objectId.Generate();
    text.content = store->NewTextContent();  // the description takes this reference
    RefPtr_Release(m_entry);
    m_entry = CParseEntry::GetOrCreate(CStr(), true, &text);
    return 1;
}

int CSpecText::SetText(const CSpecTextEditResult& result)
{
    if (!result.apply) return 0;
    Detach();
    // Set before the rebuild below, which passes the flag on as doNotKeep in the entry's
    // description.
    m_editPending = 1;
    CSpecFileStore* store = GetFileStore();
    // Without a store or a control the old key stays and only the presentation changes.
    if (store && result.richText) m_key = store->StoreRichText(*result.richText);
    // Each value is shown as it changes; the document counts no change while the edit is
    // pending, and the render entry is made once, for all of them.
    if (result.frameSizeId != m_frameSizeId) {
        m_frameSizeId = result.frameSizeId;
        Notify(kSpecEvtTextChanged);
    }
    bool areaSame = true;
    for (int i = 0; i < 4; ++i) areaSame = areaSame && std::fabs(result.area[i] - m_area[i]) < kAreaTolerance;
    if (!areaSame) {
        for (int i = 0; i < 4; ++i) m_area[i] = result.area[i];
        Notify(kSpecEvtTextChanged);
    }
    if (result.mode != m_mode) {
        m_mode = result.mode;
        Notify(kSpecEvtTextChanged);
    }
    int built = BuildRenderEntry();
    Notify(kSpecEvtTextChanged);
    return built;
}

void CSpecText::FinishEdit()
{
    // Cleared before the rebuild, so that the new entry's description no longer carries doNotKeep.
    // That is why the entry is made anew even when the text is the same.
    m_editPending = 0;
    Detach();
    BuildRenderEntry();
    if (m_key == m_referenceKey) return;
    MarkChanged();
    Notify(kSpecEvtTextChanged);
}

void CSpecText::Changed(bool render)
{
    // The options pass false: BuildRenderEntry does not put them in the description, so the
    // present entry still fits.
    if (render) {
        Detach();
        BuildRenderEntry();
    }
    if (!m_editPending) MarkChanged();
    Notify(kSpecEvtTextChanged);
}

void CSpecText::SetFrameSizeId(int32_t id)
{
    if (id == m_frameSizeId) return;
    m_frameSizeId = id;
    Changed(true);
}

void CSpecText::SetOptionA(int32_t value)
{
    if (value == m_optionA) return;
    m_optionA = value;
    Changed(false);
}

void CSpecText::SetOptionB(int32_t value)
{
    if (value == m_optionB) return;
    m_optionB = value;
    Changed(false);
}

void CSpecText::SetTextArea(const float area[4])
{
    bool same = true;
    for (int i = 0; i < 4; ++i) same = same && std::fabs(area[i] - m_area[i]) <= kAreaTolerance;
    if (same) return;
    for (int i = 0; i < 4; ++i) m_area[i] = area[i];
    Changed(true);
}

void CSpecText::SetPresentationMode(int32_t mode)
{
    if (mode == m_mode) return;
    m_mode = mode;
    Changed(true);
}

void CSpecText::CopyFrom(const CSpecText* other)
{
    if (!other || other == this) return;
    CopyAttributes(other);
    m_frameSizeId = other->m_frameSizeId;
    m_optionA = other->m_optionA;
    m_optionB = other->m_optionB;
    for (int i = 0; i < 4; ++i) m_area[i] = other->m_area[i];
    m_mode = other->m_mode;
    Detach();
    m_key = other->m_key;
    CSpecFileStore* mine = GetFileStore();
    CSpecFileStore* theirs = other->GetFileStore();
    // Objects of one document share a store, where the key alone is enough. Between documents the
    // blob has to arrive before BuildRenderEntry, whose AddRef takes a use only of a text the
    // store holds.
    if (mine && theirs && mine != theirs) mine->CopyBlobFrom(*theirs, m_key);
    BuildRenderEntry();
    if (!m_editPending) MarkChanged();
    Notify(kSpecEvtTextChanged);
}

void CSpecText::Serialize(CBinArchive& archive)
{
    CSpecObject::Serialize(archive);
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        archive.WriteInt(m_frameSizeId);
        archive.WriteInt(m_optionA);
        archive.WriteInt(m_optionB);
        // The stored order of the area is 2, 0, 3, 1, not the array's order; the loading branch
        // below mirrors it.
        archive.WriteFloat(m_area[2]);
        archive.WriteFloat(m_area[0]);
        archive.WriteFloat(m_area[3]);
        archive.WriteFloat(m_area[1]);
        WriteKey(archive, m_key);
        archive.WriteInt(m_mode);
        chunk.End();
        return;
    }
    // Runs before the key is read, while m_key still names the text whose use is held.
    Detach();
    m_frameSizeId = archive.ReadInt();
    m_optionA = archive.ReadInt();
    m_optionB = archive.ReadInt();
    m_area[2] = archive.ReadFloat();
    m_area[0] = archive.ReadFloat();
    m_area[3] = archive.ReadFloat();
    m_area[1] = archive.ReadFloat();
    m_key = ReadKey(archive);
    m_mode = archive.ReadInt();
    chunk.End();
    BuildRenderEntry();
    if (!m_editPending) MarkChanged();
    Notify(kSpecEvtTextChanged);
}

int CSpecText::Assign(const CSpecObject* other, const CSpecAddrMap* map)
{
    if (!other || other->GetKind() != kSpecKindText) return 0;
    CSpecObject::Assign(other, map);
    const auto* copy = static_cast<const CSpecText*>(other);
    Detach();
    m_frameSizeId = copy->m_frameSizeId;
    m_optionA = copy->m_optionA;
    m_optionB = copy->m_optionB;
    for (int i = 0; i < 4; ++i) m_area[i] = copy->m_area[i];
    m_mode = copy->m_mode;
    m_key = copy->m_key;
    // The assigned state is no preview: the flag falls before the rebuild, so the entry is
    // described as one to keep. No change is counted here, unlike in CopyFrom.
    m_editPending = 0;
    BuildRenderEntry();
    Notify(kSpecEvtTextAssigned);
    return 1;
}

}  // namespace velmor
