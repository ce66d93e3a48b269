/*
 * Runs the open and save dialogs for media files and carries their choices between the registry, a
 * shared module state and an encoder job. A save loads the stored record into the state, lets the
 * dialog's panel edit the job, files the job's choices under the extension of its output path and
 * writes the record back. The settings functions at the end use the same state to apply stored
 * choices without a dialog. CurrentJob has to be in place before the save record is loaded, since
 * loading also writes the stored target and frame rate into the current job.
 */
#include "browser/mediadlg/MediaDlg.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "export/EncoderMgr.h"
#include "export/targets/TargetSize.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/CommonDialogs.h"
#include "foundation/Exceptions.h"
#include "foundation/FileSys.h"
#include "foundation/PathText.h"
#include "media/FileTypes.h"
#include "platform/dialogs/FilePanel.h"
#include "platform/sysinfo/MachineInfo.h"
#include "shell/settings/Registry.h"

namespace velmor {
namespace {

const char16_t* const kOpenRecord = u"OpenMediaInfo_32";
const char16_t* const kSaveRecord = u"SaveMediaInfo_32";
const char16_t* const kDefaultSaveName = u"File 1";

// What the save dialog remembers for one output extension.
struct CMediaSaveTypeRecord {
    CStr extension;  // without the dot, as the file-type table spells it
    // A preset of -1 means none was stored: ApplyRecord and the panel then leave the selection as
    // it is.
    int32_t audioPreset = -1;
    int32_t videoPreset = -1;
    float frameRate = 0.0f;
    // 0 means no stored size; the panel then keeps the row it has already selected.
    int32_t frameSize = 0;  // target size id
    CStr author;            // organization tag
    CStr title;
    CStr artist;
    CStr genre;
    CStr comment;  // description tag
};

// The smallest stored record: an empty extension, four numbers and five empty texts.
constexpr int64_t kMinStoredRecord = 1 + 4 * 4 + 5;

// Module state, UI thread only; the type records and the current job live only while a
// save dialog or one of the settings functions runs.
struct MediaDlgState {
    CStr lastPath;
    // Counted from 0, while the dialog request counts from 1, so the callers add and subtract 1
    // around PickFile.
    int32_t filterIndex = 0;
    std::vector<CMediaSaveTypeRecord> records;
    // Points at the caller's job and does not own it. CurrentJob sets and clears it, so code that
    // can run without a job tests it for null.
    CEncoderMgr* current = nullptr;
    // Nonzero keeps the frame rate and frame size lists of the panel disabled. Each save sets it
    // anew.
    int32_t fixedFormat = 0;
};

MediaDlgState& State()
{
    static MediaDlgState state;
    return state;
}

// Serves both directions, so the reads must follow the order of the writes exactly; a field added
// to one branch belongs at the same place in the other.
int SerializeOpenInfo(CBinArchive& archive)
{
    MediaDlgState& s = State();
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        archive.WriteString(s.lastPath);
        archive.WriteInt(s.filterIndex);
    } else {
        archive.ReadString(s.lastPath);
        s.filterIndex = archive.ReadInt();
    }
    chunk.End();
    return 1;
}

// The texts of a record are stored in the order artist, author, comment, genre, title.
int SerializeSaveInfo(CBinArchive& archive)
{
    MediaDlgState& s = State();
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        archive.WriteString(s.lastPath);
        archive.WriteInt(s.filterIndex);
        // Without a job, zeros take the two places, so the layout of the record stays the same.
        archive.WriteInt(s.current ? s.current->GetTargetId() : 0);
        archive.WriteFloat(s.current ? s.current->GetFrameRate() : 0.0f);
        archive.WriteInt(int32_t(s.records.size()));
        for (const CMediaSaveTypeRecord& r : s.records) {
            archive.WriteString(r.extension);
            archive.WriteInt(r.audioPreset);
            archive.WriteInt(r.videoPreset);
            archive.WriteFloat(r.frameRate);
            archive.WriteInt(r.frameSize);
            archive.WriteString(r.artist);
            archive.WriteString(r.author);
            archive.WriteString(r.comment);
            archive.WriteString(r.genre);
            archive.WriteString(r.title);
        }
    } else {
        archive.ReadString(s.lastPath);
        s.filterIndex = archive.ReadInt();
        // Both values are read even when no job can take them, because the fields after them would
        // otherwise be read from the wrong place.
        const int32_t targetId = archive.ReadInt();
        const float frameRate = archive.ReadFloat();
        if (s.current) {
            s.current->SetTargetId(targetId);
            s.current->SetFrameRate(frameRate);
        }
        const int32_t count = archive.ReadInt();
        // The count comes from outside: it must fit the bytes present before anything
        // is made for it.
        CFileStream* stream = archive.GetStream();
        // The smallest record takes 1 + 16 + 5 = 22 bytes, so a count of 10 needs at least 220
        // bytes left. The product is computed in 64 bits and cannot overflow for a 32-bit count.
        if (count < 0 || !stream || stream->GetLength() - stream->GetPosition() < count * kMinStoredRecord)
            throw CExcptFile(kFileShortRead);
        // Dropped only once the count has passed the check, so a refused count leaves the earlier
        // records in place.
        s.records.clear();
        for (int32_t i = 0; i < count; ++i) {
            CMediaSaveTypeRecord r;
            archive.ReadString(r.extension);
            r.audioPreset = archive.ReadInt();
            r.videoPreset = archive.ReadInt();
            r.frameRate = archive.ReadFloat();
            r.frameSize = archive.ReadInt();
            archive.ReadString(r.artist);
            archive.ReadString(r.author);
            archive.ReadString(r.comment);
            archive.ReadString(r.genre);
            archive.ReadString(r.title);
            s.records.push_back(std::move(r));
        }
    }
    chunk.End();
    return 1;
}

