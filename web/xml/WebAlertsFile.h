// The alerts file of the configuration server read into the alerts that apply to this
// program and the signed version records of its channel.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/Str.h"
#include "web/xml/WebAlertRules.h"

namespace velmor {

inline constexpr int32_t kWebAlertsMaxNodes = 100;
inline constexpr size_t kWebVersionSignatureBytes = 64;

struct WebVersionRecord {
    CStr address;
    uint32_t version = 0;
    CStr description;
    std::vector<uint8_t> signature;  // kWebVersionSignatureBytes, detached
};

struct WebAlertsFile {
    std::vector<WebAlert> alerts;       // file order
    std::vector<WebVersionRecord> versions;  // counting records, file order
    int32_t nodes = 0;                       // of the root, before the limit
};

// Reads the file (taken as zero-terminated text) for a program of appVersion on the
// channel reactor. False, with nothing read, when it does not parse, has no root
// "VelmorPCUserAlerts" or the root holds no node; only the first 100 nodes count.
bool WebAlerts_ParseFile(std::span<const uint8_t> bytes, uint32_t appVersion, const CStr& reactor,
                         WebAlertsFile& out);

// Strict base64 (standard alphabet, padded); false for anything else.
bool WebAlerts_DecodeBase64(const CStr& text, std::vector<uint8_t>& bytes);

}  // namespace velmor
