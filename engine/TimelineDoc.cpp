// CTimeline: saving and loading the mix with its per-item media settings, the checks
// of a loaded mix, lane effects from the catalogues, and the services above the engine.
#include <cmath>

#include "analysis/MediaFile.h"
#include "effects/AudioFX.h"
#include "effects/VideoFX.h"
#include "effects/VideoTrans.h"
#include "effects/tables/AudioFxCatalogue.h"
#include "effects/tables/VideoFxCatalogue.h"
#include "effects/tables/VideoTransCatalogue.h"
#include "engine/RenderFile.h"
#include "engine/Timeline.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/Framework.h"
#include "foundation/PathText.h"
#include "foundation/TimeValues.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecText.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/UndoRedoMgr.h"
#include "platform/dialogs/DialogHost.h"

namespace velmor {

namespace {

// The last version whose mixes carry the inner chunk of four values, and the first
// whose mixes carry per-item media settings.
constexpr uint32_t kVersionInnerChunk = 0x0200006C;
// Versions strictly between the two constants carry neither part: after the body and the position,
// Serialize reads nothing more from them.
constexpr uint32_t kVersionItemSettings = 0x040000C8;

TimelineMissingFilesHook g_missingFiles = nullptr;
TimelineUploadHooks g_upload;
TimelineRenderDialogHook g_renderDialog = nullptr;

const char16_t kUndecodableText[] =
    u"All segments in mix \"%s\" that reference the following media files have been removed as the media "
    u"files could not be properly decoded.";
const char16_t kUploadTooLongText[] =
    u"Cannot upload because the current play length of the mix ( %s ) is too long.\r\n\r\nThe maximum allowed is %s";

// An owner of 0 puts the box over the main window, which is how the load check calls it; the
// upload check passes its own parent.
void ShowWarning(uintptr_t owner, const CStr& text)
{
    MessageBoxRequest request;
    request.owner = owner ? WindowId(owner) : Framework_GetMainWindow();
    request.caption = "VelmorPC";
    request.text = text.ToUtf8();
    request.style = kMbOk | kMbIconWarning;
    Dialogs_Host().MessageBox(request);
}

// The next node is fetched before f runs, so f may remove the item it is given, as the load check
// does. It must not remove the following one, since the walk already holds that node.
template <class F>
void ForEachItem(CSpecLane* lane, F f)
{
    for (auto* node = lane->GetItems().GetList().GetHead(); node;) {
        auto* next = node->next;
        f(node->Data()->value);
        node = next;
    }
}

// The stored settings of an item without media record: read and dropped, so the fields
// after them stay in step.
void SkipMediaSettings(CBinArchive& archive)
{
    // The block is read inside its own chunk, just as it was stored, and the bytes are thrown
    // away.
    CArchiveChunk chunk(archive);
    uint8_t block[kMediaValuesBytes];
    archive.ReadBytes(block, sizeof block);
    chunk.End();
}

// Whether a lane effect's class is one this system offers; the audio catalogue lists
// the plug-ins installed here, so an effect of a plug-in missing on this machine goes.
bool EffectIsKnown(const CSpecEffect* effect)
{
    switch (effect->GetType()) {
    case kSpecEffectVideo:
        return VideoFX_IsKnown(effect->GetClassId());
    case kSpecEffectTransition:
        return VideoTrans_FindByGuid(effect->GetClassId()) != nullptr;
    // Audio effects and any type that is neither video nor transition are looked up in the audio
    // catalogue.
    default:
        return AudioFX_IsKnown(effect->GetClassId());
    }
}

}  // namespace

void Timeline_SetMissingFilesHook(TimelineMissingFilesHook hook) { g_missingFiles = hook; }
void Timeline_SetUploadHooks(const TimelineUploadHooks& hooks) { g_upload = hooks; }
void Timeline_SetRenderDialogHook(TimelineRenderDialogHook hook) { g_renderDialog = hook; }

// Stores or loads, in this order: the body, the play position, then one flag per item with its
// media settings after a 1. The flags name no item, so loading must walk lanes and items in
// exactly the order used for storing. Both sections are held while the archive is in use.
int CTimeline::Serialize(CBinArchive& archive, CMediaPacker* packer, MergeProgress* progress, const CStr& fileName)
{
    CSpecLock lock(kSpecLockBoth, this);
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        SerializeBody(archive, packer, progress);
        archive.WriteDouble(GetPlayPosition());
        for (int32_t i = 0; i < GetLaneCount(); ++i)
            ForEachItem(GetLaneAt(i), [&](CSpecTrack* item) {
                CMediaFile* media = item->GetMediaFile();
                archive.WriteInt(media ? 1 : 0);
                // An item without media counts as written: its flag is 0 and no settings follow.
                // The reference from GetMediaFile is given back before a failure throws, so the
                // exception leaks nothing.
                const bool ok = !media || media->SerializeSettings(archive);
                RefPtr_Release(media);
                if (!ok) throw CExcptFile(8);
            });
        chunk.End();
        return 1;
    }
    // The four values of old mixes are read only to move past them; nothing keeps them.
    if (chunk.GetVersion() <= kVersionInnerChunk) {
        CArchiveChunk inner(archive);
        for (int k = 0; k < 4; ++k) archive.ReadInt();
        inner.End();
    }
    SerializeBody(archive, packer, progress);
    // Kept in a local until the checks below are done, because it is applied only to a mix that is
    // accepted.
    const double position = archive.ReadDouble();
    if (chunk.GetVersion() >= kVersionItemSettings) {
        for (int32_t i = 0; i < GetLaneCount(); ++i)
            ForEachItem(GetLaneAt(i), [&](CSpecTrack* item) {
                // Any flag other than 1 means that no settings block follows, so nothing may be
                // read for this item.
                if (archive.ReadInt() != 1) return;
                CMediaFile* media = item->GetMediaFile();
                if (!media) {
                    SkipMediaSettings(archive);
                    return;
                }
                const bool ok = media->SerializeSettings(archive);
                media->Release();
                if (!ok) throw CExcptFile(7);
            });
    }
    chunk.End();
    // The check asks the person about missing files: a playing mix's audio and video
    // threads must not wait on the answer.
    lock.Unlock();
    // A cancelled dialog leaves here, before the position is applied and the undo manager is
    // reset.
    if (!CheckMediaOnLoad(fileName)) return 0;
    SetPlayPosition(position);
    // Comes last, after the checks have removed items and effects, so the reset covers those
    // removals too.
    if (m_undo) m_undo->Reset();
    return 1;
}

