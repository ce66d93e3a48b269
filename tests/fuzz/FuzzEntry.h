// The loaders under fuzzing: each target feeds untrusted bytes through the entry point
// the program itself uses, and makes its seed inputs with the library. Shared by the
// libFuzzer targets, the seed writer and the regression test of the ordinary build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

struct FuzzTarget {
    const char* name;
    // Reads the bytes; damage is refused as the program refuses it, anything else
    // (a crash, a sanitizer report, an escaping exception) is a fault.
    void (*run)(const uint8_t* data, size_t size);
    // Inputs made by the library that the target reads through to the end.
    void (*seeds)(std::vector<std::string>& out);
};

std::span<const FuzzTarget> Fuzz_GetTargets();
// Null for an unknown name.
const FuzzTarget* Fuzz_FindTarget(std::string_view name);

// Once per process, before the first input: a fresh VELMOR_HOME when none is set (never
// the user's own), message boxes answered without a person, the media file types.
void Fuzz_Setup();

// Before the process ends: the registries let go of what the inputs parsed, so that the
// leak check sees only real leaks.
void Fuzz_Teardown();

// A path below the run's home (VELMOR_HOME, else /tmp) for the targets' scratch files.
std::string Fuzz_ScratchPath(const std::string& name);

// The target's run after the set-up; false for an unknown name.
bool Fuzz_Run(std::string_view name, const uint8_t* data, size_t size);

// ---- the targets' groups, each in its own source ----
extern const FuzzTarget kFuzzArchiveTarget;
extern const FuzzTarget kFuzzMediaInfoTarget;
extern const FuzzTarget kFuzzMpegAudioTarget;
extern const FuzzTarget kFuzzSettingsTarget;
extern const FuzzTarget kFuzzMediaSaveTarget;
extern const FuzzTarget kFuzzBodyTarget;
extern const FuzzTarget kFuzzLaneTarget;
extern const FuzzTarget kFuzzItemTarget;
extern const FuzzTarget kFuzzSlotTarget;
extern const FuzzTarget kFuzzEnvelopeTarget;
extern const FuzzTarget kFuzzEffectTarget;
extern const FuzzTarget kFuzzTextTarget;
extern const FuzzTarget kFuzzFileStoreTarget;
extern const FuzzTarget kFuzzPasteTarget;
extern const FuzzTarget kFuzzUndoImageTarget;
extern const FuzzTarget kFuzzJournalTarget;
extern const FuzzTarget kFuzzPresetTarget;
extern const FuzzTarget kFuzzPresetFileTarget;
extern const FuzzTarget kFuzzWavTarget;
extern const FuzzTarget kFuzzAudioCodecTarget;
extern const FuzzTarget kFuzzVideoCodecTarget;
extern const FuzzTarget kFuzzVideoConfigTarget;
extern const FuzzTarget kFuzzMp4Target;
extern const FuzzTarget kFuzzMediaReaderTarget;
extern const FuzzTarget kFuzzMp4TagsTarget;
extern const FuzzTarget kFuzzMp4ReaderTarget;
extern const FuzzTarget kFuzzOggTarget;
extern const FuzzTarget kFuzzFlacTarget;
extern const FuzzTarget kFuzzPictureTarget;
extern const FuzzTarget kFuzzAnalysisTarget;
extern const FuzzTarget kFuzzAudioCacheTarget;
extern const FuzzTarget kFuzzVideoCacheTarget;
extern const FuzzTarget kFuzzStillPictureTarget;
extern const FuzzTarget kFuzzMediaRecordTarget;
extern const FuzzTarget kFuzzDialogTarget;
extern const FuzzTarget kFuzzSystemTarget;
extern const FuzzTarget kFuzzMenuTarget;
extern const FuzzTarget kFuzzTransitionTarget;
extern const FuzzTarget kFuzzVideoFxTarget;
extern const FuzzTarget kFuzzAudioFxTarget;

