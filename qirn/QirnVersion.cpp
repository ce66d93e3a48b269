/*
 * Exports one C-linkage function that returns the constant 65536 (1 << 16).
 */
#include "qirn/Qirn.h"

extern "C" uint32_t Qirn_GetVersion() { return 1u << 16; }