// Works in three steps: the missing-files question, removal of items whose media has no parse
// entry, and removal of effects this system does not know. The lock is taken separately for each
// of the last two, so that the question and the warning run without it. The result reflects the
// dialog alone; removed items or effects do not turn it into 0.
int CTimeline::CheckMediaOnLoad(const CStr& fileName)
{
    m_removedEffects.RemoveAll();
    m_missingFiles = 0;
    int result = 1;
    if (g_missingFiles) {
        int32_t listed = 0;
        result = g_missingFiles(this, fileName, &listed);
        // The hook's result counts only when it listed something. With nothing listed the result
        // is forced to 1, so a hook returning 0 then does not reject the mix.
        if (listed) {
            m_missingFiles = 1;
            if (result == 0) return 0;
        } else {
            result = 1;
        }
    }
    // Paths compare exactly: two files whose names differ only in case are two files.
    CStrArray removed;
    {
        CSpecLock lock(kSpecLockBoth, this);
        for (int32_t i = 0; i < GetLaneCount(); ++i) {
            CSpecLane* lane = GetLaneAt(i);
            ForEachItem(lane, [&](CSpecTrack* item) {
                // A text item needs both its text object and that object's parse entry; other
                // items need only their own entry.
                const bool parsed = item->IsText() ? item->GetText() && item->GetText()->GetParseEntry()
                                                   : item->GetParseEntry() != nullptr;
                if (parsed) return;
                // A path is listed once however many items use it. Text items are removed without
                // being listed, so if only those go, no warning appears.
                if (!item->IsText() && !removed.Contains(item->GetPath().GetString())) removed.Add(item->GetPath());
                lane->RemoveItem(item, false);
            });
        }
    }
    // Shown with the document free, like the missing-files question.
    if (!removed.IsEmpty()) {
        CStr text;
        text.Format(kUndecodableText, fileName.GetString());
        text += u"\r\n\r\n";
        for (const CStr& path : removed) {
            text += Path_GetFileName(path);
            text += u"  [ ";
            text += Path_GetFolder(path);
            text += u" ]\r\n";
        }
        ShowWarning(0, text);
    }
    CSpecLock lock(kSpecLockBoth, this);
    for (int32_t i = 0; i < GetLaneCount(); ++i) {
        CSpecLane* lane = GetLaneAt(i);
        for (auto* node = lane->GetEffects().GetList().GetHead(); node;) {
            // Taken before the effect can be removed, since removal may take the current node with
            // it.
            auto* next = node->next;
            CSpecEffect* effect = node->Data()->value;
            if (!EffectIsKnown(effect)) {
                // The name is read before RemoveEffect, after which the effect may no longer
                // exist. Three removed effects of one name leave a single entry.
                if (!m_removedEffects.Contains(effect->GetName().GetString())) m_removedEffects.Add(effect->GetName());
                lane->RemoveEffect(effect);
                lane->SetEffectsChanged();
                lane->MarkChanged();
            }
            node = next;
        }
    }
    return result;
}