extern const FuzzTarget kFuzzExifTarget;
extern const FuzzTarget kFuzzStillImageTarget;
extern const FuzzTarget kFuzzScreenCodecTarget;
extern const FuzzTarget kFuzzOpenRequestTarget;
extern const FuzzTarget kFuzzListLayoutTarget;

extern const FuzzTarget kFuzzFlvTarget;
extern const FuzzTarget kFuzzFlvScriptTarget;
extern const FuzzTarget kFuzzFlvIndexTarget;
extern const FuzzTarget kFuzzWmProfileTarget;
extern const FuzzTarget kFuzzRtfTarget;
extern const FuzzTarget kFuzzXmlTarget;
extern const FuzzTarget kFuzzYouTubeConfigTarget;
extern const FuzzTarget kFuzzUploadReplyTarget;
extern const FuzzTarget kFuzzAlertsTarget;

// Drives an opened media source through the media reader as the reader targets do.
// flags: bit 0 video instead of audio, bit 1 a seek half-way through the reads.
class CMediaSource;
void Fuzz_DriveMediaSource(std::unique_ptr<CMediaSource> source, uint8_t flags);
extern const FuzzTarget kFuzzPackerTarget;
extern const FuzzTarget kFuzzMixArchiveTarget;
extern const FuzzTarget kFuzzPackageTarget;
extern const FuzzTarget kFuzzElfDepsTarget;
extern const FuzzTarget kFuzzUpdateBundleTarget;
extern const FuzzTarget kFuzzDShowReaderTarget;
extern const FuzzTarget kFuzzMediaOpenTarget;
extern const FuzzTarget kFuzzYouTubeLimitsTarget;
extern const FuzzTarget kFuzzYouTubeCategoriesTarget;
extern const FuzzTarget kFuzzInstallQueriesTarget;
extern const FuzzTarget kFuzzCdCueTarget;
extern const FuzzTarget kFuzzSysInfoTarget;
extern const FuzzTarget kFuzzRaiseLineTarget;
extern const FuzzTarget kFuzzMainLayoutTarget;
extern const FuzzTarget kFuzzWorkspaceTarget;
extern const FuzzTarget kFuzzRecordsTarget;
extern const FuzzTarget kFuzzCaptureDeviceTarget;

// The engine a document window needs, once per process: the clock, the periodic tasks,
// the memory manager and the audio module on the null device.
void Fuzz_EngineSetup();

// ---- helpers of the mix targets, also used by the regression test ----
class CSpecPool;
class CSpecTimeline;

// A mix as the document window builds one: the root is the first block of its own pool.
struct FuzzPooledMix {
    FuzzPooledMix();
    ~FuzzPooledMix();
    FuzzPooledMix(const FuzzPooledMix&) = delete;
    FuzzPooledMix& operator=(const FuzzPooledMix&) = delete;

    CSpecPool* pool;
    CSpecTimeline* root = nullptr;
};

// Fills a root with audio, video and text lanes, items with fades, slots and a pitch
// envelope, lane envelopes and a lane effect.
void FuzzMix_FillRich(CSpecTimeline& root);

// A root on the heap filled as above, with one reference.
CSpecTimeline* FuzzMix_NewRich();
// The body of a root as the program saves it.
std::string FuzzMix_Save(CSpecTimeline& root);
// A saved mix body with that many items on one lane, each playing the media range
// 0.5 .. 0.5 + mediaRange in tempo mode (reversed: backwards), on a lane whose rate
// differs from the root's, so that loading maps every item anew.
std::string FuzzMix_LoopingBody(int items, double mediaRange, bool reversed);
// The offset in the document image of the root's lane count, for the mix FuzzMix_NewRich
// makes; -1 when it cannot be found.
int64_t FuzzMix_LaneCountOffset(CSpecTimeline& root, const std::string& image);
// An input of the undo-image target that writes the value at the offset.
std::string FuzzUndo_PatchInput(uint32_t offset, int32_t value);

}  // namespace velmor
