/*
 * Turns the extension of a path into a row number of one of two shared tables, and builds
 * file-dialog filter texts from the media table's rows. FileTypes_Init must run first: it copies
 * the constant rows into the tables, and while they are empty every lookup gives -1.
 * CMediaFileType and CMixFileType keep only the row number, and CMediaFileType goes back to the
 * table for each answer. The filter builders walk the same rows in table order, so that order
 * decides both the row numbers and the order of the dialog lines.
 */
#include "media/FileTypes.h"

#include <algorithm>

#include "foundation/GrowArray.h"
#include "platform/text/WideText.h"

namespace velmor {
namespace {

// Constant form of CFileTypeInfo with plain pointers, so that the table needs no construction at
// run time. The five flags are positional in the initializers: audio, video, image, read, write.
struct MediaRow {
    int32_t code;
    const char16_t* extension;
    const char16_t* description;
    int32_t audio, video, image, read, write;
};

// Order matters here. A row's position is its row number (wav 0, avi 1, jpg 24), the rows of one
// code must stand together because IsFirstOfCode looks only at the row before, and the first row
// of a code supplies the extension offered for export. The flags, not the description, decide the
// kind: ogg has video 0 and so counts as audio.
constexpr MediaRow kMediaRows[] = {
    {kFileTypeWav, u"wav", u"Wave Audio File", 1, 0, 0, 1, 1},
    {kFileTypeAvi, u"avi", u"Audio Video File", 1, 1, 0, 1, 1},
    {kFileTypeMp3, u"mp3", u"MP3 Audio File", 1, 0, 0, 1, 0},
    {kFileTypeMpa, u"mpa", u"MPEG Audio", 1, 0, 0, 1, 0},
    {kFileTypeMpeg, u"mpg", u"MPEG Audio/Video", 1, 1, 0, 1, 0},
    {kFileTypeMpeg, u"mpeg", u"MPEG Audio/Video", 1, 1, 0, 1, 0},
    {kFileTypeMpeg2, u"m2v", u"MPEG-2 Audio/Video", 1, 1, 0, 1, 0},
    {kFileTypeMpeg2, u"m2t", u"MPEG-2 Audio/Video", 1, 1, 0, 1, 0},
    {kFileTypeM4a, u"m4a", u"MPEG-4 Advanced Audio Coding", 1, 0, 0, 1, 1},
    {kFileTypeMp4, u"mp4", u"MPEG-4 Audio/Video", 1, 1, 0, 1, 1},
    {kFileTypeM4v, u"m4v", u"MPEG-4 Audio/Video", 1, 1, 0, 1, 0},
    {kFileTypeWma, u"wma", u"Windows Media Audio File", 1, 0, 0, 1, 1},
    {kFileTypeWmv, u"wmv", u"Windows Media Audio/Video File", 1, 1, 0, 1, 1},
    {kFileTypeAsf, u"asf", u"Windows Media Audio/Video (Advanced streaming) File", 1, 1, 0, 1, 0},
    {kFileTypeOgg, u"ogg", u"Ogg Audio/Video", 1, 0, 0, 1, 1},
    {kFileTypeOga, u"oga", u"Ogg Audio", 1, 0, 0, 1, 0},
    {kFileTypeFlac, u"flac", u"FLAC Lossless Audio", 1, 0, 0, 1, 1},
    {kFileTypeMts, u"mts", u"MTS Video", 1, 1, 0, 1, 0},
    {kFileTypeMts, u"m2ts", u"MTS Video", 1, 1, 0, 1, 0},
    {kFileTypeMts, u"ts", u"MTS Video", 1, 1, 0, 1, 0},
    {kFileTypeFlv, u"flv", u"Adobe Flash Video", 1, 1, 0, 1, 0},
    {kFileTypeVob, u"vob", u"DVD Video", 1, 1, 0, 1, 0},
    {kFileTypeMov, u"mov", u"Apple QuickTime", 1, 1, 0, 1, 0},
    {kFileTypeBmp, u"bmp", u"Bitmap Image File", 0, 0, 1, 1, 1},
    {kFileTypeJpg, u"jpg", u"JPEG Image File", 0, 0, 1, 1, 1},
    {kFileTypeJpg, u"jpeg", u"JPEG Image File", 0, 0, 1, 1, 1},
    {kFileTypeJpg, u"jpe", u"JPEG Image File", 0, 0, 1, 1, 1},
    {kFileTypeJpg, u"jfif", u"JPEG Image File", 0, 0, 1, 1, 1},
    {kFileTypeGif, u"gif", u"GIF Image File", 0, 0, 1, 1, 0},
    {kFileTypeTif, u"tif", u"TIF Image File", 0, 0, 1, 1, 0},
    {kFileTypeTif, u"tiff", u"TIF Image File", 0, 0, 1, 1, 0},
    {kFileTypePng, u"png", u"PNG Image File", 0, 0, 1, 1, 0},
    {kFileTypeIco, u"ico", u"Icon", 0, 0, 1, 1, 0},
};

// Built on first use, so it does not depend on the order in which static objects of other source
// files are constructed.
CGrowArray<CFileTypeInfo>& MediaTable()
{
    static CGrowArray<CFileTypeInfo> table;
    return table;
}

CGrowArray<CMixFileTypeInfo>& MixTable()
{
    static CGrowArray<CMixFileTypeInfo> table;
    return table;
}

// Turns -1 and any other number outside the table into null, so callers need only one test. The
// pointer is good until the table is next cleared or filled.
const CFileTypeInfo* MediaRowAt(int32_t row)
{
    const CGrowArray<CFileTypeInfo>& table = MediaTable();
    return row >= 0 && row < table.GetCount() ? &table[row] : nullptr;
}

bool SameText(const CStr& a, const CStr& b) { return Wide_CompareNoCase(a, b) == 0; }

// The text after the dot of the path's extension. A row matches only this whole
// extension, so "clip.pts" is not a "ts" file.
bool GetPathExtension(const CFilePath& path, CStr& extension)
{
    if (!path.HasExtension()) return false;
    // The title's length plus one skips the name and the dot: for "clip.jpg" the title "clip" has
    // 4 characters, so the text from index 5 is "jpg".
    extension = path.GetLastName().Mid(path.GetFileTitle().GetLength() + 1);
    return true;
}

// The first media row with the path's extension: its index when it can be read, else -1.
int32_t FindMediaRow(const CFilePath& path)
{
    CStr extension;
    if (!GetPathExtension(path, extension)) return -1;
    const CGrowArray<CFileTypeInfo>& table = MediaTable();
    for (int32_t i = 0; i < table.GetCount(); ++i) {
        // The search ends at the first row with the extension even when it cannot be read; a later
        // row with the same extension would not be tried.
        if (SameText(table[i].extension, extension)) return table[i].canRead ? i : -1;
    }
    return -1;
}

// Like FindMediaRow but on the mix table, whose rows have no read flag, so a match is enough.
int32_t FindMixRow(const CFilePath& path)
{
    CStr extension;
    if (!GetPathExtension(path, extension)) return -1;
    const CGrowArray<CMixFileTypeInfo>& table = MixTable();
    for (int32_t i = 0; i < table.GetCount(); ++i) {
        if (SameText(table[i].extension, extension)) return i;
    }
    return -1;
}

// Takes a bare extension without a dot and ignores canRead, unlike FindMediaRow.
int32_t FindExtension(const CStr& extension)
{
    const CGrowArray<CFileTypeInfo>& table = MediaTable();
    for (int32_t i = 0; i < table.GetCount(); ++i) {
        if (SameText(table[i].extension, extension)) return i;
    }
    return -1;
}

void AppendPattern(CStr& text, const CFileTypeInfo& row)
{
    text += u"*.";
    text += row.extension;
}

// Whether a row starts the run of rows of its code.
bool IsFirstOfCode(int32_t row)
{
    const CGrowArray<CFileTypeInfo>& table = MediaTable();
    // Row 0 is settled first, since it has no row before it. Row 24 (jpg) follows bmp and starts a
    // run; row 25 (jpeg) has the same code as row 24 and does not.
    return row == 0 || table[row - 1].code != table[row].code;
}

// The rows of the export filter's lines, in order.
template <class F>
void ForEachExportRow(bool audio, int32_t video, bool image, F&& visit)
{
    const CGrowArray<CFileTypeInfo>& table = MediaTable();
    for (int32_t i = 0; i < table.GetCount(); ++i) {
        const CFileTypeInfo& row = table[i];
        // Only the first row of a code can be visited, so jpg also stands for jpeg, jpe and jfif.
        // Its write flag therefore decides for the whole code.
        if (!IsFirstOfCode(i) || !row.canWrite) continue;
        if (audio && !row.hasAudio) continue;
        // The audio and image arguments only add a demand when true, but video must equal the
        // row's flag, so pass exactly 0 or 1. With audio true, video 0 and image false the visited
        // rows are wav, m4a, wma, ogg and flac.
        if (row.hasVideo != video) continue;
        if (image && !row.isImage) continue;
        visit(i);
    }
}

// Puts a semicolon after each pattern, the last one included, as in "*.bmp;*.jpg;". Nothing is
// appended when no row is taken.
template <class Pred>
void AppendPatterns(CStr& text, Pred&& take)
{
    for (const CFileTypeInfo& row : MediaTable()) {
        if (!take(row)) continue;
        AppendPattern(text, row);
        text += u';';
    }
}

}  // namespace

int FileTypes_Init()
{
    // Starting from empty tables lets a second call refill them instead of doubling the rows.
    FileTypes_Clear();
    CGrowArray<CFileTypeInfo>& media = MediaTable();
    for (const MediaRow& r : kMediaRows) {
        CFileTypeInfo row;
        row.code = r.code;
        row.extension = r.extension;
        row.description = r.description;
        row.hasAudio = r.audio;
        row.hasVideo = r.video;
        row.isImage = r.image;
        row.canRead = r.read;
        row.canWrite = r.write;
        media.Add(row);
    }
    // The order of the two Add calls fixes the row numbers that CMixFileType hands out.
    CGrowArray<CMixFileTypeInfo>& mix = MixTable();
    CMixFileTypeInfo document;
    document.code = kMixTypeDocument;
    document.extension = u"vmq";
    mix.Add(document);
    CMixFileTypeInfo archive;
    archive.code = kMixTypeArchive;
    archive.extension = u"vmqa";
    mix.Add(archive);
    return 1;
}

// Row numbers held by CMediaFileType objects then answer as unknown, while pointers to rows must
// no longer be used.
void FileTypes_Clear()
{
    MediaTable().RemoveAll();
    MixTable().RemoveAll();
}

// Asks the media table only, so "vmq" is not known here.
bool FileTypes_IsKnownExtension(const CStr& extension) { return FindExtension(extension) >= 0; }

int32_t FileTypes_FindByExtensionPrefix(const CStr& text)
{
    const CGrowArray<CFileTypeInfo>& table = MediaTable();
    for (int32_t i = 0; i < table.GetCount(); ++i) {
        const CStr& description = table[i].description;
        const int n = description.GetLength();
        if (n <= text.GetLength() && text.Left(n) == description) return i;
    }
    return -1;
}

CStr FileTypes_GetExtension(int32_t row)
{
    const CFileTypeInfo* info = MediaRowAt(row);
    return info ? info->extension : CStr();
}

CStr FileTypes_GetDescription(int32_t row)
{
    const CFileTypeInfo* info = MediaRowAt(row);
    return info ? info->description : CStr();
}

// The text alternates between what the dialog shows and the patterns behind it, each closed by a
// bar. Four group lines come first, then one line per type code, then the line for all files.
CStr FileTypes_BuildOpenFilter()
{
    CStr filter(u"Media Files |");
    AppendPatterns(filter, [](const CFileTypeInfo& r) { return r.canRead != 0; });
    filter += u"|Audio Files |";
    // Video rows also carry the audio flag, so they have to be shut out here or avi and mp4 would
    // be listed as audio.
    AppendPatterns(filter, [](const CFileTypeInfo& r) { return r.canRead && r.hasAudio && !r.hasVideo && !r.isImage; });
    filter += u"|Video Files |";
    AppendPatterns(filter, [](const CFileTypeInfo& r) { return r.canRead && r.hasVideo && !r.isImage; });
    filter += u"|Image Files |";
    AppendPatterns(filter, [](const CFileTypeInfo& r) { return r.canRead && r.isImage; });
    filter += u'|';

    const CGrowArray<CFileTypeInfo>& table = MediaTable();
    for (int32_t i = 0; i < table.GetCount(); ++i) {
        // The inner loop gathers the whole run of a code, so its later rows must not start a line
        // of their own.
        if (!IsFirstOfCode(i)) continue;
        CStr patterns;
        for (int32_t j = i; j < table.GetCount() && table[j].code == table[i].code; ++j) {
            if (!table[j].canRead) continue;
            // The separator goes before each pattern but the first, because this text is also
            // shown in brackets: "JPEG Image File  (*.jpg;*.jpeg;*.jpe;*.jfif) |".
            if (!patterns.IsEmpty()) patterns += u';';
            AppendPattern(patterns, table[j]);
        }
        // A code without a readable row gets no line.
        if (patterns.IsEmpty()) continue;
        filter += table[i].description;
        filter += u"  (";
        filter += patterns;
        filter += u") |";
        filter += patterns;
        filter += u'|';
    }
    // The second bar of the closing pair marks the end of the whole list.
    filter += u"All Files  (*.*) |*.*||";
    return filter;
}

// Each line names a single extension, the one of the code's first row, as in "Wave Audio File
// (*.wav) |*.wav|". When no row fits, the result is 0 and the filter holds just the closing bar.
int32_t FileTypes_BuildExportFilter(CStr& filter, bool audio, int32_t video, bool image)
{
    filter.Empty();
    int32_t lines = 0;
    ForEachExportRow(audio, video, image, [&](int32_t i) {
        const CFileTypeInfo& row = MediaTable()[i];
        filter += row.description;
        filter += u"  (";
        AppendPattern(filter, row);
        filter += u") |";
        AppendPattern(filter, row);
        filter += u'|';
        ++lines;
    });
    filter += u'|';
    return lines;
}

int32_t FileTypes_BuildExportFilterList(int32_t position, bool audio, int32_t video, bool image)
{
    CGrowArray<int32_t> rows;
    // Uses the same walk as FileTypes_BuildExportFilter, so with equal arguments entry n here is
    // line n there. A change to one selection must stay shared by both.
    ForEachExportRow(audio, video, image, [&](int32_t i) { rows.Add(i); });
    // Must come before the clamp, which needs an upper bound no lower than 0.
    if (rows.IsEmpty()) return -1;
    // With the five audio-only rows, position 9 becomes 4 and leads to flac, row 16; position -3
    // becomes 0 and leads to wav, row 0.
    const int32_t entry = std::clamp(position, 0, rows.GetCount() - 1);
    return FindExtension(MediaTable()[rows[entry]].extension);
}

// Unlike the open filter, this does not look at canRead. The kinds are separate values, not bits
// to combine: 3 falls to the default and gives an empty list.
CStr FileTypes_BuildPatternList(int32_t kind)
{
    CStr list;
    switch (kind) {
    case kFileKindAudio:
        AppendPatterns(list, [](const CFileTypeInfo& r) { return r.hasAudio && !r.hasVideo; });
        break;
    case kFileKindVideo:
        AppendPatterns(list, [](const CFileTypeInfo& r) { return r.hasVideo != 0; });
        break;
    case kFileKindImage:
        AppendPatterns(list, [](const CFileTypeInfo& r) { return r.isImage != 0; });
        break;
    case kFileKindAll:
        AppendPatterns(list, [](const CFileTypeInfo&) { return true; });
        break;
    default:
        break;
    }
    return list;
}

int FileTypes_BuildFilterForPath(const CStr& path, CStr& filter)
{
    // Emptied before the path is read, so an early return leaves no old text. For the same reason
    // path and filter must not be the same object.
    filter.Empty();
    CStr extension;
    if (!GetPathExtension(CFilePath(path), extension)) return 0;
    for (const CFileTypeInfo& row : MediaTable()) {
        if (!row.canRead || !SameText(row.extension, extension)) continue;
        filter = row.description;
        filter += u"  (";
        AppendPattern(filter, row);
        // The brackets show the table's spelling, while the pattern keeps the path's own: "A.JPG"
        // gives "JPEG Image File  (*.jpg)|*.JPG||".
        filter += u")|*.";
        filter += extension;
        filter += u"||";
        break;
    }
    return 1;
}

// ---- CMediaFileType ------------------------------------------------------------

int32_t CMediaFileType::Lookup(const CFilePathPtr& path)
{
    // A null path is caught before it is dereferenced. A failed lookup overwrites the row found
    // earlier with -1.
    m_row = path.IsNull() ? -1 : FindMediaRow(*path.Get());
    return m_row;
}

int32_t CMediaFileType::FromPath(const CStr& path)
{
    m_row = FindMediaRow(CFilePath(path));
    return m_row;
}

// Looked up anew on each call, so a row number outside the table passed to the constructor also
// behaves as unknown.
const CFileTypeInfo* CMediaFileType::Row() const { return MediaRowAt(m_row); }

// The type codes start at 1, so 0 matches none of them and the code comparisons are false for an
// unknown type.
int32_t CMediaFileType::GetCode() const
{
    const CFileTypeInfo* row = Row();
    return row ? row->code : 0;
}

CStr CMediaFileType::GetDescription() const { return FileTypes_GetDescription(m_row); }

bool CMediaFileType::HasVideo() const
{
    const CFileTypeInfo* row = Row();
    return row && row->hasVideo;
}

bool CMediaFileType::IsImage() const
{
    const CFileTypeInfo* row = Row();
    return row && row->isImage;
}

bool CMediaFileType::IsAudioOnly() const
{
    const CFileTypeInfo* row = Row();
    return row && row->hasAudio && !row->hasVideo;
}

// False for the image rows, which have neither flag set.
bool CMediaFileType::HasAudioOrVideo() const
{
    const CFileTypeInfo* row = Row();
    return row && (row->hasAudio || row->hasVideo);
}

bool CMediaFileType::IsWavOrAvi() const
{
    const int32_t code = GetCode();
    return code == kFileTypeWav || code == kFileTypeAvi;
}

bool CMediaFileType::IsWindowsMedia() const
{
    const int32_t code = GetCode();
    return code == kFileTypeWma || code == kFileTypeWmv || code == kFileTypeAsf;
}

int32_t CMediaFileType::GetKind() const
{
    const CFileTypeInfo* row = Row();
    if (!row) return -1;
    // Video is tested before audio because the video rows in the table have both flags: mp4 is a
    // video, and only a row such as mp3 gets as far as the audio test.
    if (row->hasVideo) return kFileKindVideo;
    if (row->isImage) return kFileKindImage;
    if (row->hasAudio) return kFileKindAudio;
    return -1;
}

// ---- CMixFileType --------------------------------------------------------------

int32_t CMixFileType::Lookup(const CFilePathPtr& path)
{
    // The number refers to the mix table and must not be used with CMediaFileType: row 1 is "vmqa"
    // here but "avi" there.
    m_row = path.IsNull() ? -1 : FindMixRow(*path.Get());
    return m_row;
}

int32_t CMixFileType::FromPath(const CStr& path)
{
    m_row = FindMixRow(CFilePath(path));
    return m_row;
}

}  // namespace velmor
