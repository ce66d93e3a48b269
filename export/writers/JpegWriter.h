// CJpegWriter: a snapshot saved as a JPEG picture (".jpg").
#pragma once

#include "export/writers/StillImageWriter.h"

namespace velmor {

class CJpegWriter : public CStillImageWriter {
public:
    CJpegWriter() : CStillImageWriter(u".jpg") {}
};

}  // namespace velmor
