/*
 * Runs one effect box of a slide-show preset: its drawing, menu and settings dialogs, and the
 * copying of its effect onto the picture items. Refresh picks the template, either the preset's
 * effect or the working copy that a dialog edits, and ApplyToItem then puts it on an item. The
 * first three slots become effects on the picture lane, tied to the item by an attachment word;
 * the others fill a slot of the item's fx record. Menu choices, dialog notices and relevant
 * document events call Restart, so that the pane's pass applies the new state. Refresh and
 * ApplyToItem take no lock themselves.
 */
#include "editors/SlideShowEffects.h"

#include <algorithm>

#include "analysis/ParseEntry.h"
#include "editors/SlwCommon.h"
#include "effects/VFXBase.h"
#include "effects/VTransBase.h"
#include "effects/VideoFX.h"
#include "effects/VideoTrans.h"
#include "effects/tables/VideoFxCatalogue.h"
#include "effects/tables/VideoTransCatalogue.h"
#include "engine/Timeline.h"
#include "foundation/ArchiveChunk.h"
#include "media/VideoBuffer.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecLaneIndex.h"
#include "mixdoc/SpecLock.h"
#include "mixdoc/SpecSlideShowPreset.h"
#include "mixdoc/SpecTimeline.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecTrackFx.h"
#include "shell/skin/SkinGraphics.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobHost.h"
#include "toolkit/GrobIconButton.h"
#include "toolkit/PopupMenu.h"
#include "toolkit/WndCore.h"
#include "toolkit/draw/DrawHelpers.h"
#include "toolkit/draw/GdipShapes.h"

