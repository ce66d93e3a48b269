// The video-sharing service's upload configuration: field and file limits, the category
// table and the advice shown before an upload. Built-in defaults until a newer set is
// downloaded (at most hourly); the last known set is kept in a settings record.
#pragma once

#include <cstdint>

#include "foundation/BinArchive.h"
#include "foundation/CritSection.h"
#include "foundation/FileStream.h"
#include "foundation/Str.h"

namespace velmor {

struct YouTubeConfig {
    int32_t titleMinChars = 1;
    int32_t titleMaxChars = 100;
    CStr titleInvalidChars;
    int32_t descMinChars = 1;
    int32_t descMaxChars = 5000;
    CStr descInvalidChars;
    int32_t keywordsMaxChars = 500;
    int32_t minKeywords = 1;
    CStr keywordsInvalidChars;
    int32_t keywordMinChars = 2;
    int32_t keywordMaxChars = 30;
    int64_t fileSizeLimit = 2000000000;
    double playLengthLimit = 900.0;
    CStr categoriesUrl;
    CStr userAdvice;
};

// The close guard of uploads (the upload dialogs, YouTubeDlg.cpp): 0 when uploads run and
// the user keeps them; else non-zero, every upload dialog closed.
int YouTube_CanClose();

// Whether the program runs in test mode: the test configuration file, checks each minute.
// Set by the program start before YouTube_Init.
void YouTube_SetTestMode(bool on);
bool YouTube_IsTestMode();

// Module init and kill: defaults, then the stored record; the record stored at kill.
int YouTube_Init();
int YouTube_Kill();

void YouTube_SetDefaultCategories();
void YouTube_SetDefaultLimits();
int YouTube_SerializeConfig(CBinArchive& archive);

// Guards every value of the configuration; never held while waiting for a download.
CCritSection& YouTube_ConfigLock();
// A copy of the current limits and texts.
YouTubeConfig YouTube_GetConfig();
// The time of the last download on the shared clock; negative: never.
double YouTube_GetLastDownloadTime();

int32_t YouTube_GetCategoryCount();
// The label at index, clamped to the table; empty when the table is empty.
CStr YouTube_GetCategoryLabel(int32_t index);
// The term of the category with that label; empty when there is none.
CStr YouTube_CategoryTerm(const CStr& label);
CStr YouTube_GetUserAdvice();

// Downloads the configuration when due and waits for it (at most kYouTubeWaitSeconds).
void CheckDownloadCfgFiles();
inline constexpr double kYouTubeWaitSeconds = 90.0;

// Parse the downloaded documents into the configuration; false (logged) on failure.
bool ParseSpecXml(CFileStream* stream);
bool ParseCategoriesXml(CFileStream* stream);

// "hh:mm:ss ( hh:mm:ss )" and "n,nnn bytes" of the current limits, after a check.
CStr YouTube_FormatPlayLength();
CStr YouTube_FormatFileSize();

// Whether the media file at path may be uploaded: a video type with a known record,
// smaller than the file size limit and no longer than the play length limit. message is
// "File is too big" or "Play length is too long" for those refusals, else empty.
bool YouTube_CheckFileLimits(const CStr& path, CStr& message, bool skipDownload);

}  // namespace velmor
