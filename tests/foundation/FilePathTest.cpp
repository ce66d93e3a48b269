/*
 * Checks how a path text is split, changed and compared, and when its attributes are read from
 * disk. The CFilePath tests come first and work on single objects; the CFilePathPtr tests then
 * cover holders that share one path until one of them changes it. Much of this is plain text work,
 * while the attribute, root and existence tests need real files below VELMOR_HOME or mounted file
 * systems. Expected values are written as whole texts, so a lost or doubled separator shows at
 * once.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "TestStrings.h"
#include "foundation/FilePath.h"
#include "platform/fs/FileAttributes.h"

using namespace velmor;

namespace {

// Puts the components into one text so that a single comparison checks both their number and their
// borders. "/music" gives "/|music", which shows that the root is a component of its own.
CStr Join(const CFilePath& p)
{
    CStr out;
    for (int i = 0; i < p.GetCount(); ++i) {
        if (i) out.AppendChar(u'|');
        out.AppendStr(p.GetComponent(i));
    }
    return out;
}

// One path text with the answers expected from it; title is the last component without its
// extension.
struct SplitCase {
    const char16_t* text;
    bool unc;
    const char16_t* components;  // joined with "|"
    const char16_t* parent;
    bool ext;
    const char16_t* title;
};

std::string TempDir()
{
    std::string dir = std::string(std::getenv("VELMOR_HOME")) + "/paths";
    // An existing folder is fine, so tests may call this repeatedly.
    mkdir(dir.c_str(), 0700);
    return dir;
}

void Touch(const std::string& path)
{
    // Mode "w" makes the file when it is missing and empties it when it exists.
    if (FILE* f = std::fopen(path.c_str(), "w")) std::fclose(f);
}

CStr Text(const std::string& s) { return CStr(s.c_str()); }

}  // namespace

TEST(FilePath, SplitsIntoComponents)
{
    // The cases fix the splitting rules. Two leading slashes name a server, kept with them as the
    // first component, but three count as a plain root. Doubled and trailing slashes add no
    // component. A dot that starts a name begins no extension, so ".config" has none while
    // ".mix.vmq" has one.
    const SplitCase cases[] = {
        {u"//srv/share/dir/a.txt", true, u"//srv|share|dir|a.txt", u"//srv/share/dir", true, u"a"},
        {u"//srv", true, u"//srv", u"//srv", false, u"//srv"},
        {u"/music/", false, u"/|music", u"/", false, u"music"},
        {u"/music", false, u"/|music", u"/", false, u"music"},
        {u"/home//music", false, u"/|home|music", u"/home", false, u"music"},
        {u"///x", false, u"/|x", u"/", false, u"x"},
        {u"/a.b/file", false, u"/|a.b|file", u"/a.b", false, u"file"},
        {u"/", false, u"/", u"/", false, u"/"},
        {u"", false, u"", u"", false, u""},
        {u"rel/y.txt", false, u"rel|y.txt", u"rel", true, u"y"},
        {u"/home/.config", false, u"/|home|.config", u"/home", false, u".config"},
        {u"/home/.mix.vmq", false, u"/|home|.mix.vmq", u"/home", true, u".mix"},
        {u"/x/..", false, u"/|x|..", u"/x", false, u".."},
        {u"/x/file.tar.gz", false, u"/|x|file.tar.gz", u"/x", true, u"file.tar"},
    };
    for (const SplitCase& c : cases) {
        CFilePath p{CStr(c.text)};
        SCOPED_TRACE(CStr(c.text).ToUtf8());
        EXPECT_EQ(p.IsUNC(), c.unc);
        EXPECT_EQ(Join(p), CStr(c.components));
        // A path with a single component is its own parent, as "/" and "//srv" show.
        EXPECT_EQ(p.GetParentText(), CStr(c.parent));
        EXPECT_EQ(p.HasExtension(), c.ext);
        EXPECT_EQ(p.GetFileTitle(), CStr(c.title));
        // Splitting leaves the text as given: "/music/" keeps its last slash although its
        // components don't show it.
        EXPECT_EQ(p.GetText(), CStr(c.text));
        // Indexes just outside both ends give an empty text instead of failing.
        EXPECT_EQ(p.GetComponent(-1), CStr());
        EXPECT_EQ(p.GetComponent(p.GetCount()), CStr());
    }
}

TEST(FilePath, ServerRootAndShortText)
{
    CFilePath unc{CStr(u"//srv/share/dir/a.txt")};
    EXPECT_EQ(unc.GetServer(), CStr(u"//srv"));
    EXPECT_EQ(unc.GetRoot(), CStr(u"//srv/share"));
    // The root is put together from components, so the doubled slash in the input is gone from it.
    EXPECT_EQ(CFilePath(CStr(u"//srv//share/x")).GetRoot(), CStr(u"//srv/share"));
    EXPECT_EQ(CFilePath(CStr(u"//srv")).GetRoot(), CStr(u"//srv"));
    EXPECT_TRUE(unc.IsSecondComponent(u"share"));
    EXPECT_FALSE(unc.IsSecondComponent(u"Share"));

    CFilePath local{CStr(u"/Music/Album/song.mp3")};
    EXPECT_EQ(local.GetServer(), CStr());
    EXPECT_EQ(local.GetShortText(), CStr(u"song.mp3 ... /Music/Album"));
    EXPECT_TRUE(local.IsSecondComponent(u"Music"));
    EXPECT_TRUE(CFilePath(CStr(u"/")).IsDriveOnly());
    EXPECT_FALSE(CFilePath(CStr(u"//srv")).IsDriveOnly());
    // A relative path has its first component as root, and an empty path has an empty one.
    EXPECT_EQ(CFilePath(CStr(u"rel/x")).GetRoot(), CStr(u"rel"));
    EXPECT_EQ(CFilePath().GetRoot(), CStr());

    // Local roots are mount points; /proc is one on every Linux system.
    EXPECT_EQ(CFilePath(CStr(u"/proc/self/status")).GetRoot(), CStr(u"/proc"));
    // A mount point must match up to a component border: "/procx" starts with the letters of
    // "/proc" but doesn't lie below it.
    EXPECT_NE(CFilePath(CStr(u"/procx/a")).GetRoot(), CStr(u"/proc"));
}

TEST(FilePath, AppendRemoveLastAndRemoveExtension)
{
    CFilePath p;
    p.Append(CStr(u"x"));
    EXPECT_EQ(p.GetText(), CStr(u"x"));
    EXPECT_EQ(p.GetCount(), 1);
    EXPECT_FALSE(p.HasExtension());
    // The stamp is kept to show that a change of the text also changes the stamp.
    int64_t stamp = p.GetStamp();
    p.Append(CStr(u"y.txt"));
    EXPECT_EQ(p.GetText(), CStr(u"x/y.txt"));
    EXPECT_EQ(Join(p), CStr(u"x|y.txt"));
    EXPECT_TRUE(p.HasExtension());
    EXPECT_NE(p.GetStamp(), stamp);

    CFilePath root{CStr(u"/")};
    // The root can't be removed. The call reports false and leaves the text alone, so a loop that
    // walks upwards can end on the result.
    EXPECT_FALSE(root.RemoveLast());
    EXPECT_EQ(root.GetText(), CStr(u"/"));
    root.Append(CStr(u"home"));
    // No second slash is added when the text already ends in one; "//home" would name a server.
    EXPECT_EQ(root.GetText(), CStr(u"/home"));
    CFilePath trailing{CStr(u"/dir/")};
    trailing.Append(CStr(u"sub/a.mp3"));
    EXPECT_EQ(trailing.GetText(), CStr(u"/dir/sub/a.mp3"));
    EXPECT_EQ(trailing.GetLastName(), CStr(u"a.mp3"));

    // The extension flag follows the new last component.
    CFilePath q{CStr(u"/a.dir/file")};
    // Removing "file" makes "a.dir" the last component, whose dot now counts as an extension.
    EXPECT_TRUE(q.RemoveLast());
    EXPECT_EQ(q.GetText(), CStr(u"/a.dir"));
    EXPECT_TRUE(q.HasExtension());
    EXPECT_TRUE(q.IsEqual(CFilePath(CStr(u"/a.dir"))));
    EXPECT_TRUE(q.RemoveLast());
    EXPECT_EQ(q.GetText(), CStr(u"/"));
    CFilePath share{CStr(u"//srv/share")};
    EXPECT_TRUE(share.RemoveLast());
    EXPECT_EQ(share.GetText(), CStr(u"//srv"));
    // The server name is the last thing left of a network path and stays, as "/" does for a local
    // one.
    EXPECT_FALSE(share.RemoveLast());

    CFilePath song{CStr(u"/dir/song.mp3")};
    song.RemoveExtension();
    EXPECT_EQ(song.GetText(), CStr(u"/dir/song"));
    EXPECT_FALSE(song.HasExtension());
    // The dot belongs to the folder, so there is no extension to remove and the text must stay
    // whole.
    CFilePath old{CStr(u"/dir.old/song")};
    old.RemoveExtension();
    EXPECT_EQ(old.GetText(), CStr(u"/dir.old/song"));
    // One call takes off one extension: ".gz" goes and ".tar" remains.
    CFilePath gz{CStr(u"/x/file.tar.gz")};
    gz.RemoveExtension();
    EXPECT_TRUE(gz.IsEqual(CFilePath(CStr(u"/x/file.tar"))));
}

TEST(FilePath, ComparisonsAreCaseSensitiveExceptExtensions)
{
    CFilePath a{CStr(u"/Music/a.mp3")}, b{CStr(u"/Music/a.mp3")};
    // Two objects with the same text have different stamps, so stamps can't stand in for IsEqual.
    EXPECT_NE(a.GetStamp(), b.GetStamp());
    EXPECT_TRUE(a.IsEqual(b));
    EXPECT_FALSE(a.IsEqual(CFilePath(CStr(u"/music/a.mp3"))));
    // Equality goes by the text, so a trailing slash makes a difference even though the components
    // are the same.
    EXPECT_FALSE(CFilePath(CStr(u"/Music/")).IsEqual(CFilePath(CStr(u"/Music"))));

    // The prefix test works on characters, not on components: "/Mu" counts as a prefix of
    // "/Music/a.mp3".
    EXPECT_TRUE(CFilePath(CStr(u"/Mu")).IsPrefixOf(a));
    EXPECT_FALSE(CFilePath(CStr(u"/mu")).IsPrefixOf(a));
    EXPECT_FALSE(CFilePath(CStr(u"/Music/a.mp3x")).IsPrefixOf(a));

    EXPECT_TRUE(a.HasExtension(u".MP3"));
    EXPECT_FALSE(a.HasExtension(u".mp4"));
    // "song" is the whole last name here, and the dot in the folder name doesn't turn it into an
    // extension.
    EXPECT_FALSE(CFilePath(CStr(u"/x.mp3/song")).HasExtension(u"song"));
}

TEST(FilePath, AttributesAreReadOnceAndAgainAfterSet)
{
    std::string dir = TempDir();
    std::string file = dir + "/take.wav", hidden = dir + "/.cache", missing = dir + "/later.wav";
    std::remove(missing.c_str());  // a repeated run starts without it
    Touch(file);
    mkdir(hidden.c_str(), 0700);

    CFilePath folder{Text(dir)};
    EXPECT_TRUE(folder.IsFolder());
    EXPECT_FALSE(folder.IsFile());
    EXPECT_FALSE(folder.IsHidden());
    CFilePath f{Text(file)};
    EXPECT_TRUE(f.IsFile());
    EXPECT_FALSE(f.IsTemporary());
    EXPECT_TRUE(CFilePath(Text(hidden)).IsHidden());
    EXPECT_TRUE(CFilePath(CStr(u"//srv")).IsFolder());  // a server alone, without asking

    CFilePath m{Text(missing)};
    EXPECT_FALSE(m.IsFolder());
    EXPECT_FALSE(m.IsFile());
    // A failed look also counts as known. That is why the file made on the next line stays unseen
    // until Set drops the cached answer.
    EXPECT_TRUE(m.GetAttributeFlags() & kPathAttrKnown);
    Touch(missing);
    EXPECT_FALSE(m.IsFile());  // cached: no second look
    m.Set(Text(missing));
    EXPECT_TRUE(m.IsFile());

    // A change of the text reads the attributes of the new path.
    CFilePath walk{Text(dir)};
    EXPECT_TRUE(walk.IsFolder());
    walk.Append(CStr(u"take.wav"));
    // Each change of the text must drop the cached attributes, or the folder answer would stick to
    // the file and then the file answer to the folder.
    EXPECT_TRUE(walk.IsFile());
    walk.RemoveLast();
    EXPECT_TRUE(walk.IsFolder());

    // Known attributes are taken as given.
    CFilePath listed{CStr(u"/no/such/folder"), kFileAttrDirectory | kFileAttrHidden};
    EXPECT_TRUE(listed.IsFolder());
    EXPECT_TRUE(listed.IsHidden());
    // The file exists, yet the attributes passed in say otherwise and win, which shows that the
    // disk isn't asked.
    CFilePath gone{Text(file), kFileAttrInvalid};
    EXPECT_FALSE(gone.IsFile());
    EXPECT_FALSE(gone.IsFolder());

    CFilePath stored{CStr(u"/a/b.c")};
    stored.SetAttributes(kFileAttrNormal);
    // SetAttributes turns the attributes into path flags without kPathAttrKnown. kPathHasExt comes
    // from the text "b.c".
    EXPECT_EQ(stored.GetFlags(), kPathHasExt | kPathFile);  // the caller marks them known
}

TEST(FilePathPtr, CopiesShareUntilChanged)
{
    CFilePathPtr a(u"/Music/a.mp3");
    CFilePathPtr b = a;
    EXPECT_EQ(a.Get(), b.Get());
    // Both holders point to one path, so its count is 2; after b clones, it falls back to 1.
    EXPECT_EQ(a.Get()->GetRefCount(), 2);
    EXPECT_TRUE(a == b);

    b.Append(CStr(u"x"));  // clones first
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_EQ(a.GetText(), CStr(u"/Music/a.mp3"));
    EXPECT_EQ(b.GetText(), CStr(u"/Music/a.mp3/x"));
    EXPECT_EQ(a.Get()->GetRefCount(), 1);

    // A plain pointer without a count of its own, used to tell a change in place from a
    // replacement.
    CFilePath* held = a.Get();
    a.SetPath(u"/other");  // unshared: changed in place
    EXPECT_EQ(a.Get(), held);
    CFilePathPtr c = a;
    c.SetPath(u"/third");  // shared: replaced
    EXPECT_NE(c.Get(), held);
    EXPECT_EQ(a.GetText(), CStr(u"/other"));

    // Two separately made paths with equal text compare equal, so the operators look beyond the
    // pointers.
    EXPECT_TRUE(CFilePathPtr(u"/Music/a.mp3") == CFilePathPtr(u"/Music/a.mp3"));
    EXPECT_FALSE(CFilePathPtr(u"/Music/a.mp3") != CFilePathPtr(u"/Music/a.mp3"));

    // A null other empties the held path but keeps it; others sharing it keep theirs.
    CFilePathPtr d = a;
    // Assigning a null holder differs from Release: the first leaves an empty path in d, the
    // second leaves none.
    d = CFilePathPtr();
    EXPECT_FALSE(d.IsNull());
    EXPECT_EQ(d.GetText(), CStr());
    EXPECT_EQ(a.GetText(), CStr(u"/other"));
    d.Release();
    EXPECT_TRUE(d.IsNull());
}

TEST(FilePathPtr, NullHoldersAndRoots)
{
    CFilePathPtr none, other;
    EXPECT_TRUE(none == other);
    EXPECT_FALSE(none == CFilePathPtr(u"/a"));
    EXPECT_EQ(none.GetText(), CStr());
    EXPECT_EQ(none.GetFileTitle(), CStr());
    EXPECT_EQ(none.GetCount(), 0);
    EXPECT_FALSE(none.IsFolder());
    // IsEmpty is false for a null holder, although its text is empty; a caller that must tell the
    // two apart needs IsNull.
    EXPECT_FALSE(none.IsEmpty());
    // Without a path there is no root, so a null holder doesn't even share one with itself.
    EXPECT_FALSE(none.IsSameRoot(none));
    EXPECT_FALSE(none.IsPrefixOf(CFilePathPtr(u"/a")));

    CFilePathPtr copy = none;
    EXPECT_TRUE(copy.IsNull());
    // The call returns false as nothing can be removed, but it has already given the holder a path
    // of its own.
    EXPECT_FALSE(copy.RemoveLast());
    EXPECT_FALSE(copy.IsNull());  // made unique: an empty path

    // For network paths the share is part of the root, so the same server with another share
    // doesn't match.
    EXPECT_TRUE(CFilePathPtr(u"//srv/share/a").IsSameRoot(CFilePathPtr(u"//srv/share/b/c")));
    EXPECT_FALSE(CFilePathPtr(u"//srv/share/a").IsSameRoot(CFilePathPtr(u"//srv/other/a")));
    CFilePathPtr here(Text(TempDir() + "/a.wav"));
    // Neither file has to exist. Both texts lie below the same mount point, while /proc is a mount
    // of its own.
    EXPECT_TRUE(here.IsSameRoot(CFilePathPtr(Text(TempDir() + "/sub/b.wav"))));
    EXPECT_FALSE(here.IsSameRoot(CFilePathPtr(u"/proc/self")));

    CFilePathPtr p(u"/dir/song.mp3");
    EXPECT_EQ(p.GetFileName(), CStr(u"song.mp3"));
    EXPECT_EQ(p.GetFileTitle(), CStr(u"song"));
    CFilePathPtr q = p;
    // q shares p's path at this point and must clone before the change, or p would lose its
    // extension too.
    q.RemoveExtension();
    EXPECT_EQ(p.GetText(), CStr(u"/dir/song.mp3"));
    EXPECT_EQ(q.GetText(), CStr(u"/dir/song"));
    // The text goes from "/dir/song" to "/dir" and then to "/", where the next call is refused.
    EXPECT_TRUE(q.RemoveLast());
    EXPECT_TRUE(q.RemoveLast());
    EXPECT_EQ(q.GetText(), CStr(u"/"));
    EXPECT_FALSE(q.RemoveLast());
}

TEST(FilePathPtr, ExistsTestsEveryFolderLevel)
{
    std::string home = std::getenv("VELMOR_HOME");
    std::string dir = home + "/exists/inner";
    std::filesystem::create_directories(dir);
    // The unnamed stream is destroyed at the end of the statement, so the file is written and
    // closed before it is looked for.
    std::ofstream(dir + "/file.txt") << "x";
    auto exists = [](const std::string& p) { return CFilePathPtr::Exists(CFilePathPtr(CStr(p.c_str()))); };
    EXPECT_EQ(exists(dir), 1);
    EXPECT_EQ(exists(dir + "/file.txt"), 1);
    EXPECT_EQ(exists(dir + "/missing.txt"), 0);
    // Here a folder in the middle of the path is missing, not just the last name.
    EXPECT_EQ(exists(home + "/nothing/inner"), 0);
    EXPECT_EQ(exists("//no-such-server/share"), 0);  // a share that is not mounted
    EXPECT_EQ(CFilePathPtr::Exists(CFilePathPtr()), 0);
}
