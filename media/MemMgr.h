// The media memory manager ("MemMgr"): free lists of released audio blocks, video frames
// and raw buffers, reused by the next request that fits, freed after 5 idle seconds.
#pragma once

#include <cstdint>

#include "toolkit/draw/PointV.h"

namespace velmor {

class CAudioBuffer;
class CVideoBuffer;
class CXBuffer;

// Value of CExcptMemory when the storage of a media buffer cannot be had.
inline constexpr int32_t kMemNoBuffer = 0;

// Seconds a pooled buffer may wait unrequested before the purge frees it.
inline constexpr double kMemIdleSeconds = 5.0;

// Module init and kill: register and remove the idle purge; kill frees every pooled
// buffer (buffers still in use go onto the emptied lists when released).
bool MemMgr_Init();
bool MemMgr_Kill();
void MemMgr_FreeAll();

// The periodic task: frees the buffers returned more than 5 seconds before now.
void MemMgr_PurgeIdle(double now, void* user);

// Each request hands out a buffer with one reference for the caller, from its free
// list when one fits, else new; a new buffer whose storage cannot be had throws
// CExcptMemory.
//
// An empty planar float block; null when channels, frame rate or frames are below 1.
// With exact, only a pooled block of exactly the needed storage fits.
CAudioBuffer* MemMgr_GetAudioBuffer(int32_t channels, int32_t frameRate, int32_t frames, bool exact);
// A frame of that size and pixel format (a pooled one only when all three match).
CVideoBuffer* MemMgr_GetVideoBuffer(const CPointV& size, int32_t pixelFormat);
CVideoBuffer* MemMgr_GetVideoBuffer(const CVideoBuffer& like);
// A planar 4:2:0 or NV12 frame scaled plane by plane to an even size, as a pooled 4:2:0
// frame of the same row order: a quarter of the work of scaling after conversion. Null for
// other formats, an odd size, or a plane that cannot be scaled. The frame is not changed.
CVideoBuffer* MemMgr_GetScaledPlanar(CVideoBuffer& frame, const CPointV& size);
// An empty buffer owning at least size bytes (exactly size with exact).
CXBuffer* MemMgr_GetXBuffer(int32_t size, bool exact);
// A buffer over the caller's size bytes, all valid; the caller keeps them alive.
CXBuffer* MemMgr_GetXBuffer(int32_t size, void* callerBytes);

}  // namespace velmor
