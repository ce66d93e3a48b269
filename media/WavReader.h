// CWavReader: the media source of WAV files, in the RIFF form and the program's own
// form with 64-bit sizes ("VLMR"): the header with its INFO texts, beats and analysis
// tag, decoded audio blocks through a decoder adapter, and a direct random-access read
// of 16-bit stereo 44100 Hz PCM, the form the media cache keeps.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/FileStream.h"
#include "media/MediaSource.h"

namespace velmor {

class CDecoderAdapter;
class CXBuffer;

class CWavReader : public CMediaSource {
public:
    // Opens the file for reading (others may read it, not write or delete it) and parses
    // its header; ok is true when both succeeded.
    CWavReader(const CStr& path, bool& ok);
    // A WAV file held in the caller's bytes, which must outlive the reader.
    CWavReader(const uint8_t* bytes, size_t size, bool& ok);
    ~CWavReader() override;

    // Reads the header into the audio description and the tags: 1 when the file has a
    // readable format and sample data, else 0. Every size in the file is bounded by the
    // bytes present, so a damaged header fails rather than reading outside the file. The
    // tags read before a failure are kept.
    int ParseHeader();

    bool CanOpenStream(int32_t kind) const override;
    // Moves to the start of the read block holding the time; the next block is timed by
    // that block's own start.
    bool Seek(double seconds) override;
    bool OpenStream(const StreamRequest& request) override;
    bool CloseStream() override;
    CAudioBuffer* ReadAudio() override;
    bool ReadVideo(CSampleRequest&) override { return false; }
    bool HasFrameDelay() const override { return false; }

    // 0 only for the media cache's form: PCM, 16-bit, 2 channels, 44100 Hz.
    int IsNot441Stereo16() const;
    // count frames from firstFrame of a file in the cache's form, as a new interleaved
    // 16-bit block; frames beyond the data are silence. Null for a count below 1, a
    // negative first frame or a file error.
    CAudioBuffer* ReadPcm16(int32_t count, int64_t firstFrame);

    int32_t GetCodecId() const { return m_codecId; }
    bool Is64Bit() const { return m_64bit != 0; }
    int64_t GetDataStart() const { return m_dataStart; }
    // The sample bytes present in the file (a "data" chunk may claim more).
    int64_t GetDataSize() const { return m_dataSize; }
    int32_t GetReadBlockSize() const { return m_readBlockSize; }
    double GetBlockDuration() const { return m_blockDuration; }
    // Where the next read block starts.
    int64_t GetFilePosition() { return m_file.GetPosition(); }

private:
    // The format chunk of size bytes at the file's position, into the description and
    // the decoding choice; false for a format that cannot be read.
    bool ParseFormat(int64_t size, CAudioFormat& format);
    // The INFO texts of a list ending at listEnd.
    void ParseInfo(int64_t listEnd, CMediaTags& tags);

    CFileStream m_file;
    int32_t m_64bit = 0;
    int64_t m_dataStart = 0;
    int64_t m_dataSize = 0;
    int32_t m_readBlockSize = 0;
    double m_blockDuration = 0.0;
    int32_t m_codecId = 0;
    // The byte-order word given to the float converter.
    CXBuffer* m_codecData = nullptr;
    std::unique_ptr<CDecoderAdapter> m_decoder;
    int32_t m_end = 0;
    // A seek's target: the samples of its block before it are decoded and dropped.
    double m_outputFrom = 0.0;
};

}  // namespace velmor
