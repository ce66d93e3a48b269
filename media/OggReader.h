// COggReader: the media source of Ogg Vorbis files: the first Vorbis stream among the
// file's logical streams, its comments as tags, decoded with libvorbis into blocks of at
// least 20000 frames, and seeks by a binary search over the file's pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/FileStream.h"
#include "media/MediaSource.h"

struct vorbis_comment;

namespace velmor {

// What the page walk reads of one page header.
struct OggPageHead {
    int64_t offset = 0;
    int64_t size = 0;  // header, segment table and body
    int64_t granule = -1;
    uint32_t serial = 0;
    bool continued = false;
    bool first = false;  // beginning of stream
    bool last = false;   // end of stream
};

class COggReader : public CMediaSource {
public:
    COggReader(const CStr& path, bool& ok);
    // A file held in the caller's bytes, which must outlive the reader.
    COggReader(const uint8_t* bytes, size_t size, bool& ok);
    ~COggReader() override;

    bool CanOpenStream(int32_t kind) const override;
    // To the page whose time lies nearest; the next block follows that page.
    bool Seek(double seconds) override;
    double GetProgress() const override;
    bool OpenStream(const StreamRequest& request) override;
    bool CloseStream() override { return true; }
    CAudioBuffer* ReadAudio() override;
    bool ReadVideo(CSampleRequest&) override { return false; }
    bool HasFrameDelay() const override { return false; }

    // The tags from the comments; returns 1.
    int ReadComments(const vorbis_comment& comments);
    // The offset of the stream's page with a granule position whose time lies nearest the
    // target, and that time; -1 when the stream has no such page.
    int64_t FindPageNear(uint32_t serial, double target, double& seconds);
    // The offset of the next "OggS" at or after offset, -1 when there is none.
    int64_t FindNextPage(int64_t offset);
    // Whether a whole page (header, segment table and body) lies at offset in the file.
    bool ReadPageAt(int64_t offset, OggPageHead& page);

    // The first comment of that name (case ignored) as text; empty when there is none.
    static CStr FindComment(const vorbis_comment& comments, const char* name);

    uint32_t GetSerial() const;
    // Seconds of the next block's start.
    double GetPlayTime() const { return m_playTime; }
    // Bytes read from the file so far, by the decoding and by the page search.
    int64_t GetBytesRead() const { return m_bytesRead; }

private:
    struct State;

    bool Open();
    // Places the decoder at the end of the stream's page nearest the time.
    bool SeekToPage(double seconds);
    // The next decoded block, before a seek's target or not.
    CAudioBuffer* ReadBlock();
    // One 4096-byte chunk of the file into the sync state; false at the end or on error.
    bool ReadChunk();

    CFileStream m_file;
    std::unique_ptr<State> m_state;
    int32_t m_vorbis = 0;  // 19 once a Vorbis stream's first header was taken
    double m_playTime = 0.0;
    // A seek's target: the samples decoded before it are dropped.
    double m_outputFrom = 0.0;
    int64_t m_fileLength = 0;
    int64_t m_bytesRead = 0;
};

}  // namespace velmor
