// CMediaPacker: what the items of a mix archive hand their media to while the archive is
// written or read: in place of its path an item's media file is packed into the archive,
// and on reading unpacked again and given a new path. The archive's packer implements it.
#pragma once

#include "foundation/Str.h"

namespace velmor {

class CBinArchive;

class CMediaPacker {
public:
    // Writes one packed media entry for the path. 1.
    virtual int PackFile(CBinArchive& archive, const CStr& path) = 0;
    // Reads one packed media entry and sets path to where its file now lies (empty for
    // an entry without a name). 1.
    virtual int UnpackFile(CBinArchive& archive, CStr& path) = 0;

protected:
    ~CMediaPacker() = default;
};

}  // namespace velmor
