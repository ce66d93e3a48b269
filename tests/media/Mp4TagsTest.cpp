// The MP4 item list and analysis box: what we build, what we read back, what ffmpeg writes
// and what ffprobe makes of our box inside its file.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "Mp4Boxes.h"
#include "ToolRun.h"
#include "foundation/AppVersion.h"
#include "media/FileTypes.h"
#include "media/MediaReader.h"
#include "media/MediaTags.h"
#include "media/MemMgr.h"
#include "media/Mp4Reader.h"
#include "media/Mp4Tags.h"
#include "media/XBuffer.h"

namespace velmor {
namespace {

using Bytes = Mp4Bytes8;

std::string Utf8(const CStr& s) { return s.ToUtf8(); }

// The block is owned by the smart pointer and freed on return, so the bytes are copied out first.
// A failed build is recorded and gives an empty vector, which callers that index into the result
// have to check.
Bytes Built(const CMediaTags& tags)
{
    int64_t size = 0;
    HeapBlock block = Mp4Tags_Build(tags, size);
    EXPECT_TRUE(block);
    return block ? Bytes(block.get(), block.get() + size) : Bytes();
}

// Reads the tags out of a "udta" box around the payload.
CMediaTags ReadUdta(const Bytes& payload, int* result = nullptr)
{
    const Bytes udta = TestBox("udta", payload);
    // The reader takes its input as a reference-counted buffer. It is released before the tags are
    // returned, and the result code goes out only when the caller passes a place for it.
    CXBuffer* copy = MemMgr_GetXBuffer(int32_t(udta.size()), true);
    copy->SetData(udta.data(), int32_t(udta.size()));
    CMediaTags tags;
    const int r = Mp4Tags_Read(copy, tags);
    if (result) *result = r;
    copy->Release();
    return tags;
}

// One item with a "data" box of the indicator and value.
Bytes Item(const std::string& type, uint32_t indicator, const Bytes& value)
{
    // The "data" payload is the indicator, four zero bytes and then the value, so a value starts
    // 16 bytes into its box. For "Ann" the data box has 19 bytes and the item around it 27.
    Bytes data;
    TestAppendBe32(data, indicator);
    TestAppendBe32(data, 0);
    data.insert(data.end(), value.begin(), value.end());
    return TestBox(type, TestBox("data", data));
}
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }
// Big-endian, so 300 becomes the bytes 1 and 44.
Bytes Number(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
// Kept apart from the letters because a hex escape takes in every hex digit that follows:
// "\xA9ART" would swallow the A.
const std::string kA9("\xA9");

// Serves both as the expected bytes of a built box and as a part of the handmade ones. Its first
// four bytes state its length of 34, so the two have to change together or the boxes behind it are
// looked for in the wrong place.
const Bytes kHdlr = {0, 0, 0, 34, 'h', 'd', 'l', 'r', 0, 0, 0, 0, 0, 0, 0, 0, 'm', 'd', 'i',
                     'r', 'a', 'p', 'p', 'l', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

Bytes Meta(const Bytes& children)
{
    // Four bytes of version and flags come before the first child, so the handler starts at byte
    // 12 of the box and whatever follows it at byte 46.
    Bytes payload(4, 0);
    payload.insert(payload.end(), kHdlr.begin(), kHdlr.end());
    payload.insert(payload.end(), children.begin(), children.end());
    return TestBox("meta", payload);
}
Bytes Ilst(const std::vector<Bytes>& items)
{
    Bytes all;
    for (const Bytes& i : items) all.insert(all.end(), i.begin(), i.end());
    return TestBox("ilst", all);
}

// The items of the built box: type and value bytes.
std::vector<std::pair<std::string, std::string>> ItemsOf(const Bytes& meta)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const TestBoxAt& data : TestBoxesOf(meta, "data")) {
        // An item's type is the last thing before its first child, so it is found four bytes ahead
        // of the "data" box. The value then starts after 8 bytes of header, 4 of indicator and 4
        // of zeros.
        const std::string type(reinterpret_cast<const char*>(&meta[data.start - 4]), 4);
        out.emplace_back(type, std::string(meta.begin() + long(data.start + 16), meta.begin() + long(data.start + data.size)));
    }
    return out;
}

TEST(Mp4Tags, BuildsTheItemsAndReadsThemBack)
{
    CMediaTags tags;
    tags.SetArtist(CStr(u"Ann"));
    tags.SetTempo(120.0f);
    tags.SetToolName(CStr(u"VelmorPC"));
    tags.SetToolVersion(CStr(u"3.01.7"));
    const Bytes meta = Built(tags);
    // 8 for the header, 4 for version and flags, 34 for the handler and 8 for the list header, so
    // the fixed offsets below stay within the vector.
    ASSERT_GE(meta.size(), 54u);
    EXPECT_EQ(TestBe32(meta, 0), meta.size());
    EXPECT_EQ(std::string(meta.begin() + 4, meta.begin() + 8), "meta");
    EXPECT_EQ(Bytes(meta.begin() + 12, meta.begin() + 46), kHdlr);
    const auto items = ItemsOf(meta);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], std::make_pair(kA9 + "ART", std::string("Ann")));
    // Name and version share one item, joined by a space.
    EXPECT_EQ(items[1], std::make_pair(kA9 + "too", std::string("VelmorPC 3.01.7")));
    // 120 is 0x78. The length is given because the leading zero byte would otherwise end the
    // literal at once.
    EXPECT_EQ(items[2], std::make_pair(std::string("tmpo"), std::string("\0\x78", 2)));
    const TestBoxAt tmpo = TestBoxesOf(meta, "data").back();
    EXPECT_EQ(TestBe32(meta, tmpo.start + 8), 21u);  // the integer indicator
    // Without analysis values the extra box is left out altogether.
    EXPECT_TRUE(TestBoxesOf(meta, "uuid").empty());

    const CMediaTags read = ReadUdta(meta);
    EXPECT_EQ(Utf8(read.GetArtist()), "Ann");
    EXPECT_TRUE(read.GetAlbum().IsEmpty());
    EXPECT_EQ(read.GetTempo(), 120.0f);
    EXPECT_EQ(Utf8(read.GetToolName()), "VelmorPC 3.01.7");
    // Reading does not split the joined text again: all of it becomes the tool name and the
    // version stays empty.
    EXPECT_TRUE(read.GetToolVersion().IsEmpty());

    // Every text field, in the written order, and the analysis values in our box.
    CMediaTags full;
    full.SetAlbum(CStr(u"Alb\u00fcm"));
    full.SetArtist(CStr(u"Art"));
    full.SetTitle(CStr(u"T\u4e2d"));
    full.SetOrganization(CStr(u"Org"));
    full.SetGenre(CStr(u"Gen"));
    full.SetDescription(CStr(u"Desc"));
    full.SetTempo(99.6f);
    full.SetAnalysis(128.5f, 0.75);
    full.SetLeadIn(0.025);
    const Bytes fullMeta = Built(full);
    std::string types;
    // Drops the leading 0xA9 where there is one, so "tmpo" keeps all four letters. "too" appears
    // in the list although no tool was set, because that item is written even without a name.
    for (const auto& [type, value] : ItemsOf(fullMeta)) types += type.substr(type[0] == '\xA9' ? 1 : 0) + " ";
    EXPECT_EQ(types, "alb ART nam wrt gen cmt too tmpo ");
    ASSERT_EQ(TestBoxesOf(fullMeta, "uuid").size(), 1u);
    const CMediaTags back = ReadUdta(fullMeta);
    EXPECT_EQ(back.GetAlbum(), full.GetAlbum());
    EXPECT_EQ(back.GetTitle(), full.GetTitle());
    EXPECT_EQ(back.GetOrganization(), full.GetOrganization());
    EXPECT_EQ(back.GetGenre(), full.GetGenre());
    EXPECT_EQ(back.GetDescription(), full.GetDescription());
    // The item has room for an integer only, so 99.6 comes back as 100. The analysed tempo below
    // keeps its 128.5 because it travels in the other box.
    EXPECT_EQ(back.GetTempo(), 100.0f);  // whole beats, halves up
    EXPECT_TRUE(back.IsAnalysed());
    EXPECT_EQ(back.GetAnalysedTempo(), 128.5f);
    EXPECT_EQ(back.GetLeadIn(), 0.025);

    // A long text is cut at 499 bytes, never inside a character.
    CMediaTags longText;
    CStr accents;
    for (int i = 0; i < 600; ++i) accents += u"\u00e9";
    longText.SetTitle(accents);
    const CMediaTags cut = ReadUdta(Built(longText));
    // Each of these characters takes two bytes in UTF-8. 249 of them make 498 bytes; a 250th would
    // need 500 and be split at the limit, so it is dropped whole.
    EXPECT_EQ(cut.GetTitle(), accents.Left(249));

    // Empty tags: the tool item alone, a single space.
    const Bytes empty = Built(CMediaTags());
    const auto emptyItems = ItemsOf(empty);
    ASSERT_EQ(emptyItems.size(), 1u);
    EXPECT_EQ(emptyItems[0], std::make_pair(kA9 + "too", std::string(" ")));
    EXPECT_TRUE(TestBoxesOf(empty, "uuid").empty());
    // Meta header with version and flags, handler, list header, item header, the 16 bytes before a
    // value and the space: 79 bytes in all.
    EXPECT_EQ(empty.size(), 12u + 34u + 8u + 8u + 16u + 1u);
}

