// CSampleRequest: the request for one video frame that a caller hands to a media source
// and on to its decoder adapter, and the frame delivered into it.
#pragma once

#include <cstdint>

namespace velmor {

class CVideoBuffer;

struct CSampleRequest {
    // A fresh request: size and pixel format 0 (the frame's own), no result.
    CSampleRequest(int32_t picture, int32_t qualityPercent) : pictureWanted(picture), quality(qualityPercent) {}
    CSampleRequest(const CSampleRequest&) = delete;
    CSampleRequest& operator=(const CSampleRequest&) = delete;
    ~CSampleRequest() { Release(); }

    // Releases a frame already held and holds the new one with one more reference.
    void AttachFrame(CVideoBuffer* frame);
    // Drops the held result.
    void Release();
    CVideoBuffer* GetResult() const { return m_result; }

    // The result's start time; 0.0 without a result.
    double GetResultStartTime() const;
    // Each returns 1, or 0 without a result.
    int SetResultTimes(double start, double end);
    int SetResultTopDown(bool topDown);

    // 1: deliver the picture at the target size and format; 0: only decode and time a
    // frame (a reader skipping frames), its pixels neither converted nor copied.
    int32_t pictureWanted;
    // Decoding quality in percent; 100 decodes every frame in full.
    int32_t quality;
    // Target size and pixel format; 0 or less for the frame's own.
    int32_t width = 0;
    int32_t height = 0;
    int32_t pixelFormat = 0;

private:
    CVideoBuffer* m_result = nullptr;
};

}  // namespace velmor
