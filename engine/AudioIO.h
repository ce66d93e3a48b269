// The audio output module ("AudioIO"): one looping 6250-frame output per player on the
// selected playback device, the device list, the "AudioIO" settings record, device
// changes and the fall-back to the default device.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/PoolList.h"
#include "foundation/Str.h"
#include "foundation/StrArray.h"

namespace velmor {

class CAudioBuffer;
class CBinArchive;
struct CAudioDeviceRecord;

struct CAudioDeviceRecordFree {
    void operator()(CAudioDeviceRecord* record) const;
};

// Frames of one output's buffer (about 142 ms at 44100 Hz).
inline constexpr int32_t kAudioIOFrames = 6250;
// Seconds of silence that play after a player stopped before its buffer stops.
inline constexpr double kAudioIODrainSeconds = 0.5;

struct CAudioOutput {
    int32_t frames = 0;
    int32_t channels = 0;
    std::unique_ptr<CAudioDeviceRecord, CAudioDeviceRecordFree> record;
};
using CAudioOutputNode = CPoolList<CAudioOutput>::Node;

// Module init and kill. Init lists the devices, loads the settings record, falls back to
// the default device (telling the user when there is no sound card) and starts watching
// for device changes; it always returns 1. Term stops that watch before its locks.
int AudioIO_Init();
void AudioIO_Term();

// An output on the selected device; null when there is none or it cannot be opened.
CAudioOutputNode* AudioIO_OpenOutput();
// Releases the output and nulls the caller's pointer; 0 when it was null already.
int AudioIO_CloseOutput(CAudioOutputNode** output);

// Calls taking an output treat a null one, or one not open (closed already), as null.
// Frames that can be written now; 0 for a null output or a lost device.
int32_t AudioIO_GetFreeFrames(CAudioOutputNode* output);
// Writes the block's valid frames (converted to interleaved 16-bit in place). 0 for a
// null output, one without device record, or a block that is not 2-channel audio.
int AudioIO_Write(CAudioOutputNode* output, CAudioBuffer* buffer);
// Called on every audio tick of a stopped player: half a second of silence plays, then
// the buffer stops with its write offset back at 0. 0 for a null output.
int AudioIO_WriteSilence(CAudioOutputNode* output);
// Stops the buffer at once (a pause); the next write restarts it.
int AudioIO_StopOutput(CAudioOutputNode* output);
// Stops the buffer at once and drops what its ring holds (a seek): the whole ring is free
// and the next write plays from its start.
int AudioIO_FlushOutput(CAudioOutputNode* output);

// Selects the first device of that description and moves every open output onto it;
// whether it was found.
int AudioIO_SelectDevice(const CStr& description);
void AudioIO_GetDeviceNames(CStrArray& names);
// The selected device's description; empty when none matches.
void AudioIO_GetDeviceName(CStr& name);

// A sound device came or went: the periodic task lists the devices again once a
// second has passed.
void AudioIO_OnDeviceChange();
// Serialiser of the settings record: one chunk holding the selected device's 16-byte id.
int AudioIO_Serialize(CBinArchive& archive);

}  // namespace velmor