// Starts from the defaults: without a stored record the type must not be whatever an
// earlier open or cancelled save dialog left in the shared state. The dialog offers the
// second type; a path named without it (a recording's take) takes the first.
void LoadSaveInfo(int32_t defaultIndex)
{
    MediaDlgState& s = State();
    s.filterIndex = defaultIndex;
    // The fallback name has no extension; MediaDlg_FixExtension adds the one of the chosen type.
    s.lastPath = kDefaultSaveName;
    CSerializeFunc serializer(SerializeSaveInfo);
    Registry_LoadObject(kSaveRecord, serializer);  // a damaged record is reported there
}

// Rewrites the entries of all extensions, not just the one in use. LoadSaveInfo must therefore
// have run under the same job, or the choices for the other types would be lost.
void SaveSaveInfo()
{
    CSerializeFunc serializer(SerializeSaveInfo);
    Registry_SaveObject(serializer, kSaveRecord);
}

// The pointer leads into the records vector and holds only until a record is added or the vector
// is cleared. Null when the extension has no record yet.
CMediaSaveTypeRecord* FindRecord(const CStr& extension)
{
    for (CMediaSaveTypeRecord& r : State().records)
        if (r.extension == extension) return &r;
    return nullptr;
}

// Makes a job current for the length of one call; the type records go with it.
class CurrentJob {
public:
    explicit CurrentJob(CEncoderMgr& manager) : m_registration(manager) { State().current = &manager; }
    // Runs on every way out, early returns included. Jobs must not be nested: the end of an inner
    // one would drop the records and set the pointer to null instead of restoring the outer job.
    ~CurrentJob()
    {
        State().records.clear();
        State().current = nullptr;
    }
    CurrentJob(const CurrentJob&) = delete;
    CurrentJob& operator=(const CurrentJob&) = delete;

private:
    CCurrentEncoderMgr m_registration;
};

// The presets of the record (or, without one, the writer's defaults) and its tags.
void ApplyRecord(CEncoderMgr& manager, const CMediaSaveTypeRecord* record)
{
    // Neither the record's frame rate nor its size is applied here; the job keeps the ones it
    // already has.
    const int32_t audio = record ? record->audioPreset : CEncoderMgr::GetDefaultPreset(kPresetAudio);
    const int32_t video = record ? record->videoPreset : CEncoderMgr::GetDefaultPreset(kPresetVideo);
    // A preset is selected only for a stream the job has, and a negative number leaves the job's
    // selection alone.
    if (manager.HasAudio() && audio >= 0) manager.SelectPreset(kPresetAudio, audio);
    if (manager.HasVideo() && video >= 0) manager.SelectPreset(kPresetVideo, video);
    if (!record) return;
    // Starting from the job's own tags carries over whatever lies outside these five texts. An
    // empty stored text still replaces the one in the job.
    CMediaTags tags = manager.GetTags();
    tags.SetOrganization(record->author);
    tags.SetTitle(record->title);
    tags.SetArtist(record->artist);
    tags.SetGenre(record->genre);
    tags.SetDescription(record->comment);
    manager.SetTags(tags);
}

