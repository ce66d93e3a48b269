// CRC-32 and CRC-64 routines. Each returns the complement of its register, and chains
// are continued by passing each result unchanged as the next start value, so a chained
// result depends on where the blocks were cut.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmor {

class CFileStream;
class CStr;

// The reflected CRC with polynomial 0xEDB88320; from 0xFFFFFFFF over one block it is
// the standard CRC-32.
uint32_t Crc32_Update(const void* data, size_t n, uint32_t start);

// The standard CRC-32 of bytes continued from the standard CRC-32 of those before them
// (0 for none), as one pass over all of them would give it.
uint32_t Crc32_Continue(uint32_t crc, const void* data, size_t n);

// The standard CRC-32 of bytes of which n at offset at (at + n <= length) were before
// and are now after, from the CRC-32 over the length bytes with the old ones.
uint32_t Crc32_Patch(uint32_t crc, int64_t length, int64_t at, const void* before, const void* after, size_t n);

// Crc32_Update chained from 0xFFFFFFFF over blocks of block bytes (the last one
// shorter), from the standard CRC-32 of the same length bytes in one pass.
uint32_t Crc32_BlockChain(uint32_t crc, int64_t length, int64_t block);

// Crc32_Update over the string's UTF-16LE code units from 0xFFFFFFFF.
uint32_t Crc32_String(const CStr& text);

// The reflected CRC with the ISO 3309 polynomial 0xD800000000000000.
uint64_t Crc64_Update(const void* data, size_t n, uint64_t start);

// The CRC-64 of a whole stream, read from its start in 3000-byte blocks and chained
// with the stream's length as 8 little-endian bytes; the stream is left at its end.
// All ones when the stream cannot be read through.
uint64_t Crc64_Stream(CFileStream& stream);

}  // namespace velmor
