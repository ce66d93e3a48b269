// The program version as one 32-bit number: major in bits 24-31, minor in bits 16-23,
// build in bits 0-15. Versions compare as unsigned numbers.
#pragma once

#include <cstdint>

#include "foundation/Str.h"

namespace velmor {

inline constexpr uint32_t kVersionNone = 0xFFFFFFFF;

// The running program's version, compiled in from its file version (4.2.4 gives
// 0x04020004); never kVersionNone.
uint32_t GetAppVersion();

// The version number of a file's version resource. Files here carry none, so the
// answer is always kVersionNone.
uint32_t ReadFileVersion(const CStr& path);

// "%u.%02u" of major and minor ("4.02") and "%u.%02u.%u" with the build ("4.02.4").
CStr FormatVersionShort(uint32_t version);
CStr FormatVersion(uint32_t version);

// A version value: the running program's when which is 1, else kVersionNone.
class CVersionNum {
public:
    explicit CVersionNum(int which = 1) : m_value(which == 1 ? GetAppVersion() : kVersionNone) {}
    uint32_t Get() const { return m_value; }
    operator uint32_t() const { return m_value; }

private:
    uint32_t m_value;
};

}  // namespace velmor
