/*
 * Shows a live preview of the chosen sound input and camera and records takes from them into
 * numbered files. BuildGraph connects each selected device to a capture sink and runs the graph.
 * Recording only attaches a writer to those sinks, and ending a take detaches it and runs the
 * graph again for the preview. A tick carries gain and pan to the sinks and levels, duration and
 * size back to the controls. A take must end before the graph is torn down, because ending it
 * needs the graph and the sinks. Settings are loaded and saved through Serialize.
 */
#include "engine/recorddlg/RecordDlg.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "analysis/LevelMeter.h"
#include "browser/drivemon/DriveMon.h"
#include "browser/mediadlg/MediaDlg.h"
#include "engine/CaptureFilter.h"
#include "engine/VideoView.h"
#include "engine/display/Display.h"
#include "export/EncoderMgr.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/DirEnum.h"
#include "foundation/FileSys.h"
#include "foundation/GraphHelpers.h"
#include "foundation/PathText.h"
#include "foundation/TimeValues.h"
#include "media/AudioFormat.h"
#include "media/FilterGraph.h"
#include "media/VideoFormat.h"
#include "platform/capture/CaptureSources.h"
#include "platform/dialogs/DialogHost.h"
#include "platform/window/DeviceNotice.h"
#include "platform/window/devices/DeviceNotices.h"
#include "shell/appopts/AppOpts.h"
#include "shell/settings/Registry.h"
#include "shell/settings/SerializeCallback.h"
#include "shell/skin/GuiMgr.h"
#include "toolkit/CursorHolder.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobAngleDial.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobComboBox.h"
#include "toolkit/GrobDivider.h"
#include "toolkit/GrobEvents.h"
#include "toolkit/GrobLabel.h"
#include "toolkit/PopupMenu.h"

