// The clipboard and drag-and-drop of mix content and file lists on Qt's offscreen
// platform: payload bytes, the file-list block, the paste and can-paste rules, refused
// payloads, drags through the window layer's scripted form, and a payload crossing from
// a second process.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "ClipMix.h"
#include "FixtureWriter.h"
#include "foundation/ArchiveChunk.h"
#include "media/FileTypes.h"
#include "mixdoc/ClipDataObject.h"
#include "mixdoc/Clipboard.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecPool.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/window/WinDragDrop.h"
#include "platform/window/WinDragOffer.h"
#include "platform/window/WinDragSource.h"
#include "platform/window/WinMessages.h"

using namespace velmor;

namespace {

// Messages are compared character for character, so both texts must match the message boxes
// exactly as they are spelled here.
constexpr const char* kSaveError = "An error occured saving data to the clipboard.";
constexpr const char* kReadError = "An error occured while retrieving data from the clipboard.";

uint32_t LE32(const std::string& bytes, size_t at)
{
    // Copied rather than read through a cast pointer, because the offset may be unaligned: the
    // trailer follows a path list of varying length. The caller makes sure that four bytes exist
    // at that offset.
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

void PutLE32(std::string& bytes, uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); }

// The trailer as the bytes must read: 31 4A 9D 58 and the five id words.
std::string Trailer(const CUniqueId& id)
{
    // The length 4 is given explicitly, and the five words bring the trailer to 24 bytes. Read as
    // a little-endian word, the first four bytes are 0x589D4A31.
    std::string bytes("\x31\x4A\x9D\x58", 4);
    for (uint32_t word : id.m_words) PutLE32(bytes, word);
    return bytes;
}

std::vector<std::string> Texts(const CStrArray& paths)
{
    std::vector<std::string> texts;
    for (const CStr& path : paths) texts.push_back(path.ToUtf8());
    return texts;
}

// Appends without clearing first, and returns the same array so that it can be filled inside the
// argument list of a copy call.
CStrArray& Fill(CStrArray& array, const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) array.Add(CStr(path.c_str()));
    return array;
}

// Builds the block by a real copy and reads it back, so each call also replaces the clipboard's
// content. Some tests rely on that and then paste with a null data object.
std::string FileListBlock(const std::vector<std::string>& paths, const CUniqueId& id)
{
    CStrArray array;
    // EXPECT rather than ASSERT, since gtest's fatal checks can be used only in functions that
    // return void.
    EXPECT_TRUE(Clipboard_CopyFiles(id, Fill(array, paths), false));
    std::string bytes;
    EXPECT_EQ(ClipData_Get(kMimeFileList, bytes), ClipStatus::kRead);
    return bytes;
}

CUniqueId NewId()
{
    CUniqueId id;
    id.Generate();
    return id;
}

// The lanes and items of a root as text, for comparing a paste with its source.
std::string Describe(CSpecTimeline& root, int32_t firstLane = 0)
{
    std::string text;
    for (int32_t i = firstLane; i < root.GetLaneCount(); ++i) {
        CSpecLane* lane = root.GetLaneAt(i);
        text += "lane " + std::to_string(lane->GetLaneType()) + ":";
        for (int32_t j = 0; j < lane->GetItemCount(); ++j) {
            CSpecTrack* item = lane->GetItemAt(j);
            // The start time is left out on purpose: a merge moves the items along the timeline,
            // and the pasted lanes must still compare equal to their source.
            text += " [" + item->GetPath().ToUtf8() + " " + std::to_string(item->GetMediaIn()) + ".." +
                    std::to_string(item->GetMediaOut()) + " len " + std::to_string(item->GetLength()) + "]";
        }
        text += "\n";
    }
    return text;
}

// A document's pool that runs dry after a given number of blocks for strings and
// containers; the objects themselves still get theirs.
class CappedPool final : public CSpecPool {
public:
    void* Allocate(size_t bytes) override
    {
        // A negative cap means no limit. Refused requests are not counted, so once the cap is
        // reached each later request fails too, until the cap is changed; a cap of 0 refuses the
        // very first one.
        if (cap >= 0 && given >= cap) return nullptr;
        ++given;
        return CSpecPool::Allocate(bytes);
    }
    int cap = -1;
    int given = 0;
};

// A root built in the pool, as a document window builds one.
SpecRef<CSpecTimeline> PooledRoot(CSpecPool* pool)
{
    // The temporary parent carries the pool to SpecObject_New. The root is detached from it before
    // it is released, so the root does not keep a parent that is gone.
    auto* temp = new CSpecObject(nullptr, kSpecKindTemp);
    temp->SetPool(pool);
    CSpecTimeline* root = SpecObject_New<CSpecTimeline>(temp, kSpecDocMix);
    if (root) root->SetParent(nullptr);
    temp->Release();
    return SpecRef<CSpecTimeline>(root);
}

