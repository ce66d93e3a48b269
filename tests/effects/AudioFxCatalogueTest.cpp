// The audio effect catalogue over the installed plug-ins against listplugins and
// analyseplugin, the class ids (SHA-1 and version 5 UUID vectors), the names of plug-ins
// that ship with the program, duplicates and the menu.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "RecordingMenu.h"
#include "ToolRun.h"
#include "effects/tables/AudioFxCatalogue.h"
#include "effects/tables/NameUuid.h"
#include "platform/ladspa/LadspaPlugin.h"
#include "platform/text/WideText.h"

namespace velmor {
namespace {

// Lays the fields out as 8-4-4-4-12 lower-case hex digits, the first two bytes of data4 forming
// the fourth group, so ids can be compared with printed UUIDs.
std::string Text(const Guid& g)
{
    // 32 digits, four hyphens and the terminator take 37 bytes.
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.data1, g.data2, g.data3,
                  g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
    return text;
}

std::string Hex(const uint8_t* bytes, size_t size)
{
    std::string text;
    // Two digits and the terminator; a uint8_t never prints as more than ff.
    char two[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        text += two;
    }
    return text;
}

std::string Utf8(const CStr& text) { return text.ToUtf8(); }

// The catalogue outlives a test, so each test declares one of these first. Its destructor also
// runs when a failed ASSERT returns early, and the next test then starts from a clean state.
struct CatalogueEnd {
    ~CatalogueEnd() { AudioFX_Term(); }
};

TEST(AudioFxClassIds, Sha1AndNameBasedUuidsMatchTheirPublishedVectors)
{
    // A million bytes fill exactly 15625 blocks of 64, so the padding needs a block of its own.
    // The 56-byte case is the other edge: 56 + 1 marker byte + 8 length bytes = 65, which spills
    // into a second block.
    const std::string million(1000000, 'a');
    const struct {
        std::string input;
        const char* digest;
    } cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases) {
        uint8_t digest[20];
        NameUuid_Sha1(reinterpret_cast<const uint8_t*>(c.input.data()), c.input.size(), digest);
        // Reports the length instead of the input, which would be a million characters in the last
        // case.
        EXPECT_EQ(Hex(digest, 20), c.digest) << c.input.size() << " bytes";
    }
    // The DNS namespace and "www.example.com", as the UUID standard's own example.
    const Guid dns = {0x6ba7b810, 0x9dad, 0x11d1, {0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8}};
    // The 5 that opens the third group is the version and the 9 that opens the fourth carries the
    // variant bits; both overwrite hash bits. The namespace must be hashed in big-endian field
    // order, or every other digit changes too.
    EXPECT_EQ(Text(NameUuid_Make(dns, "www.example.com")), "2ed6657d-e927-568b-95e1-2665a8aea6a2");
}

// analyseplugin's plug-ins of a folder: label -> audio inputs and outputs.
std::map<std::string, std::pair<int, int>> AnalysedAudioPorts(const std::string& folder)
{
    const std::string out = ToolOutput("for f in " + folder + "/*.so; do analyseplugin \"$f\"; done 2>/dev/null");
    std::map<std::string, std::pair<int, int>> ports;
    std::istringstream lines(out);
    std::string line, label;
    // A label line opens a plug-in, and the port lines after it count towards that label until the
    // next one. Port lines before any label are ignored.
    const std::regex labelLine("^Plugin Label: \"(.*)\"$");
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, m, labelLine)) {
            label = m[1];
            // Makes an entry even for a plug-in without audio ports; a label met again starts over
            // from zero, so the last one counts.
            ports[label] = {0, 0};
        } else if (!label.empty() && line.find("input, audio") != std::string::npos) {
            ++ports[label].first;
        } else if (!label.empty() && line.find("output, audio") != std::string::npos) {
            ++ports[label].second;
        }
    }
    return ports;
}

