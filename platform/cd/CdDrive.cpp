#include "platform/cd/CdDrive.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

namespace velmor {

namespace {

CdIo_t* Handle(void* p) { return static_cast<CdIo_t*>(p); }

bool IsCueSheet(const std::string& path)
{
    return path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".cue") == 0;
}

// A cue sheet is a few lines of text; libcdio reads lines of up to 4094 bytes whole.
constexpr size_t kCueSheetMax = 1 << 20;
constexpr size_t kCueLineMax = 4094;

// libcdio's cue reader loses the name of a FILE that no TRACK follows before the next FILE
// or the end, and the texts of a track named twice; it reads a longer line in pieces and a
// line only up to a NUL, so that what it parses differs from the lines seen here. A disc
// image's sheet has none of these: every file holds tracks, numbered upwards.
bool IsPlainCueSheet(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string text;
    text.resize(kCueSheetMax + 1);
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    if (text.size() > kCueSheetMax || text.find('\0') != std::string::npos) return false;
    constexpr std::string_view kSpace = " \t\r";
    bool fileWithoutTrack = false;
    long lastTrack = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (line.size() > kCueLineMax) return false;
        const size_t first = line.find_first_not_of(kSpace);
        if (first == std::string_view::npos) continue;
        const size_t last = std::min(line.find_first_of(kSpace, first), line.size());
        const std::string_view keyword = line.substr(first, last - first);
        if (keyword == "FILE") {
            if (fileWithoutTrack) return false;
            fileWithoutTrack = true;
        } else if (keyword == "TRACK") {
            const std::string number(line.substr(last));
            char* after = nullptr;
            const long track = std::strtol(number.c_str(), &after, 10);
            if (after == number.c_str() || track <= lastTrack) return false;
            lastTrack = track;
            fileWithoutTrack = false;
        }
    }
    return !fileWithoutTrack;
}

// libcdio reports through a log handler of its own: keep it off the terminal.
void QuietLog(cdio_log_level_t, const char*) {}

void Init()
{
    static const bool once = [] {
        cdio_log_set_handler(QuietLog);
        return cdio_init();
    }();
    (void)once;
}

}  // namespace

void* CCdDrive::OpenSource(const std::string& path)
{
    Init();
    if (path.empty()) return nullptr;
    if (IsCueSheet(path)) return IsPlainCueSheet(path) ? cdio_open_cue(path.c_str()) : nullptr;
    return cdio_open(path.c_str(), DRIVER_DEVICE);
}

std::vector<std::string> CCdDrive::DevicePaths()
{
    Init();
    std::vector<std::string> paths;
    char** devices = cdio_get_devices(DRIVER_DEVICE);
    if (!devices) return paths;
    for (char** d = devices; *d; ++d) paths.emplace_back(*d);
    cdio_free_device_list(devices);
    return paths;
}

std::unique_ptr<CCdDrive> CCdDrive::Open(const std::string& path)
{
    void* cdio = OpenSource(path);
    if (!cdio) return nullptr;
    std::unique_ptr<CCdDrive> drive(new CCdDrive);
    drive->m_path = path;
    drive->m_cdio = cdio;
    return drive;
}

CCdDrive::~CCdDrive()
{
    if (m_cdio) cdio_destroy(Handle(m_cdio));
}

bool CCdDrive::GetHardware(std::string& vendor, std::string& model, std::string& revision)
{
    cdio_hwinfo_t info{};
    if (!m_cdio || !cdio_get_hwinfo(Handle(m_cdio), &info)) return false;
    auto text = [](const char* field, size_t size) { return std::string(field, strnlen(field, size)); };
    vendor = text(info.psz_vendor, sizeof info.psz_vendor);
    model = text(info.psz_model, sizeof info.psz_model);
    revision = text(info.psz_revision, sizeof info.psz_revision);
    return true;
}

bool CCdDrive::ReadToc(CdToc& toc)
{
    toc = CdToc();
    // A fresh handle: the drive's layer keeps the table it read first.
    void* fresh = OpenSource(m_path);
    if (!fresh) return false;
    if (m_cdio) cdio_destroy(Handle(m_cdio));
    m_cdio = fresh;
    CdIo_t* p = Handle(m_cdio);
    const track_t first = cdio_get_first_track_num(p);
    const track_t last = cdio_get_last_track_num(p);
    if (first == CDIO_INVALID_TRACK || last == CDIO_INVALID_TRACK || first > last) return false;
    toc.firstTrack = first;
    toc.lastTrack = last;
    for (int t = first; t <= last; ++t) {
        const lsn_t start = cdio_get_track_lsn(p, track_t(t));
        if (start == CDIO_INVALID_LSN) break;
        CdTocDescriptor d;
        d.track = t;
        d.start = start;
        d.control = cdio_get_track_format(p, track_t(t)) == TRACK_FORMAT_AUDIO ? 0 : 4;
        toc.descriptors.push_back(d);
    }
    const lsn_t leadOut = cdio_get_track_lsn(p, CDIO_CDROM_LEADOUT_TRACK);
    if (leadOut != CDIO_INVALID_LSN) toc.descriptors.push_back({kCdLeadOutTrack, leadOut, 0});
    return true;
}

bool CCdDrive::ReadAudio(int32_t lba, int32_t count, void* buffer)
{
    if (!m_cdio || lba < 0 || count <= 0 || !buffer) return false;
    // An image shorter than its cue sheet reads short without saying so: a read past
    // the medium's end fails here.
    const lsn_t end = cdio_stat_size(Handle(m_cdio));
    if (end >= 0 && int64_t(lba) + count > end) return false;
    return cdio_read_audio_sectors(Handle(m_cdio), buffer, lba, uint32_t(count)) == DRIVER_OP_SUCCESS;
}

int CCdDrive::MediaChanged()
{
    if (!m_cdio) return -1;
    const int changed = cdio_get_media_changed(Handle(m_cdio));
    return changed < 0 ? -1 : changed ? 1 : 0;
}

}  // namespace velmor