// Remembers the job's choices under the extension of its output path.
void StoreTypeRecord(CEncoderMgr& manager)
{
    // The output path must be set before this call, because its extension is the key.
    const CStr extension = Path_GetExtension(manager.GetOutputPath());
    CMediaSaveTypeRecord* record = FindRecord(extension);
    if (!record) {
        State().records.emplace_back();
        // Taken after the append, which may move the whole vector and with it every record.
        record = &State().records.back();
        record->extension = extension;
    }
    // A stream the job lacks keeps its earlier number, so saving sound alone does not wipe the
    // video preset remembered for the same extension.
    if (manager.HasAudio()) record->audioPreset = manager.GetSelectedPreset(kPresetAudio);
    if (manager.HasVideo()) record->videoPreset = manager.GetSelectedPreset(kPresetVideo);
    record->frameRate = manager.GetFrameRate();
    record->frameSize = manager.GetTargetId();
    const CMediaTags tags = manager.GetTags();
    record->author = tags.GetOrganization();
    record->title = tags.GetTitle();
    record->artist = tags.GetArtist();
    record->genre = tags.GetGenre();
    record->comment = tags.GetDescription();
}

// Whether the chosen file may be written: a new name, or the user's yes to replacing.
bool MayWrite(WindowId owner, const CStr& path)
{
    if (!File_ExistsMinSize(path, 0)) return true;
    CStr text;
    text.Format(u"%s already exists.\r\nDo you want to replace it?", path.GetString());
    // Any answer but Yes counts as a refusal, and the save loop then shows the dialog again.
    return AppMessageBox(owner, text, kMbYesNo | kMbIconWarning) == kIdYes;
}


// Controls of the save dialog's panel (template 15277).
constexpr uint32_t kSavePanelTemplate = 15277;
// These numbers must match the controls of the panel template, since filling, layout and enabling
// all address the controls by them.
constexpr int32_t kAudioList = 2230;
constexpr int32_t kVideoList = 2233;
constexpr int32_t kRateList = 2243;
constexpr int32_t kSizeList = 2245;
constexpr int32_t kAuthorEdit = 2235;
constexpr int32_t kTitleEdit = 2237;
constexpr int32_t kArtistEdit = 2239;
constexpr int32_t kGenreEdit = 2241;
constexpr int32_t kCommentEdit = 2242;
// Fill adds the choices 0 to 11 in order, and GetItemText and OnFileOk use the row number as the
// choice number, so the rows must not be sorted or filtered.
constexpr int32_t kFrameRateChoices = 12;
constexpr int32_t kTopDivider = 332;
constexpr int32_t kBottomDivider = 345;
constexpr int32_t kAudioLabel = 177;
constexpr int32_t kVideoLabel = 178;
constexpr int32_t kRateLabel = 270;
constexpr int32_t kSizeLabel = 275;
constexpr int32_t kAuthorLabel = 179;
constexpr int32_t kTitleLabel = 120;
constexpr int32_t kArtistLabel = 181;
constexpr int32_t kGenreLabel = 183;
constexpr int32_t kCommentLabel = 186;

CStr Utf8(const char* text)
{
    CStr out;
    out.AssignA(text);
    return out;
}

// Returns the row, or -1 when no row carries the data. Frame rates are stored and sought without
// their fraction, so 29.97 is looked up as 29; the first match wins.
int32_t FindData(FileDialogControls& c, int32_t list, int64_t data)
{
    for (int32_t i = 0; i < c.ListCount(list); ++i)
        if (c.ListGetData(list, i) == data) return i;
    return -1;
}

// The first entry of the type list whose text contains the text, or -1.
int32_t FindTypeByText(FileDialogControls& c, const std::string& text)
{
    for (int32_t i = 0; i < c.TypeCount(); ++i)
        if (c.TypeText(i).find(text) != std::string::npos) return i;
    return -1;
}

// The panel of the save dialog: presets of the chosen type, frame rate, frame size and
// tags, given to the current job on OK.
class MediaSavePanel : public FilePanel {
public:
    explicit MediaSavePanel(CEncoderMgr& job) : m_job(job) {}

