// Protecting small secrets for the current user (a stored password): authenticated
// encryption under a per-user key kept in a user-only file of the data root.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmor {

// The key file's folder and name below the data root.
std::string DataProtect_KeyFolder();
std::string DataProtect_KeyPath();

// The protected form of data: a random nonce, then the ciphertext with its tag. False
// (blob empty) when no usable key can be had: the key file is created exclusively on
// first use and only ever read when it is a regular file of this user, mode 0600, of
// the key's size, inside a folder of mode 0700.
bool DataProtect_Protect(const uint8_t* data, size_t size, std::vector<uint8_t>& blob);

// The data back; false (data empty) for a wrong key, a changed or a short blob, or no
// usable key. Never creates a key.
bool DataProtect_Unprotect(const uint8_t* blob, size_t size, std::vector<uint8_t>& data);

}  // namespace velmor
