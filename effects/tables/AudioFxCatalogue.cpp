// The audio effect catalogue, built once at start and read-only until shutdown.
#include "effects/tables/AudioFxCatalogue.h"

#include <algorithm>
#include <numeric>

#include "effects/tables/NameUuid.h"
#include "platform/folders/Folders.h"
#include "platform/ladspa/LadspaPlugin.h"
#include "platform/text/WideText.h"

namespace velmor {

namespace {

// {7c92af39-eaf0-41a5-8271-57ab105b908e}: the namespace of the plug-in class ids.
constexpr Guid kPluginNamespace = {0x7c92af39, 0xeaf0, 0x41a5, {0x82, 0x71, 0x57, 0xab, 0x10, 0x5b, 0x90, 0x8e}};

// The one catalogue, made on first use. The row pointers that the lookups return point into this
// vector, so a new scan or a smaller size makes them invalid.
std::vector<AudioFxRow>& Rows()
{
    static std::vector<AudioFxRow> rows;
    return rows;
}

CStr FromUtf8(const std::string& text)
{
    std::u16string wide;
    // A name that is not strict UTF-8 is read as ANSI, so the plug-in is still listed.
    if (!Wide_FromUtf8Strict(text, wide)) wide = Wide_FromAnsi(text);
    return CStr(wide.c_str(), int(wide.size()));
}

bool LiesIn(const std::string& path, std::string folder)
{
    // An empty folder has no last character to test, and turned into "/" it would match every
    // absolute path.
    if (folder.empty()) return false;
    // The closing slash makes the prefix end at a folder boundary: "/opt/mix" must not match
    // "/opt/mixer/a.so".
    if (folder.back() != '/') folder += '/';
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return s;
    };
    return lower(path).starts_with(lower(folder));
}

}  // namespace

// Mix documents name effects by this id, so a change to the namespace or to the key's format would
// leave saved effects without a match.
Guid AudioFX_ClassIdOf(uint32_t uniqueId, const std::string& label)
{
    return NameUuid_Make(kPluginNamespace, std::to_string(uniqueId) + ":" + label);
}

CStr AudioFX_CleanName(const CStr& name)
{
    // The test ignores case on a lowered copy, so the returned name keeps its own capitals. A name
    // without the text comes back unchanged.
    CStr lower = name;
    lower.MakeLower();
    if (lower.Find(u"blue cat") < 0) return name;
    CStr clean = name;
    // The bracketed forms go first; with the plain word removed before them, "(Stereo)" would
    // leave "()" behind.
    for (const char16_t* word : {u"(Stereo)", u"(stereo)", u"Stereo", u"stereo"}) clean.Replace(word, u"");
    // A word taken from between two others leaves two spaces: "A Stereo B" becomes "A  B" and here
    // "A B".
    clean.Replace(u"  ", u" ");
    clean += u" (vm)";
    return clean;
}

int32_t AudioFX_Scan(const std::vector<std::string>& folders, const std::string& programFolder)
{
    // Built apart from the catalogue, whose old rows stay in place until the new list is complete
    // and sorted.
    std::vector<AudioFxRow> rows;
    for (auto& plugin : CLadspaPlugin::Scan(folders)) {
        if (!plugin->IsEffectLayout()) continue;
        AudioFxRow row;
        row.name = FromUtf8(plugin->GetName());
        // Cleaned before the sort, because the order and the lookups by name go by the listed
        // name. The class id does not depend on it.
        if (LiesIn(plugin->GetPath(), programFolder)) row.name = AudioFX_CleanName(row.name);
        row.clsid = AudioFX_ClassIdOf(plugin->GetUniqueId(), plugin->GetLabel());
        row.kind = 2;
        row.path = plugin->GetPath();
        // Moved last, since the lines above still read from plugin.
        row.plugin = std::move(plugin);
        rows.push_back(std::move(row));
    }
    // Equal names keep their scan order (a folder listed twice lists its rows in turn).
    std::vector<size_t> order(rows.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // std::sort is not stable, so ties are settled by scan index: the names "b", "A", "a" give the
    // order 1, 2, 0. Sorting indices also means each row is moved only once its place is known.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int c = Wide_CompareNoCase(rows[a].name.GetString(), rows[b].name.GetString());
        return c != 0 ? c < 0 : a < b;
    });
    std::vector<AudioFxRow> sorted;
    sorted.reserve(rows.size());
    for (size_t i : order) sorted.push_back(std::move(rows[i]));
    rows.swap(sorted);
    Rows() = std::move(rows);
    return int32_t(Rows().size());
}

bool AudioFX_Init()
{
    std::vector<std::string> folders = CLadspaPlugin::SearchFolders();
    const std::string program = Folder_Get(FolderKind::Program);
    // Only an absolute program folder is searched. It goes last, so among equal names its rows
    // follow those of the other folders, and a lookup by name finds the others first.
    if (!program.empty() && program[0] == '/') folders.push_back(program + "/ladspa");
    AudioFX_Scan(folders, program);
    return true;
}

void AudioFX_SetCatalogueSize(int32_t count)
{
    auto& rows = Rows();
    if (count <= 0) {
        // The swap gives up the vector's storage too, which clear() need not do, and drops each
        // row's share of its plug-in.
        std::vector<AudioFxRow>().swap(rows);
        return;
    }
    // The size can only shrink here; a count at or above the current one changes nothing.
    if (size_t(count) < rows.size()) rows.resize(size_t(count));
}

void AudioFX_Term() { AudioFX_SetCatalogueSize(0); }

int32_t AudioFX_GetCount() { return int32_t(Rows().size()); }

const AudioFxRow* AudioFX_GetRow(int32_t row)
{
    return row >= 0 && row < AudioFX_GetCount() ? &Rows()[size_t(row)] : nullptr;
}

const AudioFxRow* AudioFX_FindByGuid(const Guid& clsid)
{
    // A plug-in found in two folders gives two rows with the same id, and the earlier one in the
    // sorted list is returned.
    for (const AudioFxRow& row : Rows())
        if (row.clsid == clsid) return &row;
    return nullptr;
}

const AudioFxRow* AudioFX_FindByName(const char16_t* name)
{
    if (!name) return nullptr;
    for (const AudioFxRow& row : Rows())
        if (Wide_CompareNoCase(row.name.GetString(), name) == 0) return &row;
    return nullptr;
}

bool AudioFX_IsKnown(const Guid& clsid) { return AudioFX_FindByGuid(clsid) != nullptr; }

bool AudioFX_GetNameByIndex(int32_t row, CStr& name)
{
    const AudioFxRow* r = AudioFX_GetRow(row);
    if (!r) return false;
    name = r->name;
    return true;
}

bool AudioFX_GetName(const Guid& clsid, CStr& name)
{
    const AudioFxRow* r = AudioFX_FindByGuid(clsid);
    if (!r) return false;
    name = r->name;
    return true;
}

bool AudioFX_GetGuidByName(const char16_t* name, Guid& clsid)
{
    const AudioFxRow* r = AudioFX_FindByName(name);
    if (!r) return false;
    clsid = r->clsid;
    return true;
}

}  // namespace velmor
