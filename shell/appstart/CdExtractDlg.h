// CCdExtractDlg: "Extract Audio from CD": the CD drives of the machine, the tracks of the
// disc in the chosen one, and the extraction of an audio track to a media file the user
// chooses, read 27 sectors at a time with three attempts and silence for what fails.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/cd/CdDrive.h"
#include "toolkit/WndCore.h"

namespace velmor {

inline constexpr int32_t kCdExtractTemplate = 400;
inline constexpr int32_t kCdDriveListId = 2063;
inline constexpr int32_t kCdTrackListId = 2066;
inline constexpr int32_t kCdExtractButtonId = 2115;
inline constexpr int32_t kCdMaxDrives = 10;
inline constexpr int32_t kCdMaxTracks = 99;
inline constexpr int32_t kCdDataGapSectors = 11250;  // before the data session of an enhanced CD
inline constexpr int32_t kCdSectorsPerRead = 27;
inline constexpr int32_t kCdReadAttempts = 3;
inline constexpr int32_t kCdFramesPerSector = 588;

struct CdTrack {
    std::string name;  // "%02d" of the track number
    int32_t start = 0;
    int32_t length = 0;
    int32_t data = 0;
};

struct CdDriveRecord {
    std::string vendor, product, revision;
    std::string path;
    std::unique_ptr<CCdDrive> drive;
    int32_t trackCount = 0;
    CdTrack tracks[kCdMaxTracks + 1];
};

class CCdExtractDlg : public CWndCore {
public:
    // The drives are the devices libcdio finds.
    explicit CCdExtractDlg(WindowId parent);
    // The drives are tried from these paths (devices or cue sheets), as the enumeration
    // tries each device.
    CCdExtractDlg(WindowId parent, std::vector<std::string> devicePaths);
    ~CCdExtractDlg() override;

    void ExtractTrack(int32_t drive, int32_t track);

    // The tracks of a table of contents, by the rules above (bounded, lengths, data gap).
    static int32_t TracksFromToc(const CdToc& toc, bool ok, CdTrack (&tracks)[kCdMaxTracks + 1]);
    // length x 2352 bytes as "millions,thousands,units" (always three groups).
    static std::string SizeText(int32_t length);

    int32_t GetDriveCount() const { return m_driveCount; }
    const CdDriveRecord& GetDrive(int32_t i) const { return m_drives[size_t(i)]; }
    // The sector counts of the reads of the last extraction, one per block.
    const std::vector<int32_t>& GetBlockSizes() const { return m_blockSizes; }
    int32_t GetReadErrors() const { return m_readErrors; }

protected:
    void OnCreate() override;
    void OnEndOk() override;
    void OnEndCancel() override;
    void OnCommand(int32_t id) override;
    void OnCtlSelChange(int32_t id) override;
    void OnDeviceChange(uintptr_t wParam, intptr_t lParam) override;
    void OnNotify(uintptr_t wParam, intptr_t lParam) override;

private:
    void ReadAllTocs();
    void FillTrackList();
    void CloseDrives();
    int32_t SelectedDrive() const;

    std::vector<std::string> m_paths;
    CdDriveRecord m_drives[kCdMaxDrives];
    int32_t m_driveCount = 0;
    WindowId m_driveList = 0;
    WindowId m_trackList = 0;
    std::vector<int32_t> m_blockSizes;
    int32_t m_readErrors = 0;
};

}  // namespace velmor
