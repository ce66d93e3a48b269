/*
 * Lists the tracks of the CDs in the machine's drives and copies a chosen audio track through an
 * encoder into a file. OnCreate opens the drives, ReadAllTocs turns each disc's table of contents
 * into track records, and FillTrackList shows those of the selected drive. Positions in the combo
 * box and the list serve directly as indices into m_drives and its tracks, so both controls must
 * keep array order. The button and a double click both lead through OnCommand to ExtractTrack,
 * which runs the whole copy before it returns.
 */
#include "shell/appstart/CdExtractDlg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "browser/mediadlg/MediaDlg.h"
#include "export/EncoderMgr.h"
#include "media/AudioBuffer.h"
#include "media/AudioFormat.h"
#include "media/MemMgr.h"
#include "media/VideoFormat.h"
#include "platform/text/WideText.h"
#include "platform/window/DeviceNotice.h"
#include "platform/window/WinControls.h"
#include "shell/ProgressDlg.h"

namespace velmor {

namespace {

constexpr uint32_t kIconInformation = 0x40;
constexpr uint32_t kIconWarning = 0x30;
constexpr int32_t kBufferFrames = 15926;  // 63704 bytes of 16-bit stereo

}  // namespace

CCdExtractDlg::CCdExtractDlg(WindowId parent) : CCdExtractDlg(parent, CCdDrive::DevicePaths()) {}

// Stores the paths without opening anything; the drives are opened in OnCreate, once the window's
// controls can be looked up.
CCdExtractDlg::CCdExtractDlg(WindowId parent, std::vector<std::string> devicePaths)
    : CWndCore(parent, 0, kCdExtractTemplate, CPointV(0, 0), 0, 0), m_paths(std::move(devicePaths))
{
}

CCdExtractDlg::~CCdExtractDlg()
{
    EndWindow(0);
    // OnEndOk or OnEndCancel may already have closed the drives; resetting an empty pointer does
    // nothing.
    CloseDrives();
}

int32_t CCdExtractDlg::TracksFromToc(const CdToc& toc, bool ok, CdTrack (&tracks)[kCdMaxTracks + 1])
{
    if (!ok) return 0;
    // Every track needs its own descriptor and the next one (the lead-out after the last).
    const int32_t described = int32_t(toc.descriptors.size()) - 1;
    // With lastTrack 12 but 11 descriptors, described is 10 and 10 tracks result. An empty
    // descriptor list gives -1, which the clamp raises to 0.
    const int32_t count = std::clamp(std::min(toc.lastTrack, described), 0, kCdMaxTracks);
    for (int32_t i = 0; i < count; ++i) {
        const CdTocDescriptor& d = toc.descriptors[size_t(i)];
        const CdTocDescriptor& next = toc.descriptors[size_t(i) + 1];
        CdTrack& t = tracks[i];
        char name[16];
        std::snprintf(name, sizeof name, "%02d", i + 1);
        t.name = name;
        t.start = d.start;
        t.length = int32_t(int64_t(next.start) - d.start);
        // The distance is checked in 64 bits because two 32-bit starts can lie further apart than
        // int32_t holds; such a track gets length 0. A negative distance within range is kept, and
        // ExtractTrack refuses both.
        if (int64_t(next.start) - d.start > INT32_MAX || int64_t(next.start) - d.start < INT32_MIN) t.length = 0;
        t.data = (d.control & 4) ? 1 : 0;
        // The distance to a following data track includes a gap that is not part of this track. A
        // track no longer than the gap keeps its length, so the subtraction never yields zero or
        // less.
        if ((next.control & 4) && t.length > kCdDataGapSectors) t.length -= kCdDataGapSectors;
    }
    return count;
}

std::string CCdExtractDlg::SizeText(int32_t length)
{
    // Widened before multiplying, so the product does not overflow int32_t. The groups below have
    // fixed width: 45678901 bytes read "45,678,901", 1234 bytes "0,001,234", and a zero or
    // negative length "0,000,000".
    const uint32_t size = length > 0 ? uint32_t(uint64_t(length) * kCdSectorBytes) : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%d,%03d,%03d", int(size / 1000000), int(size / 1000 % 1000), int(size % 1000));
    return text;
}

void CCdExtractDlg::OnCreate()
{
    const WindowId window = GetWindow();
    m_driveList = Win_GetDlgItem(window, kCdDriveListId);
    m_trackList = Win_GetDlgItem(window, kCdTrackListId);
    for (const std::string& path : m_paths) {
        if (m_driveCount >= kCdMaxDrives) break;
        auto drive = CCdDrive::Open(path);
        CdDriveRecord& record = m_drives[m_driveCount];
        // The count has not moved yet, so the next path reuses this slot. Usable drives therefore
        // fill m_drives from 0 without holes.
        if (!drive || !drive->GetHardware(record.vendor, record.product, record.revision)) continue;
        record.path = path;
        record.drive = std::move(drive);
        ++m_driveCount;
    }
    if (m_driveCount == 0) MessageBox("Failed to locate a CD device!", kIconInformation);

    if (m_trackList) {
        Win_SendMessage(m_trackList, kLvmSetExtendedStyle, 0, kLvsExFullRowSelect);
        const struct {
            const char16_t* text;
            int32_t width;
        } columns[] = {{u"Track", 50}, {u"Type", 90}, {u"Size", 130}};
        for (int32_t i = 0; i < 3; ++i) {
            WinListColumn column;
            column.mask = kLvcfFormat | kLvcfWidth | kLvcfText | kLvcfSubItem;
            column.format = kLvcfmtCenter;
            column.width = columns[i].width;
            column.text = columns[i].text;
            column.subItem = i;
            Win_SendMessage(m_trackList, kLvmInsertColumn, uintptr_t(i), reinterpret_cast<intptr_t>(&column));
        }
    }
    if (m_driveList) {
        for (int32_t i = 0; i < m_driveCount; ++i) {
            const CdDriveRecord& r = m_drives[i];
            const std::u16string text =
                Wide_FromAnsi(r.vendor + " " + r.product + " " + r.revision + " (Drive " + r.path + ")");
            Win_SendMessage(m_driveList, kCbAddString, 0, reinterpret_cast<intptr_t>(text.c_str()));
        }
        Win_SendMessage(m_driveList, kCbSetCurSel, 0, 0);
    }
    // Setting the combo selection from code sends no change notice, so the list is filled
    // explicitly, after the tables of contents it depends on are read.
    ReadAllTocs();
    FillTrackList();
}

void CCdExtractDlg::ReadAllTocs()
{
    for (int32_t i = 0; i < m_driveCount; ++i) {
        CdDriveRecord& r = m_drives[i];
        CdToc toc;
        const bool ok = r.drive && r.drive->ReadToc(toc);
        // A failed read, such as from an empty drive, sets the count to 0, which hides track
        // records left from an earlier disc.
        r.trackCount = TracksFromToc(toc, ok, r.tracks);
    }
}

int32_t CCdExtractDlg::SelectedDrive() const
{
    if (!m_driveList) return -1;
    const auto selected = int32_t(Win_SendMessage(m_driveList, kCbGetCurSel, 0, 0));
    // The combo box answers -1 when nothing is selected; callers get -1 for that, for a missing
    // control and for an index beyond the opened drives.
    return selected >= 0 && selected < m_driveCount ? selected : -1;
}

void CCdExtractDlg::FillTrackList()
{
    if (!m_trackList) return;
    Win_SendMessage(m_trackList, kLvmDeleteAllItems, 0, 0);
    const int32_t drive = SelectedDrive();
    if (drive < 0) return;
    const CdDriveRecord& r = m_drives[drive];
    for (int32_t i = 0; i < r.trackCount; ++i) {
        const CdTrack& t = r.tracks[i];
        const std::u16string cells[3] = {Wide_FromAnsi(t.name), t.data ? u"Data" : u"Audio", Wide_FromAnsi(SizeText(t.length))};
        WinListItem item;
        item.mask = kLvifText;
        item.item = i;
        item.text = cells[0].c_str();
        const auto row = Win_SendMessage(m_trackList, kLvmInsertItem, 0, reinterpret_cast<intptr_t>(&item));
        // The insert returns the row it used, or -1 on failure. It fills the first column alone,
        // so type and size follow as sub-items of that row.
        if (row < 0) continue;
        for (int32_t c = 1; c < 3; ++c) {
            WinListItem sub;
            sub.mask = kLvifText;
            sub.item = int32_t(row);
            sub.subItem = c;
            sub.text = cells[c].c_str();
            Win_SendMessage(m_trackList, kLvmSetItem, 0, reinterpret_cast<intptr_t>(&sub));
        }
    }
}

void CCdExtractDlg::CloseDrives()
{
    // The records and m_driveCount stay as they are, which is why ReadAllTocs and ExtractTrack
    // test the drive pointer before using it.
    for (CdDriveRecord& r : m_drives) r.drive.reset();
}

void CCdExtractDlg::OnEndOk() { CloseDrives(); }
void CCdExtractDlg::OnEndCancel() { CloseDrives(); }

void CCdExtractDlg::OnCommand(int32_t id)
{
    if (id != kCdExtractButtonId || !m_trackList) return;
    // Starting at -1 searches from the first row; the result is -1 when no row is selected.
    const auto track = int32_t(Win_SendMessage(m_trackList, kLvmGetNextItem, uintptr_t(-1), kLvniSelected));
    const int32_t drive = SelectedDrive();
    if (track >= 0 && drive >= 0) ExtractTrack(drive, track);
}

void CCdExtractDlg::OnCtlSelChange(int32_t id)
{
    if (id == kCdDriveListId) FillTrackList();
}

void CCdExtractDlg::OnDeviceChange(uintptr_t wParam, intptr_t lParam)
{
    // The event is tested before lParam is read, since other device events need not carry a record
    // there.
    if (wParam != kDevEventArrival && wParam != kDevEventRemoved) return;
    const auto* record = reinterpret_cast<const DevVolumeRecord*>(lParam);
    if (!record || record->deviceType != kDevTypeVolume) return;
    // The volume is not matched to a drive, so all of them are read again. Refilling the list also
    // drops its row selection.
    ReadAllTocs();
    FillTrackList();
}

void CCdExtractDlg::OnNotify(uintptr_t /*wParam*/, intptr_t lParam)
{
    const auto* header = reinterpret_cast<const WinNotifyHeader*>(lParam);
    if (!header || header->controlId != kCdTrackListId || header->code != kNmDblClk) return;
    // OnCommand looks up the selection itself, so a double click with no row selected does
    // nothing.
    OnCommand(kCdExtractButtonId);
}

void CCdExtractDlg::ExtractTrack(int32_t driveIndex, int32_t trackIndex)
{
    if (driveIndex < 0 || driveIndex >= m_driveCount) return;
    CdDriveRecord& record = m_drives[driveIndex];
    if (trackIndex < 0 || trackIndex >= record.trackCount || !record.drive) return;
    // A copy, so start and length stay fixed even if OnDeviceChange rewrites the records while the
    // save dialog is open.
    const CdTrack track = record.tracks[trackIndex];
    // A data track, or one the disc gives no sectors, has nothing to extract.
    if (track.data || track.length <= 0) return;

    CEncoderMgr manager(true, false, false);
    if (!MediaDlg_SaveFile(0, GetWindow(), manager, 0)) return;
    const std::string outputPath = manager.GetOutputPath().ToUtf8();

    CProgressDlg progress(GetWindow(), CStr(u"Extracting..."), false, true, false);
    CAudioFormat audio;
    audio.SetDefaultPcm();
    CVideoFormat video;
    CStr error;
    if (!manager.Open(error, audio, video, 0, 28800.0)) {
        progress.EndWindow(0);
        const std::string text = error.IsEmpty() ? "Failed to create file " + outputPath : error.ToUtf8();
        MessageBox(text.c_str(), kIconInformation);
        return;
    }
    progress.SetText(CStr(("Saving to :: " + outputPath).c_str()));

    m_blockSizes.clear();
    m_readErrors = 0;
    bool writeFailed = false;
    CAudioBuffer* buffer = MemMgr_GetAudioBuffer(2, audio.GetSampleRate(), kBufferFrames, false);
    // ReadAudio is handed a bare pointer and no capacity, so the largest possible block must fit
    // before the loop starts.
    if (buffer && buffer->GetStorage() && buffer->GetCapacityBytes() >= kCdSectorsPerRead * kCdSectorBytes) {
        // The range uses absolute sector numbers, matching SetPos(lba): a track at 1000 with 500
        // sectors runs from 1000 to 1500.
        progress.SetRange(track.start, track.start + track.length);
        int32_t lba = track.start;
        int32_t remaining = track.length;
        while (remaining > 0) {
            // The last block may be shorter: if a read took 25 sectors, a track of 60 would go as
            // 25, 25 and 10.
            const int32_t n = std::min(remaining, kCdSectorsPerRead);
            const int32_t bytes = n * kCdSectorBytes;
            uint8_t* storage = buffer->GetStorage();
            std::memset(storage, 0, size_t(bytes));
            bool read = false;
            for (int32_t attempt = 0; attempt < kCdReadAttempts && !read; ++attempt) {
                read = record.drive->ReadAudio(lba, n, storage);
                // A failed read may leave part of the block: it stands silent.
                if (!read) std::memset(storage, 0, size_t(bytes));
            }
            // A block counts as one error however many attempts failed. It is still written, as
            // silence, so the audio after it keeps its place in time.
            if (!read) ++m_readErrors;
            m_blockSizes.push_back(n);
            // The sectors are raw 16-bit stereo, 4 bytes a frame. With the 588 frames of an audio
            // CD sector, 10 sectors make 23520 bytes.
            buffer->SetRawPcm(audio.GetSampleRate(), 2, 16, 0.0, n * kCdFramesPerSector * 4);
            if (!manager.WriteSamples(buffer)) {
                writeFailed = true;
                break;
            }
            lba += n;
            remaining -= n;
            progress.SetPos(float(lba));
            // Cancelling takes effect between blocks and leaves through the same final write and
            // Close as a finished track.
            if (progress.IsCancelled()) break;
        }
    }
    // This null write precedes Close on every path out of the loop, including a failed write.
    manager.WriteSamples(static_cast<CAudioBuffer*>(nullptr));
    const bool closed = manager.Close() != 0;
    if (buffer) buffer->Release();
    progress.EndWindow(0);

    // A file cut short by a failed write must not pass for a complete one.
    if (writeFailed || !closed) {
        const std::string text = "Failed to write the file " + outputPath + ". The file is incomplete.";
        MessageBox(text.c_str(), kIconWarning);
        return;
    }
    // Unreadable blocks do not make the extraction fail; the file is kept and the user is told how
    // many were replaced by silence.
    if (m_readErrors) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "The extraction process is complete.\r\n\r\n%d read errors occured.\r\n\r\nThis was probably "
                      "caused by the CD being damaged/scratched.\r\nThe quality of your playback may be comprimised.",
                      m_readErrors);
        MessageBox(text, kIconWarning);
    }
}

}  // namespace velmor
