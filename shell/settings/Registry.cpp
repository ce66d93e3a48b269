/*
 * Stores and loads settings records under a registry subkey named after the running version.
 * Saving runs a serialiser into a memory archive, appends a CRC and writes the value; loading
 * checks the CRC, strips it and runs the serialiser over the rest, turning to earlier versions'
 * subkeys when the current one lacks the value. One shared state holds the version, its subkey
 * name and the start flags. Registry_Start sets that state, so it should run before records are
 * read or written.
 */
#include "shell/settings/Registry.h"

#include <algorithm>
#include <string>

#include "foundation/AppVersion.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/CommonDialogs.h"
#include "foundation/Crc.h"
#include "foundation/Exceptions.h"
#include "platform/folders/Folders.h"
#include "platform/input/KeyState.h"

namespace velmor {
namespace {

constexpr uint32_t kInitialRecordCapacity = 10000;

// Fixed by the module start for the rest of the process; until then the running
// version's subkey is used and nothing is in the default state.
struct RegistryState {
    uint32_t version = GetAppVersion();
    std::string subKey = FormatVersion(GetAppVersion()).ToUtf8();
    bool defaultState = false;
    bool firstLaunch = true;
};

RegistryState& State()
{
    static RegistryState state;
    return state;
}

RegKey OpenVersionKey(const std::string& name) { return Registry_OpenAppKey().CreateSubKey(name); }

void ShowError(const char16_t* format, const CStr& name)
{
    CStr text;
    text.Format(format, name.GetString());
    AppMessageBox(0, text, kMbIconError);
}

uint32_t ReadLE32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The leading decimal digits of a part, saturating like the run time's conversion.
uint32_t LeadingNumber(std::u16string_view part)
{
    // Clamping after each digit keeps the next multiplication well within 64 bits, however long
    // the part is. A part that starts with another character gives 0, and "4b2" gives 4.
    uint64_t value = 0;
    for (char16_t c : part) {
        if (c < u'0' || c > u'9') break;
        value = std::min<uint64_t>(value * 10 + uint64_t(c - u'0'), 0x7FFFFFFF);
    }
    return uint32_t(value);
}

}  // namespace

RegKey Registry_OpenAppKey()
{
    return Reg_OpenCurrentUser().CreateSubKey("software").CreateSubKey(kMakerFolder).CreateSubKey(kProductFolder);
}

RegKey Registry_CreateSubKey(const CStr& name) { return Registry_OpenAppKey().CreateSubKey(name.ToUtf8()); }

int Registry_ReadValue(const CStr& subKey, const CStr& valueName, std::vector<uint8_t>& data)
{
    // The key is opened by way of creation, so even a failed read can leave an empty subkey
    // behind. The search for earlier versions is not misled by the running version's own, because
    // it skips versions at or above the running one.
    RegKey key = Registry_CreateSubKey(subKey);
    if (key.ReadValue(valueName.ToUtf8(), data) == RegStatus::Ok) return 1;
    data.clear();
    return 0;
}

int Registry_WriteValue(const CStr& valueName, std::span<const uint8_t> data)
{
    return OpenVersionKey(State().subKey).WriteValue(valueName.ToUtf8(), data, kRegBinary) ? 1 : 0;
}

int Registry_ReadCurrent(const CStr& valueName, std::vector<uint8_t>& data)
{
    return Registry_ReadValue(CStr(State().subKey.c_str()), valueName, data);
}

int Registry_WriteCurrent(const CStr& valueName, std::span<const uint8_t> data)
{
    return Registry_WriteValue(valueName, data);
}

int Registry_WriteBlob(const CStr& valueName, std::span<const uint8_t> data)
{
    std::vector<uint8_t> record(data.begin(), data.end());
    // Registry_ReadBlob must use the same starting value, or no stored record would pass its
    // check.
    uint32_t crc = Crc32_Update(data.data(), data.size(), 0xFFFFFFFF);
    // Low byte first: a CRC of 0x12345678 is stored as 78 56 34 12, so 3 data bytes make a 7-byte
    // value.
    for (int i = 0; i < 4; ++i) record.push_back(uint8_t(crc >> (8 * i)));
    return Registry_WriteValue(valueName, record);
}

bool Registry_ReadBlob(const CStr& name, std::vector<uint8_t>& bytes)
{
    if (State().defaultState) return false;
    std::vector<uint8_t> value;
    // The earlier versions are tried only when the current value cannot be read. Whichever value
    // is found goes through the same size and CRC checks below.
    if (!Registry_ReadCurrent(name, value) && !Registry_ReadFromPrevVersion(name, value)) return false;
    if (value.size() < 4) return false;
    size_t n = value.size() - 4;
    if (Crc32_Update(value.data(), n, 0xFFFFFFFF) != ReadLE32(value.data() + n)) return false;
    value.resize(n);
    // The caller's vector is changed only once the record has passed its checks.
    bytes = std::move(value);
    return true;
}

int Registry_SaveObject(CSerializeCallback& serializer, const CStr& name)
{
    try {
        CBinArchive archive;
        archive.OpenMemoryWrite(kInitialRecordCapacity);
        // The serialiser's return value is not used; failure shows as a CExcptFile or as a failed
        // write, and both end in the message below.
        serializer.Invoke(archive);
        std::span<const uint8_t> bytes(archive.GetBuffer(), size_t(archive.GetLength()));
        if (Registry_WriteBlob(name, bytes)) return 1;
    } catch (const CExcptFile&) {
    }
    ShowError(u"Failed to serialize %s data to the registry.", name);
    return 0;
}

int Registry_LoadObject(const CStr& name, CSerializeCallback& serializer)
{
    std::vector<uint8_t> bytes;
    if (!Registry_ReadBlob(name, bytes)) return 0;
    try {
        static const uint8_t kNoBytes = 0;
        CBinArchive archive;
        // An empty vector may have a null data pointer, so an empty record passes the address of a
        // real byte with length 0.
        archive.OpenMemoryRead(bytes.empty() ? &kNoBytes : bytes.data(), bytes.size());
        serializer.Invoke(archive);
    } catch (const CExcptFile&) {
        ShowError(u"Failed to serialize %s data from the registry.", name);
        return -1;
    }
    return int(bytes.size());
}

uint32_t Registry_ParseVersionKey(const CStr& name)
{
    std::u16string_view text(name.GetString(), size_t(name.GetLength()));
    uint32_t parts[3];
    int count = 0;
    size_t pos = 0;
    while (count < 3 && pos < text.size()) {
        size_t dot = text.find(u'.', pos);
        if (dot == std::u16string_view::npos) dot = text.size();
        // Empty parts between repeated dots are skipped, so "4..02.4" reads like "4.02.4".
        // Anything after the third part is ignored.
        if (dot > pos) parts[count++] = LeadingNumber(text.substr(pos, dot - pos));
        pos = dot + 1;
    }
    if (count < 3) return kVersionNone;
    // Major takes the top byte, minor the next and build the low 16 bits: "4.02.4" becomes
    // 0x04020004. Packed this way, versions compare as plain numbers, so 4.10.0 ranks above 4.9.7,
    // which a text comparison would reverse.
    return (parts[0] << 24) | ((parts[1] & 0xFF) << 16) | (parts[2] & 0xFFFF);
}

uint32_t Registry_FindPrevVersion(uint32_t version)
{
    std::vector<std::string> names;
    Registry_OpenAppKey().EnumSubKeys(names);
    uint32_t best = kVersionNone;
    for (const std::string& name : names) {
        uint32_t v = Registry_ParseVersionKey(CStr(name.c_str()));
        if (v == kVersionNone || v < kChunkOldestVersion || v >= version) continue;
        if (best == kVersionNone || v > best) best = v;
    }
    return best;
}

int Registry_ReadFromPrevVersion(const CStr& name, std::vector<uint8_t>& data)
{
    RegKey app = Registry_OpenAppKey();
    std::vector<std::string> names;
    app.EnumSubKeys(names);
    const uint32_t running = State().version;
    const std::string valueName = name.ToUtf8();
    uint32_t bestVersion = 0;
    bool found = false;
    for (const std::string& subKey : names) {
        uint32_t v = Registry_ParseVersionKey(CStr(subKey.c_str()));
        // The found flag guards bestVersion, which means nothing before the first hit. Subkeys may
        // come in any order, and one no newer than the best hit is not read at all.
        if (v == kVersionNone || v < kChunkOldestVersion || v >= running || (found && v <= bestVersion)) continue;
        std::vector<uint8_t> value;
        // A value of 4 bytes or fewer has no room for data beside its CRC, so an older version's
        // fuller value is preferred. The CRC itself is checked by Registry_ReadBlob.
        if (app.OpenSubKey(subKey).ReadValue(valueName, value) == RegStatus::Ok && value.size() > 4) {
            data = std::move(value);
            bestVersion = v;
            found = true;
        }
    }
    return found ? 1 : 0;
}

int Registry_IsFirstLaunchOfVersion(int compareMinor, int anyChange)
{
    const RegistryState& state = State();
    if (!state.firstLaunch) return 0;
    uint32_t prev = Registry_FindPrevVersion(state.version);
    if ((prev >> 24) != (state.version >> 24)) return 1;
    if (!compareMinor) return 0;
    // Running 4.2.4 after 4.1.9 compares 2 with 1 and returns 1. After 4.2.3 the minors agree and
    // anyChange decides.
    if (((prev >> 16) & 0xFF) != ((state.version >> 16) & 0xFF)) return 1;
    return anyChange ? 1 : 0;
}

bool Registry_IsDefaultState() { return State().defaultState; }

int Registry_Init() { return Registry_Start(GetAppVersion()); }

int Registry_Start(uint32_t version)
{
    RegistryState& state = State();
    // The version and subkey are set first because Registry_ReadCurrent and Registry_WriteCurrent
    // below take the subkey from this state.
    state.version = version;
    state.subKey = FormatVersion(version).ToUtf8();
    state.defaultState = false;
    state.firstLaunch = true;

    if (KeyState_IsDown(kVkF8)) {
        int answer = AppMessageBox(0,
                                   u"Are you sure you want to launch Velmor in its default state? \r\n\r\n"
                                   u"Click Yes to abandon all settings from your previous Velmor session. \r\n"
                                   u"Click No to launch Velmor normally. \r\n"
                                   u"Click Cancel to close Velmor. \r\n",
                                   kMbYesNoCancel | kMbIconQuestion | kMbSystemModal);
        if (answer == kIdCancel) return 0;
        if (answer == kIdYes) {
            // Returning here leaves the launch marker unread and unwritten, so firstLaunch stays
            // true for this session and a later normal start can still count as the first.
            state.defaultState = true;
            return 1;
        }
    }

    std::vector<uint8_t> marker;
    // The marker is read before it is written; the other way round, no start would count as the
    // first. Only its presence matters, not its content.
    state.firstLaunch = !Registry_ReadCurrent(u"AppLaunch", marker);
    const uint8_t one[4] = {1, 0, 0, 0};
    Registry_WriteCurrent(u"AppLaunch", one);
    return 1;
}

}  // namespace velmor
