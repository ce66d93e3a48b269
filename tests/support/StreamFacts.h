// CStreamFacts: stands for an opened media file in tests that give a media record the
// stream descriptions a media reader would find; only the descriptions are read.
#pragma once

#include "media/MediaSource.h"

namespace velmor {

class CStreamFacts : public CMediaSource {
public:
    CStreamFacts() : CMediaSource(CStr(), 0) {}
    bool CanOpenStream(int32_t) const override { return false; }
    bool Seek(double) override { return false; }
    bool OpenStream(const StreamRequest&) override { return false; }
    bool CloseStream() override { return true; }
    CAudioBuffer* ReadAudio() override { return nullptr; }
    bool ReadVideo(CSampleRequest&) override { return false; }
    bool HasFrameDelay() const override { return false; }
};

}  // namespace velmor
