// The application options that belong to no one window (video mixer performance,
// skip-back size, web site monitoring, full-screen delay, default still length, media
// cache location) and the program folders every subsystem keeps its files in. Module
// of the module chain; the options persist as the settings record "AppOpts_4".
#pragma once

#include <cstdint>

#include "foundation/BinArchive.h"
#include "foundation/Str.h"

namespace velmor {

// Sets the defaults, loads "AppOpts_4", builds the program folders, checks the live
// cache folder and logs the folders. False when a folder could not be resolved or
// made, or when the user cancelled at the cache check: the start ends.
bool AppOpts_Init();
// Stores "AppOpts_4". Always true.
bool AppOpts_Kill();
// The record's serialiser: one chunk with six int32 and the live cache folder. Reads go
// straight into the options, so a short record leaves the defaults behind the fields
// it held. Short reads and writes throw CExcptFile 7 and 8.
int AppOpts_Serialize(CBinArchive& archive);

// The video mixer's working frame size for the current performance level: 320 × 240,
// 640 × 480 or 960 × 720; a level outside 0..2 gives 320 × 240.
void AppOpts_GetMixerFrameSize(int32_t& width, int32_t& height);

int32_t AppOpts_GetPerformanceLevel();
// The level as loaded at start, which the mixer configuration compares against.
int32_t AppOpts_GetPerformanceLevelAtStart();
double AppOpts_GetImageSegmentLength();  // seconds
int32_t AppOpts_GetFullScreenDelayMs();   // 0: never
int32_t AppOpts_GetMonitorWebSite();
int32_t AppOpts_GetSkipBackMs();
int32_t AppOpts_GetLaunchMarker();

// Setters of the options dialogs; each value is brought into its range (level 0..2,
// skip back 100..2000 ms, monitoring 0 or 1, delay 0..30 s, still length 1..30 s).
void AppOpts_SetPerformanceLevel(int32_t level);
void AppOpts_SetSkipBackMs(int32_t ms);
void AppOpts_SetMonitorWebSite(int32_t on);
void AppOpts_SetFullScreenDelay(int32_t seconds);
void AppOpts_SetImageSegmentLength(int32_t seconds);

// True, and the live cache folder becomes path, when every level of path exists;
// false and no change otherwise. Stored with the record at the next kill.
bool AppOpts_SetCacheFolder(const CStr& path);

// The program folders, fixed by AppOpts_Init (empty before, or after a failed set-up
// from the folder that failed on); the live cache folder changes only while every open
// mix is reloaded.
const CStr& AppOpts_GetProgramFolder();
const CStr& AppOpts_GetTempFolder();
const CStr& AppOpts_GetDefaultCacheFolder();
const CStr& AppOpts_GetUpdatesFolder();
const CStr& AppOpts_GetDocumentsFolder();
const CStr& AppOpts_GetMediaFolder();
const CStr& AppOpts_GetRecordingsFolder();
const CStr& AppOpts_GetUploadsFolder();
const CStr& AppOpts_GetExamplesFolder();
const CStr& AppOpts_GetPresetsFolder();
const CStr& AppOpts_GetAppDataFolder();
const CStr& AppOpts_GetSapFolder();
const CStr& AppOpts_GetSignatureFolder();
const CStr& AppOpts_GetUserPresetsFolder();
const CStr& AppOpts_GetHistoryFolder();
const CStr& AppOpts_GetInstrumentsFolder();
const CStr& AppOpts_GetCacheFolder();

}  // namespace velmor
