// The exceptions of the foundation: CExcptFile for file and archive errors with their
// code, CExcptMemory for memory that cannot be had.
#pragma once

#include <cstdint>
#include <new>

namespace velmor {

class CException {
public:
    virtual ~CException() = default;
};

// Codes of CExcptFile.
inline constexpr int32_t kFileNotFound = 0;       // the file or a folder of its path is missing
inline constexpr int32_t kFileOpenFailed = 1;     // any other failure to open, sharing included
inline constexpr int32_t kFileNoNetShare = 2;     // the network share is not reachable
inline constexpr int32_t kFileBadMagic = 3;       // a chunk does not start with its magic
inline constexpr int32_t kFileTooOld = 4;         // a chunk older than the oldest readable version
inline constexpr int32_t kFileBadCrc = 6;         // the CRC trailer or the size does not match
inline constexpr int32_t kFileShortRead = 7;      // fewer bytes than needed, or a length beyond them
inline constexpr int32_t kFileShortWrite = 8;
inline constexpr int32_t kFileLoadCancelled = 10; // the user cancelled loading or saving a document
inline constexpr int32_t kFilePackCancelled = 11; // the user cancelled packing or unpacking media

class CExcptFile : public CException {
public:
    explicit CExcptFile(int32_t code) : m_code(code) {}
    int32_t GetCode() const { return m_code; }

private:
    int32_t m_code;
};

// Value of CExcptMemory when a memory stream's block cannot grow.
inline constexpr int32_t kMemCannotGrow = 1;

// Also a std::bad_alloc, so that code catching either kind of allocation failure sees it.
// Handlers of a failed allocation catch std::bad_alloc: the run-time heap throws that,
// everything of the program (pools, strings, streams) throws this.
class CExcptMemory : public CException, public std::bad_alloc {
public:
    explicit CExcptMemory(int32_t value) : m_value(value) {}
    int32_t GetValue() const { return m_value; }
    const char* what() const noexcept override { return "velmor::CExcptMemory"; }

private:
    int32_t m_value;
};

}  // namespace velmor
