// Test helper: the run's own VELMOR_HOME (the test main makes one when it is missing),
// where tests put the files they write.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace velmor {

inline std::filesystem::path TestHome()
{
    const char* home = std::getenv("VELMOR_HOME");
    return std::filesystem::path(home ? home : "");
}

}  // namespace velmor
