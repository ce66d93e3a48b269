/*
 * Checks a detached Ed25519 signature with libsodium, answering false for bad arguments or a
 * failed library start.
 */
#include "platform/crypto/Signature.h"

#include <sodium.h>

namespace velmor {

static_assert(kEd25519PublicKeyBytes == crypto_sign_PUBLICKEYBYTES && kEd25519SignatureBytes == crypto_sign_BYTES);

bool Signature_VerifyEd25519(const std::array<uint8_t, kEd25519PublicKeyBytes>& publicKey,
                             const uint8_t* message, size_t messageSize,
                             const uint8_t* signature, size_t signatureSize)
{
    if (!signature || signatureSize != crypto_sign_BYTES) return false;
    if (!message && messageSize) return false;
    // sodium_init gives 1 when the library is already set up, so only a negative value is a
    // failure.
    if (sodium_init() < 0) return false;
    return crypto_sign_verify_detached(signature, message, messageSize, publicKey.data()) == 0;
}

}  // namespace velmor