// The widget application and the file types for the suite; each test answers message
// boxes from a script and starts with an empty clipboard.
class Clipboard : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);  // also when run by hand on a desktop
        // Has to follow the setenv above, because Qt chooses its platform plugin when the
        // application object is created.
        ASSERT_TRUE(WinSys_Start());
        FileTypes_Init();
    }
    static void TearDownTestSuite()
    {
        // Undoes the set-up in reverse order.
        FileTypes_Clear();
        WinSys_Stop();
    }
    void SetUp() override
    {
        // Installed before the clipboard is emptied, so that a message box raised from here on is
        // answered by the script instead of waiting for a user.
        Dialogs_SetHost(&m_dialogs);
        ClipData_Set({});
    }
    // The host is a member of the fixture and dies with it, so the global pointer to it must be
    // cleared first.
    void TearDown() override { Dialogs_SetHost(nullptr); }

    // Returns the texts of the boxes shown so far and checks the caption and error icon of each on
    // the way. It does not clear the list, so a test with several rounds empties
    // m_dialogs.messages itself between them.
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> texts;
        for (const MessageBoxRequest& request : m_dialogs.messages) {
            EXPECT_EQ(request.caption, "VelmorPC");
            EXPECT_EQ(request.style & kMbIconMask, kMbIconError);
            texts.push_back(request.text);
        }
        return texts;
    }

    ScriptedDialogHost m_dialogs;
};

