// Settings records in the current user's registry. Each record is a binary value of
// the running version's subkey of software/Corvelund/VelmorPC ("4.02.4"): the bytes a
// storing archive wrote, then their CRC-32. A version without a record of its own
// reads the newest earlier version's; a start in the default state reads none.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/Str.h"
#include "platform/registry/RegKey.h"
#include "shell/settings/SerializeCallback.h"

namespace velmor {

// The application key software/Corvelund/VelmorPC, made when missing; closed when the
// registry cannot be opened.
RegKey Registry_OpenAppKey();
// A subkey of the application key, made when missing.
RegKey Registry_CreateSubKey(const CStr& name);

// Raw values. Reads give 1 and the bytes, or 0 and no bytes; the subkey read from is
// made when missing. Writes go to the running version's subkey as binary values.
int Registry_ReadValue(const CStr& subKey, const CStr& valueName, std::vector<uint8_t>& data);
int Registry_WriteValue(const CStr& valueName, std::span<const uint8_t> data);
int Registry_ReadCurrent(const CStr& valueName, std::vector<uint8_t>& data);
int Registry_WriteCurrent(const CStr& valueName, std::span<const uint8_t> data);

// Writes the bytes and their CRC-32 (little-endian) as the value.
int Registry_WriteBlob(const CStr& valueName, std::span<const uint8_t> data);
// The record's bytes without the CRC, from the running version's subkey or else the
// newest earlier one that has it. False in the default state, when there is none, and
// for a value shorter than 4 bytes or with a wrong CRC (a bad current value does not
// fall back to an earlier version).
bool Registry_ReadBlob(const CStr& name, std::vector<uint8_t>& bytes);

// Runs the serialiser on a storing archive and writes the record. 1, or 0 after
// telling the user "Failed to serialize <name> data to the registry.".
int Registry_SaveObject(CSerializeCallback& serializer, const CStr& name);
// Runs the serialiser on a loading archive over the record. The record's byte count;
// 0 when nothing was read (none stored, invalid, default state); -1 after telling the
// user "Failed to serialize <name> data from the registry." when the archive failed.
int Registry_LoadObject(const CStr& name, CSerializeCallback& serializer);

// The version number of a subkey name "major.minor.build" (separators may repeat;
// each part reads its leading digits), or kVersionNone without three parts.
uint32_t Registry_ParseVersionKey(const CStr& name);
// The newest version subkey at or above the oldest readable chunk version
// (kChunkOldestVersion) and below the given one; kVersionNone when there is none.
uint32_t Registry_FindPrevVersion(uint32_t version);
// 1 with the value of that name from the newest earlier version subkey that holds one
// of more than 4 bytes.
int Registry_ReadFromPrevVersion(const CStr& name, std::vector<uint8_t>& data);

// 0 unless this is the first start of the running version; then 1 when the newest
// earlier version differs in its major number, or (with compareMinor) in its minor
// number, or (with anyChange as well) at all.
int Registry_IsFirstLaunchOfVersion(int compareMinor, int anyChange);
// Whether the user chose to start in the default state, ignoring every stored record.
bool Registry_IsDefaultState();

// Module start for the running version: Registry_Start(GetAppVersion()).
int Registry_Init();
// Module start for a given running version: fixes its subkey, asks about the default
// state when F8 is held (Cancel ends the start: 0), and marks the version as launched.
int Registry_Start(uint32_t version);

}  // namespace velmor
