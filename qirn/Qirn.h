// Qirn: signal, image and FFT primitives shared by the media, analysis, engine,
// effects and export subsystems.
#pragma once

#include <cstdint>

extern "C" {

// The library's version, as major << 16 | minor.
uint32_t Qirn_GetVersion();
}
