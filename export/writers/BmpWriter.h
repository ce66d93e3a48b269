// CBmpWriter: a snapshot saved as a BMP picture (".bmp").
#pragma once

#include "export/writers/StillImageWriter.h"

namespace velmor {

class CBmpWriter : public CStillImageWriter {
public:
    CBmpWriter() : CStillImageWriter(u".bmp") {}
};

}  // namespace velmor