    uint32_t GetTemplateId() const override { return kSavePanelTemplate; }
    std::string GetItemText(int32_t id, int32_t index, int64_t data) override;
    // Frame sizes with an encoding of their own are bold.
    FileItemLook GetItemLook(int32_t id, int32_t, int64_t data) override
    {
        if (id != kSizeList) return {};
        const CTargetSizeRow* row = TargetSize_Get(int32_t(data));
        // Rows with id 0 are the separators that FrameSizeChange steps over.
        return {row && row->layout == 1, data == 0};
    }
    void OnInitDone(FileDialogControls& c) override
    {
        // Filling comes before the enabling, which reads the counts and selections made here.
        Fill(c);
        OnSize(c);
        UpdateEnabling(c);
    }
    void OnSize(FileDialogControls& c) override;
    void OnTypeChange(FileDialogControls& c) override
    {
        TypeChange(c);
        UpdateEnabling(c);
    }
    void OnSelChange(FileDialogControls& c, int32_t id) override
    {
        // Only the frame size affects other controls at once; the remaining choices are read when
        // OK is pressed.
        if (id == kSizeList) FrameSizeChange(c);
    }
    void OnFileOk(FileDialogControls& c) override;

    bool WasApplied() const { return m_applied; }

private:
    void Fill(FileDialogControls& c);
    void TypeChange(FileDialogControls& c);
    void FrameSizeChange(FileDialogControls& c);
    void UpdateEnabling(FileDialogControls& c);

    CEncoderMgr& m_job;
    int32_t m_lastSizeIndex = 0;
    // Stays true once OK has been handled, also through further rounds of the save loop, which
    // reuses the same panel.
    bool m_applied = false;
};

// The codec and size rows line up with the dialog's type row; the tags take two
// columns of the dialog's width.
void MediaSavePanel::OnSize(FileDialogControls& c)
{
    const FileDlgRect client = c.GetRect(kFileDlgClient);
    const FileDlgRect typeLabel = c.GetRect(kFileDlgTypeLabel);
    const FileDlgRect typeList = c.GetRect(kFileDlgTypeList);
    const int32_t middle = (client.left + client.right) / 2;
    // Sets the left and right edges and leaves the vertical position alone.
    auto place = [&c](int32_t id, int32_t left, int32_t right) {
        FileDlgRect r = c.GetRect(id);
        r.left = left;
        r.right = right;
        c.SetRect(id, r);
    };
    // Moves a control sideways at its own width and returns its new right edge: one from 100 to
    // 160 moved to 30 ends at 90. The right edge is computed first because it needs the old left
    // one.
    auto moveTo = [&c](int32_t id, int32_t left) {
        FileDlgRect r = c.GetRect(id);
        r.right = left + (r.right - r.left);
        r.left = left;
        c.SetRect(id, r);
        return r.right;
    };
    const FileDlgRect divider = c.GetRect(kBottomDivider);
    place(kBottomDivider, divider.left, divider.left + (client.right - client.left));
    for (int32_t id : {kAudioLabel, kVideoLabel, kRateLabel, kSizeLabel}) place(id, typeLabel.left, typeLabel.right);
    for (int32_t id : {kAudioList, kVideoList, kRateList, kSizeList}) place(id, typeList.left, typeList.right);
    place(kTopDivider, typeLabel.left, client.right);
    int32_t labelsRight = 0;
    // Each pass overwrites labelsRight, so the last label decides where the edits of the column
    // begin. With a client area from 0 to 800, the left labels start at 30 and their edits end at
    // 400; the right labels start at 430 and their edits end at 770.
    for (int32_t id : {kAuthorLabel, kTitleLabel, kArtistLabel}) labelsRight = moveTo(id, client.left + 30);
    for (int32_t id : {kAuthorEdit, kTitleEdit, kArtistEdit}) place(id, labelsRight + 1, middle);
    for (int32_t id : {kGenreLabel, kCommentLabel}) labelsRight = moveTo(id, middle + 30);
    for (int32_t id : {kGenreEdit, kCommentEdit}) place(id, labelsRight + 1, client.right - 30);
}