TEST(Mp4Tags, ItemValuesAsStored)
{
    const struct {
        Bytes item;
        const char* genre;
        // -1 is what the tags report when no tempo was taken. A value of 20 is refused as well as
        // one of three bytes, while 300 is accepted. Genre numbers count from one, so 18 is Rock;
        // 0 gives the same name as 1, and 300 lies past the list and gives none.
        float tempo;
        // Null marks the row whose text is too long to spell out; only its length is checked then.
        // The 5000 characters are cut to 4095.
        const char* artist;
    } cases[] = {
        {Item("tmpo", 21, Number(20)), "", -1.0f, ""},
        {Item("tmpo", 21, Number(300)), "", 300.0f, ""},
        {Item("tmpo", 21, Bytes{0, 0, 120}), "", -1.0f, ""},  // not two bytes
        {Item("gnre", 0, Number(1)), "Blues", -1.0f, ""},
        {Item("gnre", 0, Number(18)), "Rock", -1.0f, ""},
        {Item("gnre", 0, Number(19)), "Techno", -1.0f, ""},
        {Item("gnre", 0, Number(0)), "Blues", -1.0f, ""},
        {Item("gnre", 0, Number(126)), "Dance Hall", -1.0f, ""},
        {Item("gnre", 0, Number(300)), "", -1.0f, ""},
        {Item(kA9 + "ART", 1, Text("Caf\xC3\xA9")), "", -1.0f, "Caf\xC3\xA9"},
        {Item(kA9 + "ART", 1, Text("Caf\xE9")), "", -1.0f, "Caf\xC3\xA9"},  // not UTF-8: Windows-1252
        {Item(kA9 + "ART", 1, Text(std::string("Ann\0junk", 8))), "", -1.0f, "Ann"},
        {Item(kA9 + "ART", 1, Text(std::string(5000, 'x'))), "", -1.0f, nullptr},
    };
    for (const auto& c : cases) {
        const CMediaTags tags = ReadUdta(Meta(Ilst({c.item})));
        // Names the failing row by the item's type, which follows its four size bytes.
        SCOPED_TRACE(std::string(c.item.begin() + 4, c.item.begin() + 8));
        EXPECT_EQ(Utf8(tags.GetGenre()), c.genre);
        EXPECT_EQ(tags.GetTempo(), c.tempo);
        if (c.artist) EXPECT_EQ(Utf8(tags.GetArtist()), c.artist);
        else EXPECT_EQ(tags.GetArtist().GetLength(), 4095);
    }

    // Our analysis box is read; one with another identifier is passed over.
    CMediaTags analysed;
    analysed.SetAnalysis(97.0f, 0.5);
    const Bytes ours = Built(analysed);
    const TestBoxAt uuid = TestBoxesOf(ours, "uuid").at(0);
    Bytes foreign(ours.begin() + long(uuid.start), ours.begin() + long(uuid.start + uuid.size));
    // Byte 8 is the first of the 16-byte identifier behind size and type. One flipped bit must be
    // enough for the box to be ignored, while the next but one line shows that the unchanged box
    // is read.
    foreign[8] ^= 1;
    EXPECT_FALSE(ReadUdta(Meta(foreign)).IsAnalysed());
    EXPECT_TRUE(ReadUdta(ours).IsAnalysed());

    // Not user data: nothing read.
    int result = -1;
    CXBuffer* other = MemMgr_GetXBuffer(16, true);
    const Bytes free = TestBox("free", Bytes(8, 0));
    other->SetData(free.data(), int32_t(free.size()));
    CMediaTags untouched;
    untouched.SetArtist(CStr(u"kept"));
    // Refused input must leave the tags as they were, not cleared.
    EXPECT_EQ(Mp4Tags_Read(other, untouched), 0);
    EXPECT_EQ(Utf8(untouched.GetArtist()), "kept");
    other->Release();
    EXPECT_EQ(Mp4Tags_Read(nullptr, untouched), 0);
    ReadUdta(Bytes(), &result);
    // Empty user data still counts as read. The result tells whether the box was user data, not
    // whether it held any tags.
    EXPECT_EQ(result, 1);
}

