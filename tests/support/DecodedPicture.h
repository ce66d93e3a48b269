// A picture decoded for a test over its own bytes, which the picture reads again for
// later frames.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/StreamAdapters.h"
#include "shell/picture/PictureBitmap.h"

struct DecodedPicture {
    std::vector<uint8_t> bytes;
    velmor::CMemIStream stream;
    velmor::CPictureBitmap picture;
    explicit DecodedPicture(std::vector<uint8_t> b) : bytes(std::move(b))
    {
        stream.Attach(bytes.data(), int32_t(bytes.size()));
        velmor::GIDX_BitmapFromStream(stream, picture);
    }
};
