// CDataStream: the stream interface through which components read and write data whose
// storage belongs to someone else (images decoded from a skin block or a file), and
// CPersistState, the interface of an object that saves and loads its settings through one.
#pragma once

#include <cstdint>

#include "platform/text/Variant.h"

namespace velmor {

// Result codes of the stream calls, with the values callers test for.
inline constexpr HResult kHrFail = static_cast<HResult>(0x80004005);
inline constexpr HResult kHrInvalidFunction = static_cast<HResult>(0x80030001);  // unknown seek origin
inline constexpr HResult kHrCantSave = static_cast<HResult>(0x80030103);         // nothing could be written

enum class StreamOrigin : uint32_t { Set = 0, Current = 1, End = 2 };

inline constexpr uint32_t kStreamTypeStream = 2;

struct DataStreamStat {
    uint32_t type = 0;  // kStreamTypeStream
    uint64_t size = 0;
};

class CDataStream {
public:
    // The count only: whoever embeds the stream destroys it. Each returns the new count.
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;

    // done (when not null) receives the bytes moved.
    virtual HResult Read(void* buffer, uint32_t count, uint32_t* done) = 0;
    virtual HResult Write(const void* buffer, uint32_t count, uint32_t* done) = 0;
    // position (when not null) receives the new position.
    virtual HResult Seek(int64_t offset, StreamOrigin origin, uint64_t* position) = 0;
    // kHrInvalidArg for a null record.
    virtual HResult Stat(DataStreamStat* stat) = 0;

protected:
    ~CDataStream() = default;
};

// An object whose settings are a byte block it writes to and reads from a stream.
class CPersistState {
public:
    // The most bytes Save may write; 0 when unknown.
    virtual uint64_t GetStateSizeMax() = 0;
    // clearDirty marks the object's settings as saved.
    virtual HResult SaveState(CDataStream& stream, bool clearDirty) = 0;
    virtual HResult LoadState(CDataStream& stream) = 0;

protected:
    ~CPersistState() = default;
};

}  // namespace velmor
