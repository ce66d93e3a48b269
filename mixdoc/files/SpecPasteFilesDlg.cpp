/*
 * Runs the modal dialog that asks how a batch of media files is to be pasted: sequential or
 * alternate, with a gap or crossfade, a photo length and a fade shape. Opening the window starts a
 * worker thread that looks up each path, drops those that are not usable media and reports back
 * through posted messages. Its result passes through m_handed under m_handLock; the window then
 * takes it over, is enabled and totals the lengths. The caller's list is written on OK alone,
 * after the analysis has finished, and the choices are then saved as the next defaults.
 */
#include "mixdoc/files/SpecPasteFilesDlg.h"

#include <algorithm>

#include "analysis/MediaFile.h"
#include "analysis/options/DefaultImageLength.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/Framework.h"
#include "foundation/TimeValues.h"
#include "mixdoc/PasteDialogs.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/files/WaitParseDlg.h"
#include "platform/post/WindowPost.h"
#include "platform/window/WinMessages.h"
#include "shell/ProgressDlg.h"
#include "shell/settings/Registry.h"
#include "shell/settings/SerializeCallback.h"
#include "timeline/GrobTimeSlider.h"
#include "toolkit/DlgResParser.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobComboBox.h"
#include "toolkit/GrobLabel.h"

namespace velmor {

namespace {

// What the analysis thread asks of the window, which alone touches windows.
constexpr uint32_t kMsgAnalysisOpen = kMsgUser + 0x310;   // wParam: the number of paths
// Counts each path examined, kept or dropped, so the last step reaches the total sent with the
// open message.
constexpr uint32_t kMsgAnalysisStep = kMsgUser + 0x311;   // wParam: paths done
constexpr uint32_t kMsgAnalysisDone = kMsgUser + 0x312;   // the result waits under the hand lock
constexpr int32_t kThreadLevel = 3;
// The skin's time slider icons: a segment's length, a crossfade's.
constexpr int32_t kLengthIcon = 360;
constexpr int32_t kCrossfadeIcon = 361;

// The dialog's remembered choices. The shape is held by name, so it is found again by its text and
// not by its place in the combo box.
struct Settings {
    int32_t alternate = 1;
    double gap = 0.0;
    double photo = 0.0;
    CStr shape;
};

// The serialize callback receives nothing but the archive, so load and save pass the values
// through this global.
Settings g_io;  // the record in transit, on the UI thread only

// Stores or reads the record depending on the archive's direction. Both branches must keep the
// same field order (alternate, gap, photo, shape), since nothing in the stream marks which value
// comes next.
int SerializeSettings(CBinArchive& archive)
{
    archive.Exchange32(g_io.alternate);
    if (archive.IsStoring()) {
        archive.WriteDouble(g_io.gap);
        archive.WriteDouble(g_io.photo);
        archive.WriteString(g_io.shape);
    } else {
        g_io.gap = archive.ReadDouble();
        g_io.photo = archive.ReadDouble();
        archive.ReadString(g_io.shape);
    }
    return 1;
}

}  // namespace

// The summary follows the window's 25-tick flag once the analysis raised its own.
class CSpecPasteFilesDlg::CTicker : public CGrob {
public:
    CTicker(CGrob* parent, CSpecPasteFilesDlg& dlg) : CGrob(parent, false), m_dlg(dlg) {}
    void OnTick(const CGrobTickInfo& tick) override { m_dlg.OnWindowTick(tick); }

private:
    CSpecPasteFilesDlg& m_dlg;
};

// Passes changes of both sliders to one handler. The sender can be ignored because the handler
// works out the enabling and the summary afresh from both values.
class CSpecPasteFilesDlg::CSliderSink : public CGrobTimeSliderListener {
public:
    explicit CSliderSink(CSpecPasteFilesDlg& dlg) : m_dlg(dlg) {}
    void OnTimeSliderChanged(CGrobTimeSlider* /*slider*/) override { m_dlg.OnSliderChanged(); }

private:
    CSpecPasteFilesDlg& m_dlg;
};

// Works on its own copy of the paths, so a cancelled dialog leaves the caller's list as it was.
// The list is kept by reference and must outlive the dialog.
CSpecPasteFilesDlg::CSpecPasteFilesDlg(SpecFileList& result, WindowId owner)
    : CWndBase(owner, kPasteFilesTemplate, CPointV(0, 0), 0, 0),
      CThreadBase(u"CSpecPasteFilesDlg", false),
      m_result(result),
      m_sink(std::make_unique<CSliderSink>(*this))
{
    m_paths.Copy(result.paths);
}

// The worker has to end while the members it uses still exist, so it is stopped here and not left
// to the base class. After OnDestroy the second stop finds no result left to release.
CSpecPasteFilesDlg::~CSpecPasteFilesDlg()
{
    StopAnalysis();
    ReleaseKept();
}

// Ends the worker and releases a result that was handed over but not yet collected by the window.
// It can be called more than once.
void CSpecPasteFilesDlg::StopAnalysis()
{
    // The thread posts to the window and fills the hand-over: it ends before either goes.
    m_stop.store(1);
    StopAll();
    m_thread = nullptr;
    std::lock_guard<std::mutex> hold(m_handLock);
    if (m_handed) {
        for (CMediaFile* media : m_handed->kept) media->Release();
        m_handed.reset();
    }
}

// Each entry of m_kept holds one reference from CMediaFile::Lookup, given back here.
void CSpecPasteFilesDlg::ReleaseKept()
{
    for (CMediaFile* media : m_kept) media->Release();
    m_kept.clear();
}

CGrobButton* CSpecPasteFilesDlg::GetButton(int32_t id) const
{
    switch (id) {
    case kOkId: return m_ok.get();
    case kCancelId: return m_cancel.get();
    case kSequentialId: return m_sequential.get();
    case kAlternateId: return m_alternate.get();
    default: return nullptr;
    }
}

void CSpecPasteFilesDlg::OnCreate()
{
    CWndBase::OnCreate();
    CGrob& root = GetRoot();
    const int32_t row = DlgRes_FindTemplate(kPasteFilesTemplate);
    SetCaption(DlgRes_GetCaption(row).ToUtf8().c_str());

    auto button = [&](int32_t id, bool toggle) {
        auto made = std::make_unique<CGrobButton>(&root, this);
        DlgRes_PlaceGrob(id, &root, row, made.get());
        if (toggle) made->SetToggle();
        else made->SetCentreText(true);
        return made;
    };
    m_ok = button(kOkId, false);
    m_cancel = button(kCancelId, false);
    m_summary = std::make_unique<CGrobLabel>(&root);
    DlgRes_PlaceGrob(kSummaryId, &root, row, m_summary.get());
    m_summary->RemoveFrame();
    m_summary->SetWordBreak();
    m_summary->SetTabs(12);
    m_sequential = button(kSequentialId, true);
    m_alternate = button(kAlternateId, true);

    m_gap = std::make_unique<CGrobTimeSlider>(&root, kCrossfadeIcon, m_sink.get());
    DlgRes_PlaceGrob(kGapId, &root, row, m_gap.get());
    // Positive values are a pause between items, negative ones a crossfade: 2 leaves a gap of 2,
    // -2 overlaps by up to 2.
    m_gap->SetRange(10.0, -10.0);
    m_photo = std::make_unique<CGrobTimeSlider>(&root, kLengthIcon, m_sink.get());
    DlgRes_PlaceGrob(kPhotoId, &root, row, m_photo.get());
    m_photo->SetRange(10.0, 0.05);
    m_photo->SetValue(double(DefaultImageLength_Get()));
    m_gap->SetValue(0.0);

    m_shape = std::make_unique<CGrobComboBox>(&root, this);
    DlgRes_PlaceGrob(kShapeId, &root, row, m_shape.get());
    CStrArray names;
    CSpecEnvelope::FillShapeNames(names);
    for (const CStr& name : names) m_shape->AddString(name, false, false, 0, 0);
    // The first shape stays selected when the saved name is not in the list.
    m_shape->SetCurSel(0);
    for (int i = 0; i < 4; ++i) {
        m_labels[i] = std::make_unique<CGrobLabel>(&root);
        DlgRes_PlaceGrob(kLabelIds[i], &root, row, m_labels[i].get());
        m_labels[i]->RemoveFrame();
    }
    m_alternate->SetChecked(true);
    m_sequential->SetChecked(false);
    LoadSettings();
    m_ticker = std::make_unique<CTicker>(&root, *this);
    UpdateEnabling();
    UpdateSummary();

    // The window stays disabled until the analysis is done. The thread starts last because it
    // posts to this window, and m_stop must be cleared before it runs.
    Win_Enable(GetWindow(), false);
    m_stop.store(0);
    m_thread = Start(kThreadLevel);
}

void CSpecPasteFilesDlg::OnDestroy()
{
    StopAnalysis();
    m_progress.reset();
    CWndBase::OnDestroy();
}

// Starts from the values the controls already show. If no record can be loaded, the controls keep
// the defaults set in OnCreate.
void CSpecPasteFilesDlg::LoadSettings()
{
    g_io = Settings();
    g_io.gap = m_gap->GetValue();
    g_io.photo = m_photo->GetValue();
    g_io.shape = m_shape->GetSelectedText();
    CSerializeFunc serializer(&SerializeSettings);
    if (Registry_LoadObject(CStr(kPasteFilesRecord), serializer) <= 0) return;
    m_alternate->SetChecked(g_io.alternate != 0);
    m_sequential->SetChecked(g_io.alternate == 0);
    m_gap->SetValue(g_io.gap);
    m_photo->SetValue(g_io.photo);
    const int32_t index = m_shape->FindString(g_io.shape);
    if (index >= 0) m_shape->SetCurSel(index);
}

void CSpecPasteFilesDlg::SaveSettings()
{
    g_io.alternate = m_alternate->IsChecked() ? 1 : 0;
    g_io.gap = m_gap->GetValue();
    g_io.photo = m_photo->GetValue();
    g_io.shape = m_shape->GetSelectedText();
    CSerializeFunc serializer(&SerializeSettings);
    Registry_SaveObject(serializer, CStr(kPasteFilesRecord));
}

// Examines the whole list in one call, on the worker thread. It touches no control and tells the
// window about progress through posted messages.
void CSpecPasteFilesDlg::Tick(ThreadTickCtx& ctx)
{
    ctx.stop = 1;
    const WindowId window = GetWindow();
    auto analysis = std::make_unique<Analysis>();
    // Filtering is done on a copy. The window replaces m_paths after it has taken the finished
    // result, so the two threads do not use it at the same time.
    analysis->paths.Copy(m_paths);
    const int32_t total = analysis->paths.GetCount();
    Post_Message(window, kMsgAnalysisOpen, uintptr_t(total), 0);
    int32_t done = 0;
    // The index moves on only when a path is kept, because RemoveAt shifts the next path into the
    // same place. With a.wav, b.txt, c.png and b.txt unusable, i goes 0, 1, 1 while done goes 1,
    // 2, 3. Kept media and remaining paths thus stay in step, entry for entry.
    for (int32_t i = 0; i < analysis->paths.GetCount() && !m_stop.load();) {
        CMediaFile* media = CMediaFile::Lookup(analysis->paths[i]);
        bool keep = false;
        if (media) {
            if (media->IsImage()) analysis->hasPhotos = true;
            keep = media->IsAudioOnly() || media->IsImage() || media->IsVideo();
        }
        if (keep) {
            analysis->kept.push_back(media);
            ++i;
        } else {
            if (media) media->Release();
            analysis->paths.RemoveAt(i);
        }
        Post_Message(window, kMsgAnalysisStep, uintptr_t(++done), 0);
    }
    // A stopped run hands nothing over, so the references gathered so far are given back here.
    if (m_stop.load()) {
        for (CMediaFile* media : analysis->kept) media->Release();
        return;
    }
    {
        // The result waits in a member and the message carries no pointer. If the window closes
        // before the message is handled, StopAnalysis can still find the result and release it.
        std::lock_guard<std::mutex> hold(m_handLock);
        m_handed = std::move(analysis);
    }
    Post_Message(window, kMsgAnalysisDone, 0, 0);
}

bool CSpecPasteFilesDlg::OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case kMsgAnalysisOpen: {
        CStr text;
        text.Format(u"Analysing %d Files", int32_t(wParam));
        m_progress = std::make_unique<CProgressDlg>(GetWindow(), CStr(u"Please Wait..."), false, true, false);
        m_progress->SetText(text);
        m_progress->SetRange(0, int32_t(wParam));
        return true;
    }
    case kMsgAnalysisStep:
        if (m_progress) {
            m_progress->SetPos(float(wParam));
            // Cancel is polled as step messages arrive; one pressed after the last step is caught
            // when the result is collected.
            if (m_progress->IsCancelled()) Close(0);
        }
        return true;
    case kMsgAnalysisDone: {
        std::unique_ptr<Analysis> analysis;
        {
            std::lock_guard<std::mutex> hold(m_handLock);
            analysis = std::move(m_handed);
        }
        // StopAnalysis may already have emptied the hand-over.
        if (!analysis) return true;
        if (m_progress && m_progress->IsCancelled()) {
            for (CMediaFile* media : analysis->kept) media->Release();
            Close(0);
            return true;
        }
        ReleaseKept();
        m_kept = std::move(analysis->kept);
        m_hasPhotos = analysis->hasPhotos;
        m_paths.Copy(analysis->paths);
        m_analysed = true;
        // The window is enabled before the progress dialog it owns goes away, so that activation
        // can return to it.
        Win_Enable(GetWindow(), true);
        m_progress.reset();
        // The totals are left to the next 25-tick flag in OnWindowTick.
        m_summaryDue = true;
        UpdateEnabling();
        return true;
    }
    default:
        return CWndBase::OnMessage(message, wParam, lParam);
    }
}

