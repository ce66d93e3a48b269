// The read loop the media reader targets share: frames or audio blocks read from an open
// reader until it runs dry or maxReads pass, with a seek to the middle halfway when asked.
#pragma once

#include "media/AudioBuffer.h"
#include "media/MediaReader.h"
#include "media/MediaSource.h"
#include "media/VideoBuffer.h"

namespace velmor {

// widthsAlternate: video reads ask for 50 and 100 pixels in turn, so the scaler is rebuilt.
inline void Fuzz_ReadOpened(CMediaReader& reader, bool wantVideo, bool seekHalfway, int maxReads,
                            bool widthsAlternate = false)
{
    for (int i = 0; i < maxReads; ++i) {
        if (seekHalfway && i == maxReads / 2) reader.Seek(reader.GetSource()->GetDuration() / 2.0);
        if (wantVideo) {
            CVideoBuffer* frame = reader.ReadVideoFrame(widthsAlternate && i % 2 ? 50 : 100);
            if (!frame) break;
            frame->Release();
        } else {
            CAudioBuffer* block = reader.ReadAudio();
            if (!block) break;
            block->Release();
        }
        reader.GetProgress();
    }
}

}  // namespace velmor