namespace velmor {
namespace {

constexpr int32_t kPrompts[CSlideShowEffectsPane::kSlotCount] = {312, 312, 312, 313, 314, 315};
// The item's owner word of a photo effect slot, and the item's effect slot of the others.
constexpr int32_t kPhotoWords[CSlideShowEffectsPane::kSlotCount] = {2, 3, 4, 2, 2, 2};
// Used by ApplyCrossfadeEffect, so just the last three entries count: index 3 goes to item slot 2,
// index 4 to slot 3 and index 5 to slot 1.
constexpr int32_t kItemSlots[CSlideShowEffectsPane::kSlotCount] = {0, 0, 0, 2, 3, 1};
constexpr int32_t kButtonSize = 16;
constexpr int32_t kEnableWidth = 20;
constexpr int32_t kCornerPercent = 20;
// The effect boxes' colours of the timeline: top, bottom, frame and label of video
// effects, then of transitions.
constexpr int32_t kColourVideoTop = 143;
constexpr int32_t kColourTransitionTop = 147;
constexpr int32_t kColourHot = 155;

bool IsVideoFxCommand(int32_t command)
{
    // The upper bound is exclusive, since the command minus the base is later used as a catalogue
    // index: base + 0 is the first effect, base + count - 1 the last.
    return command >= kVideoFxMenuBase && command < kVideoFxMenuBase + kVideoFxCount;
}

bool IsTransitionCommand(int32_t command)
{
    return command >= kVideoTransMenuBase && command < kVideoTransMenuBase + kVideoTransCount;
}

// The program window the grob tree is drawn in, when it is one of ours.
CWndCore* FindHostWnd(const CGrob& grob)
{
    CGrobHostWindow* host = grob.GetWindow();
    if (!host) return nullptr;
    for (CWndCore* wnd : WndList_Get())
        if (wnd && wnd->GetWindow() == host->GetWindowId()) return wnd;
    return nullptr;
}

}  // namespace

// The index is clamped before the tables are read with it, so -1 gives slot 0. Members are
// initialised in declaration order, so m_index has to stay declared ahead of m_photoWord and
// m_itemSlot.
CSlideShowEffectSlot::CSlideShowEffectSlot(CSlideShowEffectsPane* pane, CSpecSlideShowPreset* preset, int32_t index)
    : CGrob(pane, false),
      m_pane(pane),
      m_preset(preset),
      m_index(std::clamp(index, 0, CSlideShowEffectsPane::kSlotCount - 1)),
      m_photoWord(kPhotoWords[m_index]),
      m_itemSlot(kItemSlots[m_index])
{
    m_fxListener.slot = this;
    m_transListener.slot = this;
    m_enable = std::make_unique<CGrobIconButton>(this, this);
    m_enable->SetText(CStr(u"Enable / Disable"));
    m_enable->SetChecked(true);
    m_properties = std::make_unique<CGrobButton>(this, this);
    m_properties->SetIcon(CPointV(kButtonSize, kButtonSize), kPropertiesIcon);
    m_properties->SetText(CStr(u"Effect Properties"));
    SetPromptId(kPrompts[m_index]);
    // The label colour is the fourth of its group: 143 + 3 = 146 for a video effect, 147 + 3 = 150
    // for the transition.
    SetTextColour(GIDX_GetColour((m_index == kPresetTransitionSlot ? kColourTransitionTop : kColourVideoTop) + 3));
    m_root = SlideShow_FindRoot(m_preset);
    m_crossfadeKind = m_index >= 3 ? 1 : 0;
    CSpecLock lock(kSlwDocLock, m_root);
    m_lane = SlideShow_FindPictureLane(m_root);
    // The slot sends itself the attach event, which keeps the list of subscribed codes in
    // OnSpecEvent alone. That handler takes the document lock again while this one is held.
    const CSpecEvent attach{kSpecEvtAttach, m_root};
    OnSpecEvent(&attach);
}

CSlideShowEffectSlot::~CSlideShowEffectSlot()
{
    // Unsubscribing comes first, so that closing the dialogs cannot bring document events to a
    // half-destroyed slot. The empty name makes CloseDialogs close either dialog, and the working
    // copy goes only after the dialog attached to it.
    CSpecLock lock(kSlwDocLock, m_root);
    if (m_root) m_root->Unsubscribe(this);
    CloseDialogs(CStr());
    ReleaseWorkingCopy();
    lock.Unlock();
    m_properties.reset();
    m_enable.reset();
}

CSpecEffect* CSlideShowEffectSlot::PresetEffect() const { return m_preset ? m_preset->GetEffect(m_index) : nullptr; }

int32_t CSlideShowEffectSlot::GetNameFont() const { return std::clamp(GetFontIndex(), 0, kMaxFontId); }

void CSlideShowEffectSlot::Restart()
{
    if (m_pane) m_pane->RestartPass();
}

void CSlideShowEffectSlot::ReleaseWorkingCopy()
{
    // The template may be the working copy itself. It is moved back to the preset's effect before
    // the release, or it would point at an object this slot no longer holds.
    if (m_template == m_working) m_template = PresetEffect();
    if (m_working) m_working->Release();
    m_working = nullptr;
}

// ---- the worker's side ----

void CSlideShowEffectSlot::Refresh()
{
    // The dialog handlers delete a finished dialog but leave its working copy behind; it is
    // dropped here, and the preset's effect becomes the template again.
    if (!m_fxDialog && !m_transDialog && m_working) ReleaseWorkingCopy();
    CSpecEffect* effect = PresetEffect();
    m_template = m_working ? m_working : effect;
    // Muting is read from the preset's effect even while a working copy is the template, so
    // switching the slot off works with a dialog open.
    m_enabled = effect && !effect->IsMuted() ? 1 : 0;
    m_crossfadeKind = m_index >= 3 ? 1 : 0;
    m_hasSettings = 0;
    if (m_template) {
        // Video effects count as having settings; for a transition the catalogue decides by class
        // id.
        m_hasSettings = 1;
        if (m_template->GetType() == kSpecEffectTransition)
            m_hasSettings = VideoTrans_HasSettingsDialog(m_template->GetClassId()) ? 1 : 0;
    }
}

void CSlideShowEffectSlot::ApplyToItem(CSpecTrack* item)
{
    if (!item) return;
    if (m_crossfadeKind) ApplyCrossfadeEffect(item);
    else ApplyPhotoEffect(item);
}

void CSlideShowEffectSlot::RemovePhotoEffect(CSpecTrack* item)
{
    auto* effect = static_cast<CSpecEffect*>(item->GetAttachment(m_photoWord));
    if (!effect) return;
    // The word is cleared before the lane drops the effect, so the item is not left pointing at a
    // removed one.
    item->SetAttachment(m_photoWord, nullptr);
    CSpecObject* parent = item->GetParent();
    // An item without a lane as parent, which can happen once it is being removed, falls back to
    // the slot's picture lane.
    CSpecLane* lane = parent && parent->IsLane() ? static_cast<CSpecLane*>(parent) : m_lane;
    if (!lane) return;
    // Naming the effect to the pane lets OnSpecEvent tell this removal from one made elsewhere and
    // skip ForgetLaneEffect for it.
    if (m_pane) m_pane->SetOwnRemoval(effect);
    lane->RemoveEffect(effect);
    if (m_pane) m_pane->SetOwnRemoval(nullptr);
}

// Handles an effect taken off the lane by someone else: the items still holding it lose the link,
// so the next ApplyPhotoEffect makes a new effect instead of writing to the removed one. The
// caller must have checked that the parent is a lane, as the cast does not.
void CSlideShowEffectSlot::ForgetLaneEffect(const CSpecEffect* effect)
{
    auto* lane = static_cast<CSpecLane*>(effect->GetParent());
    for (auto* node = lane->GetItems().GetList().GetHead(); node; node = node->next) {
        CSpecTrack* item = node->Data()->value;
        if (item->GetAttachment(m_photoWord) == effect) item->SetAttachment(m_photoWord, nullptr);
    }
}

void CSlideShowEffectSlot::ApplyPhotoEffect(CSpecTrack* item)
{
    CSpecObject* parent = item->GetParent();
    CSpecLane* lane = parent && parent->IsLane() ? static_cast<CSpecLane*>(parent) : m_lane;
    // A muted or empty slot also has to undo what an earlier pass put on the item.
    if (!m_enabled || !m_template || !lane) {
        RemovePhotoEffect(item);
        return;
    }
    auto* effect = static_cast<CSpecEffect*>(item->GetAttachment(m_photoWord));
    // Parameters of one effect class mean nothing to another, so a change of class replaces the
    // effect rather than updating it.
    if (effect && !(effect->GetClassId() == m_template->GetClassId())) {
        RemovePhotoEffect(item);
        effect = nullptr;
    }
    if (!effect) {
        effect = lane->AddEffect();
        if (!effect) return;
        effect->CopyFrom(m_template);
        item->SetAttachment(m_photoWord, effect);
    }
    // Parameters are written only when the checksums differ, which spares items that are already
    // up to date; envelope points are copied on each call.
    if (effect->GetCrc() != m_template->GetCrc()) effect->SetParams(m_template->GetParams(), m_template->GetParamsSize());
    effect->GetEnvelope()->CopyPointsFrom(m_template->GetEnvelope());
    const CSpecTrackFx* fx = item->GetFxPtr();
    const double start = item->GetStart();
    // SetTimeRange takes the end first. An item at 20 with length 5 and fade-in 1 gets 25 and 21,
    // so the effect starts once the fade-in is over; without an fx record it starts at 20.
    effect->SetTimeRange(start + item->GetLength(), start + (fx ? fx->GetFadeIn() : 0.0));
}

void CSlideShowEffectSlot::ApplyCrossfadeEffect(CSpecTrack* item)
{
    CSpecTrackFx* fx = item->GetFxPtr();
    if (!fx) return;
    if (m_enabled && m_template) {
        // The item's fx record holds this effect, so no lane effect or attachment word is
        // involved.
        fx->GetOrCreateSlot(m_itemSlot, m_template);
        return;
    }
    fx->ClearSlot(m_itemSlot);
    // Without a transition the items crossfade with the preset's shape.
    if (m_preset) fx->SetFadeShape(m_preset->GetMode());
}

// ---- menu ----

void CSlideShowEffectSlot::BuildMenu(CPopupMenu& menu)
{
    CSpecLock lock(kSlwDocLock, m_root);
    const CSpecEffect* effect = PresetEffect();
    // This points into the effect, so the lock must be held until the menu has been built.
    const Guid* current = effect ? &effect->GetClassId() : nullptr;
    if (m_index == kPresetTransitionSlot) VideoTrans_BuildMenu(menu, current);
    else VideoFX_BuildMenu(menu, current);
    // An empty slot offers just the catalogue; the commands below appear only on a filled one.
    if (!effect) return;
    // Counted over the whole preset. With three filled slots, one of them muted, filled is 3,
    // disabled 1 and enabled 2, so all the commands appear; with one unmuted effect only clearing
    // this one and disabling are offered.
    int32_t filled = 0, disabled = 0, enabled = 0;
    for (int32_t slot = 0; slot < kPresetSlotCount; ++slot) {
        const CSpecEffect* e = m_preset->GetEffect(slot);
        if (!e) continue;
        ++filled;
        if (e->IsMuted()) ++disabled;
        else ++enabled;
    }
    menu.AppendSeparator();
    menu.AppendItem(kSlwCmdClearEffect, u"Clear this effect");
    if (filled > 1) menu.AppendItem(kSlwCmdClearAllEffects, u"Clear all effects");
    menu.AppendSeparator();
    if (disabled > 0) menu.AppendItem(kSlwCmdEnableAllEffects, u"Enable all effects");
    if (enabled > 0) menu.AppendItem(kSlwCmdDisableAllEffects, u"Disable all effects");
}

void CSlideShowEffectSlot::ShowMenu(CGrobMouseEvent& event)
{
    CPopupMenu menu;
    BuildMenu(menu);
    CGrobHostWindow* host = GetWindow();
    // The lock taken by BuildMenu is already released here, so the document may change while the
    // menu is up. RunMenuCommand therefore locks and looks at the preset afresh.
    const int32_t command = menu.Track(event.screenPoint, host ? host->GetWindowId() : WindowId(0));
    if (command != 0) RunMenuCommand(command);
}

void CSlideShowEffectSlot::RunMenuCommand(int32_t command)
{
    if (!m_preset) return;
    // Stays empty for the clear and enable commands; the chain below relies on that to tell a
    // chosen effect from them.
    CStr name;
    if (IsVideoFxCommand(command)) {
        if (!VideoFX_GetNameByIndex(command - kVideoFxMenuBase, name)) return;
    } else if (IsTransitionCommand(command)) {
        if (!VideoTrans_GetNameByIndex(command - kVideoTransMenuBase, name)) return;
    } else if (command != kSlwCmdClearEffect && command != kSlwCmdClearAllEffects &&
               command != kSlwCmdEnableAllEffects && command != kSlwCmdDisableAllEffects) {
        // Unknown commands leave before a dialog is closed or the pass restarted.
        return;
    }
    CSpecLock lock(kSlwDocLock, m_root);
    // Dialogs go before the preset changes, because clearing or replacing an effect would leave
    // them editing something that is no longer there. Choosing the effect already being edited
    // keeps its dialog.
    CloseDialogs(name);
    if (!name.IsEmpty()) m_preset->SetEffect(m_index, name);
    else if (command == kSlwCmdClearEffect) m_preset->ClearEffect(m_index);
    else if (command == kSlwCmdClearAllEffects) m_preset->ClearAllEffects();
    else if (command == kSlwCmdEnableAllEffects) m_preset->EnableAllEffects(true);
    else if (command == kSlwCmdDisableAllEffects) m_preset->EnableAllEffects(false);
    Restart();
    InvalidateAll();
}

// ---- settings dialogs ----

void CSlideShowEffectSlot::CloseDialogs(const CStr& keepName)
{
    // The member is cleared before the close: the dialog's cancel then finds nothing of
    // ours to delete.
    const CStr editing = m_working ? m_working->GetName() : CStr();
    // The names are compared without regard to case, and an empty keepName never keeps a dialog.
    const bool keep = !keepName.IsEmpty() && editing.CompareNoCase(keepName.GetString()) == 0;
    if (m_fxDialog && !keep) {
        CVFXBase* fx = m_fxDialog;
        m_fxDialog = nullptr;
        VideoFX_CloseDialog(fx);
        delete fx;
    }
    if (m_transDialog && !keep) {
        CVTransBase* transition = m_transDialog;
        m_transDialog = nullptr;
        VideoTrans_CloseDialog(transition);
        delete transition;
    }
}

void CSlideShowEffectSlot::OnPropertiesClick(CGrobButton* sender)
{
    if (sender != m_properties.get()) return;
    CSpecLock lock(kSlwDocLock, m_root);
    CSpecEffect* effect = PresetEffect();
    if (!effect) return;
    const CPointV position(m_properties->GetRect().right, m_properties->GetRect().top);
    CWndCore* host = FindHostWnd(*this);
    const bool transition = m_index == kPresetTransitionSlot;
    // With a dialog already open, a second click skips the creation and shows the same dialog
    // again, keeping its unsaved edits.
    if (transition ? !m_transDialog : !m_fxDialog) {
        ReleaseWorkingCopy();
        // The dialog is attached to a copy, so the preset stays as it was until the dialog reports
        // code 0. Meanwhile Refresh takes the copy as template, which carries the edits to the
        // items as a preview.
        m_working = CSpecEffect::CopyConstruct(effect);
        if (!m_working) return;
        // End first again: the copy runs from 0 to 10, whatever the times of the items.
        m_working->SetTimeRange(10.0, 0.0);
        if (transition) {
            m_transDialog = VideoTrans_CreateForEffect(effect);
            if (m_transDialog) m_transDialog->Attach(m_working);
        } else {
            m_fxDialog = VideoFX_CreateForEffect(effect);
            if (m_fxDialog) m_fxDialog->Attach(m_working);
        }
    }
    if (transition) {
        if (m_transDialog) VideoTrans_ShowDialog(m_transDialog, host, position, &m_transListener);
        return;
    }
    if (!m_fxDialog) return;
    // The photo under the play position, else the first one, as the dialog's picture.
    CVideoBuffer* picture = nullptr;
    // Without a lane, or with an item that has no parse entry, the picture stays null and the
    // dialog is shown all the same.
    if (m_lane) {
        auto* timeline = dynamic_cast<CTimeline*>(m_root);
        const double t = timeline ? timeline->GetPlayPosition() : 0.0;
        m_lane->UpdateEndTime();
        CSpecTrack* item = m_lane->GetTimeIndex().FindAt(t, nullptr, nullptr);
        if (!item) item = m_lane->FindItemAt(0.0);
        CParseEntry* entry = item ? item->GetParseEntry() : nullptr;
        picture = entry ? entry->GetFrame(0.0, item->GetLength()) : nullptr;
        if (picture && picture->IsRGB32()) picture->FlattenAlpha();
    }
    VideoFX_ShowDialog(m_fxDialog, VideoFxDialogParams{host, picture, m_working}, position, &m_fxListener);
    // The frame is held only for the duration of the show call.
    if (picture) picture->Release();
}

// Code 0 stores the dialog's settings in the preset and ends it, 1 ends it without storing, and 2
// refreshes the working copy while the dialog stays open. A notice that arrives after CloseDialogs
// has cleared the member is ignored.
void CSlideShowEffectSlot::OnFxDialog(int32_t what)
{
    CSpecLock lock(kSlwDocLock, m_root);
    if (!m_fxDialog) return;
    CSpecEffect* effect = PresetEffect();
    switch (what) {
    case 0:
        if (effect) {
            m_fxDialog->SaveParams(effect);
            // The envelope points come from the working copy, while the parameters come from the
            // dialog.
            if (m_working) effect->GetEnvelope()->CopyPointsFrom(m_working->GetEnvelope());
        }
        delete m_fxDialog;
        m_fxDialog = nullptr;
        break;
    case 1:
        delete m_fxDialog;
        m_fxDialog = nullptr;
        break;
    case 2:
        if (m_working) m_fxDialog->SaveParams(m_working);
        break;
    default:
        break;
    }
    Restart();
}

// Uses the same codes as OnFxDialog, but saves parameters alone; no envelope is copied for a
// transition.
void CSlideShowEffectSlot::OnTransitionDialog(int32_t what)
{
    CSpecLock lock(kSlwDocLock, m_root);
    if (!m_transDialog) return;
    CSpecEffect* effect = PresetEffect();
    switch (what) {
    case 0:
        if (effect) m_transDialog->SaveParams(effect);
        delete m_transDialog;
        m_transDialog = nullptr;
        break;
    case 1:
        delete m_transDialog;
        m_transDialog = nullptr;
        break;
    case 2:
        if (m_working) m_transDialog->SaveParams(m_working);
        break;
    default:
        break;
    }
    Restart();
}

void CSlideShowEffectSlot::OnEnableToggled(CGrob* sender)
{
    if (sender != m_enable.get() || !m_preset) return;
    CSpecLock lock(kSlwDocLock, m_root);
    // The check box changes the preset, not the items; the restarted pass then applies or removes
    // the effect.
    m_preset->EnableEffect(m_index, m_enable->IsChecked());
    Restart();
}

// ---- document events ----

void CSlideShowEffectSlot::OnSpecEvent(const CSpecEvent* event)
{
    CSpecLock lock(kSlwDocLock, m_root);
    CSpecObject* source = event->source;
    switch (event->code) {
    case kSpecEvtAttach:
        if (m_root)
            for (int32_t code : {kSpecEvtEffectParams, kSpecEvtEffectRemoved, kSpecEvtLaneAdded, kSpecEvtLaneBodyLoaded,
                                 kSpecEvtLaneRemoved, kSpecEvtItemAdded, kSpecEvtItemRemoved, kSpecEvtPresetLoaded,
                                 kSpecEvtPresetDuration, kSpecEvtPresetCrossfade, kSpecEvtPresetSlots,
                                 kSpecEvtPresetMode})
                m_root->Subscribe(code, this);
        break;
    case kSpecEvtLaneRemoved:
        if (source == m_lane) m_lane = nullptr;
        // The pass may be walking that lane's items.
        Restart();
        break;
    case kSpecEvtLaneAdded:
    case kSpecEvtLaneBodyLoaded:
        // The newest picture lane replaces the one held so far; other lanes are ignored.
        if (source && source->IsLane() && static_cast<CSpecLane*>(source)->IsPictureLane()) {
            m_lane = static_cast<CSpecLane*>(source);
            Restart();
        }
        break;
    case kSpecEvtItemRemoved:
        if (source && source->IsItem()) {
            // A photo effect sits on the lane beside the item and would outlive it, so it is
            // removed here. Effects of the other slots are part of the item's own fx record.
            if (!m_crossfadeKind) RemovePhotoEffect(static_cast<CSpecTrack*>(source));
            Restart();
        }
        break;
    case kSpecEvtEffectRemoved:
        // The pane's own removals are left out because RemovePhotoEffect has already cleared the
        // item's word.
        if (!m_crossfadeKind && source && source->IsEffect() && source->GetParent() &&
            source->GetParent()->IsLane() && (!m_pane || source != m_pane->GetOwnRemoval()))
            ForgetLaneEffect(static_cast<CSpecEffect*>(source));
        [[fallthrough]];
    case kSpecEvtEffectParams:
        // Just the preset's effect counts. The pass itself writes parameters to the items' copies,
        // and reacting to those would make it restart itself.
        if (source && source == PresetEffect()) {
            Restart();
            InvalidateAll();
        }
        break;
    case kSpecEvtPresetLoaded:
    case kSpecEvtPresetSlots:
        // The effect's name may have changed, so the box is redrawn as well; the three codes after
        // this alter nothing that the box shows.
        Restart();
        InvalidateAll();
        break;
    case kSpecEvtPresetDuration:
    case kSpecEvtPresetCrossfade:
    case kSpecEvtPresetMode:
        Restart();
        break;
    default:
        break;
    }
}

// ---- the grob ----

void CSlideShowEffectSlot::OnTick(const CGrobTickInfo& tick)
{
    if (!tick.HasFired(kTickDiv50)) return;
    CSpecLock lock(kSlwDocLock, m_root);
    const CSpecEffect* effect = PresetEffect();
    m_enable->Enable(effect != nullptr);
    const bool checked = effect && !effect->IsMuted();
    // The box follows the preset, so changes made through the menu or elsewhere show up here, and
    // it is redrawn only when the state differs.
    if (checked != m_enable->IsChecked()) {
        m_enable->SetChecked(checked);
        m_enable->InvalidateAll();
    }
    bool settings = false;
    if (effect) {
        settings = effect->GetType() != kSpecEffectTransition || VideoTrans_HasSettingsDialog(effect->GetClassId());
    }
    m_properties->Enable(settings);
}

void CSlideShowEffectSlot::SetPlacement(const CRectV& rect)
{
    CGrob::SetPlacement(rect);
    // In a box from 0,0 to 100,60 the check box takes 80 to 100 across and 0 to 16 down, the
    // properties button 0 to 20 across and 44 to 60 down.
    m_enable->SetPlacement(CRectV(rect.right - kEnableWidth, rect.top, rect.right, rect.top + kButtonSize));
    m_properties->SetPlacement(CRectV(rect.left, rect.bottom - kButtonSize, rect.left + kEnableWidth, rect.bottom));
}

void CSlideShowEffectSlot::Paint(CDrawDC& dc, const CRectV& clip)
{
    CRectV meet;
    if (!meet.IntersectionOf(GetRect(), clip)) return;
    const int32_t base = m_index == kPresetTransitionSlot ? kColourTransitionTop : kColourVideoTop;
    const DrawColour top = GIDX_GetColour(base);
    const DrawColour bottom = GIDX_GetColour(base + 1);
    const DrawColour frame = GIDX_GetColour(m_hover ? kColourHot : base + 2);
    Gdip_FillRoundRect(kCornerPercent, dc, GetRect(), m_hover ? 2 : 1, false, frame, top, bottom, true);
    CStr name;
    {
        // The lock covers just the reading of the name; the drawing below works on the local
        // string.
        CSpecLock lock(kSlwDocLock, m_root);
        if (m_preset) name = m_preset->GetEffectName(m_index);
    }
    if (name.IsEmpty()) return;
    CTextFormat format;
    format.colour = IsEnabled() ? GetTextColour() : GetDisabledTextColour();
    format.centre = true;
    format.verticalCentre = true;
    format.endEllipsis = true;
    CRectV text = GetRect();
    // The name starts below the check box's row. In a box only 10 high the top stops at the bottom
    // edge, giving an empty rectangle instead of an inverted one.
    text.top = std::min(text.bottom, text.top + kButtonSize);
    Draw_TextFmt(format, GIDX_GetFont(GetNameFont()), dc, name.GetString(), text);
}

void CSlideShowEffectSlot::OnMouseMove(CGrobMouseEvent& event)
{
    // Only the first move into the box triggers a redraw; OnMouseLeave resets the flag.
    if (!m_hover) {
        m_hover = 1;
        InvalidateAll();
    }
    event.tooltipText = GetText().IsEmpty() ? GetTooltipText() : GetText();
}

void CSlideShowEffectSlot::OnMouseLeave()
{
    m_hover = 0;
    InvalidateAll();
}

int32_t CSlideShowEffectSlot::Serialize(CBinArchive& archive)
{
    // The effect belongs to the preset, so the slot writes no state of its own, only an empty
    // chunk.
    CArchiveChunk chunk(archive);
    chunk.End();
    return 1;
}

}  // namespace velmor
