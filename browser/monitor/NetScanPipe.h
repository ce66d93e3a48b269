// What travels between the drive monitor and the network-scan helper Drovik over the
// socket "ScanNetworkNodePipeName": the helper's records of shares found and lost, and
// the monitor's one-byte commands. Both programs link this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Str.h"

namespace velmor {

inline constexpr const char* kNetScanPipeName = "ScanNetworkNodePipeName";

// Commands, monitor to helper; other byte values are ignored.
inline constexpr uint8_t kNetScanKeepAlive = 1;
inline constexpr uint8_t kNetScanStop = 2;
// Record types, helper to monitor.
inline constexpr uint8_t kNetScanAdded = 3;
inline constexpr uint8_t kNetScanRemoved = 4;

// Either side reads at most this many bytes at a time.
inline constexpr size_t kNetScanReadSize = 2048;
// The longest record a reader keeps while it waits for the rest of it: a writer sends
// nothing longer.
inline constexpr size_t kNetScanMaxRecord = 2048;

// The socket's path in the runtime folder.
std::string NetScanPipe_Path();

struct NetScanRecord {
    uint8_t type = 0;
    CStr remoteName;
    CStr displayName;
    CStr provider;
};

// The bytes of one record: the type, then "\n<remote>\n<display>\n<provider>" as UTF-16LE
// units with the terminating NUL, 1 + 2 x (length + 1) bytes. False, with out empty,
// when the record would be longer than kNetScanMaxRecord.
bool NetScanPipe_EncodeRecord(uint8_t type, const CStr& remoteName, const CStr& displayName, const CStr& provider,
                              std::vector<uint8_t>& out);

enum class NetScanParse {
    Record,   // a whole record: out is filled and used is its size
    Partial,  // the bytes end inside a record: keep them and read more
    Bad,      // not a record type, or a record longer than kNetScanMaxRecord
};

// Parses the record at the start of data, taking nothing past size.
NetScanParse NetScanPipe_ParseRecord(const uint8_t* data, size_t size, NetScanRecord& out, size_t& used);

}  // namespace velmor
