// SHA-256 over data that arrives in pieces (a downloaded file read in blocks).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmor {

using Sha256Digest = std::array<uint8_t, 32>;

class CSha256 {
public:
    CSha256();
    void Update(const uint8_t* data, size_t size);
    // The digest of everything so far; the object starts over afterwards.
    Sha256Digest Final();

private:
    // Room for the library's state, kept opaque so its header stays private.
    alignas(16) uint8_t m_state[128];
};

}  // namespace velmor
