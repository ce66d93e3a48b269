// CMuxFile: an output file the container layer's multiplexer writes into, created anew
// (an existing file is replaced).
#pragma once

#include "foundation/FileStream.h"
#include "platform/codec/Muxer.h"

namespace velmor {

class CMuxFile : public MuxOutput {
public:
    bool Create(const CStr& path) { return m_file.Open(path, kOpenReadWrite | kOpenCreateAlways, false); }
    void Close() { m_file.Close(); }
    bool Write(const uint8_t* data, int32_t size) override
    {
        return size >= 0 && m_file.Write(data, size_t(size)) == size_t(size);
    }
    bool SeekTo(int64_t position) override { return m_file.SeekTo(position); }

private:
    CFileStream m_file;
};

}  // namespace velmor
