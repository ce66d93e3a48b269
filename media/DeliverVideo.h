// The delivery of a decoded picture into a caller's frame request: at the requested size
// and pixel format (by default the picture's own, or RGB32 where a size change needs
// it), copied, converted or resized once on the way.
#pragma once

#include "platform/codec/CodecData.h"

namespace velmor {

class CVideoBuffer;
struct CSampleRequest;

// A picture the program decoded itself; it stays the caller's. With copy 0 a picture
// already of the requested size and format is handed out itself. A request that wants
// no picture gets (or keeps) a small placeholder frame carrying the times. The result
// takes the frame's times and row order. 1, or 0 when no frame of the requested format
// could be made (the request then has no result).
int DeliverVideoFrame(CSampleRequest& request, CVideoBuffer& frame, bool copy);

// A picture in a decoder's own memory: copied, converted or resized into a pooled frame
// timed at the picture's presentation time. A picture that needs no change and whose
// planes have a keeper is handed over without a copy, in a frame over its planes that
// holds the keeper. 0, leaving the request without a result, for a colour format without
// a pixel format or when no frame of the requested format could be made.
int DeliverVideoData(const CodecPicture& picture, CSampleRequest& request);

}  // namespace velmor
