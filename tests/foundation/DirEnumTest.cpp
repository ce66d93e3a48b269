/*
 * Runs the directory enumeration over real folders made below the folder that VELMOR_HOME names,
 * and checks share listing against a mount table built in memory. Fixture fills one folder that
 * two tests read; it can be built again over itself, so the tests need no order. An enumeration
 * stands before its first entry after DirEnum_Open, and DirEnum_Next must succeed before the name,
 * size or attributes describe an entry.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/DirEnum.h"
#include "foundation/FilePath.h"
#include "platform/fs/dirlist/DirList.h"

using namespace velmor;

namespace {

std::string MakeDir(const std::string& name)
{
    // VELMOR_HOME must be set before the tests run: getenv gives null otherwise, and a std::string
    // can't be built from null.
    std::string dir = std::string(std::getenv("VELMOR_HOME")) + "/" + name;
    // The result is ignored because the folder may be there already from an earlier test.
    mkdir(dir.c_str(), 0700);
    return dir;
}

void WriteFile(const std::string& path, size_t size)
{
    // ASSERT_NE works only in a function returning void and leaves just this function, so the
    // calling test would run on after a failure.
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (size_t i = 0; i < size; ++i) std::fputc('x', f);
    std::fclose(f);
}

// A folder of media files, a sub-folder and a hidden file.
std::string Fixture()
{
    std::string dir = MakeDir("listing");
    for (const char* name : {"a.mp3", "B.MP3", "c.mp3x", "d.wav", "x.tar.gz", "Take001.wav", "README"})
        WriteFile(dir + "/" + name, 3);
    WriteFile(dir + "/.hidden", 0);
    mkdir((dir + "/sub").c_str(), 0700);
    return dir;
}

std::vector<std::string> Names(DirEnum e)
{
    std::vector<std::string> names;
    while (DirEnum_Next(e)) names.push_back(DirEnum_GetName(e).ToUtf8());
    // The file system gives names in no fixed order. Sorting by bytes puts "." first and capitals
    // before small letters, so "B.MP3" comes before "a.mp3" in the expected lists.
    std::sort(names.begin(), names.end());
    return names;
}

using Names_t = std::vector<std::string>;

}  // namespace

TEST(DirEnum, PatternsAndTheExtensionFilter)
{
    const CStr dir(Fixture().c_str());
    // Matching ignores case, and the extension must fit as a whole: "*.mp3" finds B.MP3 but not
    // c.mp3x. "*.*" also finds names without a dot, such as README and sub.
    struct Case {
        const char16_t* pattern;
        Names_t names;
    } cases[] = {
        {u"*.mp3", {"B.MP3", "a.mp3"}},
        {u"*.MP3", {"B.MP3", "a.mp3"}},
        {u"*.mp3x", {"c.mp3x"}},
        {u"*.tar.gz", {"x.tar.gz"}},
        {u"Take001.*", {"Take001.wav"}},
        {u"*.*", {".", "..", ".hidden", "B.MP3", "README", "Take001.wav", "a.mp3", "c.mp3x", "d.wav", "sub", "x.tar.gz"}},
        {u"*", {".", "..", ".hidden", "B.MP3", "README", "Take001.wav", "a.mp3", "c.mp3x", "d.wav", "sub", "x.tar.gz"}},
        {u"*.flac", {}},
        {u"README", {"README"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CStr(c.pattern).ToUtf8());
        EXPECT_EQ(Names(DirEnum_Open(dir, c.pattern)), c.names);
    }
}

TEST(DirEnum, EntriesCarryTheirAttributes)
{
    const std::string folder = Fixture();
    DirEnum e = DirEnum_Open(CStr(folder.c_str()), u"*");
    // Stops here on a failed open, because the loop dereferences the enumerator.
    ASSERT_TRUE(e.enumerator);
    // Counts the two entries with checks of their own; without it a listing that lacks them would
    // pass.
    int seen = 0;
    while (DirEnum_Next(e)) {
        const std::string name = DirEnum_GetName(e).ToUtf8();
        const CDirEnum& entry = *e.enumerator;
        EXPECT_EQ(DirEnum_GetFullPath(e).ToUtf8(), folder + "/" + name);
        EXPECT_EQ(DirEnum_IsDots(e), name == "." || name == "..") << name;
        EXPECT_EQ(DirEnum_IsHidden(e), name == ".hidden") << name;
        EXPECT_FALSE(DirEnum_IsTemporary(e));
        EXPECT_EQ(entry.IsDirectory(), name == "." || name == ".." || name == "sub") << name;
        if (name == "x.tar.gz") {
            ++seen;
            EXPECT_EQ(DirEnum_GetSize(e), 3);
            // The name is cut at its last dot, so "x.tar.gz" gives "x.tar" and "gz".
            EXPECT_EQ(DirEnum_GetTitle(e).ToUtf8(), "x.tar");
            EXPECT_EQ(DirEnum_GetExt(e).ToUtf8(), "gz");
            EXPECT_TRUE(entry.IsNormal());
            EXPECT_NE(entry.GetWriteTime(), 0u);
            CFilePathPtr path = CFilePathPtr::FromFindEntry(e);
            EXPECT_EQ(path.GetText().ToUtf8(), folder + "/x.tar.gz");
            EXPECT_TRUE(path.IsFile());
        }
        if (name == "sub") {
            ++seen;
            // A folder reports size 0, whatever size the file system keeps for it.
            EXPECT_EQ(DirEnum_GetSize(e), 0);
            EXPECT_TRUE(CFilePathPtr::FromFindEntry(e).IsFolder());
        }
    }
    EXPECT_EQ(seen, 2);
}

TEST(DirEnum, NothingToListGivesAnEmptyEnumeration)
{
    const std::string empty = MakeDir("empty");
    for (const std::string& folder : {empty, empty + "/missing", std::string("//no-such-server-here"),
                                      std::string("//no-such-server-here/share"), std::string()}) {
        SCOPED_TRACE(folder);
        DirEnum e = DirEnum_Open(CStr(folder.c_str()), u"*.mp3");
        // The existing empty folder still has its dot entries, but "*.mp3" filters them out, so
        // the first step already fails. The getters must then give empty values.
        EXPECT_FALSE(DirEnum_Next(e));
        EXPECT_TRUE(DirEnum_GetName(e).IsEmpty());
        EXPECT_TRUE(DirEnum_GetFullPath(e).IsEmpty());
        EXPECT_EQ(DirEnum_GetSize(e), 0);
        EXPECT_TRUE(CFilePathPtr::FromFindEntry(e).IsNull());
    }
}

// The root's entries are "/name", never "//name", which would name a server.
TEST(DirEnum, RootEntriesKeepOneSeparator)
{
    DirEnum e = DirEnum_Open(u"/", u"*");
    bool any = false;
    while (DirEnum_Next(e)) {
        if (DirEnum_IsDots(e)) continue;
        any = true;
        EXPECT_EQ(DirEnum_GetFullPath(e), CStr(u"/") + DirEnum_GetName(e));
    }
    EXPECT_TRUE(any);
}

TEST(DirEnum, SharesOfAServerAreItsMountedNetworkFileSystems)
{
    const std::vector<MountEntry> mounts = {
        {"/mnt/music", "cifs", "//nas/music"},
        {"/mnt/video", "smb3", "//NAS/video"},
        {"/mnt/again", "cifs", "//nas/music"},
        {"/mnt/export", "nfs4", "nas:/export/music"},
        {"/mnt/root", "nfs", "nas:/"},
        {"/mnt/other", "cifs", "//other/music"},
        {"/data", "ext4", "/dev/sda1"},
    };
    // The server name is compared without case, so //NAS/video counts. The second mount of music
    // is listed once, "nas:/" leaves no share name, and the order is that of the table.
    EXPECT_EQ(Fs_ListShares(mounts, "nas"), (Names_t{"music", "video", "export/music"}));
    EXPECT_EQ(Fs_ListShares(mounts, "Other"), (Names_t{"music"}));
    EXPECT_TRUE(Fs_ListShares(mounts, "nobody").empty());
    EXPECT_TRUE(Fs_ListShares(mounts, "").empty());
}