TEST(AudioFxCatalogue, TheInstalledEffectsAreListedSortedWithStableClassIds)
{
    CatalogueEnd end;
    const std::string folder = "/usr/lib/ladspa";
    const std::string listed = ToolOutput("LADSPA_PATH=" + folder + " listplugins 2>/dev/null");
    const auto analysed = AnalysedAudioPorts(folder);
    // Without the tool or the plug-ins the map would be nearly empty and the comparisons below
    // would prove little.
    ASSERT_GT(analysed.size(), 50u);

    // A program folder that does not exist keeps every plug-in's own name, which the comparison
    // with listplugins relies on.
    const int32_t count = AudioFX_Scan({folder}, "/nonexistent/program");
    size_t effects = 0;
    // An effect has one in and one out, or two in and two out; each match adds 1. The map holds
    // one entry per label, so the total equals the row count only while labels are unique in the
    // folder.
    for (const auto& [label, io] : analysed) effects += io.first == io.second && (io.first == 1 || io.first == 2);
    ASSERT_EQ(size_t(count), effects);

    std::map<std::string, Guid> ids;
    for (int32_t i = 0; i < count; ++i) {
        const AudioFxRow* row = AudioFX_GetRow(i);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->kind, 2);
        // Every row is a listed plug-in whose ports analyseplugin counts as an effect layout.
        ASSERT_NE(row->plugin, nullptr);
        const std::string label = row->plugin->GetLabel();
        // The leading tab and the closing newline make the search match a whole line, so a name
        // that merely ends another one is not accepted.
        const std::string entry =
            "\t" + Utf8(row->name) + " (" + std::to_string(row->plugin->GetUniqueId()) + "/" + label + ")\n";
        EXPECT_NE(listed.find(entry), std::string::npos) << entry;
        const auto& io = analysed.at(label);
        EXPECT_TRUE(io.first == io.second && (io.first == 1 || io.first == 2)) << label;
        EXPECT_EQ(row->clsid, AudioFX_ClassIdOf(row->plugin->GetUniqueId(), label));
        EXPECT_TRUE(row->path.starts_with(folder + "/")) << row->path;
        ids[label] = row->clsid;
        if (i > 0) {
            // Equal names may stand side by side, hence "not greater" and not "less".
            EXPECT_LE(Wide_CompareNoCase(AudioFX_GetRow(i - 1)->name.GetString(), row->name.GetString()), 0);
        }
    }
    EXPECT_EQ(ids.count("sine_fcac"), 0u);  // a generator
    EXPECT_EQ(ids.count("split"), 0u);      // one in, two out
    ASSERT_EQ(ids.count("amp_stereo"), 1u);
    // Fixed across machines: the version 5 UUID of "1049:amp_stereo" in the catalogue's namespace.
    EXPECT_EQ(Text(ids["amp_stereo"]), "44820567-52e5-57cd-9f33-8c646091ecea");

    // A second scan gives the same ids; lookups by id and by name find the row.
    AudioFX_Scan({folder}, "");
    for (const auto& [label, id] : ids) {
        const AudioFxRow* row = AudioFX_FindByGuid(id);
        ASSERT_NE(row, nullptr) << label;
        CStr name;
        EXPECT_TRUE(AudioFX_GetName(id, name));
        Guid back{};
        EXPECT_TRUE(AudioFX_GetGuidByName(name.GetString(), back));
        // Compares names and not ids, since plug-ins may share a name and the lookup by name may
        // then return another one's row.
        EXPECT_EQ(AudioFX_FindByGuid(back)->name, name);
    }
    CStr upper = AudioFX_FindByGuid(ids["amp_stereo"])->name;
    upper.MakeUpper();
    // The name in capitals still finds the row, so the lookup ignores case.
    EXPECT_EQ(AudioFX_FindByName(upper.GetString())->clsid, ids["amp_stereo"]);
    EXPECT_FALSE(AudioFX_IsKnown(Guid{}));

    // The menu: every row as 42000 + row, in catalogue order, none checked.
    RecordingMenu menu;
    EXPECT_EQ(AudioFX_BuildMenu(menu), 1);
    ASSERT_EQ(menu.items.size(), size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_EQ(menu.items[size_t(i)].id, 42000 + i);
        EXPECT_EQ(menu.items[size_t(i)].text, std::u16string(AudioFX_GetRow(i)->name.GetString()));
        EXPECT_FALSE(menu.items[size_t(i)].checked);
    }
    CStr name;
    EXPECT_TRUE(AudioFX_GetNameByIndex(count - 1, name));
    EXPECT_FALSE(AudioFX_GetNameByIndex(count, name));

    AudioFX_SetCatalogueSize(0);
    EXPECT_EQ(AudioFX_GetCount(), 0);
    EXPECT_EQ(AudioFX_FindByGuid(ids["amp_stereo"]), nullptr);
}