namespace velmor {
namespace {

// Loading in OnCreate and saving in OnDestroy use this same key, so changing it makes the dialog
// start from its defaults.
constexpr const char16_t kSettingsRecord[] = u"Recording module 3";
// These two texts fill row 0 of the device lists, which is why a selection above 0 means a real
// device everywhere below.
constexpr const char16_t kNoAudio[] = u"No Audio Recording";
constexpr const char16_t kNoVideo[] = u"No Video Recording";
constexpr const char kInUseFileText[] = "The file:   \r\n\r\n%s       \r\n\r\ncannot be used as it is currently %s.";
constexpr const char kInvalidFileText[] =
    "The file: \r\n\r\n%s        \r\n\r\ndoes not appear to be valid or cannot be opened. \r\n\r\nThe file might be in "
    "use elsewhere on your computer.";
constexpr const char kWriterFailedText[] = "Failed to initialise the file writer module - Try selecting a different codec";
constexpr const char kLowDiskText[] = "The recording session has been stopped as disk space is running low";
constexpr int32_t kSmallIcon = 109;
constexpr DrawColour kDividerDark = 0x00A0A0A0;
constexpr DrawColour kDividerLight = 0x00FFFFFF;
// Serialize clamps a stored fader maximum to this range, so 5000 loads as 2000 and 20 as 100.
constexpr float kFaderMaxLow = 100.0f, kFaderMaxHigh = 2000.0f;
// A stored window no larger than this and at least this small is taken.
constexpr int32_t kMinWindowSide = 50, kMaxWindowSide = 16384;

// Points to the current dialog without owning it; g_closed holds the object.
CRecordDlg* g_dialog = nullptr;
std::atomic<RecordDlgInUseHook> g_inUseHook{nullptr};
// Owns every dialog that was created successfully, the open one included. An entry stays until
// RecordDlg_FreeClosed finds it without a window and not busy.
std::vector<std::unique_ptr<CRecordDlg>> g_closed;

// Lets the registry functions call CRecordDlg::Serialize. The same adapter serves loading and
// saving, as the archive itself tells the direction.
class CSettingsSerializer : public CSerializeCallback {
public:
    explicit CSettingsSerializer(CRecordDlg& dlg) : m_dlg(dlg) {}
    int Invoke(CBinArchive& archive) override { return m_dlg.Serialize(archive); }

private:
    CRecordDlg& m_dlg;
};

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Takes the pointer by reference and nulls it, so TearDown can run repeatedly without giving up a
// reference twice.
void Release(CCaptureFilter*& filter)
{
    if (filter) filter->Release();
    filter = nullptr;
}

void Release(CCaptureSink*& sink)
{
    if (sink) sink->Release();
    sink = nullptr;
}

}  // namespace

// Finds the lowest free number, so a deleted take's number is used again. With "Take 12" the base
// becomes "Take ", and if only "Take 001.avi" exists the result is "Take 002". "Take7" also gives
// the base "Take ", since a missing space is added. From 1000 on the number simply grows to four
// digits.
CStr RecordDlg_NextTakeName(const CStr& folder, const CStr& takeName)
{
    std::u16string base = Path_GetFileTitle(takeName).GetString();
    while (!base.empty() && IsDigit(base.back())) base.pop_back();
    if (base.empty() || base.back() != u' ') base += u' ';
    CStr name;
    for (int32_t n = 1; n < 1000000; ++n) {
        name.Format(u"%s%03d", base.c_str(), n);
        // The wildcard extension makes a number count as taken whatever file type uses it, so a
        // change of codec does not reuse the name of an older take.
        DirEnum e = DirEnum_Open(folder, name + u".*");
        if (!DirEnum_Next(e)) break;
    }
    return name;
}

// Both parts are cut off, not rounded: 12345678 bytes give 12 and 12345 % 1000 = 345, shown as
// "12.345 MB".
CStr RecordDlg_FormatSize(int64_t bytes)
{
    CStr text;
    text.Format(u"%d.%03d MB", int32_t(bytes / 1000000), int32_t(bytes / 1000 % 1000));
    return text;
}

// Rounds before choosing the side, so 0.4 reads "Balanced" and not "0% Right", while -29.6 becomes
// -30 and reads "Pan: 30% Left".
CStr CRecordDlg::GetPanTip(float pan)
{
    const int32_t v = int32_t(std::lround(pan));
    CStr tip;
    if (v < 0) tip.Format(u"Pan: %d%% Left", -v);
    else if (v == 0) tip = CStr(u"Pan: Balanced");
    else tip.Format(u"Pan: %d%% Right", v);
    return tip;
}

// The ticker is a child grob that only forwards ticks to the dialog. The slower divider limits how
// often the disk space is looked at.
void CRecordDlg::CTicker::OnTick(const CGrobTickInfo& tick) { m_dlg.OnTick(tick.HasFired(kTickDiv300)); }

CRecordDlg::CRecordDlg(WindowId owner) : CWndBase(owner, kRecordDlgTemplate, CPointV(0, 0), 0, kSmallIcon) {}

// A closed dialog can outlive its window in g_closed while a newer one is already open, so the
// global pointer is cleared only if it still points to this object.
CRecordDlg::~CRecordDlg()
{
    EndWindow(0);
    if (g_dialog == this) g_dialog = nullptr;
}

// Gives null for an id that is not one of these buttons, and also for the buttons themselves
// before CreateControls has run.
CGrobButton* CRecordDlg::GetButton(int32_t id) const
{
    switch (id) {
    case kRecRecord: return m_record.get();
    case kRecStop: return m_stop.get();
    case kRecPause: return m_pause.get();
    case kRecChooseFile: return m_chooseFile.get();
    case kRecAudioProps: return m_audioProps.get();
    case kRecVideoProps: return m_videoProps.get();
    case kRecVideoFormat: return m_videoFormat.get();
    case kRecClose: return m_close.get();
    default: return nullptr;
    }
}

// Builds every control in code and takes its place from the dialog template by control id. It must
// run before anything that touches a control, which is why OnCreate calls it ahead of the device
// lists and the settings.
void CRecordDlg::CreateControls()
{
    CGrob& root = GetRoot();
    const int32_t row = DlgRes_FindTemplate(kRecordDlgTemplate);
    const char16_t* captions[3] = {u"Audio Capture Hardware", u"Video Capture Hardware",
                                   u"Choose file name, location & codec"};
    const int32_t captionIds[3] = {kRecAudioLabel, kRecVideoLabel, kRecFileLabel};
    for (int i = 0; i < 3; ++i) {
        m_labels[i] = std::make_unique<CGrobLabel>(&root);
        DlgRes_PlaceGrob(captionIds[i], &root, row, m_labels[i].get());
        m_labels[i]->RemoveFrame();
        m_labels[i]->SetText(CStr(captions[i]));
    }
    for (int32_t id : {kRecDuration, kRecSize}) {
        auto label = std::make_unique<CGrobLabel>(&root);
        DlgRes_PlaceGrob(id, &root, row, label.get());
        label->RemoveFrame();
        (id == kRecDuration ? m_duration : m_size) = std::move(label);
    }
    m_audioList = std::make_unique<CGrobComboBox>(&root, this);
    DlgRes_PlaceGrob(kRecAudioList, &root, row, m_audioList.get());
    m_audioList->SetPromptId(213);
    m_videoList = std::make_unique<CGrobComboBox>(&root, this);
    DlgRes_PlaceGrob(kRecVideoList, &root, row, m_videoList.get());
    m_videoList->SetPromptId(214);

    struct ButtonSpec {
        std::unique_ptr<CGrobButton>* button;
        int32_t id, icon, size, prompt;
    } buttons[] = {
        {&m_record, kRecRecord, 108, 32, 203},        {&m_stop, kRecStop, 73, 24, 204},
        {&m_pause, kRecPause, 125, 24, 205},          {&m_chooseFile, kRecChooseFile, 179, 32, 206},
        {&m_audioProps, kRecAudioProps, 109, 32, 207}, {&m_videoProps, kRecVideoProps, 177, 32, 208},
        {&m_videoFormat, kRecVideoFormat, 178, 32, 209}, {&m_close, kRecClose, 4, 24, 210},
    };
    for (const ButtonSpec& b : buttons) {
        *b.button = std::make_unique<CGrobButton>(&root, this);
        DlgRes_PlaceGrob(b.id, &root, row, b.button->get());
        (*b.button)->SetIcon(CPointV(b.size, b.size), b.icon);
        (*b.button)->SetPromptId(b.prompt);
    }
    // The button keeps its own pressed state, and TogglePause reads that state instead of a
    // separate flag.
    m_pause->SetToggle();
    m_pause->SetChecked(false);

    // The dial runs from -100 to 100, which lets GetPanTip show its value directly as a
    // percentage.
    m_pan = std::make_unique<CGrobAngleDial>(&root, 270.0f, -100.0f, 100.0f, this);
    DlgRes_PlaceGrob(kRecPan, &root, row, m_pan.get());
    m_pan->SetPromptId(211);
    m_meter = std::make_unique<CGrobPowerMeter>(&root, this, false);
    DlgRes_PlaceGrob(kRecMeter, &root, row, m_meter.get());
    m_meter->SetPromptId(212);
    m_preview = std::make_unique<CVideoView>(&root);
    DlgRes_PlaceGrob(kRecPreview, &root, row, m_preview.get());
    m_preview->SetStretch(false);
    m_preview->SetDoubleSize(false);
    m_preview->SetKeepAspect(true);
    const int32_t dividerIds[3] = {kRecDivider1, kRecDivider2, kRecDivider3};
    for (int i = 0; i < 3; ++i) {
        m_dividers[i] = std::make_unique<CGrobDivider>(&root, kDividerHorizontal, kDividerDark, kDividerLight);
        DlgRes_PlaceGrob(dividerIds[i], &root, row, m_dividers[i].get());
    }
    // Created after the controls that its ticks read and, as the last member declared, destroyed
    // before them.
    m_ticker = std::make_unique<CTicker>(&root, *this);
}

// The order matters: Serialize reads into the controls and both devices and checks the stored
// choices against the filled lists, so all of these must exist before the settings load. The graph
// comes after that, built from the restored choices.
void CRecordDlg::OnCreate()
{
    CWndBase::OnCreate();
    CreateControls();
    m_pan->SetValue(0.0f);
    m_audioDevice = std::make_unique<CCaptureDevice>(GetWindow(), kCaptureKindAudio);
    m_videoDevice = std::make_unique<CCaptureDevice>(GetWindow(), kCaptureKindVideo);
    m_duration->SetText(CStr(u"00:00:000"));
    FillDeviceLists();
    CSettingsSerializer serializer(*this);
    if (!Registry_LoadObject(CStr(kSettingsRecord), serializer)) {
        m_folder = AppOpts_GetRecordingsFolder();
        m_takeName = CStr(u"Take 1");
        // Row 0 is the entry for no recording, so the first real device is row 1 and needs a count
        // above 1.
        if (m_audioList->GetCount() > 1) m_audioList->SetCurSel(1);
        if (m_videoList->GetCount() > 1) m_videoList->SetCurSel(1);
    }
    // A record without a folder or a name takes the defaults for them.
    if (m_folder.IsEmpty()) m_folder = AppOpts_GetRecordingsFolder();
    if (m_takeName.IsEmpty()) m_takeName = CStr(u"Take 1");
    DeviceNotices_AddListener(GetWindow());
    BuildGraph();
    UpdateControls();
    UpdateTitle();
}

// Settings are saved first, while the window, controls and devices that Serialize reads still
// exist. The take then ends before TearDown releases its sinks, and the devices go after the
// filters obtained from them.
void CRecordDlg::OnDestroy()
{
    DeviceNotices_RemoveListener(GetWindow());
    CSettingsSerializer serializer(*this);
    Registry_SaveObject(serializer, CStr(kSettingsRecord));
    StopRecording();
    TearDown();
    m_audioDevice.reset();
    m_videoDevice.reset();
    if (g_dialog == this) g_dialog = nullptr;
    CWndBase::OnDestroy();
}

// The flag is cleared even if nothing was moved, so a stored rectangle is applied at most once.
void CRecordDlg::ApplyStoredRect()
{
    if (m_hasStoredRect && GetWindow()) Win_SetWindowRect(GetWindow(), m_storedRect);
    m_hasStoredRect = false;
}

// A busy window only has its close deferred; otherwise it ends at once.
void CRecordDlg::CloseWindow()
{
    if (IsBusy()) DeferClose(0);
    else EndWindow(0);
}

// Index 0 is audio and 1 is video in all three arrays, and the same index is passed on as the kind
// of source to list.
bool CRecordDlg::FillDeviceLists()
{
    CGrobComboBox* lists[2] = {m_audioList.get(), m_videoList.get()};
    CCaptureDevice* devices[2] = {m_audioDevice.get(), m_videoDevice.get()};
    const char16_t* none[2] = {kNoAudio, kNoVideo};
    bool listed = true;
    for (int kind = 0; kind < 2; ++kind) {
        CGrobComboBox& list = *lists[kind];
        const int32_t choice = list.GetCurSel();
        list.ResetContent();
        list.AddString(CStr(none[kind]), false, false, 0, 0);
        std::string error;
        for (const CaptureSource& s : CaptureSource_List(kind, &error))
            list.AddString(CStr(s.friendlyName.c_str()), false, false, 0, 0);
        // An error counts as a failure only if no device was added, that is, if the list holds
        // nothing but its first entry.
        if (!error.empty() && list.GetCount() == 1) listed = false;
        // Without a selection yet, the device's own name is looked up, falling back to row 0. An
        // existing selection is kept by row and limited to the last one: row 3 in a list that
        // shrank to two rows becomes row 1.
        if (choice < 0) {
            const int32_t found = devices[kind] ? list.FindString(devices[kind]->GetName()) : -1;
            list.SetCurSel(found > 0 ? found : 0);
        } else {
            list.SetCurSel(std::min(choice, list.GetCount() - 1));
        }
    }
    return listed;
}

// Replaces the whole graph with one for the current selections. It does not end a take, so callers
// call StopRecording first or know that none is running. The m_building flag turns away a nested
// call while devices are being opened.
void CRecordDlg::BuildGraph()
{
    if (m_building) return;
    m_building = true;
    // Opening devices takes a moment: the wait cursor shows it, on every way out.
    struct WaitCursor {
        CCursorHolder holder;
        WaitCursor() { WaitCursor_Begin(holder); }
        ~WaitCursor() { Cursor_Restore(holder); }
    } wait;
    TearDown();
    FillDeviceLists();
    UpdateControls();
    if (m_audioList->GetCount() <= 1 && m_videoList->GetCount() <= 1) {
        m_building = false;
        return;
    }
    m_graph = new CFilterGraph;
    // Each device is tried on its own, and one that cannot be opened just stays inactive, so the
    // other can still be previewed and recorded. A failed connection further down is stricter and
    // takes the whole graph down.
    if (m_audioList->GetCurSel() > 0) {
        const CStr name = m_audioList->GetSelectedText();
        if (m_audioDevice->Select(name) && (m_audioFilter = m_audioDevice->GetFilter()) &&
            m_graph->AddFilter(m_audioFilter)) {
            m_audioName = name;
            m_audioActive = true;
        }
    }
    if (m_videoList->GetCurSel() > 0) {
        const CStr name = m_videoList->GetSelectedText();
        if (m_videoDevice->Select(name) && (m_videoFilter = m_videoDevice->GetFilter()) &&
            m_graph->AddFilter(m_videoFilter)) {
            m_videoName = name;
            m_videoActive = true;
        }
    }
    bool ok = m_audioActive || m_videoActive;
    if (ok && m_audioActive) {
        m_audioSink = new CCaptureSink(kCaptureKindAudio, nullptr);
        ok = m_graph->AddFilter(m_audioSink) &&
             Dshow_ConnectFilters(m_audioFilter, m_audioSink, m_graph, kMediaKindAudio) == kHrOk;
        if (ok) CaptureMonitor_Build(m_monitor, *m_audioDevice);
    }
    if (ok && m_videoActive) {
        m_videoSink = new CCaptureSink(kCaptureKindVideo, m_preview.get());
        ok = m_graph->AddFilter(m_videoSink) &&
             Dshow_ConnectFilters(m_videoFilter, m_videoSink, m_graph, kMediaKindVideo) == kHrOk;
    }
    // The graph starts as a preview only; StartRecording attaches a writer later.
    if (m_audioSink) m_audioSink->SetWriter(nullptr);
    if (m_videoSink) m_videoSink->SetWriter(nullptr);
    if (ok) ok = m_graph->Run();
    // This flag says that a graph has been built and started. It stays set while the graph is
    // paused or briefly stopped for a take, and only TearDown clears it.
    if (ok) m_graphRunning = true;
    else TearDown();
    UpdateControls();
    m_building = false;
}

// Brings every graph member back to its empty state and can be called when nothing is built. The
// meter is checked because it may not have been created yet.
void CRecordDlg::TearDown()
{
    CaptureMonitor_Release(m_monitor);
    delete m_graph;  // stops the graph and lets go of its filters
    m_graph = nullptr;
    Release(m_audioFilter);
    Release(m_videoFilter);
    Release(m_audioSink);
    Release(m_videoSink);
    m_graphRunning = m_audioActive = m_videoActive = false;
    m_audioName.Empty();
    m_videoName.Empty();
    if (m_meter) m_meter->SetLevelsFromAudio(nullptr);
}

// Uses the active flags that BuildGraph sets, so a path made without a graph is made for no
// streams at all.
CStr CRecordDlg::MakePath() const
{
    CStr path = m_folder + u"/" + m_takeName;
    MediaDlg_LoadSaveSettings(m_audioActive, m_videoActive, path);
    return path;
}

// With nameChosen set, the next take uses this name as it stands instead of the next free number.
void CRecordDlg::SetOutput(const CStr& folder, const CStr& takeName, bool nameChosen)
{
    m_folder = folder;
    m_takeName = takeName;
    m_nameChosen = nameChosen;
    UpdateTitle();
}

// Does nothing during a take or without a running graph. Otherwise it settles a usable path, stops
// the graph, opens the writer, hands it to the sinks and runs the graph again.
void CRecordDlg::StartRecording()
{
    if (m_writer || !m_graphRunning) return;
    NextTakeName();
    CStr path = MakePath();
    if (!File_CanCreate(path)) {
        CStr text, reason;
        // Loaded once into a local, so the pointer that is tested is the one that is called even
        // if the hook is replaced meanwhile.
        const RecordDlgInUseHook hook = g_inUseHook.load();
        if (hook && hook(reason, path))
            text.Format(CStr(kInUseFileText).GetString(), path.GetString(), reason.GetString());
        else
            text.Format(CStr(kInvalidFileText).GetString(), path.GetString());
        MessageBox(text.ToUtf8().c_str(), kMbIconWarning);
        // The user gets one chance to pick another file. After a cancel the path is unchanged, so
        // the second check fails again and the preview simply carries on.
        ChooseFile();
        path = MakePath();
        if (!File_CanCreate(path)) return;
    }
    // Stopped so that no samples arrive while the writer is opened and attached to the sinks.
    m_graph->Stop();
    m_writer = std::make_unique<CEncoderMgr>(m_audioActive, m_videoActive, false);
    MediaDlg_ApplyStoredSettings(*m_writer);
    m_writer->SetOutputPath(path);
    CAudioFormat audio;
    if (m_audioActive) audio.SetDefaultPcm();
    CVideoFormat video;
    if (m_videoActive && m_videoSink) {
        const MediaType type = m_videoSink->GetMediaType();
        // The frame time counts units of 100 ns: 400000 gives 0.04 s and so 25 frames per second.
        // A missing time falls back to 30, which also avoids dividing by zero.
        const double rate = type.timePerFrame > 0 ? 1.0 / (double(type.timePerFrame) * 0.0000001) : 30.0;
        m_writer->SetFrameRate(float(rate));
        // A video height can be negative to mark top-down rows, so only its size is used.
        video.Set(CPointV(type.width, std::abs(type.height)), m_writer->GetFrameRate(), 0, 24, 0, 0);
    }
    CStr error;
    if (m_writer->Open(error, audio, video, 0, 28800.0) == 1) {
        m_outputPath = m_writer->GetOutputPath();
        if (m_audioSink) m_audioSink->SetWriter(m_writer.get());
        if (m_videoSink) m_videoSink->SetWriter(m_writer.get());
        // Neither value can match a real duration or size, so the first tick writes both labels.
        m_shownDuration = -1.0;
        m_shownSize = -1;
        m_graph->Run();
    } else {
        MessageBox(error.IsEmpty() ? kWriterFailedText : error.ToUtf8().c_str(), kMbIconWarning);
        m_writer.reset();
        m_graph->Run();
        // NextTakeName lets a chosen name through once, so the next attempt after a failure keeps
        // this name.
        m_nameChosen = true;
    }
    UpdateControls();
    UpdateTitle();
}

// Pauses the graph and waits for that state, then detaches the sinks so that nothing more reaches
// the writer. Each active stream then gets a null buffer before Close. The graph may run again
// before the writer is freed, because no sink points to it any longer.
void CRecordDlg::EndWriter()
{
    if (!m_writer) return;
    if (m_graph) {
        m_graph->Pause();
        m_graph->WaitForState(FilterState::Paused, 1000);
    }
    if (m_audioSink) m_audioSink->SetWriter(nullptr);
    if (m_videoSink) m_videoSink->SetWriter(nullptr);
    // The casts pick the audio or the video overload, which a plain null could not do.
    if (m_audioActive) m_writer->WriteSamples(static_cast<CAudioBuffer*>(nullptr));
    if (m_videoActive) m_writer->WriteSamples(static_cast<CVideoBuffer*>(nullptr));
    m_writer->Close();
    if (m_graph && m_graphRunning) m_graph->Run();
    m_writer.reset();
}

// Does nothing without a take, so other methods call it freely before they change the graph or the
// output.
void CRecordDlg::StopRecording()
{
    if (!m_writer) return;
    EndWriter();
    UpdateControls();
    if (m_duration) m_duration->SetText(CStr());
    if (m_size) m_size->SetText(CStr());
    UpdateTitle();
}

// Reads the state the button already has after the click. Pausing the graph holds the preview as
// well as the take.
void CRecordDlg::TogglePause()
{
    if (!m_writer || !m_graph) return;
    if (m_pause->IsChecked()) m_graph->Pause();
    else m_graph->Run();
}

// A name the user chose is used once unchanged; the takes after it are numbered from it.
void CRecordDlg::NextTakeName()
{
    if (m_nameChosen) {
        m_nameChosen = false;
        return;
    }
    m_takeName = RecordDlg_NextTakeName(m_folder, m_takeName);
}

void CRecordDlg::ChooseFile()
{
    StopRecording();
    // The temporary encoder manager only carries the path into the file dialog and back out. With
    // no active stream it is set up for audio, so it always has at least one.
    CEncoderMgr job(m_audioActive || !m_videoActive, m_videoActive, false);
    job.SetOutputPath(MakePath());
    // Any result but 1 leaves folder and name as they were, although a running take has already
    // been stopped.
    if (MediaDlg_SaveFile(1, GetWindow(), job, 0) != 1) return;
    const CStr path = job.GetOutputPath();
    m_folder = Path_GetFolder(path);
    m_takeName = Path_GetFileTitle(path);
    m_nameChosen = true;
    UpdateTitle();
}

// The graph is taken down before the format dialog so that the camera is not connected while its
// format changes. The rebuild connects it with the new format and also brings the preview back
// after a cancel.
void CRecordDlg::SetVideoFormat()
{
    StopRecording();
    TearDown();
    m_videoDevice->ShowFormatDlg();
    BuildGraph();
}

void CRecordDlg::UpdateControls()
{
    // Nothing can be updated until the controls have been created.
    if (!m_record) return;
    const bool audio = m_audioList->GetCurSel() > 0;
    const bool video = m_videoList->GetCurSel() > 0;
    const bool recording = m_writer != nullptr;
    m_audioProps->Enable(audio);
    m_meter->Enable(audio);
    m_pan->Enable(audio);
    m_videoProps->Enable(video);
    m_preview->Enable(video);
    m_videoFormat->Enable(video && !recording);
    // Recording needs a running graph: without one Record would do nothing.
    m_record->Enable(!recording && (audio || video) && m_graphRunning);
    m_chooseFile->Enable(!recording && (audio || video));
    m_stop->Enable(recording);
    m_pause->Enable(recording);
    if (!recording) m_pause->SetChecked(false);
}

void CRecordDlg::UpdateTitle()
{
    // The braces hold the take's name while recording, as in "Record  {Take 001}", and are empty
    // otherwise.
    CStr title;
    const CStr take = m_writer ? Path_GetFileTitle(m_outputPath) : CStr();
    title.Format(u"%s  {%s}", u"Record", take.GetString());
    SetCaption(title.ToUtf8().c_str());
}

// Labels are set only when their value has changed. Gain and pan are copied to the sinks on each
// tick while audio is active, which is why the change handlers of the fader and the dial can be
// empty.
void CRecordDlg::OnTick(bool diskCheck)
{
    if (m_writer) {
        const double duration = m_writer->GetWrittenDuration();
        const int64_t size = m_writer->GetBytesWritten();
        if (duration != m_shownDuration) {
            m_shownDuration = duration;
            m_duration->SetText(Time_FormatMinSecMs(duration));
        }
        if (size != m_shownSize) {
            m_shownSize = size;
            m_size->SetText(RecordDlg_FormatSize(size));
        }
        if (diskCheck && DriveMon_IsDiskSpaceLow(m_folder)) {
            // The take ends before the message appears, so nothing more is written while it waits,
            // and later ticks find no writer and do not repeat it.
            StopRecording();
            MessageBox(kLowDiskText, kMbIconInformation);
        }
    }
    if (m_graphRunning && m_audioActive) {
        // The recording sink and the monitor's sink get the same values, so the level shown
        // follows the gain and pan that are recorded.
        for (CCaptureSink* sink : {m_audioSink, m_monitor.sink}) {
            if (!sink) continue;
            sink->SetVolume(m_meter->GetValue());
            sink->SetLevelMax(m_meter->GetMaximum());
            sink->SetPan(m_pan->GetValue());
        }
        CLevelMeter* levels = m_monitor.sink ? m_monitor.sink->GetLevelMeter() : nullptr;
        m_meter->SetLevelsFromAudio(levels);
        // GetLevelMeter returned a reference for the caller, which is given back here.
        if (levels) levels->Release();
    }
}

// Only the loss of a device in use ends the take and the graph. If those devices are still
// present, just the lists are refreshed and a running take goes on. A notice that arrives while
// another is being handled is dropped.
void CRecordDlg::OnDeviceChange(uintptr_t event, intptr_t)
{
    if (event != kDevEventNodesChanged || m_inDeviceChange) return;
    m_inDeviceChange = true;
    if (m_graphRunning) {
        // The flags are copied first because TearDown clears them, and the second device must
        // still be checked after the first was lost.
        const std::pair<bool, CCaptureDevice*> active[2] = {{m_audioActive, m_audioDevice.get()},
                                                            {m_videoActive, m_videoDevice.get()}};
        for (const auto& [on, device] : active) {
            if (!on || CaptureDev_Exists(device->GetKind(), device->GetName())) continue;
            StopRecording();
            TearDown();
            device->Reset();
        }
    }
    FillDeviceLists();
    // Also runs when there was no graph before, so plugging in a device can start the preview
    // without further action.
    if (!m_graphRunning) BuildGraph();
    UpdateControls();
    m_inDeviceChange = false;
}

// Both branches must list the fields in the same order, since the values are stored without names.
// Everything is read before any of it is applied, and the stored numbers are checked one by one.
int CRecordDlg::Serialize(CBinArchive& ar)
{
    CArchiveChunk chunk(ar);
    if (ar.IsStoring()) {
        WinRect rect{};
        GetWindowRect(rect);
        ar.WriteInt(rect.left);
        ar.WriteInt(rect.top);
        ar.WriteInt(rect.right);
        ar.WriteInt(rect.bottom);
        ar.WriteFloat(m_meter->GetValue());
        ar.WriteFloat(m_meter->GetMaximum());
        m_audioDevice->Serialize(ar);
        m_videoDevice->Serialize(ar);
        ar.WriteString(m_folder);
        ar.WriteString(m_takeName);
        ar.WriteInt(m_audioList->GetCurSel());
        ar.WriteInt(m_videoList->GetCurSel());
        chunk.End();
        return 1;
    }
    WinRect rect{};
    rect.left = ar.ReadInt();
    rect.top = ar.ReadInt();
    rect.right = ar.ReadInt();
    rect.bottom = ar.ReadInt();
    const float value = ar.ReadFloat();
    const float maximum = ar.ReadFloat();
    m_audioDevice->Serialize(ar);
    m_videoDevice->Serialize(ar);
    CStr folder, take;
    ar.ReadString(folder);
    ar.ReadString(take);
    const int32_t audioChoice = ar.ReadInt();
    const int32_t videoChoice = ar.ReadInt();
    chunk.End();

    // Only a sane rectangle moves the window, and onto a screen.
    const int64_t width = int64_t(rect.right) - rect.left, height = int64_t(rect.bottom) - rect.top;
    if (width >= kMinWindowSide && height >= kMinWindowSide && width <= kMaxWindowSide && height <= kMaxWindowSide) {
        m_storedRect = WndPlacement_FitOnScreen(rect, Display_GetBestRect(rect), Display_GetPrimaryRect());
        m_hasStoredRect = true;
    }
    if (std::isfinite(maximum)) {
        const float m = std::clamp(maximum, kFaderMaxLow, kFaderMaxHigh);
        // The maximum is set before the value, as the value is limited to the meter's new maximum.
        // Differences up to 0.01 are ignored.
        if (std::fabs(m - m_meter->GetMaximum()) > 0.01f) m_meter->SetMax(m);
    }
    if (std::isfinite(value)) {
        const float v = std::clamp(value, 0.0f, m_meter->GetMaximum());
        if (std::fabs(v - m_meter->GetValue()) > 0.01f) m_meter->SetValue(v);
    }
    m_folder = folder;
    m_takeName = take;
    // A row that no longer exists is ignored, which leaves the selection made when the lists were
    // filled.
    if (audioChoice >= 0 && audioChoice < m_audioList->GetCount()) m_audioList->SetCurSel(audioChoice);
    if (videoChoice >= 0 && videoChoice < m_videoList->GetCount()) m_videoList->SetCurSel(videoChoice);
    return 1;
}

void CRecordDlg::OnButtonClick(CGrobButton* button)
{
    if (button == m_record.get()) StartRecording();
    else if (button == m_stop.get()) StopRecording();
    else if (button == m_pause.get()) TogglePause();
    else if (button == m_chooseFile.get()) ChooseFile();
    else if (button == m_audioProps.get()) m_audioDevice->ShowFilterDlg();
    else if (button == m_videoProps.get()) m_videoDevice->ShowFilterDlg();
    else if (button == m_videoFormat.get()) SetVideoFormat();
    else if (button == m_close.get()) CloseWindow();
}

// The take must end first, since BuildGraph releases the sinks that feed its writer.
void CRecordDlg::OnComboChange(CGrobComboBox*)
{
    StopRecording();
    BuildGraph();
}

// Returns 1 only for the pan dial, whose text depends on its value; 0 means that no text was
// supplied here.
int32_t CRecordDlg::OnCtrlTooltip(CGrob* control, CStr& tooltip)
{
    if (control != m_pan.get()) return 0;
    tooltip = GetPanTip(m_pan->GetValue());
    return 1;
}

void CRecordDlg::OnCtrlRButtonUp(CGrob* control, CGrobMouseEvent& event)
{
    if (control != m_pan.get()) return;
    CPopupMenu menu;
    if (!menu.AppendItem(kRecordPanDefaultCmd, u"Restore to default")) return;
    // The restored value reaches the sinks with the next tick.
    if (menu.Track(event.screenPoint, GetWindow()) == kRecordPanDefaultCmd) m_pan->SetValueNotify(0.0f);
}

void RecordDlg_SetMediaInUseHook(RecordDlgInUseHook hook) { g_inUseHook.store(hook); }

// Reuses the open dialog if there is one, so at most one window is current. Closed dialogs are
// freed here first.
bool RecordDlg_Show(WindowId owner)
{
    RecordDlg_FreeClosed();
    if (!g_dialog) {
        auto dialog = std::make_unique<CRecordDlg>(owner);
        // Set before Create so that RecordDlg_Get already finds the dialog while its window is
        // being made, and taken back if that fails.
        g_dialog = dialog.get();
        if (!dialog->Create(false)) {
            g_dialog = nullptr;
            return false;
        }
        // The window takes the stored rectangle once it is made (creation sizes it to
        // the template).
        dialog->ApplyStoredRect();
        g_closed.push_back(std::move(dialog));
    }
    g_dialog->CWndCore::Show(true);
    g_dialog->ShowNoMove(false);
    return true;
}

CRecordDlg* RecordDlg_Get() { return g_dialog; }

// An open dialog has a window and is kept. A closed one that is still busy is also kept, until a
// later call.
void RecordDlg_FreeClosed()
{
    std::erase_if(g_closed, [](const std::unique_ptr<CRecordDlg>& d) { return !d->GetWindow() && !d->IsBusy(); });
}

}  // namespace velmor
