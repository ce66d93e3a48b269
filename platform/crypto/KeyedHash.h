// Keyed hashing of secrets kept in memory (a password compared without keeping it),
// with a random key from the system's secure source, and wiping secrets from memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace velmor {

inline constexpr size_t kKeyedHashBytes = 32;
using KeyedHashKey = std::array<uint8_t, 32>;
using KeyedHashValue = std::array<uint8_t, kKeyedHashBytes>;

// A fresh random key; false when the secure random source cannot be set up.
bool KeyedHash_NewKey(KeyedHashKey& key);
// The keyed hash of the bytes.
bool KeyedHash_Compute(const KeyedHashKey& key, std::span<const uint8_t> data, KeyedHashValue& out);
// Comparison whose time does not depend on where the values differ.
bool KeyedHash_Equal(const KeyedHashValue& a, const KeyedHashValue& b);

// Overwrites the bytes with zeros in a way the compiler cannot drop.
void Secure_Wipe(void* bytes, size_t count);

}  // namespace velmor
