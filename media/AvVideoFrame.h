// The frame read shared by the readers over the platform's stream decoder: the next RGB24
// frame delivered into the caller's request, with the frames before a seek's target passed over.
#pragma once

#include <functional>

namespace velmor {

class CAvStreamDecoder;
class CVideoFormat;
struct CSampleRequest;

// Where the reader's position moves after a frame: to its start or to its end.
enum class AvFramePosition { Start, End };

// Decodes into a pooled frame of the format's size, calling feed when the decoder wants a
// packet (false: nothing more to give). A seekTarget of 0 or more passes over frames that
// start more than half a frame before it and is cleared. An untimed frame starts at
// position. False at the end, on an error or when the frame cannot be delivered.
bool AvVideo_ReadFrame(CAvStreamDecoder& decoder, const CVideoFormat& format, CSampleRequest& request, double& seekTarget,
                       double& position, bool topDown, AvFramePosition moveTo, const std::function<bool()>& feed);

}  // namespace velmor