TEST(Mp4Tags, DamagedBoxesEndTheWalkQuietly)
{
    const Bytes artist = Item(kA9 + "ART", 1, Text("Ann"));
    const Bytes title = Item(kA9 + "nam", 1, Text("T"));
    // Only the stated size in the first four bytes is replaced; the content stays. The box comes
    // in by value, so the artist and title used by the other rows are untouched.
    auto sized = [](Bytes b, uint32_t size) {
        TestPutBe32(b, 0, size);
        return b;
    };
    Bytes hugeData = title;
    // Offset 8 is behind the item's own header, so this is the size of the "data" box. The value
    // is then read up to the end of the item, which is why "T" is still expected. Adding so large
    // a size to a position in 32 bits would wrap around.
    TestPutBe32(hugeData, 8, 0xFFFFFFF0u);  // the value runs past its item
    Bytes deep = Ilst({artist});
    // The list ends up 50 levels down, where it must not be found, and the walk must not follow
    // the nesting without limit.
    for (int i = 0; i < 50; ++i) deep = Meta(deep);
    // What stands before the damage is kept and the walk ends at the damaged box. An item of size
    // 0 would otherwise never move the walk on. When the list or the meta box itself claims too
    // much, nothing inside it is read. The truncated title still states 25 bytes but only 12 of
    // them are there.
    const struct {
        const char* name;
        Bytes payload;
        const char* artist;
        const char* title;
    } cases[] = {
        {"item of size 0", Meta(Ilst({artist, sized(title, 0)})), "Ann", ""},
        {"item past the list", Meta(Ilst({artist, sized(title, 4000)})), "Ann", ""},
        {"value past its item", Meta(Ilst({artist, hugeData})), "Ann", "T"},
        {"list past the meta box", Meta(sized(Ilst({artist}), 900)), "", ""},
        {"meta past the user data", sized(Meta(Ilst({artist})), 900), "", ""},
        {"meta within meta, deeply", deep, "", ""},
        {"truncated item", Meta(Ilst({artist, Bytes(title.begin(), title.begin() + 12)})), "Ann", ""},
    };
    for (const auto& c : cases) {
        const CMediaTags tags = ReadUdta(c.payload);
        EXPECT_EQ(Utf8(tags.GetArtist()), c.artist) << c.name;
        EXPECT_EQ(Utf8(tags.GetTitle()), c.title) << c.name;
    }
}

