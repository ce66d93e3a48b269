/*
 * Checks the tables that turn a path's extension into a row, a type code and a kind, and the file
 * dialog filter texts built from them. The tables are shared state: the fixture fills them before
 * each test and empties them afterwards, so the tests do not depend on their order. CMediaFileType
 * and CMixFileType look into separate tables. Expected rows, texts and counts are literals, so
 * adding or moving a row in the media table means changing them in several tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "TestStrings.h"
#include "media/FileTypes.h"

using namespace velmor;

namespace {

class FileTypes : public ::testing::Test {
protected:
    // The fatal form of the check keeps the test body from running on empty tables.
    void SetUp() override { ASSERT_EQ(FileTypes_Init(), 1); }
    void TearDown() override { FileTypes_Clear(); }
};

TEST_F(FileTypes, PathsFindTheirRowByTheWholeExtension)
{
    struct Case {
        const char16_t* path;
        // Row -1 with code 0 means no match. Rows belong to extensions and codes to formats: mts,
        // m2ts and ts have rows 17, 18 and 19 but share one code.
        int32_t row, code;
    } cases[] = {
        {u"/music/Song.WAV", 0, kFileTypeWav},
        {u"/video/clip.MPEG", 5, kFileTypeMpeg},
        {u"a.m2ts", 18, kFileTypeMts},
        {u"a.ts", 19, kFileTypeMts},
        {u"a.MTS", 17, kFileTypeMts},
        {u"/photos/photo.JFIF", 27, kFileTypeJpg},
        {u"/photos/photo.jpeg", 25, kFileTypeJpg},
        {u"/photos/scan.tiff", 30, kFileTypeTif},
        {u"/doc/notes.txt", -1, 0},
        {u"/music/noextension", -1, 0},
        {u"/music/x.pts", -1, 0},      // ends in "ts" but is not a ts file
        {u"/video/clip.xmpeg", -1, 0},
        {u"/music/album.wav/track", -1, 0},
        {u"/music/.ts", -1, 0},        // a hidden name, not an extension
        {u"/music/trailing.", -1, 0},
        {u"", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CStr(c.path).ToUtf8());
        CMediaFileType type;
        EXPECT_EQ(type.FromPath(CStr(c.path)), c.row);
        EXPECT_EQ(type.GetRow(), c.row);
        EXPECT_EQ(type.GetCode(), c.code);

        // A fresh object, so the row cannot be left over from FromPath.
        CMediaFileType looked;
        EXPECT_EQ(looked.Lookup(CFilePathPtr(c.path)), c.row);
    }
    CMediaFileType none;
    // A path pointer without a path gives the same -1 as an unknown extension.
    EXPECT_EQ(none.Lookup(CFilePathPtr()), -1);
}

TEST_F(FileTypes, QuestionsOnAType)
{
    // FromPath keeps the row in the object, so the returned copy can still be questioned. For an
    // unknown extension the copy has no row, and its kind is -1.
    auto type = [](const char16_t* path) {
        CMediaFileType t;
        t.FromPath(CStr(path));
        return t;
    };
    EXPECT_EQ(type(u"a.ogg").GetKind(), kFileKindAudio);
    EXPECT_EQ(type(u"a.mov").GetKind(), kFileKindVideo);
    EXPECT_EQ(type(u"a.png").GetKind(), kFileKindImage);
    EXPECT_EQ(type(u"a.txt").GetKind(), -1);

    EXPECT_TRUE(type(u"a.ogg").IsAudioOnly());
    EXPECT_FALSE(type(u"a.avi").IsAudioOnly());
    EXPECT_TRUE(type(u"a.avi").HasVideo());
    EXPECT_TRUE(type(u"a.flac").HasAudioOrVideo());
    EXPECT_FALSE(type(u"a.gif").HasAudioOrVideo());
    EXPECT_TRUE(type(u"a.gif").IsImage());
    EXPECT_TRUE(type(u"a.avi").IsWavOrAvi());
    EXPECT_FALSE(type(u"a.mp4").IsWavOrAvi());
    EXPECT_TRUE(type(u"a.asf").IsWindowsMedia());
    EXPECT_FALSE(type(u"a.mp3").IsWindowsMedia());
    EXPECT_TRUE(type(u"a.m4a").IsM4a());
    EXPECT_TRUE(type(u"a.jpe").IsJpg());
    EXPECT_EQ(type(u"a.mov").GetDescription(), CStr(u"Apple QuickTime"));

    CMediaFileType unknown;
    EXPECT_EQ(unknown.GetCode(), 0);
    EXPECT_FALSE(unknown.HasVideo() || unknown.IsImage() || unknown.IsAudioOnly() || unknown.HasAudioOrVideo());
    EXPECT_FALSE(unknown.IsWavOrAvi() || unknown.IsWindowsMedia());
    EXPECT_TRUE(unknown.GetDescription().IsEmpty());

    // Rows run from 0 to 32, so 33 and -1 are the nearest indexes outside the table on either
    // side.
    EXPECT_EQ(FileTypes_GetDescription(13), CStr(u"Windows Media Audio/Video (Advanced streaming) File"));
    EXPECT_EQ(FileTypes_GetExtension(32), CStr(u"ico"));
    EXPECT_TRUE(FileTypes_GetDescription(33).IsEmpty());
    EXPECT_TRUE(FileTypes_GetDescription(-1).IsEmpty());
    EXPECT_TRUE(FileTypes_GetExtension(33).IsEmpty());

    EXPECT_TRUE(FileTypes_IsKnownExtension(CStr(u"JPEG")));
    EXPECT_FALSE(FileTypes_IsKnownExtension(CStr(u"txt")));
    EXPECT_FALSE(FileTypes_IsKnownExtension(CStr()));
    // The argument is the text of a filter entry, and the answer is the row of the extension in
    // its pattern: jpg is row 24 and ogg row 14. Text without a pattern gives -1.
    EXPECT_EQ(FileTypes_FindByExtensionPrefix(CStr(u"JPEG Image File  (*.jpg) |")), 24);
    EXPECT_EQ(FileTypes_FindByExtensionPrefix(CStr(u"Ogg Audio/Video  (*.ogg) |")), 14);
    EXPECT_EQ(FileTypes_FindByExtensionPrefix(CStr(u"Wave")), -1);
}

TEST_F(FileTypes, MixDocumentTypes)
{
    CMixFileType type;
    EXPECT_EQ(type.FromPath(CStr(u"/home/me/Party.vmqa")), 1);
    EXPECT_EQ(type.FromPath(CStr(u"/home/me/Party.VMQ")), 0);
    // The name ends in the letters vmq, but its extension is a longer one and does not match. The
    // same object serves all the calls, and each call replaces the row of the one before.
    EXPECT_EQ(type.FromPath(CStr(u"/home/me/Party.avmq")), -1);
    EXPECT_EQ(type.FromPath(CStr(u"/home/me/Party")), -1);
    EXPECT_EQ(type.Lookup(CFilePathPtr(u"/x/y.vmq")), 0);
    EXPECT_EQ(type.GetRow(), 0);
}

TEST_F(FileTypes, OpenFilterText)
{
    // An entry is a description and its patterns, each followed by a bar, and one more bar ends
    // the text. The four group lists put a semicolon after each pattern, the single entries only
    // between patterns. Rows of one format merge into one entry, as mpg and mpeg do, while mp4 and
    // m4v stay apart in spite of their equal description.
    const std::string expected =
        "Media Files |*.wav;*.avi;*.mp3;*.mpa;*.mpg;*.mpeg;*.m2v;*.m2t;*.m4a;*.mp4;*.m4v;*.wma;*.wmv;*.asf;"
        "*.ogg;*.oga;*.flac;*.mts;*.m2ts;*.ts;*.flv;*.vob;*.mov;*.bmp;*.jpg;*.jpeg;*.jpe;*.jfif;*.gif;*.tif;"
        "*.tiff;*.png;*.ico;|"
        "Audio Files |*.wav;*.mp3;*.mpa;*.m4a;*.wma;*.ogg;*.oga;*.flac;|"
        "Video Files |*.avi;*.mpg;*.mpeg;*.m2v;*.m2t;*.mp4;*.m4v;*.wmv;*.asf;*.mts;*.m2ts;*.ts;*.flv;*.vob;*.mov;|"
        "Image Files |*.bmp;*.jpg;*.jpeg;*.jpe;*.jfif;*.gif;*.tif;*.tiff;*.png;*.ico;|"
        "Wave Audio File  (*.wav) |*.wav|"
        "Audio Video File  (*.avi) |*.avi|"
        "MP3 Audio File  (*.mp3) |*.mp3|"
        "MPEG Audio  (*.mpa) |*.mpa|"
        "MPEG Audio/Video  (*.mpg;*.mpeg) |*.mpg;*.mpeg|"
        "MPEG-2 Audio/Video  (*.m2v;*.m2t) |*.m2v;*.m2t|"
        "MPEG-4 Advanced Audio Coding  (*.m4a) |*.m4a|"
        "MPEG-4 Audio/Video  (*.mp4) |*.mp4|"
        "MPEG-4 Audio/Video  (*.m4v) |*.m4v|"
        "Windows Media Audio File  (*.wma) |*.wma|"
        "Windows Media Audio/Video File  (*.wmv) |*.wmv|"
        "Windows Media Audio/Video (Advanced streaming) File  (*.asf) |*.asf|"
        "Ogg Audio/Video  (*.ogg) |*.ogg|"
        "Ogg Audio  (*.oga) |*.oga|"
        "FLAC Lossless Audio  (*.flac) |*.flac|"
        "MTS Video  (*.mts;*.m2ts;*.ts) |*.mts;*.m2ts;*.ts|"
        "Adobe Flash Video  (*.flv) |*.flv|"
        "DVD Video  (*.vob) |*.vob|"
        "Apple QuickTime  (*.mov) |*.mov|"
        "Bitmap Image File  (*.bmp) |*.bmp|"
        "JPEG Image File  (*.jpg;*.jpeg;*.jpe;*.jfif) |*.jpg;*.jpeg;*.jpe;*.jfif|"
        "GIF Image File  (*.gif) |*.gif|"
        "TIF Image File  (*.tif;*.tiff) |*.tif;*.tiff|"
        "PNG Image File  (*.png) |*.png|"
        "Icon  (*.ico) |*.ico|"
        "All Files  (*.*) |*.*||";
    EXPECT_EQ(FileTypes_BuildOpenFilter().ToUtf8(), expected);
}

TEST_F(FileTypes, ExportFilterTextsAndTheChosenEntry)
{
    CStr filter;
    // The return value is the number of entries. Unlike in the open filter an entry names a single
    // extension, so jpg appears without jpeg, jpe and jfif.
    EXPECT_EQ(FileTypes_BuildExportFilter(filter, true, 0, false), 5);
    EXPECT_EQ(filter.ToUtf8(),
              "Wave Audio File  (*.wav) |*.wav|"
              "MPEG-4 Advanced Audio Coding  (*.m4a) |*.m4a|"
              "Windows Media Audio File  (*.wma) |*.wma|"
              "Ogg Audio/Video  (*.ogg) |*.ogg|"
              "FLAC Lossless Audio  (*.flac) |*.flac||");
    EXPECT_EQ(FileTypes_BuildExportFilter(filter, true, 1, false), 3);
    EXPECT_EQ(filter.ToUtf8(),
              "Audio Video File  (*.avi) |*.avi|"
              "MPEG-4 Audio/Video  (*.mp4) |*.mp4|"
              "Windows Media Audio/Video File  (*.wmv) |*.wmv||");
    EXPECT_EQ(FileTypes_BuildExportFilter(filter, false, 0, true), 2);
    EXPECT_EQ(filter.ToUtf8(), "Bitmap Image File  (*.bmp) |*.bmp|JPEG Image File  (*.jpg) |*.jpg||");
    // Nothing matches this combination of arguments, which leaves the closing bar alone.
    EXPECT_EQ(FileTypes_BuildExportFilter(filter, true, 0, true), 0);
    EXPECT_EQ(filter.ToUtf8(), "|");

    struct Case {
        // The position counts the five audio entries above from 0, and the row is the one in the
        // media table: position 2 is wma, row 11. Positions beyond either end are held at the
        // first or last entry, so 99 gives flac, row 16, and -3 gives wav, row 0.
        int32_t position, row;
    } cases[] = {{0, 0}, {2, 11}, {4, 16}, {5, 16}, {99, 16}, {-3, 0}};
    for (const Case& c : cases) EXPECT_EQ(FileTypes_BuildExportFilterList(c.position, true, 0, false), c.row) << c.position;
    EXPECT_EQ(FileTypes_BuildExportFilterList(1, false, 0, true), 24);
    // An empty list has no entry to hold the position to, hence -1 instead of a row.
    EXPECT_EQ(FileTypes_BuildExportFilterList(0, true, 0, true), -1);
}

TEST_F(FileTypes, PatternListsAndTheFilterForAMissingFile)
{
    const std::string video = FileTypes_BuildPatternList(kFileKindVideo).ToUtf8();
    EXPECT_NE(video.find("*.avi;"), std::string::npos);
    EXPECT_EQ(video.find("*.wav;"), std::string::npos);
    EXPECT_EQ(FileTypes_BuildPatternList(kFileKindAudio).ToUtf8(), "*.wav;*.mp3;*.mpa;*.m4a;*.wma;*.ogg;*.oga;*.flac;");
    EXPECT_EQ(FileTypes_BuildPatternList(kFileKindImage).ToUtf8(),
              "*.bmp;*.jpg;*.jpeg;*.jpe;*.jfif;*.gif;*.tif;*.tiff;*.png;*.ico;");
    const std::string all = FileTypes_BuildPatternList(kFileKindAll).ToUtf8();
    // Each pattern ends in a semicolon, so the count equals the number of rows: 8 audio, 15 video
    // and 10 image patterns.
    EXPECT_EQ(std::count(all.begin(), all.end(), ';'), 33);
    EXPECT_TRUE(FileTypes_BuildPatternList(3).IsEmpty());
    EXPECT_TRUE(FileTypes_BuildPatternList(-1).IsEmpty());

    CStr filter(u"stale");
    EXPECT_EQ(FileTypes_BuildFilterForPath(CStr(u"/music/Song.WAV"), filter), 1);
    // The pattern takes the extension as the path spells it, in capitals, while the description
    // keeps the table's spelling.
    EXPECT_EQ(filter.ToUtf8(), "Wave Audio File  (*.wav)|*.WAV||");
    // The return value tells whether the path has an extension, not whether it is known: txt gives
    // 1 with an empty filter, a name without an extension gives 0. The text of the previous call
    // must not survive in the filter.
    EXPECT_EQ(FileTypes_BuildFilterForPath(CStr(u"/music/notes.txt"), filter), 1);
    EXPECT_TRUE(filter.IsEmpty());
    EXPECT_EQ(FileTypes_BuildFilterForPath(CStr(u"/music/Song"), filter), 0);
    EXPECT_TRUE(filter.IsEmpty());
}

TEST_F(FileTypes, ClearEmptiesBothTables)
{
    FileTypes_Clear();
    CMediaFileType media;
    EXPECT_EQ(media.FromPath(CStr(u"a.wav")), -1);
    CMixFileType mix;
    EXPECT_EQ(mix.FromPath(CStr(u"a.vmq")), -1);
    EXPECT_TRUE(FileTypes_GetDescription(0).IsEmpty());
    // The group headings and the entry for all files do not come from rows, so they remain, the
    // groups with empty pattern lists.
    EXPECT_EQ(FileTypes_BuildOpenFilter().ToUtf8(), "Media Files ||Audio Files ||Video Files ||Image Files ||All Files  (*.*) |*.*||");

    ASSERT_EQ(FileTypes_Init(), 1);
    ASSERT_EQ(FileTypes_Init(), 1);  // a second start does not double the rows
    // Row 33 would exist if the second start had appended its rows behind the first 33.
    EXPECT_EQ(FileTypes_GetExtension(33).ToUtf8(), "");
    EXPECT_EQ(media.FromPath(CStr(u"a.wav")), 0);
}

}  // namespace
