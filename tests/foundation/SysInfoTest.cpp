/*
 * Checks the texts and lookups that describe the machine: memory, drives, recycle bins, system,
 * processor and video BIOS. Tests of formatting and parsing feed fixed values and compare exact
 * results, while those that call SysInfo_Init compare with what the kernel, sysconf and
 * /etc/os-release say. The drive letter and recycle bin lookups read a common table, which
 * SysInfo_BuildDrives or SysInfo_Init has to fill first, so each test sets up its own. The video
 * BIOS test builds a small device tree of its own below the test home.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "TestHome.h"
#include "TestStrings.h"
#include "foundation/SysInfo.h"
#include "platform/folders/Folders.h"
#include "platform/sysinfo/MachineInfo.h"
#include "platform/sysinfo/Volumes.h"

using namespace velmor;

namespace {

// A field of the first processor of /proc/cpuinfo, as the kernel reports it.
std::string KernelCpuField(const std::string& name)
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    // A blank line ends the block of the first processor, so the same field of later processors is
    // not reached.
    while (std::getline(in, line) && !line.empty()) {
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // The kernel pads names with tabs before the colon. Trimming them lets cpu family match
        // exactly, without also matching a longer name.
        std::string key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
        if (key == name) return line.substr(line.find_first_not_of(" \t", colon + 1));
    }
    return {};
}

// With known set to false the volume stands for one whose sizes could not be read.
VolumeInfo Volume(const char* mountPoint, const char* label, const char* fsType, uint64_t total, uint64_t free,
                  bool known = true)
{
    return VolumeInfo{mountPoint, label, fsType, known, total, free};
}

}  // namespace

TEST(SysInfo, MemoryTextSwitchesFromMbToGbAtThousandMb)
{
    // Units are decimal. Megabytes are cut, not rounded: 536870912 bytes are 536.87 MB and print
    // as 536, and one byte below a gigabyte is still 999 MB. Gigabytes are rounded to two places,
    // so 8.5899 prints as 8.59.
    const std::pair<uint64_t, const char16_t*> cases[] = {
        {8589934592ull, u"8.59 GB physical memory"},
        {536870912ull, u"536 MB physical memory"},
        {999999999ull, u"999 MB physical memory"},
        {1000000000ull, u"1.00 GB physical memory"},
        {0, u"0 MB physical memory"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(SysInfo_MemoryText(bytes), CStr(text)) << bytes;
}

TEST(SysInfo, DriveDescriptionUnitFollowsTheTotal)
{
    // The total alone picks the unit for both numbers: 50 GB free on a 1 TB drive reads 0.05 TB.
    // The unit is chosen before rounding, so 999999999 bytes stay in megabytes and print as
    // 1000.00 MB.
    const struct {
        uint64_t total, free;
        const char16_t* text;
    } cases[] = {
        {2000398934016ull, 1500000000000ull, u"/data Backup ext4       Total 2.00 TB       Free 1.50 TB"},
        {1000000000000ull, 50000000000ull, u"/data Backup ext4       Total 1.00 TB       Free 0.05 TB"},
        {500107862016ull, 123456789012ull, u"/data Backup ext4       Total 500.11 GB       Free 123.46 GB"},
        {999999999ull, 1000000ull, u"/data Backup ext4       Total 1000.00 MB       Free 1.00 MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SysInfo_DriveDescription(CStr(u"/data"), CStr(u"Backup"), CStr(u"ext4"), c.total, c.free),
                  CStr(c.text));
}

TEST(SysInfo, DriveTableHandsOutLettersFromC)
{
    // Letters follow the order of the list, so the three volumes become c, d and e.
    SysInfo_BuildDrives({Volume("/", "", "ext4", 500107862016ull, 100000000000ull),
                         Volume("/media/usb", "STICK", "vfat", 8000000000ull, 4000000000ull),
                         Volume("/mnt/gone", "", "ext4", 0, 0, false)});

    // The empty label still leaves its separator, hence the two spaces after the slash.
    EXPECT_EQ(SysInfo_GetDriveText(u'c'), CStr(u"/  ext4       Total 500.11 GB       Free 100.00 GB"));
    EXPECT_EQ(SysInfo_GetDriveText(u'C'), SysInfo_GetDriveText(u'c'));
    EXPECT_EQ(SysInfo_GetDriveText(u'D'), CStr(u"/media/usb STICK vfat       Total 8.00 GB       Free 4.00 GB"));
    EXPECT_TRUE(SysInfo_GetDriveText(u'e').IsEmpty());  // sizes unreadable
    EXPECT_TRUE(SysInfo_GetDriveText(u'f').IsEmpty());
    EXPECT_TRUE(SysInfo_GetDriveText(u'a').IsEmpty());
    EXPECT_TRUE(SysInfo_GetDriveText(u'1').IsEmpty());

    EXPECT_EQ(SysInfo_GetDriveIndex(u'a'), 0);
    EXPECT_EQ(SysInfo_GetDriveIndex(u'Z'), 25);
    // The bracket and the at sign are the neighbours of Z and A in the character set, so they
    // catch a range check that is off by one.
    EXPECT_EQ(SysInfo_GetDriveIndex(u'['), -1);
    EXPECT_EQ(SysInfo_GetDriveIndex(u'@'), -1);
    EXPECT_EQ(SysInfo_GetDriveIndex(u'5'), -1);
}

TEST(SysInfo, RecycleBinPaths)
{
    // The file system types matter: names such as RECYCLER count only on the vfat and ntfs3
    // volumes, while the .Trash folders count on the ext4 one too.
    SysInfo_BuildDrives({Volume("/", "", "ext4", 500107862016ull, 1),
                         Volume("/media/usb", "", "vfat", 8000000000ull, 1),
                         Volume("/mnt/win", "", "ntfs3", 500107862016ull, 1)});
    // The user's own trash folder counts wherever it lies, not just at the top of a drive. The row
    // with an x added shows that a whole path component must match, not a mere prefix.
    const std::string trash = Folder_Get(FolderKind::Data) + "/Trash";
    // A .Trash- folder needs a number behind the dash, so .Trash-x and a bare .Trash- are refused.
    // The drive is the one whose mount point matches whole components: /media/usbstick belongs to
    // the root, not to /media/usb.
    const std::pair<std::string, bool> cases[] = {
        {"/.Trash-1000/files/song.mp3", true},
        {"/.Trash/1000/files/song.mp3", true},
        {"/.Trash-x/files/song.mp3", false},
        {"/.Trash-/song.mp3", false},
        {"/home/me/.Trash-1000/song.mp3", false},  // not at the top of a drive
        {"/media/usb/.Trash-1000/files/a.wav", true},
        {"/media/usb/RECYCLED/a.wav", true},
        {"/media/usb/Recycled", true},
        {"/media/usb/$Recycle.Bin/a.wav", false},  // a FAT drive has no such bin
        {"/mnt/win/$RECYCLE.BIN/S-1-5-21/a.wav", true},
        {"/mnt/win/recycler/a.wav", true},
        {"/mnt/win/Music/a.wav", false},
        {"/RECYCLER/a.wav", false},  // only on FAT and NTFS drives
        {"/media/usbstick/.Trash-1000/a.wav", false},  // "/" holds it, not "/media/usb"
        {"/.Trash-1000", true},
        {"/", false},
        {"//nas/music/.Trash-1000/a.wav", false},
        {trash + "/files/song.mp3", true},
        {trash + "x/files/song.mp3", false},
    };
    for (const auto& [text, expected] : cases) {
        CFilePathPtr path(CStr(text.c_str()));
        EXPECT_EQ(SysInfo_IsRecycleBinPath(path), expected) << text;
    }
    EXPECT_FALSE(SysInfo_IsRecycleBinPath(CFilePathPtr()));
}

TEST(SysInfo, InitDescribesThisMachine)
{
    ASSERT_TRUE(SysInfo_Init());
    const std::string os = SysInfo_GetOsText().ToUtf8();
    // Only the shape can be fixed, since bitness, distribution and kernel version differ from
    // machine to machine.
    EXPECT_TRUE(std::regex_match(os, std::regex(R"(Linux \((64|32) Bit\) \(.*\) Version \d+\.\d+ Build \d+ ServicePack 0\.0)")))
        << os;
    // Reads the release file on its own and runs it through the same parser, so the distribution
    // name in the text is checked without being written down here.
    EXPECT_NE(os.find(Machine_ParseOsRelease([] {
                  std::ifstream in("/etc/os-release");
                  return std::string(std::istreambuf_iterator<char>(in), {});
              }())),
              std::string::npos);

    EXPECT_EQ(SysInfo_GetProcessorCount(), int32_t(sysconf(_SC_NPROCESSORS_ONLN)));
    const std::string processor = SysInfo_GetProcessorText().ToUtf8();
    EXPECT_TRUE(std::regex_match(processor, std::regex(R"(.+ Architecture \d+ processors Model \d+ Stepping \d+)")))
        << processor;
    EXPECT_TRUE(std::regex_match(SysInfo_GetMemoryText().ToUtf8(), std::regex(R"([\d.]+ [MG]B physical memory)")));
    // Only the 17-character label is compared, as what follows depends on the machine.
    EXPECT_EQ(SysInfo_GetBiosText().Left(17), CStr(u"Bios Date:       "));
    // The video BIOS as far as this machine's graphics driver tells it, else no text.
    const std::string video = Machine_ReadVideoBiosVersion("/sys/class/drm");
    EXPECT_EQ(SysInfo_GetVideoBiosText().ToUtf8(),
              video.empty() ? std::string() : "Video Bios Date:    Version : " + video);

    // The root file system is drive c.
    EXPECT_EQ(SysInfo_GetDriveText(u'c').Left(2), CStr(u"/ "));
    EXPECT_TRUE(SysInfo_GetDriveText(u'a').IsEmpty());
    EXPECT_EQ(SysInfo_GetWindowsFolder().GetText(), CStr(u"/usr"));
    EXPECT_FALSE(SysInfo_IsWow64());
    EXPECT_FALSE(SysInfo_IsXP());
}

#if defined(__x86_64__) || defined(__i386__)
TEST(SysInfo, ProcessorIdentifierAgreesWithTheKernel)
{
    ASSERT_TRUE(SysInfo_Init());
    // The processor data is asked for by a registry-style path and value name, and the answer is
    // built for this machine.
    const std::string id =
        SysInfo_ReadRegString(u"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", u"Identifier").ToUtf8();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(id, m, std::regex(R"((AMD64|Intel64|x86) Family (\d+) Model (\d+) Stepping (\d+))")))
        << id;
    // Family, model and stepping must be the decimal numbers the kernel prints, so the identifier
    // has to decode the processor signature in the same way.
    EXPECT_EQ(m[2].str(), KernelCpuField("cpu family"));
    EXPECT_EQ(m[3].str(), KernelCpuField("model"));
    EXPECT_EQ(m[4].str(), KernelCpuField("stepping"));

    // Keys and names ignore case; unknown ones give the empty text.
    EXPECT_EQ(SysInfo_ReadRegString(u"hardware\\description\\system\\centralprocessor\\0", u"IDENTIFIER").ToUtf8(), id);
    EXPECT_EQ(SysInfo_ReadRegString(u"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", u"ProcessorNameString")
                  .ToUtf8(),
              KernelCpuField("model name"));
    EXPECT_TRUE(SysInfo_ReadRegString(u"SOFTWARE\\Nowhere", u"Identifier").IsEmpty());
    EXPECT_EQ(SysInfo_GetProcessorIdText().ToUtf8(), "CPU ID: " + id + "   Name: " + KernelCpuField("model name"));
}
#endif

TEST(SysInfo, VideoBiosFromTheFirstCardThatTellsIt)
{
    namespace fs = std::filesystem;
    // Laid out like /sys/class/drm, with a device folder below each entry, so the reader can be
    // pointed at it in place of the real one.
    const fs::path drm = TestHome() / "drm";
    struct Card {
        const char* name;
        const char* version;  // null: no vbios_version file
    };
    // Cards are tried by number, not by spelling: card1 has no version file, so card2 answers,
    // although card10 sorts before it as text. The blanks and the line break around its version
    // must be trimmed.
    const Card cards[] = {
        {"card10", "10-late"},
        {"card2-DP-1", "connector"},  // a connector, not a card
        {"card1", nullptr},
        {"card2", "  113-D1631400-X01 \n"},
        {"renderD128", "render node"},
    };
    for (const Card& c : cards) {
        fs::create_directories(drm / c.name / "device");
        // A card without a version still gets its device folder, so the reader has to cope with a
        // missing file, not just a missing card.
        if (c.version) std::ofstream(drm / c.name / "device" / "vbios_version") << c.version << "\n";
    }
    EXPECT_EQ(Machine_ReadVideoBiosVersion(drm.string()), "113-D1631400-X01");
    // With card2 gone its connector entry remains and must still be passed over, which leaves
    // card10.
    fs::remove_all(drm / "card2");
    EXPECT_EQ(Machine_ReadVideoBiosVersion(drm.string()), "10-late");
    EXPECT_EQ(Machine_ReadVideoBiosVersion((drm / "missing").string()), "");

    // Both parts empty give no text at all. If only one is known the whole line is kept with the
    // other left blank, so an empty date leaves four spaces before Version: one after the label
    // and three as separator.
    EXPECT_TRUE(SysInfo_VideoBiosText(CStr(), CStr()).IsEmpty());
    EXPECT_EQ(SysInfo_VideoBiosText(CStr(), CStr(u"113-D1631400-X01")),
              CStr(u"Video Bios Date:    Version : 113-D1631400-X01"));
    EXPECT_EQ(SysInfo_VideoBiosText(CStr(u"01/02/20"), CStr()), CStr(u"Video Bios Date: 01/02/20   Version : "));
}

// udev names a label's link with "\xHH" for the bytes outside its safe set; only two hex
// digits make an escape (a sign or a space after "\x" was read as a number).
TEST(SysInfo, DiskLabelLinkNames)
{
    // Decoding is a single pass: \x5c yields a backslash, and the x41 behind it stays as it is
    // instead of forming a new escape. Hex digits may be of either case, and an escape cut off at
    // the end of the name is kept as written.
    const std::pair<const char*, const char*> cases[] = {
        {"My\\x20Disk", "My Disk"},  {"a\\x2fb\\x2F", "a/b/"},     {"\\x5cx41", "\\x41"},
        {"USB\\xc3\\xa9", "USB\xc3\xa9"}, {"x\\x-1", "x\\x-1"},       {"x\\x 1y", "x\\x 1y"},
        {"x\\x+f", "x\\x+f"},      {"end\\x4", "end\\x4"},     {"\\xZZ", "\\xZZ"},
    };
    for (const auto& [name, label] : cases) EXPECT_EQ(Volume_DecodeLabel(name), label) << name;
}

TEST(SysInfo, OsReleaseName)
{
    // PRETTY_NAME wins over NAME and VERSION even though it comes last.
    EXPECT_EQ(Machine_ParseOsRelease("NAME=\"Fedora Linux\"\nVERSION=\"39 (Workstation Edition)\"\n"
                                     "PRETTY_NAME=\"Fedora Linux 39 (Workstation Edition)\"\n"),
              "Fedora Linux 39 (Workstation Edition)");
    // Without a pretty name the result is NAME, a space and VERSION. Values may be in single
    // quotes, double quotes or none, and comment lines are skipped.
    EXPECT_EQ(Machine_ParseOsRelease("# comment\nNAME='Arch Linux'\nVERSION=rolling\n"), "Arch Linux rolling");
    // Escaped quotes inside a quoted value are unescaped, and a missing VERSION leaves no trailing
    // space.
    EXPECT_EQ(Machine_ParseOsRelease("NAME=\"Say \\\"hi\\\"\"\n"), "Say \"hi\"");
    EXPECT_EQ(Machine_ParseOsRelease(""), "");
}
