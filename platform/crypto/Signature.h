// Checking detached Ed25519 signatures made offline by the maker (program updates).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmor {

inline constexpr size_t kEd25519PublicKeyBytes = 32;
inline constexpr size_t kEd25519SignatureBytes = 64;

// True when signature is the key's signature of the message. A signature of another
// length is never valid.
bool Signature_VerifyEd25519(const std::array<uint8_t, kEd25519PublicKeyBytes>& publicKey,
                             const uint8_t* message, size_t messageSize,
                             const uint8_t* signature, size_t signatureSize);

}  // namespace velmor