std::string MediaSavePanel::GetItemText(int32_t id, int32_t index, int64_t data)
{
    switch (id) {
    case kAudioList: return m_job.GetPresetName(kPresetAudio, int32_t(data)).ToUtf8();
    case kVideoList: return m_job.GetPresetName(kPresetVideo, int32_t(data)).ToUtf8();
    // Rate rows are named by row number, since their data has lost the fraction of the rate.
    case kRateList: return GetFrameRateText(index).ToUtf8();
    case kSizeList: return TargetSize_GetDisplayText(int32_t(data), true).ToUtf8();
    default: return {};
    }
}

// Rebuilds the lists for the type in the shared state and selects in layers, each overriding the
// one before: the first rows, the default presets, the job's own rate and size, and last the
// record stored for the extension. The order of these blocks is therefore the order of precedence.
void MediaSavePanel::Fill(FileDialogControls& c)
{
    MediaDlgState& s = State();
    for (int32_t list : {kAudioList, kVideoList, kRateList, kSizeList}) c.ListReset(list);
    c.TypeSetSel(s.filterIndex);
    const CStr typeText = Utf8(c.TypeText(s.filterIndex).c_str());
    const CStr extension = FileTypes_GetExtension(FileTypes_FindByExtensionPrefix(typeText));
    // Just the extension of this made-up name matters: it has the job create a writer for the
    // chosen type before the presets are listed. The dot is added here because the table spells
    // extensions without it.
    m_job.CreateWriter(CStr(u"xx.") + extension);

    const bool audio = m_job.HasAudio();
    const bool video = m_job.HasVideo();
    if (audio) {
        // Row i carries preset i, so row numbers and preset numbers are interchangeable here, in
        // UpdateEnabling and in OnFileOk. The video list below keeps the same rule.
        for (int32_t i = 0; i < CEncoderMgr::GetPresetCount(kPresetAudio); ++i) c.ListAdd(kAudioList, i);
        c.ListSetSel(kAudioList, 0);
    }
    if (video) {
        for (int32_t i = 0; i < CEncoderMgr::GetPresetCount(kPresetVideo); ++i) c.ListAdd(kVideoList, i);
        c.ListSetSel(kVideoList, 0);
        for (int32_t i = 0; i < kFrameRateChoices; ++i) c.ListAdd(kRateList, int64_t(GetFrameRateValue(i)));
        c.ListSetSel(kRateList, 0);
    }
    // A job with a nonzero mode is offered the sizes even without video; UpdateEnabling uses the
    // same test.
    if (video || m_job.GetMode()) {
        for (const CTargetSizeRow& row : TargetSize_GetRows()) c.ListAdd(kSizeList, row.id);
        c.ListSetSel(kSizeList, 0);
        m_lastSizeIndex = 0;
    }
    if (CEncoderMgr::GetDefaultPreset(kPresetAudio) >= 0)
        c.ListSetSel(kAudioList, CEncoderMgr::GetDefaultPreset(kPresetAudio));
    if (CEncoderMgr::GetDefaultPreset(kPresetVideo) >= 0)
        c.ListSetSel(kVideoList, CEncoderMgr::GetDefaultPreset(kPresetVideo));
    // The still preset shares the video list and is set last, so it wins when both defaults exist.
    if (CEncoderMgr::GetDefaultPreset(kPresetStill) >= 0)
        c.ListSetSel(kVideoList, CEncoderMgr::GetDefaultPreset(kPresetStill));

    c.ListSetSel(kRateList, FindData(c, kRateList, int64_t(m_job.GetFrameRate())));
    m_lastSizeIndex = FindData(c, kSizeList, m_job.GetTargetId());
    c.ListSetSel(kSizeList, m_lastSizeIndex);

    const CMediaTags tags = m_job.GetTags();
    CStr author = tags.GetOrganization(), title = tags.GetTitle(), artist = tags.GetArtist();
    CStr genre = tags.GetGenre(), comment = tags.GetDescription();
    if (const CMediaSaveTypeRecord* r = FindRecord(extension)) {
        if (r->audioPreset >= 0) c.ListSetSel(kAudioList, r->audioPreset);
        if (r->videoPreset >= 0) c.ListSetSel(kVideoList, r->videoPreset);
        if (r->frameRate >= 0) c.ListSetSel(kRateList, FindData(c, kRateList, int64_t(r->frameRate)));
        // A size already set on the job, such as the one the caller asked for, wins over the
        // stored one.
        if (r->frameSize != 0 && m_job.GetTargetId() == 0)
            c.ListSetSel(kSizeList, FindData(c, kSizeList, r->frameSize));
        author = r->author;
        title = r->title;
        artist = r->artist;
        genre = r->genre;
        comment = r->comment;
    }
    // The user sees the name in the box and may clear it before it reaches the file.
    if (author.IsEmpty()) author = Utf8(Machine_GetUserName().c_str());
    const std::pair<int32_t, const CStr*> edits[] = {
        {kAuthorEdit, &author}, {kTitleEdit, &title}, {kArtistEdit, &artist}, {kGenreEdit, &genre},
        {kCommentEdit, &comment}};
    // Empty texts are not written, so a refill for another type leaves what such a box already
    // shows.
    for (const auto& [id, text] : edits)
        if (!text->IsEmpty()) c.SetText(id, text->ToUtf8());
}

