// Test window for the document files: its state is a block of bytes in a chunk, and it
// can be told to refuse a state it read.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "toolkit/Grob.h"

namespace velmor {

class CBlobGrob : public CGrob {
public:
    CBlobGrob() : CGrob(nullptr, false) {}
    int32_t Serialize(CBinArchive& archive) override
    {
        CArchiveChunk chunk(archive);
        if (archive.IsStoring()) {
            archive.WriteInt(int32_t(body.size()));
            archive.WriteBytes(body.data(), body.size());
        } else {
            const int32_t n = archive.ReadInt();
            if (n < 0 || n > archive.GetLength()) throw CExcptFile(kFileShortRead);
            std::vector<uint8_t> read(size_t(n), 0);
            archive.ReadBytes(read.data(), read.size());
            body = std::move(read);
        }
        chunk.End();
        return refuse ? 0 : 1;
    }
    std::vector<uint8_t> body;
    bool refuse = false;
};

}  // namespace velmor
