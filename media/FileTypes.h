// The media file-type table and the mix document type table: what kind of file a path
// names, which reader or writer serves it, and the texts of the file-dialog filters.
#pragma once

#include <cstdint>

#include "foundation/FilePath.h"
#include "foundation/Str.h"

namespace velmor {

// File-type codes: the value other subsystems store and switch on.
inline constexpr int32_t kFileTypeWav = 1;
inline constexpr int32_t kFileTypeAvi = 2;
inline constexpr int32_t kFileTypeMp3 = 3;
inline constexpr int32_t kFileTypeWma = 4;
inline constexpr int32_t kFileTypeWmv = 5;
inline constexpr int32_t kFileTypeAsf = 6;
inline constexpr int32_t kFileTypeMpeg = 7;
inline constexpr int32_t kFileTypeMpa = 8;
inline constexpr int32_t kFileTypeMpeg2 = 9;
inline constexpr int32_t kFileTypeOgg = 10;
inline constexpr int32_t kFileTypeOga = 11;
inline constexpr int32_t kFileTypeBmp = 12;
inline constexpr int32_t kFileTypeJpg = 13;
inline constexpr int32_t kFileTypeGif = 14;
inline constexpr int32_t kFileTypeTif = 15;
inline constexpr int32_t kFileTypePng = 16;
inline constexpr int32_t kFileTypeIco = 17;
inline constexpr int32_t kFileTypeM4a = 18;
inline constexpr int32_t kFileTypeMp4 = 19;
inline constexpr int32_t kFileTypeM4v = 20;
inline constexpr int32_t kFileTypeFlac = 21;
inline constexpr int32_t kFileTypeMts = 22;
inline constexpr int32_t kFileTypeFlv = 23;
inline constexpr int32_t kFileTypeVob = 24;
inline constexpr int32_t kFileTypeMov = 25;

// Mix document type codes.
inline constexpr int32_t kMixTypeDocument = 1;
inline constexpr int32_t kMixTypeArchive = 2;

// Kinds of BuildPatternList and CMediaFileType::GetKind.
inline constexpr int32_t kFileKindAudio = 0;
inline constexpr int32_t kFileKindVideo = 1;
inline constexpr int32_t kFileKindImage = 2;
inline constexpr int32_t kFileKindAll = 4;

// One row of the media table. Rows of one code are consecutive and share description
// and flags.
struct CFileTypeInfo {
    int32_t code = 0;
    CStr extension;  // without the dot, lower case
    CStr description;
    int32_t hasAudio = 0;
    int32_t hasVideo = 0;
    int32_t isImage = 0;
    int32_t canRead = 0;
    int32_t canWrite = 0;
};

struct CMixFileTypeInfo {
    int32_t code = 0;
    CStr extension;
};

// Module step (the file-types module, before the media memory manager): fills both
// tables. Afterwards they never change until FileTypes_Clear, so any thread reads them
// without a lock.
int FileTypes_Init();
void FileTypes_Clear();

// Whether some row's extension equals the text, case ignored.
bool FileTypes_IsKnownExtension(const CStr& extension);
// The first row whose description stands at the very start of the text (the display
// text of a chosen dialog filter), or -1.
int32_t FileTypes_FindByExtensionPrefix(const CStr& text);
// Empty outside the table.
CStr FileTypes_GetExtension(int32_t row);
CStr FileTypes_GetDescription(int32_t row);

// Filter texts in the common file-dialog form with "|" where the dialog expects its
// separating zero characters; the caller replaces them.
CStr FileTypes_BuildOpenFilter();
// One line per writable type code whose row has audio when audio is required, whose
// video flag equals video, and is an image when image is required. Returns the lines.
int32_t FileTypes_BuildExportFilter(CStr& filter, bool audio, int32_t video, bool image);
// The row of the export filter's entry at position (0 the first entry; beyond the end
// the last one), found by the entry's extension; -1 when the filter is empty.
int32_t FileTypes_BuildExportFilterList(int32_t position, bool audio, int32_t video, bool image);
// "*.ext;" for every row of a kind (kFileKind*); empty for any other kind.
CStr FileTypes_BuildPatternList(int32_t kind);
// The filter that offers files of the path's own type (asked when a missing file is
// located). Returns 0 for a path without an extension, else 1; the filter is empty
// when no readable row has the extension.
int FileTypes_BuildFilterForPath(const CStr& path, CStr& filter);

// A row index into the media table; -1 when the type is unknown.
class CMediaFileType {
public:
    CMediaFileType() = default;
    explicit CMediaFileType(int32_t row) : m_row(row) {}

    // The row of the path's extension when that row can be read, else -1 (also for a
    // path without an extension or a null one). Stored and returned.
    int32_t Lookup(const CFilePathPtr& path);
    int32_t FromPath(const CStr& path);

    int32_t GetRow() const { return m_row; }

    // Each answers 0 (GetKind -1) for an unknown type.
    int32_t GetCode() const;
    CStr GetDescription() const;
    bool HasVideo() const;
    bool IsImage() const;
    bool IsAudioOnly() const;
    bool HasAudioOrVideo() const;  // a time-based file
    bool IsWavOrAvi() const;
    bool IsWindowsMedia() const;   // wma, wmv or asf
    // kFileKindVideo when the row has video, kFileKindImage for an image,
    // kFileKindAudio for audio only, else -1.
    int32_t GetKind() const;

    bool IsWav() const { return GetCode() == kFileTypeWav; }
    bool IsAvi() const { return GetCode() == kFileTypeAvi; }
    bool IsMp3() const { return GetCode() == kFileTypeMp3; }
    bool IsWma() const { return GetCode() == kFileTypeWma; }
    bool IsWmv() const { return GetCode() == kFileTypeWmv; }
    bool IsAsf() const { return GetCode() == kFileTypeAsf; }
    bool IsOgg() const { return GetCode() == kFileTypeOgg; }
    bool IsBmp() const { return GetCode() == kFileTypeBmp; }
    bool IsJpg() const { return GetCode() == kFileTypeJpg; }
    bool IsM4a() const { return GetCode() == kFileTypeM4a; }
    bool IsMp4() const { return GetCode() == kFileTypeMp4; }
    bool IsFlac() const { return GetCode() == kFileTypeFlac; }

private:
    const CFileTypeInfo* Row() const;

    int32_t m_row = -1;
};

// A row index into the mix document table (0 "vmq", 1 "vmqa"); -1 when unknown.
class CMixFileType {
public:
    CMixFileType() = default;

    int32_t Lookup(const CFilePathPtr& path);
    int32_t FromPath(const CStr& path);
    int32_t GetRow() const { return m_row; }

private:
    int32_t m_row = -1;
};

}  // namespace velmor
