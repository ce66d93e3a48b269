// "SAP": the per-media store. Small records about media files (information record,
// thumbnail, decoded still picture, FLV seek index), keyed by media signature and kept
// across runs in "Sap.map" and one data file per record type, "Sap1.data" to
// "Sap4.data". All five files are held exclusively while the module runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "analysis/MediaSig.h"
#include "foundation/Str.h"

namespace velmor {

class CXBuffer;

inline constexpr int32_t kSapTypes = 4;
inline constexpr int32_t kSapMediaInfo = 0;
inline constexpr int32_t kSapThumbnail = 1;
inline constexpr int32_t kSapStillPicture = 2;
inline constexpr int32_t kSapFlvIndex = 3;

inline constexpr uint32_t kSapMagic = 0x589D4A31;
// A map written by an older program is discarded with the whole store.
inline constexpr uint32_t kSapOldestVersion = 0x04000117;
inline constexpr size_t kSapEntryBytes = 104;
// Entries kept at exit: the most recently used ones.
inline constexpr size_t kSapMaxEntries = 50000;

// Module init: opens (or creates) the four data files and "Sap.map" in sapFolder, held
// by this process alone, loads the map and takes over the old "*.vmc" files of
// vmcFolder (an empty text skips that). False at the first file that cannot be opened;
// the store then stays closed: reads find nothing, writes fail. While the module runs
// it serves the media layer's per-file records.
bool Sap_Init(const CStr& sapFolder, const CStr& vmcFolder);
// Module kill: compacts, empties the map and closes the files.
void Sap_Kill();
bool Sap_IsRunning();

// Stores length bytes as the signature's record of that type: in place when the old
// record was at least as long, else at the end of the data file. Length 0 removes the
// record. True when every byte was written; a record not written whole is dropped.
bool Sap_WriteRecord(int32_t type, const MediaSig& sig, const void* data, int32_t length);
// Sap_WriteRecord of the buffer's valid bytes; a null buffer removes the record.
bool Sap_WriteBuffer(const CXBuffer* buffer, const MediaSig& sig, int32_t type);
// A new buffer (one reference for the caller) with the record, or null when there is
// none or it cannot be read whole.
CXBuffer* Sap_ReadRecord(int32_t type, const MediaSig& sig);

// Pinning keeps an entry's records through Sap_ClearTypes; pin makes an empty entry
// when there is none. Unpinning an entry that is not pinned changes nothing.
void Sap_Pin(const MediaSig& sig, bool pin);
// Removes the records of the listed types of every listed signature that is not pinned.
void Sap_ClearTypes(std::span<const int32_t> types, std::span<const MediaSig> sigs);
// All four types of one signature.
void Sap_ClearMedia(const MediaSig& sig);
// Appends the signature of every entry not used for at least that many whole hours.
void Sap_ListStale(int32_t hours, std::vector<MediaSig>& out);
// Empties the map and all five files.
void Sap_Clear();

// Reloads the map from "Sap.map" (a damaged or too old header empties the store).
void Sap_LoadMap();
// Drops empty entries and the least recently used beyond kSapMaxEntries, rewrites each
// data file that holds more than 1.5 times its live bytes, and rewrites the map.
void Sap_Compact();
// Reads every "*.vmc" file of the folder and deletes those it read; nothing of them
// is kept.
void Sap_UpgradeConfigFiles(const CStr& vmcFolder);

size_t Sap_GetCount();

// One entry of "Sap.map".
struct SapSlot {
    int32_t size = 0;  // 0: no record
    uint64_t offset = 0;
};
struct SapMapEntry {
    MediaSig sig;
    SapSlot slots[kSapTypes];
    int64_t lastUsed = 0;  // seconds since 1970
};

// The entries of a "Sap.map" image in file order, up to the first damaged or
// incomplete one. False when the header is not valid (the store would be emptied).
// Counts are bounded by the bytes present.
bool Sap_ParseMap(const uint8_t* data, size_t size, std::vector<SapMapEntry>& entries);
void Sap_EncodeEntry(const SapMapEntry& entry, uint8_t* out);
void Sap_EncodeHeader(uint32_t count, uint32_t version, uint8_t* out);

}  // namespace velmor