void MediaSavePanel::TypeChange(FileDialogControls& c)
{
    MediaDlgState& s = State();
    // Must be set before Fill, which selects the type from this index again and derives the
    // extension from it.
    s.filterIndex = c.TypeGetSel();
    Fill(c);
    const int32_t row = FileTypes_BuildExportFilterList(s.filterIndex, m_job.HasAudio(), m_job.HasVideo() ? 1 : 0,
                                                        m_job.GetMode());
    // The box gets the bare title with the new extension, and the remembered path follows below:
    // with a/take.wav and a type of mp4, the box shows take.mp4 and the path becomes a/take.mp4.
    CStr name = Path_GetFileTitle(s.lastPath);
    if (row >= 0) name += CStr(u".") + FileTypes_GetExtension(row);
    c.SetText(kFileDlgNameBox, name.ToUtf8());
    MediaDlg_FixExtension(s.lastPath);
}

void MediaSavePanel::FrameSizeChange(FileDialogControls& c)
{
    const int32_t selection = c.ListGetSel(kSizeList);
    if (selection < 0) return;
    int64_t id = c.ListGetData(kSizeList, selection);
    if (id == 0) {
        // A separator row: move on to the next real row the way the user went.
        const int32_t count = c.ListCount(kSizeList);
        const int32_t step = selection > m_lastSizeIndex ? 1 : -1;
        // Adding count keeps the remainder from going negative: with 10 rows, one step up from row
        // 0 gives (0 - 1 + 10) % 10 = 9. The loop ends after one full round, so a list of nothing
        // but separators leaves the id at 0.
        for (int32_t i = (selection + step + count) % count; i != selection; i = (i + step + count) % count) {
            if (c.ListGetData(kSizeList, i) != 0) {
                c.ListSetSel(kSizeList, i);
                m_lastSizeIndex = i;
                id = c.ListGetData(kSizeList, i);
                break;
            }
        }
    }
    // The job must know the size before the update, because a refill of the lists selects the size
    // row from the job's target.
    m_job.SetTargetId(int32_t(id));
    UpdateEnabling(c);
}