void CSpecPasteFilesDlg::OnWindowTick(const CGrobTickInfo& tick)
{
    if (m_summaryDue && tick.HasFired(kTickDiv25)) {
        m_summaryDue = false;
        UpdateSummary();
    }
}

// Adds up count and time for audio, video and photos from the kept media and the current slider
// values. Before the analysis is done there are no media and the totals are zero.
void CSpecPasteFilesDlg::UpdateSummary()
{
    if (!m_summary) return;
    const double gap = m_gap->GetValue();
    const double photo = m_photo->GetValue();
    int32_t counts[3] = {0, 0, 0};
    double totals[3] = {0.0, 0.0, 0.0};
    for (CMediaFile* media : m_kept) {
        const bool still = media->IsImage();
        const int32_t kind = still ? 2 : media->IsVideo() ? 1 : 0;
        const double length = still ? photo : media->GetEffectiveDuration();
        counts[kind] += 1;
        // A gap is added once per item, the last included. A crossfade shortens an item by at most
        // half its length: with a gap of -2, an item of 10 counts as 8, but one of 3 counts as
        // 1.5.
        totals[kind] += gap >= 0.0 ? length + gap : length - std::min(-gap, length / 2.0);
    }
    CStr text;
    text.Format(u"%d \tAudio files \t : %s \r\n%d \tVideos    \t : %s \r\n%d \tPhotographs \t : %s", counts[0],
                Time_FormatMinSecMs(totals[0]).GetString(), counts[1], Time_FormatMinSecMs(totals[1]).GetString(),
                counts[2], Time_FormatMinSecMs(totals[2]).GetString());
    m_summary->SetText(text);
}

