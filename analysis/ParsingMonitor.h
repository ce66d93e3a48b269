// CParsingMonitor: the 28-byte progress file through which running instances share a
// parse job. The instance holding the file's write lock owns the job and publishes its
// state, progress and a beacon; the others only read it and follow the owner.
#pragma once

#include <cstddef>
#include <cstdint>

#include "analysis/MediaSig.h"
#include "foundation/FileStream.h"
#include "foundation/Str.h"

namespace velmor {

inline constexpr uint32_t kProgressMagic = 0x589D4A31;
// Records written by older programs are not trusted.
inline constexpr uint32_t kProgressOldestVersion = 0x040000C6;
inline constexpr size_t kProgressRecordSize = 28;

// Record states.
inline constexpr int32_t kRecordNone = 1;
inline constexpr int32_t kRecordRunning = 2;
inline constexpr int32_t kRecordFinalising = 3;
inline constexpr int32_t kRecordFoundComplete = 4;  // complete as found at open
inline constexpr int32_t kRecordComplete = 5;

struct ProgressRecord {
    uint32_t magic = kProgressMagic;
    uint32_t version = 0;
    int32_t state = kRecordNone;
    float progress = 0.0f;
    uint32_t value = 0;
    uint32_t beacon = 0;
    uint32_t crc = 0;
};

// The bytes of a record; the CRC is computed over the first 24.
void ProgressRecord_Encode(const ProgressRecord& record, uint8_t out[kProgressRecordSize]);
// Decodes whatever bytes are given: false unless exactly a whole record is present, its
// CRC matches and its version is not too old.
bool ProgressRecord_Decode(const uint8_t* data, size_t size, ProgressRecord& record);

// The record state an owner writes for a job state, and the job state a record gives.
int32_t ParseJob_RecordStateOf(int32_t jobState);
int32_t ParseJob_JobStateOf(int32_t recordState);

// The progress file's path: "<folder>/<signature>.~prga" for audio, ".~prgv" otherwise.
CStr ParsingMonitor_PathOf(const MediaSig& sig, const CStr& folder, int32_t kind);

class CParsingMonitor : public CFileStream {
public:
    CParsingMonitor();
    ~CParsingMonitor() override;

    // Opens the progress file as owner where its lock can be had, else read-only.
    void Open(const MediaSig& sig, const CStr& folder, int32_t kind);
    bool ReadRecord(ProgressRecord& record);
    bool GetProgressFromFile(double now);
    // Owner: publishes (written at most once a second, plus on a state change).
    // Remote: polls the file at most once a second.
    void Update(int32_t recordState, float progress, uint32_t value, double now);
    bool WriteRecord();
    // Takes the file over (lock, empty, user-only) and writes a running record.
    bool ResetFile();

    bool IsRemote() const { return m_remote; }
    int32_t GetRecordState() const { return m_recordState; }
    float GetProgress() const { return m_progress; }
    uint32_t GetValue() const { return m_value; }
    uint32_t GetBeacon() const { return m_beacon; }
    const CStr& GetFilePath() const { return m_filePath; }

private:
    bool OpenOwner();
    bool OpenReader();
    void CloseFile();

    CStr m_filePath;
    int m_fd = -1;
    bool m_remote = false;
    int32_t m_recordState = kRecordNone;
    float m_progress = 0.0f;
    uint32_t m_value = 0;
    double m_lastTime = 0.0;
    uint32_t m_beacon = 0;
    double m_beaconTime;
};

}  // namespace velmor
