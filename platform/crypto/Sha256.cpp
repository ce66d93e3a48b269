/*
 * Feeds data piece by piece into libsodium's SHA-256, whose state lives inside the object's own
 * byte buffer.
 */
#include "platform/crypto/Sha256.h"

#include <sodium.h>

namespace velmor {

static_assert(sizeof(crypto_hash_sha256_state) <= sizeof(CSha256) &&
              alignof(crypto_hash_sha256_state) <= 16);

static crypto_hash_sha256_state* State(uint8_t* bytes)
{
    return reinterpret_cast<crypto_hash_sha256_state*>(bytes);
}

CSha256::CSha256()
{
    crypto_hash_sha256_init(State(m_state));
}

void CSha256::Update(const uint8_t* data, size_t size)
{
    // An empty piece leaves the hash unchanged, so null data with size 0 never reaches the
    // library.
    if (size) crypto_hash_sha256_update(State(m_state), data, size);
}

Sha256Digest CSha256::Final()
{
    Sha256Digest digest{};
    crypto_hash_sha256_final(State(m_state), digest.data());
    crypto_hash_sha256_init(State(m_state));
    return digest;
}

}  // namespace velmor
