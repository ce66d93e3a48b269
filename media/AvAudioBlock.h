// The audio block read shared by the readers over the platform's stream decoder: the
// next 16-bit stereo 44100 Hz block from the memory manager, with the samples before a
// seek's target dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace velmor {

class CAudioBuffer;
class CAvStreamDecoder;

// Where the reader's position moves after a block: to its start or to its end.
enum class AvBlockPosition { Start, End };

// Takes decoded audio into pcm (kept by the caller for its storage), calling feed when
// the decoder wants a packet (false: nothing more to give). A seekTarget of 0 or more
// drops what lies before it and is cleared once a block reaches it. An untimed block
// starts at position. Null at the end or on an error.
CAudioBuffer* AvAudio_ReadBlock(CAvStreamDecoder& decoder, std::vector<int16_t>& pcm, double& seekTarget, double& position,
                                AvBlockPosition moveTo, const std::function<bool()>& feed);

}  // namespace velmor
