/*
 * Asks for a media file to open or an output file to save, and keeps what was chosen in two
 * registry records. The functions share one static MediaDlgState: a CurrentJob puts the encoder
 * manager into it, LoadSaveInfo fills in the path, filter index and type records, and
 * MediaDlg_FixExtension turns the filter index into an extension. On saving, the chosen path first
 * gets its writer, then the presets and tags remembered for its extension are applied and the
 * result is stored again. The job has to be current before the save settings are loaded, since
 * loading hands values to the manager through the shared state.
 */
#include "browser/MediaDlg.h"

#include <string>
#include <vector>

#include "export/EncoderMgr.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/CommonDialogs.h"
#include "foundation/Exceptions.h"
#include "foundation/FileSys.h"
#include "foundation/PathText.h"
#include "media/FileTypes.h"
#include "shell/Registry.h"

namespace velmor {
namespace {

const char16_t* const kOpenRecord = u"OpenMediaInfo_32";
const char16_t* const kSaveRecord = u"SaveMediaInfo_32";
const char16_t* const kDefaultSaveName = u"File 1";

// What the save dialog remembers for one output extension.
struct CMediaSaveTypeRecord {
    // The key of the record: FindRecord compares it with the extension of the output path.
    CStr extension;  // without the dot, as the file-type table spells it
    // -1 means that no preset is remembered; ApplyRecord then leaves the manager's selection
    // alone.
    int32_t audioPreset = -1;
    int32_t videoPreset = -1;
    float frameRate = 0.0f;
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
    // Shared by the open and the save dialog, so each of them resets it before loading its own
    // record.
    CStr lastPath;
    // Counts from 0, while the file dialog counts from 1: row 2 is passed as 3 and an answer of 3
    // comes back as 2.
    int32_t filterIndex = 0;
    std::vector<CMediaSaveTypeRecord> records;
    // Not owned; null outside the lifetime of a CurrentJob.
    CEncoderMgr* current = nullptr;
    int32_t fixedFormat = 0;
};

MediaDlgState& State()
{
    static MediaDlgState state;
    return state;
}

// Serves both directions, so the fields must be read in the order in which they are written.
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
        const int32_t targetId = archive.ReadInt();
        const float frameRate = archive.ReadFloat();
        // Both values are read even without a current job, so that the stream stands at the record
        // count either way.
        if (s.current) {
            s.current->SetTargetId(targetId);
            s.current->SetFrameRate(frameRate);
        }
        const int32_t count = archive.ReadInt();
        // The count comes from outside: it must fit the bytes present before anything
        // is made for it.
        CFileStream* stream = archive.GetStream();
        // The smallest record is 22 bytes, so a count of 3 needs at least 66 bytes to be left. The
        // constant is 64 bits wide, which keeps the product from overflowing for a large count.
        if (count < 0 || !stream || stream->GetLength() - stream->GetPosition() < count * kMinStoredRecord)
            throw CExcptFile(kFileShortRead);
        // Cleared only once the count has passed, so a refused count leaves the list as it was.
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

void LoadSaveInfo()
{
    CSerializeFunc serializer(SerializeSaveInfo);
    Registry_LoadObject(kSaveRecord, serializer);  // a damaged record is reported there
}

void SaveSaveInfo()
{
    CSerializeFunc serializer(SerializeSaveInfo);
    Registry_SaveObject(serializer, kSaveRecord);
}

// The pointer leads into the vector and holds only until records are added or cleared; null means
// nothing is remembered for the extension.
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
    ~CurrentJob()
    {
        // Dropping the records here makes the next call start from what LoadSaveInfo reads, not
        // from the list of an earlier job.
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
    const int32_t audio = record ? record->audioPreset : CEncoderMgr::GetDefaultPreset(kPresetAudio);
    const int32_t video = record ? record->videoPreset : CEncoderMgr::GetDefaultPreset(kPresetVideo);
    // A preset is selected only for a stream the job has, and a negative number selects nothing.
    if (manager.HasAudio() && audio >= 0) manager.SelectPreset(kPresetAudio, audio);
    if (manager.HasVideo() && video >= 0) manager.SelectPreset(kPresetVideo, video);
    if (!record) return;
    // Works on a copy of the manager's tags, so tags the record has no field for keep their
    // values. An empty text in the record still replaces the manager's.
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
    // Takes the extension from the manager, so the output path must have been set before this
    // call.
    const CStr extension = Path_GetExtension(manager.GetOutputPath());
    CMediaSaveTypeRecord* record = FindRecord(extension);
    if (!record) {
        State().records.emplace_back();
        record = &State().records.back();
        record->extension = extension;
    }
    // A job without audio leaves the audio preset remembered for this extension as it is; the same
    // holds for video below.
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
    return AppMessageBox(owner, text, kMbYesNo | kMbIconWarning) == kIdYes;
}

}  // namespace

// Replaces the extension with that of the type chosen by filterIndex among the types that fit the
// current job: with "wav" chosen, "song.mp3" becomes "song.wav". Without a current job or a
// fitting row the path stays unchanged.
void MediaDlg_FixExtension(CStr& path)
{
    MediaDlgState& s = State();
    if (!s.current) return;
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
    // Emptied so that the dialog does not start at a path left by the save dialog when no record
    // can be loaded.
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
    // On cancel the caller's path and the stored record both stay untouched.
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
    s.filterIndex = 1;
    // Holds only when no stored record replaces it in LoadSaveInfo; a path already set in the
    // manager goes before both.
    s.lastPath = kDefaultSaveName;
    LoadSaveInfo();
    // Must follow LoadSaveInfo, which has just given the manager the stored target id; the
    // caller's id has to win. The stored frame rate stays in force.
    manager.SetTargetId(targetId);

    CStr filter;
    if (FileTypes_BuildExportFilter(filter, manager.HasAudio(), manager.HasVideo() ? 1 : 0, manager.GetMode()) <= 0)
        return 0;
    const CStr outputPath = manager.GetOutputPath();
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
    CStr path;
    for (;;) {
        request.filterIndex = s.filterIndex + 1;
        request.startPath = s.lastPath.ToUtf8();
        std::string chosen;
        int index = 1;
        if (!Dialogs_Host().PickFile(request, chosen, index) || chosen.empty()) return 0;
        s.filterIndex = index - 1;
        path.AssignA(chosen.c_str());
        MediaDlg_FixExtension(path);
        // After a no to replacing, the dialog opens again with this name and type.
        s.lastPath = path;
        if (MayWrite(owner, path)) break;
    }

    // When no writer can be made for the path, the call ends before the manager's path or the
    // stored record changes.
    if (!manager.CreateWriter(path)) return 0;
    manager.SetOutputPath(path);
    // The remembered presets are applied before StoreTypeRecord, which would otherwise overwrite
    // them with whatever the manager had selected.
    ApplyRecord(manager, FindRecord(Path_GetExtension(path)));
    StoreTypeRecord(manager);
    SaveSaveInfo();
    return 1;
}

int MediaDlg_LoadSaveSettings(bool hasAudio, bool hasVideo, CStr& path)
{
    // A temporary job that only carries the two stream flags, which decide the types
    // MediaDlg_FixExtension may choose from.
    CEncoderMgr job(hasAudio, hasVideo, false);
    CurrentJob current(job);
    LoadSaveInfo();
    MediaDlg_FixExtension(path);
    return 1;
}

int MediaDlg_ApplyStoredSettings(CEncoderMgr& manager)
{
    CurrentJob current(manager);
    LoadSaveInfo();
    // The name itself does not matter: only the extension it gets next is used, to make the writer
    // and to find the record.
    CStr name(u"xx");
    MediaDlg_FixExtension(name);
    manager.CreateWriter(name);
    const CMediaSaveTypeRecord* record = FindRecord(Path_GetExtension(name));
    // Without a record the manager keeps its presets, unlike in MediaDlg_SaveFile, where
    // ApplyRecord falls back to the defaults.
    if (record) ApplyRecord(manager, record);
    return 1;
}

}  // namespace velmor
