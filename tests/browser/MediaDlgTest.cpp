/*
 * Drives the save and open dialogs without a window: a scripted host hands out prepared answers
 * and keeps the requests it was sent. A test queues its answers, calls the dialog function, then
 * checks the job, the requests and the blob left in the registry. WriteSaveInfo and ReadSaveInfo
 * spell out that blob's layout on their own, so a changed field order shows up as a failure.
 * Registry and host are global to the process, so VELMOR_HOME has to be set before Registry_Start,
 * and the host before a dialog is called for.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TestHome.h"
#include "browser/mediadlg/MediaDlg.h"
#include "export/EncoderMgr.h"
#include "export/targets/TargetSize.h"
#include "export/writers/Mp4Writer.h"
#include "foundation/AppVersion.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/CommonDialogs.h"
#include "media/FileTypes.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/sysinfo/MachineInfo.h"
#include "shell/settings/Registry.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

// One stored type record, in the order the record keeps its fields.
struct TypeRecord {
    // Without the dot, as in wav; it is the key by which a type finds its record again.
    std::u16string extension;
    // -1 stands for no preset, as in the record of a job without a video stream.
    int32_t audio = -1, video = -1;
    float rate = 0;
    // Holds the id of the chosen target, such as 202, and not a number of bytes.
    int32_t size = 0;
    // The job's tags use other names for two of these: author becomes the organization and comment
    // the description.
    std::u16string artist, author, comment, genre, title;
};

// The header before the records. Its target id and rate are separate from those in each record,
// and the tests give them different values to see which one is used.
struct SaveInfo {
    std::u16string lastPath;
    // Counts from 0, while the dialog's filter index and Entry count from 1, hence the mp4 - 1 in
    // the tests.
    int32_t filterIndex = 0;
    int32_t targetId = 0;
    float rate = 0;
    std::vector<TypeRecord> records;
};

// "SaveMediaInfo_32" written field by field; count overrides the number of records.
void WriteSaveInfo(const SaveInfo& info, std::optional<int32_t> count = std::nullopt)
{
    CBinArchive archive;
    archive.OpenMemoryWrite(256);
    CArchiveChunk chunk(archive);
    archive.WriteString(CStr(info.lastPath.c_str()));
    archive.WriteInt(info.filterIndex);
    archive.WriteInt(info.targetId);
    archive.WriteFloat(info.rate);
    // An override changes the number alone and not the records that follow, which is how a damaged
    // blob is made.
    archive.WriteInt(count.value_or(int32_t(info.records.size())));
    for (const TypeRecord& r : info.records) {
        archive.WriteString(CStr(r.extension.c_str()));
        archive.WriteInt(r.audio);
        archive.WriteInt(r.video);
        archive.WriteFloat(r.rate);
        archive.WriteInt(r.size);
        // The order of this list is the order in the blob; the reader has to keep the same one.
        for (const std::u16string* text : {&r.artist, &r.author, &r.comment, &r.genre, &r.title})
            archive.WriteString(CStr(text->c_str()));
    }
    // The chunk is ended before buffer and length are taken, so that the blob holds it complete.
    chunk.End();
    // A failing ASSERT in a helper returns from the helper only; the calling test is marked failed
    // but goes on.
    ASSERT_EQ(Registry_WriteBlob(u"SaveMediaInfo_32", {archive.GetBuffer(), size_t(archive.GetLength())}), 1);
}

// Reads back in the order WriteSaveInfo writes. No stored blob gives nullopt, which tests use to
// see that a run saved nothing.
std::optional<SaveInfo> ReadSaveInfo()
{
    std::vector<uint8_t> bytes;
    if (!Registry_ReadBlob(u"SaveMediaInfo_32", bytes)) return std::nullopt;
    CBinArchive archive;
    archive.OpenMemoryRead(bytes.data(), bytes.size());
    CArchiveChunk chunk(archive);
    SaveInfo info;
    CStr text;
    archive.ReadString(text);
    info.lastPath = text.GetString();
    info.filterIndex = archive.ReadInt();
    info.targetId = archive.ReadInt();
    info.rate = archive.ReadFloat();
    // A count of 0 gives a header without records. The count is taken at its word, so this is for
    // blobs the dialog has just stored.
    for (int32_t n = archive.ReadInt(); n > 0; --n) {
        TypeRecord r;
        archive.ReadString(text);
        r.extension = text.GetString();
        r.audio = archive.ReadInt();
        r.video = archive.ReadInt();
        r.rate = archive.ReadFloat();
        r.size = archive.ReadInt();
        for (std::u16string* field : {&r.artist, &r.author, &r.comment, &r.genre, &r.title}) {
            archive.ReadString(text);
            *field = text.GetString();
        }
        info.records.push_back(r);
    }
    chunk.End();
    return info;
}

// The 1-based entry of an extension in the export filter of a job's streams.
int Entry(const char* extension, bool audio, bool video, bool still)
{
    // The list of types depends on the job's streams, so one extension can have different entries
    // for different jobs. The filter is built for its number of lines, then each line is mapped to
    // its type and that to an extension.
    CStr filter;
    const int32_t lines = FileTypes_BuildExportFilter(filter, audio, video ? 1 : 0, still);
    for (int32_t i = 0; i < lines; ++i)
        if (FileTypes_GetExtension(FileTypes_BuildExportFilterList(i, audio, video ? 1 : 0, still)).ToUtf8() ==
            extension)
            return i + 1;
    // Entries start at 1, so 0 can mean that the type is not offered.
    return 0;
}

// Each test has a registry of its own under the run's home, and a scripted dialog host.
class MediaDlg : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedHome = std::getenv("VELMOR_HOME");
        // mkdtemp replaces the six X in place, so dir holds the real name afterwards.
        std::string dir = m_savedHome + "/mediadlg.XXXXXX";
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        m_dir = dir;
        // Has to come before Registry_Start, so that the registry starts in this test's own
        // folder.
        setenv("VELMOR_HOME", dir.c_str(), 1);
        ASSERT_EQ(FileTypes_Init(), 1);
        ASSERT_EQ(Registry_Start(GetAppVersion()), 1);
        Dialogs_SetHost(&m_dialogs);
    }
    void TearDown() override
    {
        // The host is an object of the fixture or of a test's loop, so the global pointer is
        // cleared before the fixture goes.
        Dialogs_SetHost(nullptr);
        setenv("VELMOR_HOME", m_savedHome.c_str(), 1);
    }

    std::string m_savedHome;
    fs::path m_dir;
    ScriptedDialogHost m_dialogs;
};

}  // namespace

// Each run of the save dialog ends in the job's state and the record stored.
TEST_F(MediaDlg, SaveDialogRunsEndInTheJobAndTheStoredRecord)
{
    const std::string clip = (m_dir / "clip").string();
    // mp4 is looked up for sound with picture and wav for sound alone, matching the streams of the
    // cases that use them.
    const int mp4 = Entry("mp4", true, true, false);
    const int wav = Entry("wav", true, false, false);
    ASSERT_GT(mp4, 0);
    ASSERT_GT(wav, 0);
    { std::ofstream(clip + ".mp4") << "keep"; }

    struct Case {
        const char* name;
        bool audio, video, still;
        // Queues the answers before the dialog runs, in the order they will be asked for.
        std::function<void(ScriptedDialogHost&)> script;
        int result;
        // Stays empty when the run ends without a choice, even if a name was typed on the way.
        std::string path;       // the job's output path after the run
        size_t dialogs;         // file dialogs shown
        size_t prompts;         // replace prompts, each naming the path
        bool stored;
    };
    const Case cases[] = {
        // The name typed carries another type's extension: the chosen type's is written,
        // and replacing is asked for the name written. No, then Cancel.
        {"typed wav, mp4 chosen, no to replacing", true, true, false,
         [&](ScriptedDialogHost& d) {
             // clip.wav with the mp4 type becomes clip.mp4, which exists, so the prompt appears.
             // After No the dialog opens again and takes the second file answer: two dialogs, one
             // prompt.
             d.AnswerFile(ScriptedDialogHost::FileAnswer{clip + ".wav", mp4});
             d.AnswerMessage(kIdNo);
             d.AnswerFile(std::nullopt);
         },
         0, "", 2, 1, false},
        {"typed wav, mp4 chosen, yes to replacing", true, true, false,
         [&](ScriptedDialogHost& d) {
             // Yes accepts the corrected name at once, so one dialog is enough.
             d.AnswerFile(ScriptedDialogHost::FileAnswer{clip + ".wav", mp4});
             d.AnswerMessage(kIdYes);
         },
         1, clip + ".mp4", 1, 1, true},
        {"new name without extension", true, false, false,
         [&](ScriptedDialogHost& d) { d.AnswerFile(ScriptedDialogHost::FileAnswer{clip + "-new", wav}); }, 1,
         clip + "-new.wav", 1, 0, true},
        {"cancel", true, true, false, [&](ScriptedDialogHost& d) { d.AnswerFile(std::nullopt); }, 0, "", 1, 0,
         false},
        {"no writable type for the streams", true, false, true, [](ScriptedDialogHost&) {}, 0, "", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh registry for the case: records of earlier cases must not leak in.
        fs::remove_all(m_dir / "reg");
        fs::create_directories(m_dir / "reg");
        setenv("VELMOR_HOME", (m_dir / "reg").c_str(), 1);
        ASSERT_EQ(Registry_Start(GetAppVersion()), 1);
        ScriptedDialogHost dialogs;
        // Each case has its own host, so the counts of dialogs and prompts start from zero.
        Dialogs_SetHost(&dialogs);
        c.script(dialogs);
        CEncoderMgr job(c.audio, c.video, c.still);
        EXPECT_EQ(MediaDlg_SaveFile(0, 0, job, 0), c.result);
        EXPECT_EQ(job.GetOutputPath().ToUtf8(), c.path);
        ASSERT_EQ(dialogs.files.size(), c.dialogs);
        for (const FileRequest& r : dialogs.files) {
            EXPECT_EQ(r.title, "Save media to:");
            // The dialog's own replace question stays off: it would ask about the name typed,
            // before the extension is corrected.
            EXPECT_FALSE(r.confirmReplace);
        }
        ASSERT_EQ(dialogs.messages.size(), c.prompts);
        // The prompt names clip.mp4, although clip.wav was typed.
        for (const MessageBoxRequest& m : dialogs.messages)
            EXPECT_NE(m.text.find(clip + ".mp4 already exists"), std::string::npos) << m.text;
        const std::optional<SaveInfo> stored = ReadSaveInfo();
        ASSERT_EQ(stored.has_value(), c.stored);
        if (stored) {
            EXPECT_EQ(CStr(stored->lastPath.c_str()).ToUtf8(), c.path);
            ASSERT_EQ(stored->records.size(), 1u);
            // substr(1) drops the dot, so .mp4 is compared as mp4.
            EXPECT_EQ(CStr(stored->records[0].extension.c_str()).ToUtf8(), fs::path(c.path).extension().string().substr(1));
            EXPECT_EQ(stored->records[0].audio, job.GetSelectedPreset(kPresetAudio));
            // The wav run has no video stream, and its record keeps -1 whatever the job answers.
            EXPECT_EQ(stored->records[0].video, c.video ? job.GetSelectedPreset(kPresetVideo) : -1);
        }
    }
    std::ifstream kept(clip + ".mp4");
    std::string content;
    kept >> content;
    EXPECT_EQ(content, "keep");  // the dialog only chooses; the render writes
}

// A stored record: its values restore the panel and so the job, its texts come back in
// their own order, and the next save keeps them.
TEST_F(MediaDlg, StoredRecordRestoresPresetsRateAndTags)
{
    const int mp4 = Entry("mp4", true, true, false);
    SaveInfo info;
    info.lastPath = u"old/File 7.mp4";
    info.filterIndex = mp4 - 1;
    // This id and the rate below differ from the record's 202 and 25, so the checks can tell which
    // source was used.
    info.targetId = 201;
    info.rate = 3.0f;
    // An entry for another type comes first, so taking the first record instead of the one for mp4
    // would fail.
    info.records.push_back({u"wav", -1, -1, 20.0f, 0, u"wa", u"wb", u"wc", u"wd", u"we"});
    info.records.push_back({u"mp4", 1, 2, 25.0f, 202, u"Artist", u"Author", u"Comment", u"Genre", u"Title"});
    WriteSaveInfo(info);

    CEncoderMgr job(true, true, false);
    const std::string out = (m_dir / "restored").string();
    // The name has no extension; the chosen type adds .mp4.
    m_dialogs.AnswerFile(ScriptedDialogHost::FileAnswer{out, mp4});
    // The last argument is the caller's target id. It differs from both stored ids, 201 in the
    // header and 202 in the record.
    ASSERT_EQ(MediaDlg_SaveFile(0, 0, job, 100), 1);
    ASSERT_EQ(m_dialogs.files.size(), 1u);
    EXPECT_EQ(m_dialogs.files[0].startPath, "old/File 7.mp4");
    EXPECT_EQ(m_dialogs.files[0].filterIndex, mp4);
    EXPECT_EQ(job.GetOutputPath().ToUtf8(), out + ".mp4");
    EXPECT_EQ(job.GetTargetId(), 100);  // the caller's id wins over the stored one
    EXPECT_EQ(job.GetFrameRate(), 25.0f);  // the record's rate, chosen in the panel
    EXPECT_EQ(job.GetSelectedPreset(kPresetAudio), 1);
    EXPECT_EQ(job.GetSelectedPreset(kPresetVideo), 2);
    const CMediaTags tags = job.GetTags();
    EXPECT_EQ(tags.GetArtist(), CStr(u"Artist"));
    // The texts cross over to other names here, so each has its own value and a swap would show.
    EXPECT_EQ(tags.GetOrganization(), CStr(u"Author"));
    EXPECT_EQ(tags.GetDescription(), CStr(u"Comment"));
    EXPECT_EQ(tags.GetGenre(), CStr(u"Genre"));
    EXPECT_EQ(tags.GetTitle(), CStr(u"Title"));

    const std::optional<SaveInfo> stored = ReadSaveInfo();
    ASSERT_TRUE(stored);
    // The save writes the id and rate that were used back to the header, in place of 201 and 3.
    EXPECT_EQ(stored->targetId, 100);
    EXPECT_EQ(stored->rate, 25.0f);
    // Still two records: the mp4 one is updated where it stands and not appended again.
    ASSERT_EQ(stored->records.size(), 2u);
    const TypeRecord& r = stored->records[1];
    EXPECT_EQ(r.extension, u"mp4");
    EXPECT_EQ(r.audio, 1);
    EXPECT_EQ(r.video, 2);
    // The record takes over the caller's id as well; its old value was 202.
    EXPECT_EQ(r.size, 100);
    EXPECT_EQ(r.artist, u"Artist");
    EXPECT_EQ(r.author, u"Author");
    EXPECT_EQ(r.comment, u"Comment");
    EXPECT_EQ(r.genre, u"Genre");
    EXPECT_EQ(r.title, u"Title");
    // The other type's record passes through the save untouched.
    EXPECT_EQ(stored->records[0].artist, u"wa");
    EXPECT_TRUE(m_dialogs.messages.empty());
}

// A damaged record (a count of 10^9 in a few bytes) is reported by name and refused
// before anything is made for it; what was read before stays and the dialog opens.
TEST_F(MediaDlg, DamagedRecordCountIsRefusedAndTheDialogStillOpens)
{
    SaveInfo info;
    info.lastPath = u"before.wav";
    info.targetId = 0;
    info.rate = 42.0f;
    info.records.push_back({u"wav", -1, -1, 20.0f, 0, u"a", u"b", u"c", u"d", u"e"});
    // The count says 10^9 while a single record follows.
    WriteSaveInfo(info, 1000000000);

    CEncoderMgr job(true, false, false);
    m_dialogs.AnswerFile(std::nullopt);
    EXPECT_EQ(MediaDlg_SaveFile(0, 0, job, 0), 0);
    // One message for the damage; cancelling the dialog adds none.
    ASSERT_EQ(m_dialogs.messages.size(), 1u);
    EXPECT_NE(m_dialogs.messages[0].text.find("Failed to serialize SaveMediaInfo_32 data from the registry."),
              std::string::npos);
    ASSERT_EQ(m_dialogs.files.size(), 1u);
    // The path stands before the count in the blob, so it was read by the time the count was
    // refused.
    EXPECT_EQ(m_dialogs.files[0].startPath, "before.wav");
    // The rate also stands before the count. It reaches the job although the dialog was cancelled.
    EXPECT_EQ(job.GetFrameRate(), 42.0f);
}

// The open dialog offers every readable type, reopens on the file and type chosen last,
// and remembers nothing when cancelled.
TEST_F(MediaDlg, OpenDialogRemembersTheFileAndType)
{
    // A value of its own, so that a cancelled dialog that cleared the path would be noticed.
    CStr path(u"untouched");
    m_dialogs.AnswerFile(std::nullopt);
    EXPECT_FALSE(MediaDlg_OpenFile(0, path));
    EXPECT_EQ(path, CStr(u"untouched"));
    std::vector<uint8_t> bytes;
    // Cancelling the first dialog must not even create the record.
    EXPECT_FALSE(Registry_ReadBlob(u"OpenMediaInfo_32", bytes));

    const std::string chosen = (m_dir / "a song.flac").string();
    m_dialogs.AnswerFile(ScriptedDialogHost::FileAnswer{chosen, 3});
    ASSERT_TRUE(MediaDlg_OpenFile(0, path));
    EXPECT_EQ(path.ToUtf8(), chosen);
    // The third dialog is cancelled because it is there for its request, which shows what the
    // second one left behind.
    m_dialogs.AnswerFile(std::nullopt);
    EXPECT_FALSE(MediaDlg_OpenFile(0, path));

    ASSERT_EQ(m_dialogs.files.size(), 3u);
    const std::vector<FileFilter> filters = CommonDialogs_ParseFilter(FileTypes_BuildOpenFilter());
    ASSERT_FALSE(filters.empty());
    for (const FileRequest& r : m_dialogs.files) {
        EXPECT_EQ(r.title, "Load media:");
        EXPECT_FALSE(r.save);
        // The count and the last entry stand for the whole list of types; the entries between are
        // not compared.
        ASSERT_EQ(r.filters.size(), filters.size());
        EXPECT_EQ(r.filters.back().patterns, filters.back().patterns);
    }
    // With nothing stored the dialog starts on the first type and without a path.
    EXPECT_EQ(m_dialogs.files[0].filterIndex, 1);
    EXPECT_EQ(m_dialogs.files[0].startPath, "");
    // The second run's choice of type and file comes back, both from the stored record.
    EXPECT_EQ(m_dialogs.files[2].filterIndex, 3);
    EXPECT_EQ(m_dialogs.files[2].startPath, chosen);
}

// Without a dialog: the last used type names a path, and configures a job whose output
// path stays as it is.
TEST_F(MediaDlg, StoredSettingsNameAPathAndConfigureAJob)
{
    const int mp4 = Entry("mp4", true, true, false);
    SaveInfo info;
    info.filterIndex = mp4 - 1;
    info.targetId = 202;
    // Below the lowest rate, so the result shows the limit at work: 3 becomes 5. The record's own
    // 24 is not used on this route, whereas the dialog does take the record's rate.
    info.rate = 3.0f;
    info.records.push_back({u"mp4", 2, 3, 24.0f, 202, u"Ar", u"Au", u"Co", u"Ge", u"Ti"});
    WriteSaveInfo(info);

    CStr path(u"File 1");
    // The path comes in as a bare name and gets the extension of the stored type.
    ASSERT_EQ(MediaDlg_LoadSaveSettings(true, true, path), 1);
    EXPECT_EQ(path, CStr(u"File 1.mp4"));

    CEncoderMgr job(true, true, false);
    // The extension does not match the stored mp4 type, so a path rebuilt from the settings would
    // differ.
    job.SetOutputPath(CStr(u"/keep/this.wav"));
    ASSERT_EQ(MediaDlg_ApplyStoredSettings(job), 1);
    EXPECT_EQ(job.GetOutputPath(), CStr(u"/keep/this.wav"));
    EXPECT_EQ(job.GetTargetId(), 202);
    EXPECT_EQ(job.GetFrameRate(), 5.0f);  // raised into 5..60
    EXPECT_EQ(job.GetSelectedPreset(kPresetAudio), 2);
    EXPECT_EQ(job.GetSelectedPreset(kPresetVideo), 3);
    EXPECT_EQ(job.GetTags().GetOrganization(), CStr(u"Au"));
    EXPECT_EQ(job.GetTags().GetTitle(), CStr(u"Ti"));
    // Neither call may open a dialog.
    EXPECT_TRUE(m_dialogs.files.empty());
}

// Without a stored record a path takes the first type every time: neither a cancelled
// save dialog (which offers the second) nor the open dialog's type changes it (a
// recording's takes changed from .wav to .m4a between attempts).
TEST_F(MediaDlg, WithoutARecordThePathTypeStaysTheDefault)
{
    // Takes the name of the first export type from the table, so the test does not depend on which
    // type that is.
    const std::string expected =
        "Take 001." + FileTypes_GetExtension(FileTypes_BuildExportFilterList(0, true, 0, false)).ToUtf8();
    auto named = [] {
        CStr path(u"Take 001");
        // EXPECT and not ASSERT: the lambda returns a string, and ASSERT can stand only in
        // functions that return void.
        EXPECT_EQ(MediaDlg_LoadSaveSettings(true, false, path), 1);
        return path.ToUtf8();
    };
    EXPECT_EQ(named(), expected) << "first use";
    CEncoderMgr job(true, false, false);
    // The cancelled dialog has to leave nothing behind; a stored second type would change the next
    // name.
    m_dialogs.AnswerFile(std::nullopt);
    EXPECT_EQ(MediaDlg_SaveFile(1, 0, job, 0), 0);
    EXPECT_EQ(named(), expected) << "after a cancelled save dialog";
    CStr opened;
    // The open dialog does store its choice, but in a record of its own, OpenMediaInfo_32, which
    // must not decide the type of a saved path.
    m_dialogs.AnswerFile(ScriptedDialogHost::FileAnswer{(m_dir / "a.flac").string(), 4});
    ASSERT_TRUE(MediaDlg_OpenFile(0, opened));
    EXPECT_EQ(named(), expected) << "after the open dialog";
}

namespace {

// Gives the row of an id in the size table, or -1 if it is not there. The table also has separator
// rows, so SizeRow(102) + 1 can name one of them.
int32_t SizeRow(int32_t id)
{
    const auto rows = TargetSize_GetRows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == id) return int32_t(i);
    return -1;
}

}  // namespace

// The panel run headless: what the user picks ends in the job, and a frame size with an
// encoding of its own fixes the type, the rate and the codecs.
TEST_F(MediaDlg, PanelChoicesEndInTheJob)
{
    using Step = ScriptedDialogHost::PanelStep;
    CMp4Writer mp4Writer;
    const int32_t level3 = 3;
    // Both presets are looked up by their properties and asserted to exist, because -1 as the
    // wanted value would say nothing about the panel.
    const int32_t aac128 = mp4Writer.FindAudioPreset(2, 128000);
    const int32_t h264l3 = mp4Writer.FindVideoPreset(7, &level3);
    ASSERT_GE(aac128, 0);
    ASSERT_GE(h264l3, 0);
    const int mp4Av = Entry("mp4", true, true, false);
    const std::string login = Machine_GetUserName();

    struct Case {
        const char* name;
        bool audio, video, still;
        // With fixed set to 1 the job is a recording, whose rate and size are locked; targetId is
        // the id the caller passes in.
        int32_t fixed, targetId;
        // A step names its kind, the control and a value: a selection uses the number as the row,
        // typing uses the text.
        std::vector<Step> steps;
        int32_t wantTarget;
        float wantRate;  // 0: not checked
        // Runs after the dialog has closed, on the final state of the controls; it may be null
        // when the target id says enough.
        std::function<void(ScriptedFileControls&, CEncoderMgr&)> check;
    };
    // Two cases pick a separator. The row after 102 leads on to 300, the next real size, and the
    // row before 100 leads back to 103, so a separator does not stay selected.
    const Case cases[] = {
        {"row 202 fixes type, rate and codecs", true, true, false, 0, 0, {{Step::kSelect, 2245, SizeRow(202), {}}},
         202, 20.0f,
         [&](ScriptedFileControls& c, CEncoderMgr& job) {
             // typeSelection counts from 0 and Entry from 1, hence the + 1.
             EXPECT_EQ(c.typeSelection + 1, mp4Av);
             EXPECT_FALSE(c.IsEnabled(kFileDlgTypeList));
             // The rate list keeps the rate as the data of its rows, so the value 20 is compared
             // and not a row number.
             EXPECT_EQ(c.ListGetData(2243, c.ListGetSel(2243)), 20);
             EXPECT_EQ(c.ListGetSel(2230), aac128);
             EXPECT_EQ(c.ListGetSel(2233), h264l3);
             for (int32_t id : {2230, 2233, 2243}) EXPECT_FALSE(c.IsEnabled(id)) << id;
             EXPECT_EQ(job.GetSelectedPreset(kPresetAudio), aac128);
             EXPECT_EQ(job.GetSelectedPreset(kPresetVideo), h264l3);
             EXPECT_NE(job.GetOutputPath().Find(u".mp4"), -1);
         }},
        {"a separator below the last row moves down", true, true, false, 0, 100,
         {{Step::kSelect, 2245, SizeRow(102) + 1, {}}}, 300, 0, nullptr},
        {"a separator above the last row moves up", true, true, false, 0, 100,
         {{Step::kSelect, 2245, SizeRow(100) - 1, {}}}, 103, 0, nullptr},
        {"a recording keeps rate and size", true, true, false, 1, 17, {{Step::kSelect, 2243, 5, {}}}, 17, 0,
         [](ScriptedFileControls& c, CEncoderMgr&) {
             // The script tried to pick another rate; the lists for rate and size are locked,
             // while the video codec can still be chosen.
             EXPECT_FALSE(c.IsEnabled(2243));
             EXPECT_FALSE(c.IsEnabled(2245));
             EXPECT_TRUE(c.IsEnabled(2233));
         }},
        {"rate and tags typed", true, true, false, 0, 17,
         {{Step::kSelect, 2243, 5, {}}, {Step::kType, 2237, 0, "My title"}, {Step::kType, 2235, 0, ""}}, 17, 30.0f,
         [](ScriptedFileControls&, CEncoderMgr& job) {
             // The title arrives as typed. Row 5 of the rate list is 30, which the case checks
             // through wantRate.
             EXPECT_EQ(job.GetTags().GetTitle(), CStr(u"My title"));
             // An emptied name stays empty; the login name is not filled in again.
             EXPECT_TRUE(job.GetTags().GetOrganization().IsEmpty());  // the user cleared the name
         }},
        {"a still frame offers images and no tags", false, false, true, 0, 0, {}, 0, 0,
         [](ScriptedFileControls& c, CEncoderMgr& job) {
             for (const std::string& t : c.types) EXPECT_NE(t.find("Image"), std::string::npos) << t;
             for (int32_t id : {2235, 2237, 2239, 2241, 2242}) EXPECT_FALSE(c.IsEnabled(id)) << id;
             // The size still applies to a picture, so its list stays open while the tag fields
             // are locked.
             EXPECT_TRUE(c.IsEnabled(2245));
             EXPECT_TRUE(job.GetTags().GetTitle().IsEmpty());
         }},
        {"an empty author shows the login name; the panel lines up with the type row", true, false, false, 0, 0,
         {}, 0, 0,
         [&](ScriptedFileControls& c, CEncoderMgr& job) {
             // The scripted dialog: client 0..600, type label 10..90, type list 100..500.
             for (int32_t id : {177, 178, 270, 275}) EXPECT_EQ(c.rects[id].left, 10) << id;
             // The labels end where the type label ends, at 90, and the lists below where the type
             // list ends, at 500.
             for (int32_t id : {177, 178, 270, 275}) EXPECT_EQ(c.rects[id].right, 90) << id;
             for (int32_t id : {2230, 2233, 2243, 2245}) EXPECT_EQ(c.rects[id].right, 500) << id;
             EXPECT_EQ(c.rects[332].left, 10);
             EXPECT_EQ(c.rects[332].right, 600);
             EXPECT_EQ(c.rects[345].right - c.rects[345].left, 600);
             for (int32_t id : {179, 120, 181}) EXPECT_EQ(c.rects[id].left, 30) << id;
             // The tag fields stand in two halves of the 600 wide client: the right one starts at
             // 300 + 30, and its fields end at 600 - 30.
             for (int32_t id : {183, 186}) EXPECT_EQ(c.rects[id].left, 330) << id;
             for (int32_t id : {2235, 2237, 2239}) EXPECT_EQ(c.rects[id].right, 300) << id;
             for (int32_t id : {2241, 2242}) EXPECT_EQ(c.rects[id].right, 570) << id;
             EXPECT_EQ(c.texts[2235], login);
             // The name shown is also what the job gets, although nobody typed it.
             EXPECT_EQ(job.GetTags().GetOrganization().ToUtf8(), login);
             // Sound alone has no frame size, so the list is empty.
             EXPECT_EQ(c.ListCount(2245), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty registry; a record from the case before would fill the
        // panel and change the outcome.
        fs::remove_all(m_dir / "reg");
        fs::create_directories(m_dir / "reg");
        setenv("VELMOR_HOME", (m_dir / "reg").c_str(), 1);
        ASSERT_EQ(Registry_Start(GetAppVersion()), 1);
        ScriptedDialogHost dialogs;
        Dialogs_SetHost(&dialogs);
        CEncoderMgr job(c.audio, c.video, c.still);
        // A still takes the first type offered, a job with video mp4, and sound alone wav.
        const int type = c.still ? 1 : c.video ? mp4Av : Entry("wav", true, false, false);
        dialogs.AnswerFile(ScriptedDialogHost::FileAnswer((m_dir / "out").string(), type, c.steps));
        ASSERT_EQ(MediaDlg_SaveFile(c.fixed, 0, job, c.targetId), 1);
        EXPECT_EQ(job.GetTargetId(), c.wantTarget);
        // Rates above 0 are compared; 0 marks a case that makes no claim about the rate.
        if (c.wantRate > 0) {
            EXPECT_EQ(job.GetFrameRate(), c.wantRate);
        }
        if (c.check) c.check(dialogs.panelControls, job);
        // What OK took is what the next dialog starts with for that type.
        const std::optional<SaveInfo> stored = ReadSaveInfo();
        ASSERT_TRUE(stored);
        ASSERT_EQ(stored->records.size(), 1u);
        // For a pick on a separator this is the id of the row moved to, the same as the job's.
        EXPECT_EQ(stored->records[0].size, c.wantTarget);
        EXPECT_EQ(CStr(stored->records[0].author.c_str()), job.GetTags().GetOrganization());
    }
}