// Builds the effect on a detached object first and takes the document lock only to add an effect
// to the lane and copy the prepared one into it. Returns null without a lane, or when either
// object cannot be made.
CSpecEffect* CTimeline::AddLaneEffect(CSpecLane* lane, int32_t kind, const char16_t* name, double start, double end)
{
    if (!lane) return nullptr;
    CSpecEffect* prepared = SpecObject_New<CSpecEffect>(nullptr);
    if (!prepared) return nullptr;
    switch (kind) {
    case kSpecEffectAudio:
        // A name the catalogue does not have still gives an effect: it gets its type but no class
        // from the catalogue. The other two kinds do the same.
        if (const AudioFxRow* row = AudioFX_FindByName(name)) AudioFX_InitEffect(row->clsid, prepared);
        else prepared->SetType(kind);
        break;
    case kSpecEffectVideo:
        if (const VideoFxRow* row = VideoFX_FindByName(name)) VideoFX_InitEffect(row->clsid, prepared);
        else prepared->SetType(kind);
        break;
    // Every kind other than audio and video is looked up as a transition, but only the transition
    // kind has its envelope switched off below.
    default:
        if (const VideoTransRow* row = VideoTrans_FindByName(name)) VideoTrans_InitEffect(prepared, row->clsid);
        else prepared->SetType(kind);
        break;
    }
    // The end comes first and the start second, the reverse of this method's own parameters.
    prepared->SetTimeRange(end, start);
    if (kind == kSpecEffectAudio) AudioFX_SetDefaultEnvelope(prepared);
    else if (kind == kSpecEffectVideo) VideoFX_SetDefaultEnvelope(prepared);
    else if (kind == kSpecEffectTransition) prepared->SetEnvelopeEnabled(false);
    CSpecEffect* effect = nullptr;
    {
        CSpecLock lock(kSpecLockBoth, this);
        effect = lane->AddEffect();
        if (effect) effect->CopyFrom(prepared);
    }
    // The lane's effect has its own copy by now, so the prepared one is given back whether or not
    // adding succeeded.
    prepared->Release();
    return effect;
}

int CTimeline::CheckUploadLength(uintptr_t parent)
{
    // Without the upload services there is nothing to upload to.
    if (!g_upload.getPlayLengthLimit) return 0;
    double start = 0.0, end = 0.0;
    RenderFile_GetRenderRange(this, start, end);
    const double length = end - start;
    // Runs before the limit is asked for, so the limit comes from an up-to-date configuration.
    if (g_upload.checkConfig) g_upload.checkConfig();
    CStr limitText;
    const double limit = g_upload.getPlayLengthLimit(limitText);
    // The small tolerance absorbs rounding: with a limit of 600 seconds, a length of 600.00005
    // passes and 600.001 is refused. A negative limit refuses every length.
    if (limit >= 0.0 && length - limit < 0.0001) {
        return g_upload.openUploadDialog ? g_upload.openUploadDialog(this, CStr(), GetTargetFrameSize(), parent) : 0;
    }
    CStr text;
    text.Format(kUploadTooLongText, Time_FormatHMS(length).GetString(), limitText.GetString());
    ShowWarning(parent, text);
    return 0;
}

// Returns 0 when no dialog is connected, otherwise the dialog's own result. stillTime is passed on
// unchanged, so a negative value still asks for the play range.
int CTimeline::ShowRenderDialog(uintptr_t owner, double stillTime)
{
    if (!g_renderDialog) return 0;
    CStr title;
    GetName(title);
    return g_renderDialog(this, title, owner, stillTime);
}

}  // namespace velmor