CStr CSpecPasteFilesDlg::GetSummaryText() const { return m_summary ? m_summary->GetText() : CStr(); }

void CSpecPasteFilesDlg::UpdateEnabling()
{
    if (!m_gap) return;
    // A fade shape matters only where items overlap, and a photo length only if the analysis found
    // an image.
    m_shape->Enable(m_gap->GetValue() < 0.0);
    m_photo->Enable(m_hasPhotos);
}

void CSpecPasteFilesDlg::OnSliderChanged()
{
    UpdateEnabling();
    UpdateSummary();
}

// The shape affects neither the summary nor the enabling; it is read when OK is pressed.
void CSpecPasteFilesDlg::OnComboChange(CGrobComboBox* /*combo*/) {}

void CSpecPasteFilesDlg::OnButtonClick(CGrobButton* button)
{
    // The two toggles act as a pair: a click on either sets both, so exactly one is checked.
    if (button == m_sequential.get() || button == m_alternate.get()) {
        const bool alternate = button == m_alternate.get();
        m_alternate->SetChecked(alternate);
        m_sequential->SetChecked(!alternate);
    } else if (button == m_ok.get()) {
        if (!m_analysed) return;
        // The slider's signed value is passed on, so a crossfade arrives as a negative number.
        m_result.overlap = m_gap->GetValue();
        m_result.stillLength = m_photo->GetValue();
        m_result.fadeShape = CSpecEnvelope::ShapeFromName(m_shape->GetSelectedText().GetString());
        m_result.alternate = m_alternate->IsChecked() ? 1 : 0;
        // These are the filtered paths, without the files the analysis dropped.
        m_result.paths.Copy(m_paths);
        SaveSettings();
        Close(1);
    } else if (button == m_cancel.get()) {
        Close(0);
    }
}

int32_t SpecPasteFilesDlg_Run(SpecFileList& list)
{
    CSpecPasteFilesDlg dlg(list, Framework_GetMainWindow());
    return dlg.DoModal();
}

// Hands the run functions of both paste dialogs over as pointers, so code using PasteDialogs can
// reach them without including the dialog classes.
void PasteDialogs_ConnectDialogs() { PasteDialogs_Connect(&WaitParseDlg_Run, &SpecPasteFilesDlg_Run); }

}  // namespace velmor
