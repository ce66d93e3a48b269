// The whole-document operations that build a root from other data: a mix from media
// files, a single clip from one file, drops and pastes, clipboard copies through scratch
// roots and the conversions between a mix and a single-clip document.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "analysis/MediaFile.h"
#include "analysis/options/DefaultImageLength.h"
#include "browser/drivemon/RecentUses.h"
#include "foundation/UniqueId.h"
#include "mixdoc/Clipboard.h"
#include "mixdoc/MergeProgress.h"
#include "mixdoc/PasteDialogs.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecListener.h"
#include "mixdoc/SpecPlacement.h"
#include "mixdoc/SpecTimeline.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecTrackFx.h"

namespace velmor {

namespace {

// BuildFromMediaFiles hands this to PasteDialogs_WaitParse together with the paths found. A false
// answer there abandons the build before the document is touched.
constexpr const char16_t* kWaitParseMessage =
    u"One or more audio/video files require parsing. \r\nThese files may not be placed accurately in your mix "
    u"until parsing is complete. \r\n\r\nClick \"Continue\" to populate your mix now with some inaccuracies. \r\n"
    u"Click \"Abort\" to abandon the entire paste operation. \r\n\r\nOtherwise just wait for the relevant files to parse.";
// Lengths and media times closer than this count as equal. It decides whether segments need
// rebuilding and whether a clip's sound and picture belong together.
constexpr double kSameTime = 0.0001;

// A parentless root for working copies, released at the end of the scope.
class CScratch {
public:
    explicit CScratch(int32_t docType) : m_root(CSpecTimeline::New(docType))
    {
        // Throwing here lets the other members use the root without a null check. The destructor
        // does not run after a throwing constructor, so Release is never called on null.
        if (!m_root) throw std::bad_alloc();
    }
    // The scratch root is owned by exactly one object; a copy would release it a second time.
    CScratch(const CScratch&) = delete;
    CScratch& operator=(const CScratch&) = delete;
    ~CScratch() { m_root->Release(); }
    CSpecTimeline* operator->() const { return m_root; }
    CSpecTimeline* Get() const { return m_root; }

private:
    CSpecTimeline* m_root;
};

// Holds the result of CMediaFile::Lookup for the length of a scope and releases it on every way
// out. The pointer is null when the lookup finds nothing, so users must test it first.
struct MediaRef {
    explicit MediaRef(const CStr& path) : media(CMediaFile::Lookup(path)) {}
    ~MediaRef()
    {
        if (media) media->Release();
    }
    MediaRef(const MediaRef&) = delete;
    MediaRef& operator=(const MediaRef&) = delete;
    CMediaFile* media;
};

// The lane of the placement's current set for a kind, made on first use.
CSpecLane* PlacementLane(SpecPlacement& placement, int32_t kind, int32_t laneType, bool stretch)
{
    // A reference into the placement's own table, so the lane made below is found again by the
    // next file of this kind. If AddLane fails the entry stays null and the next call tries again.
    CSpecLane*& lane = placement.chains[kind].lanes[placement.set];
    if (!lane) {
        lane = placement.root->AddLane(laneType);
        // The mode is set just once, when the lane is made; later calls for the same lane ignore
        // their stretch argument.
        if (lane) lane->SetStretchMode(stretch ? 1 : 0);
    }
    return lane;
}

CSpecTrack* FirstItem(CSpecLane* lane)
{
    // Takes a null lane, so a lane search or AddLane result can be passed straight in and a single
    // null check covers both a missing lane and an empty one.
    return lane ? lane->GetItemAt(0) : nullptr;
}

// Envelopes reset and switched off, lane effects removed; every item's envelope back to
// its default and off, its fades and slots reset. A reversed item hands its direction
// to the root's clip-reversed flag.
void StripForClip(CSpecTimeline* root)
{
    for (int32_t i = 0; i < root->GetLaneCount(); ++i) {
        CSpecLane* lane = root->GetLaneAt(i);
        for (CSpecEnvelope* envelope : {lane->GetPanEnvelope(), lane->GetVolumeEnvelope(), lane->GetVideoEnvelope()}) {
            if (!envelope) continue;
            envelope->Clear();
            envelope->SetEnabled(false);
        }
        lane->RemoveAllEffects();
        for (auto* node = lane->GetItems().GetList().GetHead(); node; node = node->next) {
            CSpecTrack* item = node->Data()->value;
            if (CSpecEnvelope* envelope = item->GetPitchEnvelope()) {
                envelope->Clear();
                envelope->SetEnabled(false);
            }
            if (CSpecTrackFx* fx = item->GetFxPtr()) fx->Reset();
            if (item->IsReversed()) {
                item->SetReversed(false);
                // The flag is only raised here, never lowered. A root already marked as reversed
                // stays so even when its items run forward.
                root->SetClipReversed(1);
            }
        }
    }
}

}  // namespace

// ---- building a mix from media files ---------------------------------------------------

int32_t CSpecTimeline::BuildFromMediaFiles(const SpecFileList& list)
{
    // Paths of the audio-only and video files, for the parse question below. Stills and paths
    // without a media object are left out.
    CStrArray collected;
    int32_t audioFiles = 0;
    int32_t videos = 0;
    for (const CStr& path : list.paths) {
        MediaRef ref(path);
        if (!ref.media) continue;
        if (ref.media->IsAudioOnly()) ++audioFiles;
        else if (ref.media->IsVideo()) ++videos;
        else continue;
        collected.Add(path);
    }
    // The question comes up from two audio-only files or two videos on; one of each, or any number
    // of stills, goes straight through. It is asked before Reset, so a refusal keeps the present
    // content.
    if ((audioFiles > 1 || videos >= 2) && !PasteDialogs_WaitParse(collected, CStr(kWaitParseMessage))) return 0;

    Reset();
    SpecPlacement placement;
    placement.root = this;
    placement.overlap = list.overlap;
    placement.stillLength = list.stillLength;
    placement.fadeShape = list.fadeShape;
    placement.alternate = list.alternate;
    // The type must be set before PlaceMediaFile adds the first lane, because lanes take over how
    // their items map time from the kind of document they join.
    m_docType = kSpecDocMix;

    const int32_t count = list.paths.GetCount();
    // The dialog may be null; the build then runs without progress display and cannot be
    // cancelled.
    std::unique_ptr<CMergeProgressDlg> dialog(MergeProgress_OpenDlg());
    if (dialog) {
        CStr text;
        text.Format(u"Processing %d files", count);
        dialog->SetText(text);
        dialog->SetRange(0, count);
    }
    for (int32_t i = 0; i < count; ++i) {
        if (dialog) {
            dialog->SetPos(float(i));
            // Cancelling is checked before each file. It drops the files placed so far and leaves
            // an empty root, since the former content went with the Reset above.
            if (!dialog->IsClosing() && dialog->IsCancelled()) {
                Reset();
                return 0;
            }
        }
        // The last argument goes by the length of the list, not by how many of its files turn out
        // to be usable.
        PlaceMediaFile(placement, list.paths[i], count == 1);
    }
    if (count == 0) return 0;
    // Marking and notifying once, after the loop, shows listeners the finished mix instead of one
    // event per file.
    MarkChanged();
    Notify(kSpecEvtDocRebuilt);
    return 1;
}

void CSpecTimeline::PlaceMediaFile(SpecPlacement& placement, const CStr& path, bool singleFile)
{
    // The media kind picks a lane and a chain. Every item is first added at time 0, and
    // PlaceItemInChain then moves it to its real start. As each kind keeps its own chain, audio
    // files and stills do not push each other along.
    MediaRef ref(path);
    CMediaFile* media = ref.media;
    if (!media) return;
    if (media->IsImage()) {
        if (CSpecLane* lane = PlacementLane(placement, kPlaceStill, kSpecLaneVideo, false)) {
            if (CSpecTrack* item = lane->AddItem(kSpecMediaStill, path, 0.0, 0.0, -1.0, 0.0)) {
                // A lone still keeps the length AddItem gave it. Among several files it is rebuilt
                // to the chosen still length, which has to happen before PlaceItemInChain reads
                // the length.
                if (!singleFile) item->RebuildSegments(false, true, item->GetMediaIn(), placement.stillLength);
                PlaceItemInChain(placement, item, placement.chains[kPlaceStill]);
            }
        }
    } else if (media->IsAudioOnly()) {
        // Only an audio file that is alone in the list gets a lane with stretch mode on.
        if (CSpecLane* lane = PlacementLane(placement, kPlaceAudio, kSpecLaneAudio, singleFile))
            if (CSpecTrack* item = lane->AddItem(kSpecMediaAudio, path, 0.0, 0.0, -1.0, 0.0))
                PlaceItemInChain(placement, item, placement.chains[kPlaceAudio]);
    } else if (media->IsVideoWithoutAudio()) {
        if (CSpecLane* lane = PlacementLane(placement, kPlaceVideo, kSpecLaneVideo, false))
            if (CSpecTrack* item = lane->AddItem(kSpecMediaVideo, path, 0.0, 0.0, -1.0, 0.0))
                PlaceItemInChain(placement, item, placement.chains[kPlaceVideo]);
    } else if (media->IsVideoWithAudio()) {
        // A movie is split into a sound item and a picture item on separate lanes. They have
        // chains of their own, apart from those for plain audio and silent video.
        CSpecLane* audioLane = PlacementLane(placement, kPlaceMovieAudio, kSpecLaneAudio, false);
        CSpecLane* pictureLane = PlacementLane(placement, kPlaceMoviePicture, kSpecLaneVideo, false);
        CSpecTrack* sound = audioLane ? audioLane->AddItem(kSpecMediaAudio, path, 0.0, 0.0, -1.0, 0.0) : nullptr;
        if (sound) PlaceItemInChain(placement, sound, placement.chains[kPlaceMovieAudio]);
        CSpecTrack* picture = pictureLane ? pictureLane->AddItem(kSpecMediaVideo, path, 0.0, 0.0, -1.0, 0.0) : nullptr;
        if (picture) {
            // The picture is fitted to the sound before it is chained, so both chains advance by
            // the same amount and later movies stay in step. With sound of 10.0 and picture of
            // 10.04 the picture is rebuilt to 10.0.
            if (sound && std::fabs(picture->GetLength() - sound->GetLength()) > kSameTime)
                picture->RebuildSegments(false, true, picture->GetMediaIn(), sound->GetLength());
            PlaceItemInChain(placement, picture, placement.chains[kPlaceMoviePicture]);
        }
    } else {
        // Leaving here skips the switch below, so a file of no usable kind does not use up a turn
        // in the alternation.
        return;
    }
    // Sends the next file to the other lane of its kind. The switch is shared by all kinds, so a
    // still between two audio files also counts as a turn.
    if (placement.alternate) placement.set ^= 1;
}

void CSpecTimeline::PlaceItemInChain(SpecPlacement& placement, CSpecTrack* item, SpecPlacementChain& chain)
{
    // A negative overlap lets neighbours overlap, a positive one leaves a gap. With an overlap of
    // -2 and a chain end of 0, two items of length 10 start at 0 and 8, and the chain end moves to
    // 8 and then 16.
    const double length = item->GetLength();
    double overlap = placement.overlap;
    // An item overlaps by at most half its length, so its fade-in and fade-out cannot run into
    // each other. At length 3 an overlap of -2 becomes -1.5. Gaps are not limited.
    if (overlap < 0.0 && -overlap > length / 2.0) overlap = -length / 2.0;
    double start = chain.end;
    // The chain end already contains the previous item's overlap. A shorter item swaps it for its
    // own: if the previous item ends at 10 with -2, the chain end is 8, and an overlap of -1.5
    // gives a start of 8.5. A longer item keeps the previous overlap.
    if (chain.last && length < chain.last->GetLength()) start -= chain.lastOverlap - overlap;

    item->SetStart(start);
    CSpecTrackFx* fx = item->GetFxPtr();
    fx->SetFadeShape(placement.fadeShape);
    fx->SetFadeOutShape(placement.fadeShape);
    if (overlap < 0.0) {
        const double x = -overlap;
        if (chain.last) {
            CSpecTrackFx* previous = chain.last->GetFxPtr();
            // The two fades must match the stretch where the items really overlap, which is the
            // smaller of both overlaps. With a fade-out of 2 before and an overlap of 1.5 now,
            // both become 1.5.
            const double fade = std::min(previous->GetFadeOut(), x);
            previous->SetFadeOut(fade);
            fx->SetFadeIn(fade);
        }
        // Provisional: the next item in the chain may shorten this fade-out to fit its own
        // overlap. The last item keeps it as set.
        fx->SetFadeOut(x);
        fx->SetCrossfadeFlags();
    }
    // The start is read back from the item, so the chain follows the position the item actually
    // holds. The overlap is included here and corrected by the next call if needed.
    chain.end = item->GetStart() + length + overlap;
    chain.last = item;
    chain.lastOverlap = overlap;
}

// ---- single clips -----------------------------------------------------------------------

int32_t CSpecTimeline::LoadSingleMedia(const CStr& path, bool noAudio, bool noPicture)
{
    Reset();
    m_docType = kSpecDocClip;
    // An empty path or the word Text in any case asks for a text clip; no media file is looked up
    // for it.
    const bool text = path.IsEmpty() || path.CompareNoCase(u"Text") == 0;
    bool hasAudio = false, video = false, still = false;
    if (!text) {
        MediaRef ref(path);
        if (ref.media) {
            hasAudio = ref.media->HasAudio();
            video = ref.media->IsVideo();
            still = ref.media->IsImage();
        }
    }
    SetClipLoadFlag(1);
    // The sound lane comes first and is the one part that must succeed: without its item the root
    // is emptied again and 0 is returned.
    if (hasAudio && !noAudio) {
        CSpecLane* lane = AddLane(kSpecLaneAudio);
        if (lane) lane->SetStretchMode(0);
        CSpecTrack* item = lane ? lane->AddItem(kSpecMediaAudio, path, 0.0, 0.0, -1.0, 0.0) : nullptr;
        if (!item) {
            Reset();
            return 0;
        }
        // The clip takes its rate from the sound item. ConvertClipToMix later divides the media
        // span by it to get the played length.
        m_rateFactor = item->GetRate();
    }
    // The noPicture argument holds back video only; a still is added regardless. A file reported
    // as both video and image is treated as a still.
    if ((video && !noPicture) || still) {
        if (CSpecLane* lane = AddLane(kSpecLaneVideo))
            lane->AddItem(video && !still ? kSpecMediaVideo : kSpecMediaStill, path, 0.0, 0.0, -1.0, 0.0);
    }
    if (text) {
        if (CSpecLane* lane = AddLane(kSpecLaneVideo)) lane->AddItem(kSpecMediaText, CStr(), 0.0, 0.0, 0.0, 0.0);
    }
    // Snapping starts switched on for sound without a picture lane only. SnapTime works from the
    // audio item's beat grid in a clip and has nothing to snap to without one.
    SetSnapToGrid(HasAudioLane() && !HasVideoLane() ? 1 : 0);
    MarkChanged();
    Notify(kSpecEvtDocRebuilt);
    return 1;
}

// ---- drops and pastes -------------------------------------------------------------------

int32_t CSpecTimeline::DropFiles(const CUniqueId& receiver, const ClipOffer* data)
{
    CUniqueId source;
    CStrArray paths;
    // A mix takes a mix payload as it stands; a single clip builds only from files.
    const bool payload = IsMix() && Clipboard_IsFormatAvailable(kClipFormatMix, data);
    // With a payload this root itself is the target, so it can already hold the pasted mix when
    // the call returns. Otherwise only paths are asked for.
    if (!Clipboard_GetData(source, payload ? this : nullptr, data, paths, false)) return 0;
    // A single clip ignores its own data; a mix ignores its own content dragged back
    // onto it, which would otherwise be doubled (its clipboard still pastes into it).
    const bool own = IsMix() ? data && !source.Equals(CUniqueId()) && source.Equals(receiver) : source.Equals(receiver);
    if (own) {
        // The payload was read before its source could be compared, so ignoring it means emptying
        // this root again.
        if (payload && !IsEmpty()) Reset();
        return 0;
    }
    // Without paths the drop counts as done only if a payload has filled the root. No recent use
    // is noted in that case.
    if (paths.IsEmpty()) return payload && !IsEmpty() ? 1 : 0;

    int32_t result = 0;
    if (!IsMix()) {
        // A clip holds one file, so further dropped paths are ignored.
        result = LoadSingleMedia(paths[0], false, false);
    } else {
        SpecFileList list;
        list.paths.Copy(paths);
        list.stillLength = double(DefaultImageLength_Get());
        if (paths.GetCount() > 1) {
            // The paste dialog's own defaults, when no dialog is connected.
            list.alternate = 1;
            // Refusing the dialog leaves the result at 0 and builds nothing. A single file skips
            // the dialog and the alternation set above.
            if (PasteDialogs_PasteFiles(list)) result = BuildFromMediaFiles(list);
        } else {
            result = BuildFromMediaFiles(list);
        }
    }
    if (result) {
        // Notes one path per drop, that of the first lane with an item, however many files were
        // placed.
        for (int32_t i = 0; i < GetLaneCount(); ++i) {
            if (CSpecTrack* item = FirstItem(GetLaneAt(i))) {
                RecentUses_Note(item->GetPath());
                break;
            }
        }
    }
    return result;
}

// ---- clipboard copies -------------------------------------------------------------------

namespace {

void ClearSelectionState(CSpecTimeline* root)
{
    // Passing the start twice shrinks the range to no length while keeping its position. The
    // selection of single items is not touched here.
    if (root->GetSelectionEnd() > root->GetSelectionStart())
        root->SetSelectionRange(root->GetSelectionStart(), root->GetSelectionStart());
    for (int32_t i = 0; i < root->GetLaneCount(); ++i) root->GetLaneAt(i)->SetOutsideSelection(0);
}

}  // namespace

int32_t CSpecTimeline::CopyMixToClipboard(const CUniqueId& source, bool drag)
{
    // The work is done on a copy, so clearing the selection state does not change the live
    // document.
    CScratch scratch(m_docType);
    scratch->CopyFrom(this);
    ClearSelectionState(scratch.Get());
    if (scratch->IsEmpty()) return 0;
    return Clipboard_CopyObject(scratch.Get(), source, drag) ? 1 : 0;
}

int32_t CSpecTimeline::CopySelectionToClipboard(const CUniqueId& source, bool drag)
{
    // A negative time means anywhere, and true lets selected lane effects count too.
    if (!HasSelectionAt(true, -1.0)) return 0;
    CScratch scratch(m_docType);
    scratch->CopyFrom(this);
    ClearSelectionState(scratch.Get());
    // Works from the items' and effects' own selection, which ClearSelectionState leaves in place;
    // that call resets just the range and the lane flags.
    scratch->ReduceToSelection();
    if (scratch->IsEmpty()) return 0;
    return Clipboard_CopyObject(scratch.Get(), source, drag) ? 1 : 0;
}

int32_t CSpecTimeline::CopyEffectToClipboard(CSpecLane* lane, CSpecEffect* effect, const CUniqueId& source, bool drag)
{
    if (!lane || !effect) return 0;
    CScratch scratch(m_docType);
    // The original lane serves as the model for the copy. Its items and effects are then removed,
    // so the clipboard gets the lane's settings with this one effect.
    CSpecLane* copy = scratch->AddLane(lane->GetLaneType(), lane, false, false, nullptr);
    if (!copy) return 0;
    copy->RemoveAllItems();
    copy->RemoveAllEffects();
    // A lane outside the selection would arrive in the paste flagged never to play.
    copy->SetOutsideSelection(0);
    CSpecEffect* target = copy->AddEffect();
    if (!target) return 0;
    target->CopyFrom(effect);
    return Clipboard_CopyObject(scratch.Get(), source, drag) ? 1 : 0;
}

int32_t CSpecTimeline::CopyItemToClipboard(CSpecLane* lane, CSpecTrack* item, const CUniqueId& source, bool drag)
{
    if (!lane || !item) return 0;
    CScratch scratch(m_docType);
    CSpecLane* copy = scratch->AddLane(lane->GetLaneType(), lane, false, false, nullptr);
    if (!copy) return 0;
    copy->RemoveAllItems();
    copy->RemoveAllEffects();
    copy->SetOutsideSelection(0);
    // Only the media type matters here; the empty path and zero times are placeholders that
    // CopyFrom replaces.
    CSpecTrack* target = copy->AddItem(item->GetMediaType(), CStr(), 0.0, 0.0, 0.0, 0.0);
    if (!target) return 0;
    target->CopyFrom(item);
    return Clipboard_CopyObject(scratch.Get(), source, drag) ? 1 : 0;
}

void CSpecTimeline::ReduceToSelection()
{
    for (int32_t i = 0; i < GetLaneCount(); ++i) GetLaneAt(i)->RemoveUnselected();
    // Runs backwards because removing a lane moves the later ones down, and a forward loop would
    // skip the lane after each removal.
    for (int32_t i = GetLaneCount() - 1; i >= 0; --i)
        if (GetLaneAt(i)->IsEmpty()) RemoveLaneAt(i);
}

// ---- conversions between a mix and a single clip ------------------------------------

void CSpecTimeline::ConvertClipToMix(CSpecTimeline* target)
{
    if (!target) return;
    if (IsMix()) {
        // A mix needs no conversion and is copied as it stands.
        target->CopyFrom(this);
    } else {
        // Lanes added below are told they belong to a mix: their items map time as a mix's.
        target->m_docType = kSpecDocMix;
        target->RemoveAllLanes();
        // In a mix the direction belongs to each item, so the root's flag is cleared and the items
        // get it through the reversed helper below.
        target->SetClipReversed(0);
        CSpecLane* audioLane = FindFirstLane(0);
        CSpecLane* pictureLane = FindFirstLane(1);
        CSpecTrack* audioItem = FirstItem(audioLane);
        CSpecTrack* pictureItem = FirstItem(pictureLane);
        CSpecTrack* clip = audioItem ? audioItem : pictureItem;
        // The played length is the media span divided by the clip's rate, taken from the sound
        // item if there is one, else from the picture. Media from 10 to 70 at rate 1.5 plays for
        // 40.
        const double length = clip ? (clip->GetMediaOut() - clip->GetMediaIn()) / double(m_rateFactor) : 0.0;
        // Sound and picture count as linked when each lane holds exactly one item, both of the
        // same file with the same media range and start. The item counts are tested first, which
        // guarantees that both items exist before they are read.
        const bool linked = audioLane && pictureLane && audioLane->GetItemCount() == 1 &&
                            pictureLane->GetItemCount() == 1 && audioItem->GetPath() == pictureItem->GetPath() &&
                            std::fabs(audioItem->GetMediaIn() - pictureItem->GetMediaIn()) <= kSameTime &&
                            std::fabs(audioItem->GetMediaOut() - pictureItem->GetMediaOut()) <= kSameTime &&
                            std::fabs(audioItem->GetStart() - pictureItem->GetStart()) <= kSameTime;
        // Gives an item the clip's played length, counted from its media start. An item already
        // within the tolerance keeps its segments.
        auto fit = [&](CSpecTrack* item) {
            item->SetTimeMapMode(2);
            if (std::fabs(item->GetLength() - length) > kSameTime)
                item->RebuildSegments(false, true, item->GetMediaIn(), length);
        };
        auto reversed = [&](CSpecTrack* item) { item->SetReversed(m_clipReversed != 0); };
        if (audioLane) {
            if (CSpecLane* lane = target->AddLane(kSpecLaneAudio, audioLane, false, linked, nullptr)) {
                // A linked sound lane does not stretch, so its item is fitted to the same length
                // as the picture and both stay together. Unlinked sound stretches and is not
                // fitted.
                lane->SetStretchMode(linked ? 0 : 1);
                if (CSpecTrack* item = FirstItem(lane)) {
                    if (!lane->GetStretchMode()) fit(item);
                    reversed(item);
                }
            }
        }
        if (pictureLane) {
            if (CSpecLane* lane = target->AddLane(pictureLane->GetLaneType(), pictureLane, false, false, nullptr)) {
                lane->SetStretchMode(0);
                if (CSpecTrack* item = FirstItem(lane)) {
                    // The picture is fitted even when it is not linked, using the length of the
                    // sound item if the clip has one.
                    fit(item);
                    reversed(item);
                }
            }
        }
    }
    target->m_docType = kSpecDocMix;
    target->MarkChanged();
    target->Notify(kSpecEvtDocRebuilt);
}

void CSpecTimeline::LoadClipFromItem(CSpecTrack* source)
{
    // The source must belong to another root: LoadSingleMedia empties this one first, and the
    // source is still read afterwards.
    if (!source) return;
    const bool audio = source->IsAudio();
    const CStr path = source->GetPath();
    // Exactly one side is loaded: the sound for an audio item, the picture for anything else.
    LoadSingleMedia(path, !audio, audio);
    CSpecLane* lane = FindFirstLane(audio ? 0 : 1);
    CSpecTrack* item = FirstItem(lane);
    if (item) {
        // The copy brings over the source's media range along with its mix settings. StripForClip
        // must follow it, or the envelopes, fades and slots would stay in the clip.
        item->CopyFrom(source);
        StripForClip(this);
        lane->SetStretchMode(0);
        item->SetTimeMapMode(0);
        const double mediaIn = item->GetMediaIn(), mediaOut = item->GetMediaOut();
        item->RebuildSegments(false, true, mediaIn, mediaOut - mediaIn);
        // In a clip an item lies at its own media time. A source playing media 12 to 20 is rebuilt
        // to length 8, starts at 12 and gets the range 12 to 20, wherever it stood in the mix.
        item->SetStart(mediaIn);
        SetMixRangeRaw(mediaIn, mediaOut);
    }
    // With null nothing is exempt, so a selection copied from the source is cleared.
    DeselectAllExcept(nullptr);
    MarkChanged();
    Notify(kSpecEvtDocRebuilt);
}

void CSpecTimeline::LoadClipFromMix(CSpecTimeline* source)
{
    if (!source) return;
    Reset();
    m_docType = kSpecDocClip;
    if (!source->IsMix()) {
        CopyFrom(source);
        // Set again because CopyFrom has replaced the root's content since the first assignment.
        m_docType = kSpecDocClip;
        CSpecTrack* clip = FirstItem(FindFirstLane(0));
        if (!clip) clip = FirstItem(FindFirstLane(1));
        if (clip) SetMixRangeRaw(clip->GetMediaIn(), clip->GetMediaOut());
    } else if (CSpecLane* first = source->GetLaneAt(0); first && FirstItem(first)) {
        // A working mix takes a copy of the first lane, so cropping and shifting leave the source
        // as it is.
        CScratch scratch(kSpecDocMix);
        CSpecLane* lane = scratch->AddLane(first->GetLaneType(), first, true, false, nullptr);
        CSpecTrack* item = FirstItem(lane);
        if (lane && item) {
            lane->CropToRange(false, item->GetStart(), item->GetEnd());
            // Fetched again because cropping may replace the items of the lane, and the earlier
            // pointer must not be used after it.
            item = FirstItem(lane);
        }
        if (lane && item) {
            lane->ShiftBy(-item->GetStart());
            lane->SetStretchMode(0);
            lane->SetMute(0);
            item->SetTimeMapMode(0);
            const double mediaIn = item->GetMediaIn(), mediaOut = item->GetMediaOut();
            // Rebuilt over the whole media span, so one second of the clip is one second of media.
            // The rate factor of 1 set below goes with this.
            item->RebuildSegments(false, true, mediaIn, mediaOut - mediaIn);
            item->SetStart(mediaIn);
            for (auto* node = lane->GetEffects().GetList().GetHead(); node; node = node->next)
                node->Data()->value->ShiftTime(mediaIn);
            if (CSpecLane* added = AddLane(lane->GetLaneType(), lane, true, false, nullptr)) {
                SetMixRangeRaw(mediaIn, mediaOut);
                m_rateFactor = 1.0f;
                added->CropToRange(false, mediaIn, mediaOut);
            }
            SetClipLoadFlag(1);
        }
    }
    // A mix whose first lane holds no item leaves an empty single clip.
    StripForClip(this);
    MarkChanged();
    Notify(kSpecEvtDocRebuilt);
}

}  // namespace velmor