TEST(AudioFxCatalogue, PlugInsShippedWithTheProgramGetCleanNamesAndFoldersListedTwiceGiveTwoRows)
{
    CatalogueEnd end;
    ToolDir dir;
    const std::filesystem::path program = dir / "Program";
    std::filesystem::create_directories(program / "ladspa");
    std::filesystem::copy_file(VELMOR_TEST_PLUGINS, program / "ladspa" / "bluecat.so");
    const std::string own = (program / "ladspa").string();

    // Three plug-ins in a folder given twice make six rows.
    ASSERT_EQ(AudioFX_Scan({own, own}, program.string()), 6);
    std::vector<std::string> names;
    for (int32_t i = 0; i < AudioFX_GetCount(); ++i) names.push_back(Utf8(AudioFX_GetRow(i)->name));
    // The double space in the chorus name is expected and must stay. The delay gets no suffix
    // although it lies in the same folder.
    EXPECT_EQ(names, (std::vector<std::string>{"Blue Cat Chorus  (vm)", "Blue Cat Chorus  (vm)", "Blue Cat Flanger (vm)",
                                               "Blue Cat Flanger (vm)", "One Sample Delay", "One Sample Delay"}));
    // Both rows of a duplicate name the same plug-in; lookups find the first.
    EXPECT_EQ(AudioFX_GetRow(2)->clsid, AudioFX_GetRow(3)->clsid);
    // Compares row addresses: the id taken from row 3 leads back to row 2.
    EXPECT_EQ(AudioFX_FindByGuid(AudioFX_GetRow(3)->clsid), AudioFX_GetRow(2));

    // The same library outside the program folder keeps its names.
    ASSERT_EQ(AudioFX_Scan({own}, (dir / "Other").string()), 3);
    EXPECT_EQ(Utf8(AudioFX_GetRow(0)->name), "Blue Cat Chorus (Stereo)");
    EXPECT_EQ(Utf8(AudioFX_GetRow(1)->name), "Blue Cat Stereo Flanger");
    // A folder that only begins like the program folder's name is not inside it.
    ASSERT_EQ(AudioFX_Scan({own}, (dir / "Prog").string()), 3);
    EXPECT_EQ(Utf8(AudioFX_GetRow(1)->name), "Blue Cat Stereo Flanger");
}

TEST(AudioFxCatalogue, TheStartStepScansTheAbsoluteSearchFoldersOnly)
{
    CatalogueEnd end;
    const char* before = std::getenv("LADSPA_PATH");
    // Copied because setenv may invalidate the pointer from getenv. The pointer itself still tells
    // unset from empty when restoring.
    const std::string saved = before ? before : "";
    // The first entry is relative. With / as the working directory it names the same folder as the
    // second, and scanning both would double the count.
    setenv("LADSPA_PATH", "usr/lib/ladspa:/usr/lib/ladspa", 1);
    EXPECT_TRUE(AudioFX_Init());
    // Kept before the scan below replaces the catalogue.
    const int32_t fromInit = AudioFX_GetCount();
    if (before) setenv("LADSPA_PATH", saved.c_str(), 1);
    else unsetenv("LADSPA_PATH");
    EXPECT_EQ(fromInit, AudioFX_Scan({"/usr/lib/ladspa"}, ""));
    // Rules out that both counts agree merely because nothing was found.
    EXPECT_GT(fromInit, 50);
}

}  // namespace
}  // namespace velmor
