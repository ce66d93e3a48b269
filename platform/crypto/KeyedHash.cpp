/*
 * Wraps libsodium's keyed BLAKE2b hash, constant-time comparison and memory wiping;
 * KeyedHash_NewKey also initialises the library, and hashes are comparable only when made under
 * the same key.
 */
#include "platform/crypto/KeyedHash.h"

#include <sodium.h>

namespace velmor {

bool KeyedHash_NewKey(KeyedHashKey& key)
{
    // Stops the build if the key type leaves the range the hash accepts.
    static_assert(sizeof(KeyedHashKey) >= crypto_generichash_KEYBYTES_MIN &&
                  sizeof(KeyedHashKey) <= crypto_generichash_KEYBYTES_MAX);
    if (sodium_init() < 0) return false;
    randombytes_buf(key.data(), key.size());
    return true;
}

bool KeyedHash_Compute(const KeyedHashKey& key, std::span<const uint8_t> data, KeyedHashValue& out)
{
    return crypto_generichash(out.data(), out.size(), data.data(), data.size(), key.data(), key.size()) == 0;
}

bool KeyedHash_Equal(const KeyedHashValue& a, const KeyedHashValue& b)
{
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

void Secure_Wipe(void* bytes, size_t count)
{
    if (bytes && count) sodium_memzero(bytes, count);
}

}  // namespace velmor
