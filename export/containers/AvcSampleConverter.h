// CAvcSampleConverter: turns H.264 access units in start-code form into MP4 samples of
// length-prefixed slices, keeping the parameter sets apart for the track's "avcC".
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "export/EncodedSample.h"

namespace velmor {

class CAvcSampleConverter {
public:
    // Room for parameter sets: the ranges of their ids.
    static constexpr int32_t kMaxSequenceSets = 32;
    static constexpr int32_t kMaxPictureSets = 256;

    // The profile and level the encoder reported; used when no sequence set arrives.
    CAvcSampleConverter(int32_t profile, int32_t level);

    // The access unit's slices as one sample (times and picture type of the input); false
    // when it holds no slice. Parameter sets are filed by id: a repeat is kept once, a
    // changed set replaces the one of its id.
    bool Convert(const EncodedSample& accessUnit);
    const EncodedSample& GetOutput() const { return m_output; }

    // The decoder configuration record: profile, compatibility and level of the first
    // sequence set, 4-byte lengths, then the sequence and the picture sets.
    std::vector<uint8_t> BuildConfig() const;

    int32_t GetSequenceSetCount() const { return int32_t(m_sequenceSets.size()); }
    int32_t GetPictureSetCount() const { return int32_t(m_pictureSets.size()); }

private:
    struct ParamSet {
        uint32_t id;
        std::vector<uint8_t> bytes;
    };

    void AddNal(const uint8_t* nal, int32_t size);
    static void File(std::vector<ParamSet>& sets, size_t limit, uint32_t id, const uint8_t* nal, int32_t size);

    int32_t m_profile;
    int32_t m_level;
    std::vector<uint8_t> m_buffer;
    EncodedSample m_output;
    int32_t m_sliceCount = 0;
    std::vector<ParamSet> m_sequenceSets;  // in order of first arrival
    std::vector<ParamSet> m_pictureSets;
};

}  // namespace velmor
