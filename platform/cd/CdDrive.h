// CCdDrive: one audio CD drive, or a cue sheet standing for one: its hardware names, the
// table of contents of its disc and raw audio reads (no error correction of its own).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmor {

inline constexpr int32_t kCdSectorBytes = 2352;
inline constexpr int32_t kCdLeadOutTrack = 0xAA;

struct CdTocDescriptor {
    int32_t track = 0;   // 1..99, kCdLeadOutTrack for the lead-out
    int32_t start = 0;   // logical block address (0: the first sector after the 2-second pregap)
    uint8_t control = 0; // bit 2 (4): a data track
};

struct CdToc {
    int32_t firstTrack = 0;
    int32_t lastTrack = 0;
    std::vector<CdTocDescriptor> descriptors;  // the tracks in order, then the lead-out
};

class CCdDrive {
public:
    ~CCdDrive();
    CCdDrive(const CCdDrive&) = delete;
    CCdDrive& operator=(const CCdDrive&) = delete;

    // The CD drives of the machine, by device path.
    static std::vector<std::string> DevicePaths();
    // A device path, or the path of a cue sheet (ends in ".cue"); null when it does not open.
    static std::unique_ptr<CCdDrive> Open(const std::string& path);

    const std::string& GetPath() const { return m_path; }
    // Vendor, model and revision; false when the drive does not say.
    bool GetHardware(std::string& vendor, std::string& model, std::string& revision);
    // The disc's table of contents, read afresh (a changed disc is seen); false without a
    // readable disc.
    bool ReadToc(CdToc& toc);
    // count raw audio sectors from lba into buffer (count x 2352 bytes); false on a
    // failed read, the buffer then unspecified.
    bool ReadAudio(int32_t lba, int32_t count, void* buffer);
    // 1 when the medium changed since the last ask, 0 when not, -1 when the drive
    // cannot tell.
    int MediaChanged();

private:
    CCdDrive() = default;
    static void* OpenSource(const std::string& path);
    std::string m_path;
    void* m_cdio = nullptr;
};

}  // namespace velmor