void MediaSavePanel::UpdateEnabling(FileDialogControls& c)
{
    MediaDlgState& s = State();
    const bool video = m_job.HasVideo();
    c.Enable(kAudioList, m_job.HasAudio() && c.ListCount(kAudioList) > 0);
    c.Enable(kVideoList, video && c.ListCount(kVideoList) > 0);
    bool rateForced = false;
    // Released first and locked again below if needed, so leaving a target that fixes the type
    // gives the list back to the user.
    c.Enable(kFileDlgTypeList, true);
    if (video) {
        // With no selection, the first row is taken.
        const int32_t selection = std::max(c.ListGetSel(kSizeList), 0);
        const int32_t id = int32_t(c.ListGetData(kSizeList, selection));
        CStr extension;
        int32_t audioEncoder = 0, bitRate = 0, videoEncoder = 0, level = 0;
        float rate = 0;
        if (id > 0 && TargetSize_GetEncoding(id, extension, audioEncoder, bitRate, videoEncoder, level, rate)) {
            // A target with an encoding of its own fixes the type and the codecs.
            m_job.SetTargetId(id);
            const int32_t type = FindTypeByText(c, extension.ToUtf8());
            // When no type text contains the extension, the current type stays selected, but the
            // list is locked all the same.
            if (type >= 0) c.TypeSetSel(type);
            c.Enable(kFileDlgTypeList, false);
            // This refills all the lists, so the forced rate and presets have to be selected after
            // it. It does not call UpdateEnabling, so the two cannot recurse.
            TypeChange(c);
            if (rate > 0) {
                c.ListSetSel(kRateList, FindData(c, kRateList, int64_t(rate)));
                rateForced = true;
            }
            // A target that names no audio encoder or no bit rate leaves the audio choice to the
            // user; the video test below works the same way with the level.
            if (audioEncoder && bitRate >= 1) {
                c.ListSetSel(kAudioList, CEncoderMgr::FindAudioPreset(audioEncoder, bitRate));
                c.Enable(kAudioList, false);
            }
            if (videoEncoder && level != 0) {
                c.ListSetSel(kVideoList, CEncoderMgr::FindVideoPreset(videoEncoder, &level));
                c.Enable(kVideoList, false);
            }
        }
    }
    // Reads the state of the video list set above, so it has to come after it: a target that fixes
    // the video codec locks the rate too, even when it names no rate.
    c.Enable(kRateList, video && !rateForced && c.IsEnabled(kVideoList) && !s.fixedFormat);
    c.Enable(kSizeList, (video || m_job.GetMode()) && !s.fixedFormat);
    for (int32_t edit : {kAuthorEdit, kTitleEdit, kArtistEdit, kGenreEdit, kCommentEdit})
        c.Enable(edit, !m_job.GetMode());
}

void MediaSavePanel::OnFileOk(FileDialogControls& c)
{
    m_applied = true;
    // A list without a selection leaves the job's own setting untouched.
    if (c.ListGetSel(kAudioList) >= 0) m_job.SelectPreset(kPresetAudio, c.ListGetSel(kAudioList));
    if (c.ListGetSel(kVideoList) >= 0) m_job.SelectPreset(kPresetVideo, c.ListGetSel(kVideoList));
    if (c.ListGetSel(kSizeList) >= 0) m_job.SetTargetId(int32_t(c.ListGetData(kSizeList, c.ListGetSel(kSizeList))));
    // Taken from the choice table by row and not from the row's data, which would turn 29.97 into
    // 29.
    m_job.SetFrameRate(GetFrameRateValue(c.ListGetSel(kRateList)));
    // Unlike Fill, this writes empty texts as well, so clearing a box clears the tag in the job.
    CMediaTags tags = m_job.GetTags();
    tags.SetOrganization(Utf8(c.GetText(kAuthorEdit).c_str()));
    tags.SetTitle(Utf8(c.GetText(kTitleEdit).c_str()));
    tags.SetArtist(Utf8(c.GetText(kArtistEdit).c_str()));
    tags.SetGenre(Utf8(c.GetText(kGenreEdit).c_str()));
    tags.SetDescription(Utf8(c.GetText(kCommentEdit).c_str()));
    m_job.SetTags(tags);
}

}  // namespace

// Gives the path the extension of the type at the shared filter index. The path stays as it is
// when no job is current or the index leads to no type.
void MediaDlg_FixExtension(CStr& path)
{
    MediaDlgState& s = State();
    if (!s.current) return;
    // The filter index counts among the types offered for this job's streams and mode; this call
    // turns it into a row of the full type table, which is what the extension lookup takes.
    const int32_t row = FileTypes_BuildExportFilterList(s.filterIndex, s.current->HasAudio(),
                                                        s.current->HasVideo() ? 1 : 0, s.current->GetMode());
    if (row < 0) return;
    Path_RemoveExtension(path);
    path += u".";
    path += FileTypes_GetExtension(row);
}

bool MediaDlg_OpenFile(WindowId owner, CStr& path)
{
    MediaDlgState& s = State();
    // The path is shared with the save dialog, so without a stored open record a saved file's path
    // would otherwise show up as the starting point.
    s.lastPath.Empty();
    CSerializeFunc serializer(SerializeOpenInfo);
    Registry_LoadObject(kOpenRecord, serializer);

    FileRequest request;
    request.owner = owner;
    request.title = "Load media:";
    request.filters = CommonDialogs_ParseFilter(FileTypes_BuildOpenFilter());
    request.filterIndex = s.filterIndex + 1;
    request.startPath = s.lastPath.ToUtf8();
    std::string chosen;
    int index = 1;
    // Cancelling or an empty answer leaves the caller's path and the stored record as they were.
    if (!Dialogs_Host().PickFile(request, chosen, index) || chosen.empty()) return false;
    s.filterIndex = index - 1;
    s.lastPath.AssignA(chosen.c_str());
    path = s.lastPath;
    Registry_SaveObject(serializer, kOpenRecord);
    return true;
}

