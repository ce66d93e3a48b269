// CAudioSummary: what the media cache keeps of a parsed audio stream besides its samples
// (the ".~askm" file): the version that wrote it, where the samples lie, the waveform
// peaks, the segment marks, the tempo analysis and the seek index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/WavePeaks.h"
#include "platform/fs/fileio/FileIo.h"

namespace velmor {

class CBinArchive;
class CSoloMarks;
class CTempoAnalyzer;

// Summaries up to this version are refused outright (older than supported).
inline constexpr uint32_t kAudioSummaryRefused = 0x03010001;
// The first version whose records are used; older summaries are parsed again.
inline constexpr uint32_t kAudioSummaryFirstUsable = 0x0400012C;

// One block of the decoded audio: its start in the cached audio and in the source.
struct AudioSeekEntry {
    double cacheTime = 0.0;
    double sourceTime = 0.0;
};
inline constexpr size_t kAudioSeekEntryBytes = 16;

class CAudioSummary {
public:
    CAudioSummary();
    ~CAudioSummary();
    CAudioSummary(const CAudioSummary&) = delete;
    CAudioSummary& operator=(const CAudioSummary&) = delete;

    // Header text, version and data-file flag, and the data file's write time when the
    // flag is 1. Throws CExcptFile: 4 for a version not above kAudioSummaryRefused, 7
    // for a short read.
    void LoadHeader(CBinArchive& archive);
    // The records after the header, in order; throws what they throw (counts are taken
    // only as far as the bytes present hold them).
    void LoadRecords(CBinArchive& archive);
    // The whole summary with this program's version and the CRC trailer; dataTime is
    // written only when dataFlag is 1. Throws CExcptFile 8 on a short write.
    void Store(CBinArchive& archive, int32_t dataFlag, FileTime dataTime);

    uint32_t version = 0;
    int32_t dataFlag = 0;   // 1: the samples are in the ".~amd" file; 0: the source itself
    FileTime dataTime = 0;  // of the ".~amd" file when the summary was written
    CWavePeaks peaks;
    std::unique_ptr<CSoloMarks> marks;
    std::unique_ptr<CTempoAnalyzer> tempo;
    std::vector<AudioSeekEntry> seekIndex;
};

// The seek index's chunk; loading bounds the count by the chunk's bytes (CExcptFile 7).
void AudioSeekIndex_Serialize(CBinArchive& archive, std::vector<AudioSeekEntry>& index);

// The summary bytes as the cache loader reads them: the CRC trailer, the header and,
// for a version from kAudioSummaryFirstUsable on, the records. False when refused.
bool AudioSummary_Parse(const uint8_t* data, size_t size, CAudioSummary& summary);

}  // namespace velmor