TEST_F(Clipboard, MixPayloadIsTheArchiveFollowedByTheSourceTrailer)
{
    SpecRef<CSpecTimeline> part = BuildClipPart();
    const CUniqueId id = NewId();
    ASSERT_TRUE(Clipboard_CopyObject(part.get(), id, false));

    std::string bytes;
    ASSERT_EQ(ClipData_Get(kMimeMixPayload, bytes), ClipStatus::kRead);
    // Saving the same root again gives the reference bytes; the payload must be exactly these plus
    // the trailer, with nothing between or after them.
    const Bytes archive = SaveToBytes(*part);
    ASSERT_EQ(bytes.size(), archive.size() + kClipTrailerSize);
    EXPECT_EQ(bytes.substr(0, archive.size()), std::string(archive.begin(), archive.end()));
    EXPECT_EQ(bytes.substr(archive.size()), Trailer(id));
    // The trailer opens with the same magic word as an archive chunk.
    EXPECT_EQ(LE32(bytes, archive.size()), kChunkMagic);
    EXPECT_TRUE(Clipboard_IsFormatAvailable(kClipFormatMix, nullptr));
    EXPECT_FALSE(Clipboard_IsFormatAvailable(kClipFormatFiles, nullptr));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(Clipboard, APartOfAMixCopiedInOneDocumentPastesIntoAnother)
{
    const CUniqueId sourceDoc = NewId();
    {
        // The source root lives only in this block. It is gone before the paste, so whatever
        // arrives must come from the clipboard's bytes.
        SpecRef<CSpecTimeline> part = BuildClipPart();
        ASSERT_TRUE(Clipboard_CopyObject(part.get(), sourceDoc, false));
    }
    ASSERT_TRUE(Clipboard_CanPasteToMix(nullptr));

    // The other document pastes into a scratch root and merges it at 20.3 s.
    SpecRef<CSpecTimeline> target(CSpecTimeline::New(kSpecDocMix));
    // The target already has a video lane of its own, which the merge must leave alone: the pasted
    // lane is expected behind it as a second one, even though both have the same type.
    target->AddLane(kSpecLaneVideo)->AddItem(kSpecMediaVideo, CStr(u"/media/own.mov"), 0.0, 0.0, 5.0, 0.0);
    SpecRef<CSpecTimeline> scratch(CSpecTimeline::New(kSpecDocMix));
    CUniqueId source;  // the paste names the copying document
    CStrArray paths;
    ASSERT_TRUE(Clipboard_GetData(source, scratch.get(), nullptr, paths, false));
    EXPECT_EQ(source, sourceDoc);
    EXPECT_TRUE(paths.IsEmpty());
    double offset = 0.0;
    // The time given is where the earliest pasted item lands. The items start at 12 and 16 in the
    // source, so both move by 8.3 and end up at 20.3 and 24.3, keeping their distance of 4
    // seconds.
    ASSERT_EQ(target->MergeFrom(scratch.get(), &offset, SpecMergeOptions{}, 20.3), 1);

    ASSERT_EQ(target->GetLaneCount(), 2);
    SpecRef<CSpecTimeline> expected = BuildClipPart();
    EXPECT_EQ(Describe(*target, 1), Describe(*expected));
    CSpecLane* pasted = target->GetLaneAt(1);
    EXPECT_NEAR(pasted->GetItemAt(0)->GetStart(), 20.3, 1e-9);
    EXPECT_NEAR(pasted->GetItemAt(1)->GetStart(), 24.3, 1e-9);
    EXPECT_EQ(target->GetLaneAt(0)->GetItemCount(), 1);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(Clipboard, FileListBlockKeepsItsLayout)
{
    const CUniqueId id = NewId();
    // The 64 bytes are a header of 20, the list with 12, the trailer with 24 and 8 left over. The
    // list takes 3 characters plus a NUL for each of the 2 paths, which is 10 bytes, and 2 more
    // for the closing NUL.
    const std::string block = FileListBlock({"a", "bc"}, id);
    ASSERT_EQ(block.size(), 64u);  // 54 + 2 x (3 + 2)
    // The first word is the offset of the path list, right behind the 20-byte header, and the last
    // one marks the characters as wide. The test of malformed payloads patches these two.
    const uint32_t header[5] = {20, 0, 0, 1, 1};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(LE32(block, 4 * i), header[i]) << "header word " << i;
    // Two bytes per character, low byte first; each path ends in a NUL, and one more NUL closes
    // the list.
    EXPECT_EQ(block.substr(20, 12), std::string("a\0\0\0b\0c\0\0\0\0\0", 12));
    EXPECT_EQ(block.substr(32, 24), Trailer(id));
    EXPECT_EQ(block.substr(56), std::string(8, '\0'));  // the unwritten tail leaks nothing

    // Other programs read the same list as text/uri-list.
    CStrArray paths;
    ASSERT_TRUE(Clipboard_CopyFiles(id, Fill(paths, {"/home/me/Musik/Lied 1.mp3", "/tmp/é.wav"}), false));
    std::string uris;
    ASSERT_EQ(ClipData_Get(kMimeUriList, uris), ClipStatus::kRead);
    // Each line ends in CR LF. The space becomes %20, and the accented letter is escaped as its
    // two UTF-8 bytes C3 A9.
    EXPECT_EQ(uris, "file:///home/me/Musik/Lied%201.mp3\r\nfile:///tmp/%C3%A9.wav\r\n");

    CStrArray none;
    // Copying an empty list fails quietly: the call returns false, but no message box appears.
    EXPECT_FALSE(Clipboard_CopyFiles(id, none, false));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(Clipboard, ASourceIdIsTakenOnlyFromAWholeTrailer)
{
    const CUniqueId copier = NewId();
    const std::string block = FileListBlock({"/x/song.mp3"}, copier);
    // Header of 20 bytes, then 11 characters and their NUL at two bytes each, then the closing
    // NUL: 20 + 24 + 2 = 46, which is where the trailer starts.
    const size_t listEnd = 20 + 2 * 12 + 2;
    std::string badMagic = block;
    // Changes the first magic byte from 0x31 to 0x32 and leaves the id words intact, so a reader
    // that skipped the magic check would be caught taking the id.
    badMagic[listEnd] = 0x32;

    struct Case {
        const char* name;
        std::string mime;
        std::string bytes;
        bool takesId;
    };
    // The path must come through in every case; a missing, short or foreign trailer costs only the
    // id. With 23 bytes the trailer is one byte short. In the foreign list the comment line and
    // the http address are dropped, and just the file URI remains.
    const Case cases[] = {
        {"own list with its trailer", std::string(kMimeFileList), block, true},
        {"no trailer", std::string(kMimeFileList), block.substr(0, listEnd), false},
        {"23 bytes after the list", std::string(kMimeFileList), block.substr(0, listEnd + 23), false},
        {"other magic", std::string(kMimeFileList), badMagic, false},
        {"another program's uri list", std::string(kMimeUriList), "# from elsewhere\r\nfile:///x/song.mp3\r\nhttp://a/b.mp3\r\n", false},
    };
    for (const Case& c : cases) {
        CClipDataObject drop;
        drop.Add(c.mime, c.bytes);
        const CUniqueId caller = NewId();
        // Starts as a known id instead of a blank one, so the check below can tell an untouched id
        // from an overwritten one.
        CUniqueId id = caller;
        CStrArray paths;
        ASSERT_TRUE(Clipboard_GetData(id, nullptr, &drop, paths, false)) << c.name;
        EXPECT_EQ(Texts(paths), std::vector<std::string>{"/x/song.mp3"}) << c.name;
        EXPECT_EQ(id, c.takesId ? copier : caller) << c.name;
    }
    EXPECT_TRUE(Messages().empty());
}

TEST_F(Clipboard, CanPasteFollowsMediaTypesFoldersAndAcceptFlags)
{
    const std::string folder = std::string(std::getenv("VELMOR_HOME")) + "/drop folder";
    // The folder has to exist on disk, since a path without a media extension counts as a folder
    // only if it is one; the case "/x/missing folder" shows the refusal.
    std::filesystem::create_directories(folder);

    struct Case {
        std::vector<std::string> paths;
        bool mix;
        bool audioOnly, audioOrVideo, images, folders;  // what the browser takes with one flag each
    };
    // One acceptable path is enough, whatever else is in the list: notes.txt beside song.mp3 can
    // be pasted. Extensions match in either case, as photo.JPG shows, and an audio file passes
    // both the audio-only and the audio-or-video flag.
    const Case cases[] = {
        {{"/x/notes.txt"}, false, false, false, false, false},
        {{"/x/notes.txt", "/x/song.mp3"}, true, true, true, false, false},
        {{"/x/clip.mp4"}, true, false, true, false, false},
        {{"/x/photo.JPG"}, true, false, false, true, false},
        {{"/x/notes.txt", folder}, true, false, false, false, true},
        {{"/x/missing folder"}, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        // This also puts the block on the clipboard, so the check with a null data object below
        // sees the same list as the drop.
        const std::string block = FileListBlock(c.paths, NewId());
        CClipDataObject drop;
        drop.Add(kMimeFileList, block);
        const std::string label = *c.paths.begin() + " +" + std::to_string(c.paths.size() - 1);
        EXPECT_EQ(Clipboard_CanPasteToMix(&drop), c.mix) << label;
        EXPECT_EQ(Clipboard_CanPasteToMix(nullptr), c.mix) << label << " on the clipboard";
        EXPECT_EQ(Clipboard_CanPasteToBrowser(true, false, false, false, &drop), c.audioOnly) << label;
        EXPECT_EQ(Clipboard_CanPasteToBrowser(false, true, false, false, &drop), c.audioOrVideo) << label;
        EXPECT_EQ(Clipboard_CanPasteToBrowser(false, false, true, false, &drop), c.images) << label;
        EXPECT_EQ(Clipboard_CanPasteToBrowser(false, false, false, true, &drop), c.folders) << label;
    }

    // A mix payload goes anywhere; nothing on offer goes nowhere.
    CClipDataObject mix;
    // The bytes are no valid archive. The can-paste checks look at the offered format alone here;
    // the content is judged when the paste reads it.
    mix.Add(kMimeMixPayload, "anything");
    EXPECT_TRUE(Clipboard_CanPasteToMix(&mix));
    EXPECT_TRUE(Clipboard_CanPasteToBrowser(false, false, false, false, &mix));
    CClipDataObject text;
    text.Add(kMimeText, "words");
    EXPECT_FALSE(Clipboard_CanPasteToMix(&text));
    ClipData_Set({});
    EXPECT_FALSE(Clipboard_CanPasteToMix(nullptr));

    // Unknown types and no folders paste as an empty list.
    FileListBlock({"/x/notes.txt", "/x/readme"}, NewId());
    CUniqueId id;
    CStrArray paths;
    // Having nothing usable in a well-formed list is not an error: the paste succeeds with an
    // empty array and shows no box.
    EXPECT_TRUE(Clipboard_GetData(id, nullptr, nullptr, paths, true));
    EXPECT_TRUE(paths.IsEmpty());
    EXPECT_TRUE(Messages().empty());
}

TEST_F(Clipboard, DroppedFoldersExpandToTheirFilesByName)
{
    const std::filesystem::path folder = std::filesystem::path(std::getenv("VELMOR_HOME")) / "takes";
    // A directory with a media extension: the expansion must not list it as a file, and it is
    // missing from the expected paths below.
    std::filesystem::create_directories(folder / "sub.mp3");
    // Each file just contains its own name as text, so the type can come only from the extension.
    // They are created out of name order to show that the result is sorted.
    for (const char* name : {"b.wav", "A.txt", "c.MP3"}) std::ofstream(folder / name) << name;

    const std::string block = FileListBlock({"/x/first.flac", folder.string(), "/x/notes.txt"}, NewId());
    CClipDataObject drop;
    drop.Add(kMimeFileList, block);
    CUniqueId id;
    CStrArray paths;
    // With the last argument true, a folder is replaced by its files at its own place in the list,
    // so first.flac stays in front. The loose notes.txt is filtered out as well.
    ASSERT_TRUE(Clipboard_GetData(id, nullptr, &drop, paths, true));
    const std::string f = folder.string();
    // The drive monitor's listing holds media files and folders only: the text file stays out.
    EXPECT_EQ(Texts(paths), (std::vector<std::string>{"/x/first.flac", f + "/b.wav", f + "/c.MP3"}));

    // With the last argument false the folder itself is kept as a path. The array still holds the
    // earlier result, so this also shows that a paste replaces the content instead of adding to
    // it.
    ASSERT_TRUE(Clipboard_GetData(id, nullptr, &drop, paths, false));
    EXPECT_EQ(Texts(paths), (std::vector<std::string>{"/x/first.flac", f}));
}

TEST_F(Clipboard, MalformedPayloadsAreRefusedWithAnError)
{
    SpecRef<CSpecTimeline> part = BuildClipPart();
    const Bytes good = SaveToBytes(*part);
    const std::string archive(good.begin(), good.end());
    // Damage deep inside: the lane is read in part when the last chunk's magic fails.
    std::string damaged = archive;
    // The archive has no trailer here, so the last match of the magic belongs to a chunk of the
    // archive itself, and all data before it is still readable.
    damaged[damaged.rfind(std::string("\x31\x4A\x9D\x58", 4))] = 0x30;
    struct MixCase {
        const char* name;
        std::string bytes;
    };
    const MixCase mixCases[] = {
        {"empty", ""},
        {"cut in half", archive.substr(0, archive.size() / 2)},
        {"cut before the end", archive.substr(0, archive.size() - 1)},
        {"noise", std::string(300, '\xA7')},
        {"damaged last chunk", damaged},
        {"only a trailer", Trailer(NewId())},
        {"larger than the clipboard takes", archive + std::string(kClipMaxPayloadBytes, '\0')},
    };
    for (const MixCase& c : mixCases) {
        // The fixture's list would otherwise carry the message of the previous case over into this
        // one.
        m_dialogs.messages.clear();
        CClipDataObject drop;
        drop.Add(kMimeMixPayload, c.bytes);
        SpecRef<CSpecTimeline> root(CSpecTimeline::New(kSpecDocMix));
        const CUniqueId caller = NewId();
        CUniqueId id = caller;
        CStrArray paths;
        EXPECT_FALSE(Clipboard_GetData(id, root.get(), &drop, paths, false)) << c.name;
        EXPECT_EQ(Messages(), std::vector<std::string>{kReadError}) << c.name;
        // A paste is all or nothing: even when lanes were read before the damage was met, the root
        // must end up empty, and the caller's id must not change either.
        EXPECT_EQ(root->GetLaneCount(), 0) << c.name;
        EXPECT_EQ(id, caller) << c.name;
    }

    const std::string list = FileListBlock({"/x/a.mp3", "/x/b.mp3"}, NewId());
    // Returns a copy of the list with one header word replaced: offset 0 holds the list's start,
    // offset 16 the wide flag.
    auto patched = [&](size_t at, uint32_t value) {
        std::string bytes = list;
        std::memcpy(bytes.data() + at, &value, 4);
        return bytes;
    };
    // Each path has 8 characters and a NUL, which makes 18 bytes. Cutting at 20 + 18 + 18 = 56
    // removes just the closing NUL, and cutting at 39 splits a character. The long path has 1 +
    // 32763 + 4 = 32768 characters, one more than allowed.
    const MixCase listCases[] = {
        {"shorter than its header", list.substr(0, 19)},
        {"list offset beyond the block", patched(0, 4000)},
        {"list offset inside the header", patched(0, 8)},
        {"not wide", patched(16, 0)},
        {"no closing NUL", list.substr(0, 20 + 2 * 9 + 2 * 9)},
        {"odd end", list.substr(0, 20 + 2 * 9 + 1)},
        {"a path of 32768 characters", FileListBlock({"/" + std::string(32763, 'a') + ".mp3"}, NewId())},
    };
    for (const MixCase& c : listCases) {
        m_dialogs.messages.clear();
        CClipDataObject drop;
        drop.Add(kMimeFileList, c.bytes);
        CUniqueId id;
        CStrArray paths;
        EXPECT_FALSE(Clipboard_GetData(id, nullptr, &drop, paths, false)) << c.name;
        EXPECT_TRUE(paths.IsEmpty()) << c.name;
        EXPECT_FALSE(Clipboard_CanPasteToMix(&drop)) << c.name;
        EXPECT_FALSE(Clipboard_HasDropFiles(&drop)) << c.name;
        EXPECT_FALSE(Clipboard_GetDropFileList(&drop, paths)) << c.name;
        // Two boxes for four calls: the calls that fetch paths report the error, while the two
        // that merely ask whether something can be dropped answer false in silence.
        EXPECT_EQ(Messages(), (std::vector<std::string>{kReadError, kReadError})) << c.name;
    }

    // A URI list of another program beyond the bound offers nothing to paste.
    {
        std::string uris = "file:///x/a.mp3\r\n";
        // Pads the list to one byte over the bound with '#', which starts a comment line in a URI
        // list. The first line still names a media file, so the size is the reason for the
        // refusal; the short list below is the counterpart that passes.
        uris.resize(kClipMaxPayloadBytes + 1, '#');
        CClipDataObject drop;
        drop.Add(kMimeUriList, uris);
        EXPECT_FALSE(Clipboard_CanPasteToMix(&drop));
        CClipDataObject small;
        small.Add(kMimeUriList, "file:///x/a.mp3\r\n");
        EXPECT_TRUE(Clipboard_CanPasteToMix(&small));
    }

    // 32767 characters is as long as a path may be.
    {
        m_dialogs.messages.clear();
        const std::string longest = "/" + std::string(32762, 'a') + ".mp3";
        CClipDataObject drop;
        // 1 + 32762 + 4 = 32767 characters. The second path shows that reading goes on correctly
        // behind the longest one.
        drop.Add(kMimeFileList, FileListBlock({longest, "/x/b.mp3"}, NewId()));
        CUniqueId id;
        CStrArray paths;
        EXPECT_TRUE(Clipboard_GetData(id, nullptr, &drop, paths, false));
        EXPECT_EQ(Texts(paths), (std::vector<std::string>{longest, "/x/b.mp3"}));
        EXPECT_TRUE(m_dialogs.messages.empty());
    }

    // A data object that offers neither payload.
    m_dialogs.messages.clear();
    CClipDataObject text;
    text.Add(kMimeText, "words");
    CUniqueId id;
    CStrArray paths;
    // A data object without a usable format is an error, unlike an empty clipboard, from which a
    // paste succeeds with nothing.
    EXPECT_FALSE(Clipboard_GetData(id, part.get(), &text, paths, false));
    EXPECT_EQ(Messages(), std::vector<std::string>{kReadError});
}

TEST_F(Clipboard, APasteThatRunsOutOfPoolMemoryIsRefusedWithAnError)
{
    // Every point at which the root's pool can run dry, strings (the item paths) among
    // them, ends the paste with the error and an empty root; with enough it succeeds.
    SpecRef<CSpecTimeline> part = BuildClipPart();
    const Bytes archive = SaveToBytes(*part);
    CClipDataObject drop;
    drop.Add(kMimeMixPayload, std::string(archive.begin(), archive.end()) + Trailer(NewId()));
    bool pasted = false;
    int cap = 0;
    // Allows one block more on each round, so the pool fails at each successive allocation in turn
    // until a paste gets through. The bound of 1000 ends the loop if none does.
    for (; cap < 1000 && !pasted; ++cap) {
        m_dialogs.messages.clear();
        auto* pool = new CappedPool;
        {
            // Built while the cap is still -1, so that building the root cannot fail; the count
            // and the limit are set afterwards and apply to the paste alone.
            SpecRef<CSpecTimeline> root = PooledRoot(pool);
            ASSERT_NE(root, nullptr);
            pool->given = 0;
            pool->cap = cap;
            CUniqueId id;
            CStrArray paths;
            // Failure must arrive as a false return value. An exception that escapes is recorded
            // as a test failure, and the loop goes on.
            try {
                pasted = Clipboard_GetData(id, root.get(), &drop, paths, false);
            } catch (...) {
                ADD_FAILURE() << "an exception left the paste with " << cap << " blocks";
                pool->cap = -1;
            }
            // Lifts the limit before the checks and the root's destruction, so that they do not
            // run against an exhausted pool.
            pool->cap = -1;
            if (pasted) {
                EXPECT_EQ(Describe(*root), Describe(*part));
                EXPECT_TRUE(Messages().empty());
            } else {
                EXPECT_EQ(Messages(), std::vector<std::string>{kReadError}) << cap;
                EXPECT_EQ(root->GetLaneCount(), 0) << cap;
            }
        }
        // Comes after the inner block, so the root that was built in the pool is gone before the
        // test gives up its reference.
        pool->Release();
    }
    EXPECT_TRUE(pasted);
    // The loop adds one more after the successful round, so a value above 3 means that the paste
    // failed with 0, 1 and 2 blocks.
    EXPECT_GT(cap, 3);  // the paste needs several blocks of the pool
}

TEST_F(Clipboard, WithoutTheClipboardCopyAndPasteReportFailure)
{
    SpecRef<CSpecTimeline> part = BuildClipPart();
    SpecRef<CSpecTimeline> root(CSpecTimeline::New(kSpecDocMix));
    const CUniqueId id = NewId();
    CStrArray files;
    Fill(files, {"/x/a.mp3"});
    // The clipboard belongs to the UI thread: from a worker it cannot be opened.
    std::thread worker([&] {
        // Both copies and the paste must fail with a message, whereas the can-paste query just
        // answers false. That makes the three boxes expected after the join.
        EXPECT_FALSE(Clipboard_CopyObject(part.get(), id, false));
        EXPECT_FALSE(Clipboard_CopyFiles(id, files, false));
        CUniqueId got;
        CStrArray paths;
        EXPECT_FALSE(Clipboard_GetData(got, root.get(), nullptr, paths, false));
        EXPECT_FALSE(Clipboard_CanPasteToMix(nullptr));
    });
    // The worker fills the fixture's message list, so it has to finish before the list is read
    // here.
    worker.join();
    EXPECT_EQ(Messages(), (std::vector<std::string>{kSaveError, kSaveError, kReadError}));
    EXPECT_FALSE(Clipboard_IsFormatAvailable(kClipFormatMix, nullptr));

    // The UI thread finds the clipboard open but without payload: nothing to paste.
    m_dialogs.messages.clear();
    CUniqueId got = id;
    CStrArray paths;
    // The same call that failed on the worker succeeds here: an empty clipboard that can be opened
    // is not an error, and neither the root nor the paths receive anything.
    EXPECT_TRUE(Clipboard_GetData(got, root.get(), nullptr, paths, true));
    EXPECT_TRUE(paths.IsEmpty());
    EXPECT_EQ(root->GetLaneCount(), 0);
    EXPECT_TRUE(Messages().empty());
}

// A window whose drop target pastes what is dropped on it into its own root.
class CPasteWindow : public WinProcedure, public WinDropTarget {
public:
    // The object serves as window procedure and as drop target at once, so the window must not
    // outlive it; the destructor destroys the window.
    CPasteWindow()
    {
        m_window = Win_Create(this, WinRect{0, 0, 200, 100});
        Win_RegisterDropTarget(m_window, this);
    }
    ~CPasteWindow() { Win_Destroy(m_window); }

    intptr_t WindowProc(WindowId, uint32_t, uintptr_t, intptr_t) override { return 0; }
    uint32_t DragEnter(const WinDragData* data, uint32_t, const WinPoint&) override
    {
        // Wraps the drag's data for this call, so the same clipboard functions can read a drag as
        // they read any other data object.
        WinDragOffer offer(data);
        m_canPaste = Clipboard_CanPasteToMix(&offer);
        m_events += "enter ";
        return m_canPaste ? kDropEffectCopy : kDropEffectNone;
    }
    uint32_t DragOver(uint32_t, const WinPoint&) override
    {
        m_events += "over ";
        // No data is passed while the pointer moves, so the answer found on entering is repeated.
        return m_canPaste ? kDropEffectCopy : kDropEffectNone;
    }
    void DragLeave() override { m_events += "leave "; }
    uint32_t Drop(const WinDragData* data, uint32_t, const WinPoint&) override
    {
        m_events += "drop";
        WinDragOffer offer(data);
        // Records whether the drag also offers the list for other programs; the test of dragged
        // files checks it.
        m_uriList = offer.HasFormat(kMimeUriList);
        // Folders are not expanded here. The effect tells the drag's source whether the paste
        // worked.
        return Clipboard_GetData(m_source, m_root.get(), &offer, m_paths, false) ? kDropEffectCopy : kDropEffectNone;
    }

    WindowId m_window = 0;
    SpecRef<CSpecTimeline> m_root{CSpecTimeline::New(kSpecDocMix)};
    CUniqueId m_source;
    CStrArray m_paths;
    std::string m_events;
    bool m_canPaste = false;
    bool m_uriList = false;
};

TEST_F(Clipboard, DraggedMixDropsOnReleaseAndEscapeCancels)
{
    SpecRef<CSpecTimeline> part = BuildClipPart();
    const CUniqueId id = NewId();
    {
        CPasteWindow window;
        // Each step gives a window, a position and the key state. The first step yields "enter"
        // and "over", the second another "over", and the third, with the button no longer held,
        // releases and drops.
        WinDrag_SetScript({{window.m_window, 10, 10, kKeyStateLButton}, {window.m_window, 50, 40, kKeyStateLButton},
                           {window.m_window, 50, 40, 0}});
        ASSERT_TRUE(Clipboard_CopyObject(part.get(), id, true));
        EXPECT_EQ(window.m_events, "enter over over drop");
        EXPECT_EQ(window.m_source, id);
        EXPECT_EQ(Describe(*window.m_root), Describe(*part));
    }
    {
        CPasteWindow window;
        // The step with the trailing true is Escape. It ends the drag with "leave", and the
        // release scripted after it must not cause a drop.
        WinDrag_SetScript({{window.m_window, 10, 10, kKeyStateLButton}, {0, 0, 0, kKeyStateLButton, true},
                           {window.m_window, 10, 10, 0}});
        // Still true although nothing was dropped: a cancelled drag does not count as a failed
        // copy.
        ASSERT_TRUE(Clipboard_CopyObject(part.get(), id, true));
        EXPECT_EQ(window.m_events, "enter over leave ");
        EXPECT_EQ(window.m_root->GetLaneCount(), 0);
    }
    {
        // Files travel with the list other programs read; the clipboard is not touched.
        CPasteWindow window;
        CStrArray files;
        WinDrag_SetScript({{window.m_window, 10, 10, kKeyStateLButton}, {window.m_window, 10, 10, 0}});
        ASSERT_TRUE(Clipboard_CopyFiles(id, Fill(files, {"/x/a.mp3", "/x/b.txt"}), true));
        EXPECT_EQ(window.m_events, "enter over drop");
        EXPECT_TRUE(window.m_uriList);
        // The text file was dragged along, but the paste leaves it out as no media type.
        EXPECT_EQ(Texts(window.m_paths), std::vector<std::string>{"/x/a.mp3"});
        EXPECT_EQ(window.m_source, id);
        EXPECT_FALSE(Clipboard_IsFormatAvailable(kClipFormatFiles, nullptr));
    }
    {
        // Unscripted, the platform's drag runs; the offscreen platform ends it at once.
        CPasteWindow window;
        ASSERT_TRUE(Clipboard_CopyObject(part.get(), id, true));
        // Works off posted messages first, so a late drag event would be recorded before the check
        // that there was none.
        PostedMessage message;
        while (WinMsg_Peek(message, true)) WinMsg_Dispatch(message);
        EXPECT_EQ(window.m_events, "");
    }
    EXPECT_TRUE(Messages().empty());
}

TEST_F(Clipboard, DropFileListKeepsMixDocumentsInOrder)
{
    CClipDataObject drop;
    // The documents keep the order of the list, b before a, rather than being sorted. The
    // upper-case extension is accepted, and the song is left out.
    drop.Add(kMimeFileList, FileListBlock({"/x/b.vmqa", "/x/song.mp3", "/x/a.VMQ"}, NewId()));
    EXPECT_TRUE(Clipboard_HasDropFiles(&drop));
    CStrArray paths;
    // An entry from before the call, which must be gone afterwards.
    paths.Add(CStr(u"stale"));
    ASSERT_TRUE(Clipboard_GetDropFileList(&drop, paths));
    EXPECT_EQ(Texts(paths), (std::vector<std::string>{"/x/b.vmqa", "/x/a.VMQ"}));

    CClipDataObject media;
    media.Add(kMimeUriList, "file:///x/song.mp3\r\n");
    EXPECT_FALSE(Clipboard_HasDropFiles(&media));
    // A readable list without any mix document still succeeds and empties the array, although
    // Clipboard_HasDropFiles answers false for it.
    EXPECT_TRUE(Clipboard_GetDropFileList(&media, paths));
    EXPECT_TRUE(paths.IsEmpty());
    // Null does not fall back to the clipboard here, as it does for the can-paste query: the
    // clipboard still holds the documents copied above, yet both calls answer false.
    EXPECT_FALSE(Clipboard_HasDropFiles(nullptr));
    EXPECT_FALSE(Clipboard_GetDropFileList(nullptr, paths));
    EXPECT_TRUE(Messages().empty());
}

// Qt's offscreen clipboard lives in its process, so the second copy of the program
// hands over the bytes its clipboard offers, exactly what crosses between processes on
// a desktop; they reach this process's clipboard as the platform would deliver them.
TEST_F(Clipboard, APayloadFromAnotherProcessPastes)
{
    const std::string out = std::string(std::getenv("VELMOR_HOME")) + "/peer.bin";
    const char* argv[] = {VELMOR_CLIP_PEER, out.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, VELMOR_CLIP_PEER, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    int status = 0;
    // Waiting for the peer's end makes sure that its file is completely written and closed before
    // it is read.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // The peer's exit code tells which step failed: 2 wrong arguments, 3 the copy, 4 reading its
    // clipboard, 5 opening the file, 6 writing it.
    ASSERT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(out, std::ios::binary);
    // The parentheses around the first iterator keep the line from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), kClipTrailerSize);

    // The peer's trailer names a source of another process: its GUID words differ.
    const CUniqueId here = NewId();
    CUniqueId peer;
    // The five id words are the last 20 bytes of the payload, behind the trailer's 4 bytes of
    // magic.
    for (size_t i = 0; i < 5; ++i) peer.m_words[i] = LE32(bytes, bytes.size() - 20 + 4 * i);
    // Compares 16 bytes, which are the first four of the five words.
    EXPECT_NE(std::memcmp(peer.m_words, here.m_words, 16), 0);

    // Puts the foreign bytes on this process's clipboard, so the paste below takes the ordinary
    // path with a null data object.
    ASSERT_TRUE(ClipData_Set(std::vector<ClipFormatData>{{std::string(kMimeMixPayload), bytes}}));
    SpecRef<CSpecTimeline> root(CSpecTimeline::New(kSpecDocMix));
    // Starts as this process's own id, so it can equal the peer's only if the paste took it from
    // the trailer.
    CUniqueId source = here;
    CStrArray paths;
    ASSERT_TRUE(Clipboard_GetData(source, root.get(), nullptr, paths, false));
    EXPECT_EQ(source, peer);
    SpecRef<CSpecTimeline> expected = BuildClipPart();
    EXPECT_EQ(Describe(*root), Describe(*expected));
    EXPECT_TRUE(Messages().empty());
}

}  // namespace
