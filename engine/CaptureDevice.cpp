/*
 * Holds one chosen capture device as a name, a media type and a block of filter state, and keeps
 * at most one filter made from them. Select makes the filter and copies its format and state into
 * the record. After a load there is no filter, so GetFilter makes one from the name and pushes the
 * stored format and state into it. ShowPage hands property pages to a hook and reads the filter
 * back into the record when the hook returns true.
 */
#include "engine/CaptureDevice.h"

#include <atomic>

#include "engine/CaptureFilter.h"
#include "engine/CapturePages.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/GraphHelpers.h"

namespace velmor {

namespace {

std::atomic<CapturePageHook> g_pageHook{nullptr};

// The media type of a record without a chosen format. formatType is not set here, and GetFilter
// goes by that field to tell whether there is a stored format to apply.
MediaType ClearedType()
{
    MediaType t;
    t.fixedSizeSamples = true;
    t.sampleSize = 1;
    return t;
}

const Guid& CategoryOf(int32_t kind) { return kind == kCaptureKindVideo ? kCategoryVideoInput : kCategoryAudioInput; }

void WriteGuid(CBinArchive& ar, const Guid& g)
{
    ar.WriteUInt(g.data1);
    ar.WriteUShort(g.data2);
    ar.WriteUShort(g.data3);
    ar.WriteBytes(g.data4, 8);
}

Guid ReadGuid(CBinArchive& ar)
{
    Guid g{};
    g.data1 = ar.ReadUInt();
    g.data2 = ar.ReadUShort();
    g.data3 = ar.ReadUShort();
    ar.ReadBytes(g.data4, 8);
    return g;
}

// Bytes left in the archive's stream: no size read from a record may pass them.
int64_t BytesLeft(CBinArchive& ar)
{
    CFileStream* stream = ar.GetStream();
    return stream ? ar.GetLength() - stream->GetPosition() : 0;
}

}  // namespace

void CaptureDevice_SetPageHook(CapturePageHook hook) { g_pageHook = hook; }

CCaptureDevice::CCaptureDevice(WindowId owner, int32_t kind) : m_kind(kind), m_owner(owner), m_type(ClearedType()) {}

CCaptureDevice::~CCaptureDevice() { Reset(); }

// Drops the name as well, so GetFilter returns null until Select or a load sets a new one. A
// caller that took a reference from GetFilter still holds its filter.
void CCaptureDevice::Reset()
{
    m_name.Empty();
    m_state.clear();
    if (m_filter) m_filter->Release();
    m_filter = nullptr;
    m_type = ClearedType();
}

bool CCaptureDevice::Select(const CStr& friendlyName)
{
    if (friendlyName == m_name) return true;
    Reset();
    m_name = friendlyName;
    if (m_name.IsEmpty()) return false;
    CaptureDev_Refresh();
    CGraphFilter* filter = Dshow_CreateFilterByName(m_name, CategoryOf(m_kind));
    m_filter = dynamic_cast<CCaptureFilter*>(filter);
    if (!m_filter) {
        if (filter) filter->Release();
        return false;
    }
    ReadFormat();
    return true;
}

bool CCaptureDevice::ReadFormat()
{
    if (!m_filter) return false;
    // The size is capped at the limit Serialize checks on load, so a stored state can be read
    // back. The bytes go into a local first: if saving fails, the old state and format both stay.
    const int32_t size = std::min(Dshow_GetFilterStateSize(m_filter), kCaptureMaxStateBytes);
    std::vector<uint8_t> state(size_t(std::max(size, 0)));
    if (!Dshow_SaveFilterState(m_filter, size, state.data())) return false;
    m_state = std::move(state);
    m_type = m_filter->GetFormat();
    return true;
}

// The caller releases the returned filter; the object keeps a reference of its own until Reset.
CCaptureFilter* CCaptureDevice::GetFilter()
{
    if (!m_filter && !m_name.IsEmpty()) {
        CaptureDev_Refresh();
        CGraphFilter* filter = Dshow_CreateFilterByName(m_name, CategoryOf(m_kind));
        m_filter = dynamic_cast<CCaptureFilter*>(filter);
        if (!m_filter && filter) filter->Release();
        if (m_filter) {
            // A stored format the device no longer gives leaves the device's own.
            if (m_type.formatType != Guid{}) m_filter->SetFormat(m_type);
            Dshow_LoadFilterState(m_filter, int32_t(m_state.size()), m_state.data());
        }
    }
    if (m_filter) m_filter->AddRef();
    return m_filter;
}

bool CCaptureDevice::ShowPage(bool formatPage)
{
    const CapturePageHook hook = g_pageHook;
    CCaptureFilter* filter = GetFilter();
    if (!filter) return false;
    const bool ok = hook && hook(CapturePages_Make(*filter, m_name.ToUtf8(), formatPage), m_name.ToUtf8(), m_owner);
    filter->Release();
    if (ok) ReadFormat();
    return ok;
}

bool CCaptureDevice::ShowFormatDlg() { return ShowPage(true); }

bool CCaptureDevice::ShowFilterDlg() { return ShowPage(false); }

void CCaptureDevice::Serialize(CBinArchive& ar)
{
    CArchiveChunk chunk(ar);
    if (ar.IsStoring()) {
        ar.WriteString(m_name);
        if (!m_name.IsEmpty()) {
            // The media type takes 16 + 16 + 12 + 16 + 12 = 72 bytes, which is
            // kCaptureMediaTypeBytes: three guids and six 4-byte fields. The load below reads them
            // in the same order.
            WriteGuid(ar, m_type.majorType);
            WriteGuid(ar, m_type.subtype);
            ar.WriteInt(m_type.fixedSizeSamples ? 1 : 0);
            ar.WriteInt(m_type.temporalCompression ? 1 : 0);
            ar.WriteUInt(uint32_t(m_type.sampleSize));
            WriteGuid(ar, m_type.formatType);
            ar.WriteUInt(0);  // the object pointer: never stored
            ar.WriteUInt(uint32_t(m_type.format.size()));
            ar.WriteUInt(m_type.format.empty() ? 0 : 1);  // a format block follows
            if (!m_type.format.empty()) ar.WriteBytes(m_type.format.data(), m_type.format.size());
            ar.WriteInt(int32_t(m_state.size()));
            if (!m_state.empty()) ar.WriteBytes(m_state.data(), m_state.size());
        }
        chunk.End();
        return;
    }
    CStr name;
    ar.ReadString(name);
    MediaType type = ClearedType();
    std::vector<uint8_t> state;
    if (!name.IsEmpty()) {
        type.majorType = ReadGuid(ar);
        type.subtype = ReadGuid(ar);
        type.fixedSizeSamples = ar.ReadInt() != 0;
        type.temporalCompression = ar.ReadInt() != 0;
        // Masking the top bit keeps the signed size from going negative: 0x80000001 is read as 1.
        type.sampleSize = int32_t(ar.ReadUInt() & 0x7FFFFFFF);
        type.formatType = ReadGuid(ar);
        ar.ReadUInt();  // the object pointer of the writer's process
        const uint32_t formatSize = ar.ReadUInt();
        const uint32_t formatPointer = ar.ReadUInt();
        // The pointer field decides whether bytes follow; when it is 0 the size is ignored. The
        // size is checked before the resize, so a damaged record cannot ask for a huge buffer.
        if (formatPointer != 0) {
            if (formatSize > kCaptureMaxFormatBytes || int64_t(formatSize) > BytesLeft(ar)) throw CExcptFile(7);
            type.format.resize(formatSize);
            if (formatSize > 0) ar.ReadBytes(type.format.data(), formatSize);
        }
        const int32_t stateSize = ar.ReadInt();
        if (stateSize < 0 || stateSize > kCaptureMaxStateBytes || stateSize > BytesLeft(ar)) throw CExcptFile(7);
        state.resize(size_t(stateSize));
        if (stateSize > 0) ar.ReadBytes(state.data(), size_t(stateSize));
        // A format block that names an impossible size selects no format.
        if (!type.format.empty() && !MediaType_ParseFormat(type)) type = ClearedType();
    }
    chunk.End();
    // Everything above went into locals, so a record that throws while being read leaves the
    // present choice as it was. Reset releases the old filter, and the next GetFilter builds one
    // from the loaded values.
    Reset();
    m_name = name;
    m_type = std::move(type);
    m_state = std::move(state);
}

// Asks the list of present devices, without making a filter or changing the catalogue.
bool CaptureDev_Exists(int32_t kind, const CStr& friendlyName)
{
    if (friendlyName.IsEmpty()) return false;
    CaptureSource source;
    return CaptureDev_Find(kind, friendlyName.ToUtf8(), source);
}

}  // namespace velmor