// Takes the lines that begin with "TAG:" and splits them at the first equals sign, so a value may
// contain further ones: "TAG:artist=Ann" becomes the pair artist and Ann. Looking up a tag that
// was not printed gives an empty string.
std::map<std::string, std::string> ProbeTags(const ToolDir& dir, const std::string& name)
{
    std::istringstream in(ToolOutput("ffprobe -v error -show_entries format_tags -of default=nw=1 " + dir.Quoted(name)));
    std::map<std::string, std::string> out;
    for (std::string line; std::getline(in, line);)
        if (auto eq = line.find('='); eq != std::string::npos && line.rfind("TAG:", 0) == 0)
            out[line.substr(4, eq - 4)] = line.substr(eq + 1);
    return out;
}

TEST(Mp4Tags, FilesOfFfmpegAndOurBoxInThem)
{
    ASSERT_EQ(FileTypes_Init(), 1);
    ToolDir dir;
    // ffmpeg's tags read back through the media reader, for MP4 and M4A.
    const std::string metadata = " -metadata artist='Ann \xC3\xA9' -metadata title=Title -metadata album=Album "
                                 "-metadata genre=Techno -metadata comment=Notes -metadata composer=Org -metadata tmpo=120 ";
    for (const char* name : {"tagged.m4a", "tagged.mp4"}) {
        ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=duration=0.5 -c:a aac" + metadata + dir.Quoted(name)));
        bool ok = false;
        CMediaReader reader(CStr((dir / name).string().c_str()), ok);
        ASSERT_TRUE(ok) << name;
        CMediaTags tags;
        reader.GetTags(tags);
        EXPECT_EQ(Utf8(tags.GetArtist()), "Ann \xC3\xA9") << name;
        EXPECT_EQ(Utf8(tags.GetTitle()), "Title");
        EXPECT_EQ(Utf8(tags.GetAlbum()), "Album");
        EXPECT_EQ(Utf8(tags.GetGenre()), "Techno");
        EXPECT_EQ(Utf8(tags.GetDescription()), "Notes");
        // The composer is stored in the "wrt" item, the same one our builder fills with the
        // organization.
        EXPECT_EQ(Utf8(tags.GetOrganization()), "Org");
        EXPECT_EQ(tags.GetTempo(), 120.0f);
        // Only the beginning is compared, since the text goes on with the version of the installed
        // library.
        EXPECT_EQ(Utf8(tags.GetToolName()).rfind("Lavf", 0), 0u);
    }

    // Our box in the user data of ffmpeg's movie: ffprobe shows the texts.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=duration=0.5 -c:a aac -map_metadata -1 " + dir.Quoted("plain.mp4")));
    CMediaTags ours;
    // The texts hold characters of two and three UTF-8 bytes, so the probe also shows whether the
    // encoding is right.
    ours.SetArtist(CStr(u"Zo\u00eb"));
    ours.SetTitle(CStr(u"Night \u4e2d"));
    ours.SetGenre(CStr(u"Ambient"));
    ours.SetTempo(128.0f);
    ours.SetAnalysis(128.0f, 0.5);
    const Bytes patched = TestWithUserData(ReadBytes(dir / "plain.mp4"), Built(ours));
    // An empty result means the box could not be put into the movie, and there is nothing to
    // probe.
    ASSERT_FALSE(patched.empty());
    WriteBytes(dir / "ours.mp4", patched);
    auto probed = ProbeTags(dir, "ours.mp4");
    EXPECT_EQ(probed["artist"], "Zo\xC3\xAB");
    EXPECT_EQ(probed["title"], "Night \xE4\xB8\xAD");
    EXPECT_EQ(probed["genre"], "Ambient");
    bool ok = false;
    CMp4Reader reader(CStr((dir / "ours.mp4").string().c_str()), ok);
    ASSERT_TRUE(ok);
    // The same file goes through our own reader as well, because ffprobe's tags say nothing about
    // whether the analysis box survived.
    EXPECT_EQ(reader.GetTags().GetArtist(), ours.GetArtist());
    EXPECT_EQ(reader.GetTags().GetTempo(), 128.0f);
    EXPECT_TRUE(reader.GetTags().IsAnalysed());

    // Genre numbers name what ffprobe names.
    for (uint16_t number : {19, 68, 86, 124}) {
        WriteBytes(dir / "gnre.mp4", TestWithUserData(ReadBytes(dir / "plain.mp4"),
                                                      Meta(Ilst({Item("gnre", 0, Number(number))}))));
        // The name comes from ffprobe and not from a list in the test, so a table shifted by one
        // entry would fail here: 19 has to be Techno on both sides.
        EXPECT_EQ(ProbeTags(dir, "gnre.mp4")["genre"], Utf8(Mp4Tags_GenreName(number))) << number;
    }
}

}  // namespace
}  // namespace velmor