int MediaDlg_SaveFile(int32_t fixedFormat, WindowId owner, CEncoderMgr& manager, int32_t targetId)
{
    MediaDlgState& s = State();
    CurrentJob current(manager);
    s.fixedFormat = fixedFormat;
    LoadSaveInfo(1);
    // Must follow LoadSaveInfo, which puts the stored target into the job and would overwrite the
    // caller's.
    manager.SetTargetId(targetId);

    CStr filter;
    // When no file type fits the job's streams and mode, the function ends before showing a
    // dialog, with the same 0 as a cancelled one.
    if (FileTypes_BuildExportFilter(filter, manager.HasAudio(), manager.HasVideo() ? 1 : 0, manager.GetMode()) <= 0)
        return 0;
    const CStr outputPath = manager.GetOutputPath();
    // A path already set on the job takes the place of the remembered one.
    if (!outputPath.IsEmpty()) s.lastPath = outputPath;
    MediaDlg_FixExtension(s.lastPath);

    FileRequest request;
    request.owner = owner;
    request.save = true;
    // Replacing is confirmed here, for the name with the chosen type's extension: the
    // name typed may carry another one.
    request.confirmReplace = false;
    request.title = "Save media to:";
    request.filters = CommonDialogs_ParseFilter(filter);
    MediaSavePanel panel(manager);
    request.panel = &panel;
    CStr path;
    // Repeats until the name may be written or the user cancels. Each round reopens with the name
    // and type of the one before.
    for (;;) {
        request.filterIndex = s.filterIndex + 1;
        request.startPath = s.lastPath.ToUtf8();
        std::string chosen;
        int index = 1;
        if (!Dialogs_Host().PickFile(request, chosen, index) || chosen.empty()) return 0;
        // Taken over before the extension is fixed, since the index decides it: take.wav typed
        // under a type of mp4 is checked and written as take.mp4.
        s.filterIndex = index - 1;
        path.AssignA(chosen.c_str());
        MediaDlg_FixExtension(path);
        s.lastPath = path;
        if (MayWrite(owner, path)) break;
    }

    manager.SetOutputPath(path);
    if (!panel.WasApplied()) {
        // A host that shows no panel: the choices stored for the type stand.
        if (!manager.CreateWriter(path)) return 0;
        // With no record for this extension, null makes ApplyRecord use the default presets and
        // leave the tags alone.
        ApplyRecord(manager, FindRecord(Path_GetExtension(path)));
    }
    // Both steps need the records that CurrentJob clears on return. A cancelled save never gets
    // here, so it changes nothing in the registry.
    StoreTypeRecord(manager);
    SaveSaveInfo();
    return 1;
}

int MediaDlg_LoadSaveSettings(bool hasAudio, bool hasVideo, CStr& path)
{
    // A temporary job that only supplies the stream flags for the type lookup and absorbs the
    // stored target and rate; the caller gets back just the path. It is declared before the guard
    // so that it outlives it.
    CEncoderMgr job(hasAudio, hasVideo, false);
    CurrentJob current(job);
    LoadSaveInfo(0);
    MediaDlg_FixExtension(path);
    return 1;
}

int MediaDlg_ApplyStoredSettings(CEncoderMgr& manager)
{
    CurrentJob current(manager);
    // Loading already gives the job the stored target and frame rate; the presets and tags follow
    // below. Without a stored record, the first type is used.
    LoadSaveInfo(0);
    // A placeholder name that receives the extension of the remembered type, which then picks both
    // the writer and the record.
    CStr name(u"xx");
    MediaDlg_FixExtension(name);
    manager.CreateWriter(name);
    const CMediaSaveTypeRecord* record = FindRecord(Path_GetExtension(name));
    // Without a record for the type nothing more is applied, whereas the save dialog falls back to
    // the default presets.
    if (record) ApplyRecord(manager, record);
    return 1;
}

}  // namespace velmor
