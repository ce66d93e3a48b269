#include "analysis/ParsingMonitor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "analysis/ParseJob.h"
#include "foundation/AppVersion.h"
#include "foundation/Crc.h"
#include "foundation/Log.h"
#include "foundation/SysTimer.h"
#include "platform/fs/fileio/OwnedFile.h"

namespace velmor {
namespace {

constexpr double kWriteInterval = 1.0;
constexpr double kBeaconLimit = 20.0;
constexpr double kFinalisingBeaconLimit = 180.0;
constexpr double kPollGapLimit = 5.0;

void PutLE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint32_t GetLE32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// A file shared with this user's other instances must be this user's regular file;
// one that others may read or write is made user-only again.
bool IsOwnRegularFile(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return false;
    if ((st.st_mode & 077) != 0 && fchmod(fd, S_IRUSR | S_IWUSR) != 0) return false;
    return true;
}

// Ownership is the write lock on the record's bytes; nobody else takes locks there
// (share marks live far beyond the data). False when another open holds it.
bool TakeOwnerLock(int fd)
{
    flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = off_t(kProgressRecordSize);
    int rc;
    do rc = fcntl(fd, F_OFD_SETLK, &fl);
    while (rc < 0 && errno == EINTR);
    // A file system without such locks cannot tell owners apart: the opener owns.
    return rc == 0 || errno == EINVAL || errno == ENOLCK;
}

}  // namespace

void ProgressRecord_Encode(const ProgressRecord& record, uint8_t out[kProgressRecordSize])
{
    uint32_t progressBits;
    std::memcpy(&progressBits, &record.progress, 4);
    PutLE32(out, record.magic);
    PutLE32(out + 4, record.version);
    PutLE32(out + 8, uint32_t(record.state));
    PutLE32(out + 12, progressBits);
    PutLE32(out + 16, record.value);
    PutLE32(out + 20, record.beacon);
    PutLE32(out + 24, Crc32_Update(out, 24, 0xFFFFFFFF));
}

bool ProgressRecord_Decode(const uint8_t* data, size_t size, ProgressRecord& record)
{
    if (!data || size != kProgressRecordSize) return false;
    record.magic = GetLE32(data);
    record.version = GetLE32(data + 4);
    record.state = int32_t(GetLE32(data + 8));
    const uint32_t progressBits = GetLE32(data + 12);
    std::memcpy(&record.progress, &progressBits, 4);
    record.value = GetLE32(data + 16);
    record.beacon = GetLE32(data + 20);
    record.crc = GetLE32(data + 24);
    return record.crc == Crc32_Update(data, 24, 0xFFFFFFFF) && record.version >= kProgressOldestVersion;
}

int32_t ParseJob_RecordStateOf(int32_t jobState)
{
    switch (jobState) {
    case kJobRunning: return kRecordRunning;
    case kJobFinalising: return kRecordFinalising;
    case kJobComplete: return kRecordComplete;
    default: return kRecordNone;
    }
}

int32_t ParseJob_JobStateOf(int32_t recordState)
{
    switch (recordState) {
    case kRecordRunning: return kJobRunning;
    case kRecordFinalising: return kJobFinalising;
    case kRecordFoundComplete: return kJobResumedComplete;
    case kRecordComplete: return kJobComplete;
    default: return kJobFailed;
    }
}

CStr ParsingMonitor_PathOf(const MediaSig& sig, const CStr& folder, int32_t kind)
{
    CStr path;
    path.Format(u"%s/%s.~prg%s", folder.GetString(), SigToFileName(sig).GetString(), kind == kParseAudio ? u"a" : u"v");
    return path;
}

CParsingMonitor::CParsingMonitor() : m_beaconTime(SysTimer_GetSeconds()) {}

CParsingMonitor::~CParsingMonitor()
{
    if (m_fd >= 0 && !m_remote && m_recordState == kRecordFinalising) {
        m_recordState = kRecordComplete;
        WriteRecord();
    }
    CloseFile();
}

void CParsingMonitor::CloseFile()
{
    Close();
    Fs_Close(m_fd);
    m_fd = -1;
}

bool CParsingMonitor::OpenOwner()
{
    FsOpenRequest request;
    request.access = kFsAccessRead | kFsAccessWrite;
    request.share = kFsShareRead | kFsShareWrite;  // ownership is the lock, not a share mode
    request.create = FsCreate::OpenAlways;
    request.mode = kFsOwnFileMode;
    request.refuseLinks = true;
    const FsOpened opened = Fs_OpenOwned(m_filePath.ToUtf8(), request);
    if (opened.status != FsStatus::Ok) return false;
    if (!IsOwnRegularFile(opened.fd) || !TakeOwnerLock(opened.fd)) {
        Fs_Close(opened.fd);
        return false;
    }
    m_fd = opened.fd;
    InitOnHandle(m_fd);
    return true;
}

bool CParsingMonitor::OpenReader()
{
    FsOpenRequest request;
    request.access = kFsAccessRead;
    request.share = kFsShareRead | kFsShareWrite;
    request.create = FsCreate::OpenExisting;
    request.refuseLinks = true;
    const FsOpened opened = Fs_OpenOwned(m_filePath.ToUtf8(), request);
    if (opened.status != FsStatus::Ok) return false;
    if (!IsOwnRegularFile(opened.fd)) {
        Fs_Close(opened.fd);
        return false;
    }
    m_fd = opened.fd;
    InitOnHandle(m_fd);
    return true;
}

void CParsingMonitor::Open(const MediaSig& sig, const CStr& folder, int32_t kind)
{
    CloseFile();
    m_remote = false;
    m_filePath = ParsingMonitor_PathOf(sig, folder, kind);
    ProgressRecord record;
    if (OpenOwner()) {
        if (ReadRecord(record) && (record.state == kRecordFoundComplete || record.state == kRecordComplete)) {
            // Parsed completely by an earlier run: the file stays as it is.
            m_recordState = kRecordFoundComplete;
            m_progress = 100.0f;
            m_beacon = record.beacon;
            return;
        }
        // The beacon goes on from the last owner's, so a reader never sees it repeat.
        ProgressRecord previous;
        uint8_t bytes[kProgressRecordSize];
        if (Fs_ReadAt(m_fd, bytes, sizeof bytes, 0) == sizeof bytes) {
            ProgressRecord_Decode(bytes, sizeof bytes, previous);
            m_beacon = previous.beacon;
        }
        if (!ResetFile()) m_recordState = kRecordNone;
        return;
    }
    if (!OpenReader()) {
        m_recordState = kRecordNone;
        return;
    }
    if (ReadRecord(record)) {
        m_remote = true;
        m_recordState = kRecordRunning;  // the real state comes with the next poll
    } else {
        m_recordState = kRecordNone;
    }
}

bool CParsingMonitor::ReadRecord(ProgressRecord& record)
{
    if (m_fd < 0) return false;
    // Positioned transfers: one call each, and no shared file position to move.
    uint8_t bytes[kProgressRecordSize];
    const size_t n = Fs_ReadAt(m_fd, bytes, sizeof bytes, 0);
    return ProgressRecord_Decode(bytes, n, record);
}

bool CParsingMonitor::WriteRecord()
{
    if (m_fd < 0) return false;
    ++m_beacon;
    ProgressRecord record;
    record.version = GetAppVersion();
    record.state = m_recordState;
    record.progress = m_progress;
    record.value = m_value;
    record.beacon = m_beacon;
    uint8_t bytes[kProgressRecordSize];
    ProgressRecord_Encode(record, bytes);
    return Fs_WriteAt(m_fd, bytes, sizeof bytes, 0) == sizeof bytes;
}

bool CParsingMonitor::ResetFile()
{
    if (m_fd < 0) return false;
    if (m_remote) {
        // A reader's descriptor cannot write: take the file over through a new open,
        // which only succeeds once the owner's lock is gone.
        CloseFile();
        if (!OpenOwner()) {
            OpenReader();
            return false;
        }
    }
    // The open made the file user-only already (IsOwnRegularFile).
    if (!Fs_SetSize(m_fd, 0)) return false;
    m_remote = false;
    m_recordState = kRecordRunning;
    return WriteRecord();
}

bool CParsingMonitor::GetProgressFromFile(double now)
{
    ProgressRecord record;
    if (!ReadRecord(record)) {
        m_recordState = kRecordNone;
        return false;
    }
    m_progress = record.progress;
    m_value = record.value;
    if (record.beacon != m_beacon) {
        m_beacon = record.beacon;
        m_beaconTime = now;
        m_recordState = record.state;
        return true;
    }
    const double limit = record.state == kRecordFinalising ? kFinalisingBeaconLimit : kBeaconLimit;
    // A monitor not polled for a while (a sleeping computer) gets one more look first.
    if (now - m_beaconTime > limit && now - m_lastTime < kPollGapLimit) {
        if (Log_IsOn()) Log_Write(1, "CParsingMonitor::GetProgressFromFile", __LINE__, u"Beacon timeout exceeded");
        m_recordState = kRecordNone;
        return false;
    }
    m_recordState = record.state;
    return true;
}

void CParsingMonitor::Update(int32_t recordState, float progress, uint32_t value, double now)
{
    if (m_remote) {
        if (now - m_lastTime > kWriteInterval) {
            GetProgressFromFile(now);
            m_lastTime = now;
        }
        return;
    }
    const int32_t previous = m_recordState;
    m_recordState = recordState;
    // NaN fails both comparisons: it is stored as 0.
    m_progress = progress > 100.0f ? 100.0f : (progress >= 0.0f ? progress : 0.0f);
    m_value = value;
    if (recordState != previous || now - m_lastTime > kWriteInterval) {
        WriteRecord();
        m_lastTime = now;
    }
}

}  // namespace velmor
