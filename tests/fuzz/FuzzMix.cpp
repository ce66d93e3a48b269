// Targets of the mix document: the body, each chunk alone, a paste merged into an open
// mix, the undo image restore and the journal's decompression.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "FuzzEntry.h"
#include "editors/SlideShowPresets.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "foundation/Guid.h"
#include "media/MemMgr.h"
#include "media/XBuffer.h"
#include "mixdoc/Clipboard.h"
#include "mixdoc/EffectCatalogue.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecFileStore.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecPool.h"
#include "mixdoc/SpecSlideShowPreset.h"
#include "mixdoc/SpecText.h"
#include "mixdoc/SpecTimeline.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecTrackFx.h"
#include "mixdoc/UndoRedoMgr.h"

namespace velmor {
namespace {

// Drives the loaders of the mix document, its chunks, presets, clipboard payloads, undo images and
// journal records with arbitrary bytes, then uses what they accept, because a load that returns
// may still leave state that a later save or tempo change cannot handle. Run functions decode an
// input and load it into newly built objects; seed functions make well-formed inputs, largely by
// saving such objects. Refused separates the expected exceptions from other failures.
// FuzzMix_FillRich supplies the content of many seeds, and several functions reach its lanes by
// index, so their order matters.
struct Releaser {
    void operator()(CRefObject* object) const { object->Release(); }
};
template <class T>
using Ref = std::unique_ptr<T, Releaser>;

// The result is a copy, so it stays valid after the archive is gone. An archive without a buffer
// gives an empty string.
std::string Bytes(CBinArchive& archive)
{
    const uint8_t* bytes = archive.GetBuffer();
    return bytes ? std::string(reinterpret_cast<const char*>(bytes), size_t(archive.GetLength())) : std::string();
}

template <class Object>
std::string SaveObject(Object& object)
{
    CBinArchive archive;
    archive.OpenMemoryWrite(0);
    object.Serialize(archive);
    return Bytes(archive);
}

// The refusals a loader may give for bytes that are no document: the program's open,
// paste and restore paths catch exactly these.
template <class F>
bool Refused(F&& load)
{
    // Returns false only when the load ran to its end. Exceptions of other types pass through to
    // the caller, so they are not mistaken for a refusal. Callers that ignore the result use this
    // just to end a step quietly.
    try {
        load();
        return false;
    } catch (const CExcptFile&) {
    } catch (const std::bad_alloc&) {
    }
    return true;
}

}  // namespace

// Other functions depend on this content: EnvelopeSeeds reads lane 0 and its first item,
// EffectSeeds reads lane 1 and slot 2 of its first item, and RunUndoImage removes lane 2. Changing
// the order of the lanes or dropping an item means changing those too.
void FuzzMix_FillRich(CSpecTimeline& root)
{
    root.SetOutputLevel(80.0f);
    root.SetMasterPan(-20.0f);
    root.SetLoopRegion(4.0, 8.0);
    root.SetSelectionRange(2.0, 12.0);
    root.SetZoomScale(0.096);
    CSpecLane* audio = root.AddLane(kSpecLaneAudio);
    CSpecLane* video = root.AddLane(kSpecLaneVideo);
    CSpecLane* titles = root.AddLane(kSpecLaneVideo);
    // A failed creation throws instead of leaving a half-filled mix, which would make poorer seeds
    // and break the lookups by index.
    if (!audio || !video || !titles) throw std::bad_alloc();
    for (int i = 0; i < 3; ++i) {
        // The starts are 2, 7 and 12, each item using 0.5 to 4.5 of its media. At unchanged speed
        // that is 4 long, which leaves a gap of 1 before the next. The first item stays plain, the
        // second is mapped by tempo and the third is reversed, so one lane covers the three cases.
        CSpecTrack* item = audio->AddItem(kSpecMediaAudio, CStr(u"/nonexistent/bed.wav"), 2.0 + 5.0 * i, 0.5, 4.5, 0.0);
        if (!item) throw std::bad_alloc();
        item->GetFxPtr()->SetFadeIn(0.25);
        item->GetFxPtr()->SetFadeOut(0.5);
        item->GetPitchEnvelope()->SetEnabled(true);
        // The point is given in timeline time, not relative to the item, hence the item's start in
        // the sum: 3.0 for the first item.
        item->GetPitchEnvelope()->InsertPointAt(0.8f, 1, item->GetStart() + 1.0);
        if (i == 1) item->SetTimeMapMode(kSpecMapTempo);
        if (i == 2) item->SetReversed(true);
    }
    for (int i = 0; i < 2; ++i) {
        CSpecTrack* item = video->AddItem(kSpecMediaVideo, CStr(u"/nonexistent/shot.mov"), 1.0 + 4.0 * i, 0.0, 3.5, 0.0);
        if (!item) throw std::bad_alloc();
        item->GetFxPtr()->SetFadeIn(0.5);
        if (CSpecEffect* slot = item->GetFxPtr()->CreateSlot(2)) {
            const uint8_t params[] = {1, 2, 3, 4, 5, 6, 7, 8};
            slot->SetParams(params, sizeof params);
        }
    }
    CSpecEffect* effect = video->AddEffect();
    if (!effect) throw std::bad_alloc();
    effect->Init(Guid{0x12345678, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}}, CStr(u"Echo"), 1);
    effect->SetTimeRange(9.0, 3.0);
    // Parameters are passed as raw bytes with a length in bytes, so these three floats count as
    // 12.
    const float params[] = {0.5f, 0.25f, 1.0f};
    effect->SetParams(params, sizeof params);
    if (!titles->AddItem(kSpecMediaText, CStr(u"Text"), 6.0, 0.0, 4.0, 0.0)) throw std::bad_alloc();
    audio->GetVolumeEnvelope()->SetEnabled(true);
    audio->GetVolumeEnvelope()->InsertPointAt(30.0f, 1, 6.0);
    audio->GetVolumeEnvelope()->InsertPointAt(90.0f, 0, 9.0);
    video->SetPan(-40.0f);
}

namespace {

// ---- body ----------------------------------------------------------------------------------

void LoadBody(CSpecTimeline& root, const uint8_t* data, size_t size)
{
    CBinArchive in;
    in.OpenMemoryRead(data, size);
    // FuzzMix_Save passes the same two null arguments, so the bodies it writes as seeds are read
    // back here along the matching path.
    root.SerializeBody(in, nullptr, nullptr);
}

// The document open: the body, then what an open mix does at once (saved again, the
// tempo changed, which rebuilds every item's time mapping).
void RunBody(const uint8_t* data, size_t size)
{
    Ref<CSpecTimeline> root(CSpecTimeline::New(kSpecDocMix));
    if (!root) return;
    // Loading has its own guard: a refused body leaves a partly filled root, and the run ends
    // before that root is saved or changed.
    if (Refused([&] { LoadBody(*root, data, size); })) return;
    Refused([&] {
        FuzzMix_Save(*root);
        // The new tempo lies on the other side of 1 from the loaded rate factor: 1.0 gives 1.5 and
        // 2.0 gives 0.75. A NaN factor compares false and gives 1.5 as well.
        root->SetTempoScale(root->GetRateFactor() > 1.0f ? 0.75f : 1.5f);
        FuzzMix_Save(*root);
    });
}

// Three bodies: the rich mix, a mix without lanes and a clip document with one audio item. RunBody
// loads each into a mix root, so the last one also tries a body saved from another kind of
// document.
void BodySeeds(std::vector<std::string>& out)
{
    Ref<CSpecTimeline> rich(FuzzMix_NewRich());
    out.push_back(FuzzMix_Save(*rich));
    Ref<CSpecTimeline> empty(CSpecTimeline::New(kSpecDocMix));
    out.push_back(FuzzMix_Save(*empty));
    Ref<CSpecTimeline> clip(CSpecTimeline::New(kSpecDocClip));
    clip->AddLane(kSpecLaneAudio)->AddItem(kSpecMediaAudio, CStr(u"/nonexistent/clip.wav"), 0.0, 1.0, 9.0, 0.0);
    out.push_back(FuzzMix_Save(*clip));
}

// ---- chunks alone ----------------------------------------------------------------------------

// Each chunk is loaded into a fresh object under a mix, as the body's loader makes them;
// what loads is saved again.
template <class Get>
void RunChunk(const uint8_t* data, size_t size, Get&& get)
{
    // The object that get returns is borrowed from the root: it is not released here, and the root
    // stays alive until the function ends. The saved bytes are thrown away, as the step is there
    // only to run the writer over the loaded state.
    Ref<CSpecTimeline> root(CSpecTimeline::New(kSpecDocMix));
    if (!root) return;
    Refused([&] {
        CSpecObject* object = get(*root);
        // Failing to make the object is handled like a refusal, so running out of memory during
        // setup does not count as a finding.
        if (!object) throw std::bad_alloc();
        CBinArchive in;
        in.OpenMemoryRead(data, size);
        object->Serialize(in);
        SaveObject(*object);
    });
}

// Adds a lane at every call; it is the first one only because callers pass a new root. A null
// result is passed on or tested by the callers.
CSpecLane* FirstLane(CSpecTimeline& root) { return root.AddLane(kSpecLaneAudio); }

// The item has no media, an empty name and zero times, so that it brings as little as possible of
// its own to the load.
CSpecTrack* NewItem(CSpecTimeline& root)
{
    CSpecLane* lane = FirstLane(root);
    return lane ? lane->AddItem(kSpecMediaNone, CStr(), 0.0, 0.0, 0.0, 0.0) : nullptr;
}

void RunLane(const uint8_t* data, size_t size) { RunChunk(data, size, [](CSpecTimeline& root) { return FirstLane(root); }); }

// Does the work of RunChunk by itself because it needs the item again after the first save, to
// change its tempo. The factor crosses 1 as in RunBody: 1.0 becomes 2.0 and 2.0 becomes 0.5. The
// second save then writes the rebuilt mapping.
void RunItem(const uint8_t* data, size_t size)
{
    Ref<CSpecTimeline> root(CSpecTimeline::New(kSpecDocMix));
    if (!root) return;
    Refused([&] {
        CSpecTrack* item = NewItem(*root);
        if (!item) throw std::bad_alloc();
        CBinArchive in;
        in.OpenMemoryRead(data, size);
        item->Serialize(in);
        SaveObject(*item);
        // A lane of another tempo: the loaded mapping is rebuilt.
        item->SetTempoFactor(item->GetTempoFactor() > 1.0f ? 0.5f : 2.0f);
        SaveObject(*item);
    });
}

void RunSlot(const uint8_t* data, size_t size)
{
    RunChunk(data, size, [](CSpecTimeline& root) -> CSpecObject* {
        CSpecTrack* item = NewItem(root);
        return item ? item->GetFxPtr() : nullptr;
    });
}

// The bytes are always loaded into a volume envelope, although EnvelopeSeeds also offers the bytes
// of a pan and a pitch envelope.
void RunEnvelope(const uint8_t* data, size_t size)
{
    RunChunk(data, size, [](CSpecTimeline& root) -> CSpecObject* {
        CSpecLane* lane = FirstLane(root);
        return lane ? lane->GetVolumeEnvelope() : nullptr;
    });
}

// The effect is loaded without a call to Init first, on an audio lane, while the seeds come from
// effects of the video lane.
void RunEffect(const uint8_t* data, size_t size)
{
    RunChunk(data, size, [](CSpecTimeline& root) -> CSpecObject* {
        CSpecLane* lane = FirstLane(root);
        return lane ? lane->AddEffect() : nullptr;
    });
}

// A text object is reached through an item of the text kind, so a video lane and such an item are
// made first. If either is missing, the null result ends the run as a refusal.
void RunText(const uint8_t* data, size_t size)
{
    RunChunk(data, size, [](CSpecTimeline& root) -> CSpecObject* {
        CSpecLane* lane = root.AddLane(kSpecLaneVideo);
        CSpecTrack* item = lane ? lane->AddItem(kSpecMediaText, CStr(u"Text"), 0.0, 0.0, 4.0, 0.0) : nullptr;
        return item ? item->GetText() : nullptr;
    });
}

void RunFileStore(const uint8_t* data, size_t size)
{
    RunChunk(data, size, [](CSpecTimeline& root) -> CSpecObject* { return root.GetFileStore(); });
}

// ---- slide-show presets -------------------------------------------------------------------

// Offers every class id, so that loaded effects stay in their slots and are saved again;
// by name, one video effect and one transition.
class CFuzzCatalogue final : public CEffectCatalogue {
public:
    // These ids are what the names "Blur" and "Fade" resolve to. Lookups by id accept any value,
    // so damaged ids in a loaded preset still reach the Init functions.
    static constexpr Guid kVideo{0x0B1B0001, 1, 2, {1, 1, 1, 1, 1, 1, 1, 1}};
    static constexpr Guid kTransition{0x0F0F0001, 3, 4, {3, 3, 3, 3, 3, 3, 3, 3}};

    bool InitAudioEffect(CSpecEffect*, const Guid&) override { return false; }
    // The id is kept as given, while the name and the three parameter bytes are the same for each
    // id. An unknown id from the input therefore still yields a filled effect that can be saved.
    bool InitVideoEffect(CSpecEffect* effect, const Guid& clsid) override
    {
        effect->Init(clsid, CStr(u"Blur"), kSpecEffectVideo);
        const uint8_t params[] = {1, 2, 3};
        effect->SetParams(params, sizeof params);
        return true;
    }
    bool InitTransition(CSpecEffect* effect, const Guid& clsid) override
    {
        effect->Init(clsid, CStr(u"Fade"), kSpecEffectTransition);
        return true;
    }
    bool FindVideoFxByName(const char16_t* name, Guid& clsid) override { return Named(name, u"Blur", kVideo, clsid); }
    bool FindVideoFxByGuid(const Guid&) override { return true; }
    bool FindTransByName(const char16_t* name, Guid& clsid) override { return Named(name, u"Fade", kTransition, clsid); }
    bool FindTransByGuid(const Guid&) override { return true; }

private:
    static bool Named(const char16_t* name, const char16_t* known, const Guid& id, Guid& clsid)
    {
        // Case does not matter, so "blur" finds "Blur". On a mismatch clsid is left untouched.
        if (CStr(known).CompareNoCase(name) != 0) return false;
        clsid = id;
        return true;
    }
};

// The installed catalogue is shared by the whole process, and the destructor sets it to null
// instead of restoring an earlier one. Scopes must therefore not be nested: the end of the inner
// one would leave the outer one without a catalogue. Declare the scope before the presets that use
// it, so that they are released while it is still installed.
struct CatalogueScope {
    CFuzzCatalogue catalogue;
    CatalogueScope() { EffectCatalogue_Install(&catalogue); }
    ~CatalogueScope() { EffectCatalogue_Install(nullptr); }
};

// A preset file's bytes loaded as the slide-show editor loads one; what loads is saved
// and hashed again.
void RunPreset(const uint8_t* data, size_t size)
{
    CatalogueScope scope;
    Ref<CSpecSlideShowPreset> preset(SpecSlideShowPreset_New(nullptr));
    if (!preset) return;
    Refused([&] {
        CBinArchive in;
        in.OpenMemoryRead(data, size);
        preset->Serialize(in);
        SaveObject(*preset);
        preset->GetContentHash();
    });
}

void PresetSeeds(std::vector<std::string>& out)
{
    CatalogueScope scope;
    Ref<CSpecSlideShowPreset> preset(SpecSlideShowPreset_New(nullptr));
    if (!preset) return;
    out.push_back(SaveObject(*preset));
    preset->SetDuration(2.5);
    preset->SetCrossfade(0.4);
    preset->SetMode(3);
    // Effects are chosen by name, which the catalogue in scope resolves. With slots 0, 2 and 4
    // filled and slot 2 then disabled, the seed holds both enabled and disabled effects.
    for (int32_t slot : {0, 2, 4}) preset->SetEffect(slot, CStr(u"Blur"));
    preset->SetEffect(kPresetTransitionSlot, CStr(u"Fade"));
    preset->EnableEffect(2, false);
    out.push_back(SaveObject(*preset));
}

// A ".spr" file's bytes loaded by the preset store as it loads its folders at start; a
// preset that loads is written back through the store's writer and must load again.
void RunPresetFile(const uint8_t* data, size_t size)
{
    CatalogueScope scope;
    const std::string path = Fuzz_ScratchPath("fuzz-preset.spr");
    const std::string again = Fuzz_ScratchPath("fuzz-preset-again.spr");
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        // An empty input skips the write, so a data pointer that may be null is not passed to
        // fwrite. The empty file is still loaded.
        const bool whole = size == 0 || std::fwrite(data, 1, size, f) == size;
        std::fclose(f);
        if (!whole) return;
    } else {
        return;
    }
    CSlideShowPresetEntry entry;
    entry.path = CStr(path.c_str());
    if (SlideShowPresets_LoadFile(entry)) {
        CSlideShowPresetEntry copy;
        copy.path = CStr(again.c_str());
        const bool written = !Refused([&] { SlideShowPresets_WriteFile(copy.path, *entry.preset); });
        // Only a completed write is checked. A preset accepted once must survive the store's own
        // writer and reader, so a refusal here is a real finding, not bad input.
        if (written && !SlideShowPresets_LoadFile(copy)) std::abort();  // our own file refused
        entry.preset->GetContentHash();
        RefPtr_Release(copy.preset);
        RefPtr_Release(entry.preset);
    }
    std::remove(path.c_str());
    std::remove(again.c_str());
}

// Whole files made by the store's writer from the preset seeds.
void PresetFileSeeds(std::vector<std::string>& out)
{
    std::vector<std::string> presets;
    PresetSeeds(presets);
    // Made only after PresetSeeds has returned, because the scope inside that function sets the
    // catalogue to null when it ends.
    CatalogueScope scope;
    for (const std::string& bytes : presets) {
        Ref<CSpecSlideShowPreset> preset(SpecSlideShowPreset_New(nullptr));
        if (!preset) return;
        Refused([&] {
            CBinArchive in;
            in.OpenMemoryRead(bytes.data(), bytes.size());
            // The preset is loaded from its bare bytes and written again by the store's writer,
            // which turns each seed of the preset target into a file seed.
            preset->Serialize(in);
            CBinArchive file;
            file.OpenMemoryWrite(0);
            SlideShowPresets_WriteArchive(file, *preset);
            out.push_back(Bytes(file));
        });
    }
}

// Goes through the lanes in order and the items within each. The rich mix has 3 audio items, 2
// video items and 1 text item, so ItemSeeds and SlotSeeds get six seeds each, while TextSeeds
// keeps only items that have a text object.
template <class F>
void ForEachItem(CSpecTimeline& root, F&& f)
{
    for (int32_t i = 0; i < root.GetLaneCount(); ++i) {
        CSpecLane* lane = root.GetLaneAt(i);
        for (int32_t j = 0; j < lane->GetItemCount(); ++j) f(*lane->GetItemAt(j));
    }
}

void LaneSeeds(std::vector<std::string>& out)
{
    Ref<CSpecTimeline> rich(FuzzMix_NewRich());
    for (int32_t i = 0; i < rich->GetLaneCount(); ++i) out.push_back(SaveObject(*rich->GetLaneAt(i)));
}

void ItemSeeds(std::vector<std::string>& out)
{
    Ref<CSpecTimeline> rich(FuzzMix_NewRich());
    ForEachItem(*rich, [&](CSpecTrack& item) { out.push_back(SaveObject(item)); });
}

void SlotSeeds(std::vector<std::string>& out)
{
    Ref<CSpecTimeline> rich(FuzzMix_NewRich());
    ForEachItem(*rich, [&](CSpecTrack& item) { out.push_back(SaveObject(*item.GetFxPtr())); });
}

void EnvelopeSeeds(std::vector<std::string>& out)
{
    // The volume envelope has two inserted points and the pitch envelope one; the pan envelope is
    // saved as the lane created it.
    Ref<CSpecTimeline> rich(FuzzMix_NewRich());
    out.push_back(SaveObject(*rich->GetLaneAt(0)->GetVolumeEnvelope()));
    out.push_back(SaveObject(*rich->GetLaneAt(0)->GetPanEnvelope()));
    out.push_back(SaveObject(*rich->GetLaneAt(0)->GetItemAt(0)->GetPitchEnvelope()));
}

void EffectSeeds(std::vector<std::string>& out)
{
    Ref<CSpecTimeline> rich(FuzzMix_NewRich());
    CSpecLane* video = rich->GetLaneAt(1);
    // The lane's own effects come from its list. The effect in an item's slot is not part of that
    // list, so it is fetched separately below.
    for (auto* node = video->GetEffects().GetList().GetHead(); node; node = node->next)
        out.push_back(SaveObject(*node->Data()->value));
    if (CSpecEffect* slot = video->GetItemAt(0)->GetFxPtr()->GetSlot(2)) out.push_back(SaveObject(*slot));
}

void TextSeeds(std::vector<std::string>& out)
{
    Ref<CSpecTimeline> rich(FuzzMix_NewRich());
    ForEachItem(*rich, [&](CSpecTrack& item) {
        if (item.GetText()) out.push_back(SaveObject(*item.GetText()));
    });
}

void FileStoreSeeds(std::vector<std::string>& out)
{
    Ref<CSpecTimeline> rich(FuzzMix_NewRich());
    CSpecFileStore* store = rich->GetFileStore();
    const char rtf[] = "{\\rtf1 Opening titles}";
    // The length leaves out the NUL that ends the literal, so only the text itself is stored.
    CSpecBlobKey key = store->Put(rtf, int32_t(sizeof rtf - 1));
    store->AddRef(key);
    const uint8_t blob[] = {0, 1, 2, 3, 250, 251, 252};
    key = store->Put(blob, int32_t(sizeof blob));
    store->AddRef(key);
    out.push_back(SaveObject(*store));
    Ref<CSpecTimeline> empty(CSpecTimeline::New(kSpecDocMix));
    out.push_back(SaveObject(*empty->GetFileStore()));
}

// ---- paste ---------------------------------------------------------------------------------

// Data offered in one format, as a drag or another process offers it.
class COneFormat final : public ClipOffer {
public:
    // The type is held as a view, so the text behind it must outlive the offer; the constants
    // passed in RunPaste do. The bytes are owned.
    COneFormat(std::string_view mimeType, std::string bytes) : m_mimeType(mimeType), m_bytes(std::move(bytes)) {}
    bool HasFormat(std::string_view mimeType) const override { return mimeType == m_mimeType; }
    bool GetBytes(std::string_view mimeType, std::string& bytes) const override
    {
        if (mimeType != m_mimeType) return false;
        // Copied, not moved, because one offer may be read several times: the file list branch of
        // RunPaste passes the same offer to three calls.
        bytes = m_bytes;
        return true;
    }

private:
    std::string_view m_mimeType;
    std::string m_bytes;
};

// Writes the low byte first whatever the host's byte order: 20 becomes 14 00 00 00 in hexadecimal.
void PutLE32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(char(v >> (8 * i)));
}

// Six words, 24 bytes in all: the magic and five small numbers standing for the source. RunPaste
// does not add it, so the trailer is part of the payload that the input can damage.
std::string Trailer()
{
    std::string trailer;
    PutLE32(trailer, kChunkMagic);
    for (uint32_t word : {1u, 2u, 3u, 4u, 5u}) PutLE32(trailer, word);
    return trailer;
}

// The first byte: bit 0 a file list (a drop) rather than mix content; bit 1 the merged
// effects switched off and unlocked; bit 2 crossfades for the merged items. The rest is
// the payload. Mix content goes through the clipboard's paste into a scratch root and is
// then merged into an open mix at 3 s, as a paste or a drop does.
void RunPaste(const uint8_t* data, size_t size)
{
    if (size < 1) return;
    const uint8_t flags = data[0];
    std::string payload(reinterpret_cast<const char*>(data + 1), size - 1);
    CUniqueId source;
    CStrArray paths;
    if (flags & 1) {
        COneFormat offer(kMimeFileList, std::move(payload));
        // No target root is given, since a file list yields paths and no mix content. The two
        // calls after it read the same offer through the functions for drops.
        Clipboard_GetData(source, nullptr, &offer, paths, false);
        Clipboard_HasDropFiles(&offer);
        Clipboard_GetDropFileList(&offer, paths);
        return;
    }
    Ref<CSpecTimeline> mix(FuzzMix_NewRich());
    Ref<CSpecTimeline> scratch(CSpecTimeline::New(kSpecDocMix));
    if (!mix || !scratch) return;
    COneFormat offer(kMimeMixPayload, std::move(payload));
    // Stands outside Refused, so an exception that leaves the paste is not excused as bad input. A
    // false result means there is nothing to merge.
    if (!Clipboard_GetData(source, scratch.get(), &offer, paths, false)) return;
    SpecMergeOptions options;
    // One flag sets both options, so the input cannot reach the combinations in which only one of
    // them is on.
    options.clearEffectSwitch = options.unlockEffects = (flags & 2) ? 1 : 0;
    options.crossfadeItems = (flags & 4) ? 1 : 0;
    Refused([&] {
        double beatOffset = 0.0;
        mix->MergeFrom(scratch.get(), &beatOffset, options, 3.0);
        FuzzMix_Save(*mix);
    });
}

void PasteSeeds(std::vector<std::string>& out)
{
    Ref<CSpecTimeline> rich(FuzzMix_NewRich());
    // What a copy puts on the clipboard: the serialised object and the source trailer.
    out.push_back(std::string(1, '\0') + SaveObject(*rich) + Trailer());
    // 6 sets bits 1 and 2 and leaves bit 0 clear: mix content, merged with the effects switched
    // off and unlocked and with crossfades.
    out.push_back(std::string(1, '\6') + SaveObject(*rich) + Trailer());
    // A file list: header, NUL-ended wide paths, one more NUL, the trailer.
    std::string list;
    // Five words make a header of 20 bytes, the same number that the first word holds.
    for (uint32_t v : {20u, 0u, 0u, 1u, 1u}) PutLE32(list, v);
    for (const char* path : {"/nonexistent/a.wav", "/nonexistent/b.vmq", "/tmp"}) {
        // A zero byte after each character widens the ASCII path to 16-bit units, low byte first:
        // "/t" becomes 2F 00 74 00. The two zero bytes that follow each path are therefore one
        // wide NUL.
        for (const char* c = path; *c; ++c) list += std::string{*c, '\0'};
        list += std::string(2, '\0');
    }
    list += std::string(2, '\0');
    out.push_back(std::string(1, '\1') + list + Trailer());
}

// ---- undo image restore --------------------------------------------------------------------

struct XRelease {
    void operator()(CXBuffer* b) const { b->Release(); }
};
using XRef = std::unique_ptr<CXBuffer, XRelease>;

XRef BufferOf(const std::string& bytes)
{
    // At least one byte is requested even for an empty input; SetData then gives the buffer its
    // true length of 0.
    XRef buffer(MemMgr_GetXBuffer(int32_t(std::max<size_t>(bytes.size(), 1)), false));
    buffer->SetData(bytes.data(), int32_t(bytes.size()));
    return buffer;
}

// Copies the image out and releases its buffer, so that later changes to the pool do not matter to
// the caller. Without an image the string is empty.
std::string ImageOf(CSpecPool& pool)
{
    XRef image(pool.MakeImage());
    if (!image) return {};
    return std::string(reinterpret_cast<const char*>(image->GetValidData()), size_t(image->GetLength()));
}

// Patches of the image: records of a 32-bit offset (modulo the image's size), a length
// and that many bytes written there; a length of 0 cuts the image at the offset.
std::string Patched(std::string image, const uint8_t* data, size_t size)
{
    // A record needs its full head of 5 bytes, so a shorter rest is ignored. The test for an empty
    // image also protects the modulo below, since a cut at offset 0 leaves nothing to divide by.
    for (size_t at = 0; at + 5 <= size && !image.empty();) {
        uint32_t offset;
        std::memcpy(&offset, data + at, 4);
        const size_t length = data[at + 4];
        at += 5;
        // Brings any offset into the image: with 100 bytes, 250 becomes 50. The size is read anew
        // for each record because an earlier one may have cut the image.
        offset %= uint32_t(image.size());
        if (length == 0) {
            image.resize(offset);
            continue;
        }
        // The image never grows. With 100 bytes, offset 98 and length 4, two bytes are written and
        // two are consumed without effect, so the next record still starts where it should. Input
        // that ends early just shortens the patch.
        for (size_t i = 0; i < length && at < size; ++i, ++at)
            if (offset + i < image.size()) image[offset + i] = char(data[at]);
    }
    return image;
}

// The undo thread's step: a mix imaged, edited, then restored from the damaged image. A
// refused image must leave the mix exactly as it was.
void RunUndoImage(const uint8_t* data, size_t size)
{
    FuzzPooledMix mix;
    FuzzMix_FillRich(*mix.root);
    const std::string image = ImageOf(*mix.pool);
    // An edit after the image, so that the restore has work to do.
    mix.root->RemoveLaneAt(2);
    mix.root->GetLaneAt(0)->GetItemAt(0)->SetStart(7.0);
    mix.root->SetOutputLevel(20.0f);
    // Saved after the edits, since a refused restore must keep the edited state and not return to
    // the imaged one.
    const std::string before = FuzzMix_Save(*mix.root);
    XRef damaged = BufferOf(Patched(image, data, size));
    int restored = 0;
    const bool refused = Refused([&] { restored = mix.pool->RestoreImage(damaged.get(), mix.root); });
    // The comparison applies when the restore returned 0 without throwing. Saved bodies are
    // compared, so a change counts if it shows in the saved bytes.
    if (!refused && !restored && FuzzMix_Save(*mix.root) != before) {
        std::fputs("A refused undo image changed the mix\n", stderr);
        std::abort();
    }
    // An accepted image may still carry patched values, so the restored mix is saved to exercise
    // them; the expected exceptions are tolerated here.
    if (restored) Refused([&] { FuzzMix_Save(*mix.root); });
}

void UndoImageSeeds(std::vector<std::string>& out)
{
    out.push_back(std::string());  // the image intact
    FuzzPooledMix mix;
    FuzzMix_FillRich(*mix.root);
    const std::string image = ImageOf(*mix.pool);
    const int64_t offset = FuzzMix_LaneCountOffset(*mix.root, image);
    if (offset >= 0) {
        // The rich mix has three lanes, so the two patches set the count in the image to one below
        // the truth and to two above it. Without a known offset only the intact image is offered.
        out.push_back(FuzzUndo_PatchInput(uint32_t(offset), 2));
        out.push_back(FuzzUndo_PatchInput(uint32_t(offset), 5));
    }
}

// ---- journal decompression ------------------------------------------------------------------

void RunJournal(const uint8_t* data, size_t size)
{
    XRef record = BufferOf(std::string(reinterpret_cast<const char*>(data), size));
    try {
        // A returned buffer belongs to the caller and is released at once. Only lack of memory is
        // tolerated here; other exceptions escape.
        if (CXBuffer* plain = UndoJournal_Inflate(*record)) plain->Release();
    } catch (const std::bad_alloc&) {
    }
}

// Records as the journal writes them: the length, then the zlib stream.
std::string Record(const std::string& plain)
{
    // compressBound gives the largest size the stream can take, and compress2 replaces it with the
    // size actually used. The string is made for the first and cut to the second, plus 4 bytes for
    // the length in front.
    uLongf packed = compressBound(uLong(plain.size()));
    std::string out(4 + packed, '\0');
    const int32_t length = int32_t(plain.size());
    std::memcpy(out.data(), &length, 4);
    if (compress2(reinterpret_cast<Bytef*>(out.data() + 4), &packed, reinterpret_cast<const Bytef*>(plain.data()),
                  uLong(plain.size()), Z_BEST_SPEED) != Z_OK)
        return {};
    out.resize(4 + packed);
    return out;
}

void JournalSeeds(std::vector<std::string>& out)
{
    FuzzPooledMix mix;
    FuzzMix_FillRich(*mix.root);
    const std::string first = ImageOf(*mix.pool);
    mix.root->SetOutputLevel(30.0f);
    std::string delta = ImageOf(*mix.pool);
    // XOR against the first image turns unchanged bytes into 0, which compress well: 41 with 41
    // gives 00, 41 with 43 gives 02 (hexadecimal). Bytes beyond the end of the first image stay as
    // they are.
    for (size_t i = 0; i < delta.size() && i < first.size(); ++i) delta[i] = char(delta[i] ^ first[i]);
    out.push_back(Record(first));
    out.push_back(Record(delta));
}

}  // namespace

// ---- helpers ----------------------------------------------------------------------------------

CSpecTimeline* FuzzMix_NewRich()
{
    // The caller receives a reference it must release. Failure is thrown, not returned as null,
    // and the root is released first if filling it fails.
    CSpecTimeline* root = CSpecTimeline::New(kSpecDocMix);
    if (!root) throw std::bad_alloc();
    try {
        FuzzMix_FillRich(*root);
    } catch (...) {
        root->Release();
        throw;
    }
    return root;
}

std::string FuzzMix_Save(CSpecTimeline& root)
{
    CBinArchive archive;
    archive.OpenMemoryWrite(0);
    root.SerializeBody(archive, nullptr, nullptr);
    return Bytes(archive);
}

// mediaRange is the distance from media in to the patched media out: 0.25 turns 10.5 into 0.75,
// and a negative value puts the out before the in. The patch is made in the saved bytes, so the
// value does not pass through the item's own setters.
std::string FuzzMix_LoopingBody(int items, double mediaRange, bool reversed)
{
    // Items over 0.5 .. 10.5 of their media, saved; then the media out of each is moved
    // in the bytes, as a damaged or hostile file would hold it.
    Ref<CSpecTimeline> root(CSpecTimeline::New(kSpecDocMix));
    CSpecLane* lane = root->AddLane(kSpecLaneAudio);
    for (int i = 0; i < items; ++i) {
        CSpecTrack* item = lane->AddItem(kSpecMediaAudio, CStr(u"/nonexistent/loop.wav"), 1.0 + 30.0 * i, 0.5, 10.5, 0.0);
        item->SetTimeMapMode(kSpecMapTempo);
        if (reversed) item->SetReversed(true);
    }
    // A lane rate other than the root's: loading gives the lane the root's, which maps
    // every item anew.
    lane->SetRate(2.0f);
    std::string body = FuzzMix_Save(*root);
    const double in = 0.5, out = 10.5, hostile = 0.5 + mediaRange;
    // The search needs the media in and out to be stored side by side as 8-byte values in the
    // host's format. Looking for both together makes a chance match far less likely than looking
    // for one.
    std::string pattern(16, '\0');
    std::memcpy(pattern.data(), &in, 8);
    std::memcpy(pattern.data() + 8, &out, 8);
    // Only the second value of each match is replaced. The search goes on 16 bytes later, so each
    // item is patched once; if nothing matches, the body is returned unpatched.
    for (size_t at = body.find(pattern); at != std::string::npos; at = body.find(pattern, at + 16))
        std::memcpy(body.data() + at + 8, &hostile, 8);
    return body;
}

// Finds where the image holds the root's lane count by following addresses stored in it. It works
// only while root is the same live object that was imaged, since its lanes' present addresses are
// the search key. The result is -1 whenever a step does not fit.
int64_t FuzzMix_LaneCountOffset(CSpecTimeline& root, const std::string& image)
{
    if (root.GetLaneCount() < 1 || image.size() < kSpecImageHead) return -1;
    // The lane array's block holds the lanes' addresses; the root holds the address of
    // that array, with the count behind it.
    std::string lanes;
    for (int32_t i = 0; i < root.GetLaneCount(); ++i) {
        const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(root.GetLaneAt(i)));
        lanes.append(reinterpret_cast<const char*>(&address), 8);
    }
    const size_t found = image.find(lanes);
    // The test on found keeps the subtraction below from wrapping around when the match lies too
    // near the start.
    if (found == std::string::npos || found < kSpecBlockHeader + kSpecImageRecordHead) return -1;
    // The record head in front of that block names the block's old header address.
    const size_t record = found - kSpecBlockHeader - kSpecImageRecordHead;
    uint64_t header;
    std::memcpy(&header, image.data() + record, 8);
    // The record names the address of the block's header, but the root points at the data behind
    // it, so the header size is added before searching.
    const uint64_t data = header + kSpecBlockHeader;
    // The root's block is the first record.
    const size_t rootStart = kSpecImageHead + kSpecImageRecordHead + kSpecBlockHeader;
    int32_t rootSize;
    std::memcpy(&rootSize, image.data() + kSpecImageHead + kSpecImageRecordHead, 4);
    // A negative size is taken as 0, because converting it to size_t would give a huge end and
    // defeat the bound below.
    const size_t rootEnd = kSpecImageHead + kSpecImageRecordHead + size_t(std::max(rootSize, 0));
    const std::string needle(reinterpret_cast<const char*>(&data), 8);
    const size_t at = image.find(needle, rootStart);
    // The 12 bytes are the 8-byte address and the 4-byte count after it; both must lie inside the
    // root's block.
    if (at == std::string::npos || at + 12 > rootEnd) return -1;
    int32_t count;
    std::memcpy(&count, image.data() + at + 8, 4);
    // A last check that the address found is followed by the count: the number there must equal
    // the live number of lanes.
    return count == root.GetLaneCount() ? int64_t(at + 8) : -1;
}

// Builds one record in the form Patched reads: 4 bytes of offset, the length 4, then the value, 9
// bytes in all. Both numbers are in host byte order, as Patched copies the offset straight into an
// integer.
std::string FuzzUndo_PatchInput(uint32_t offset, int32_t value)
{
    std::string input(reinterpret_cast<const char*>(&offset), 4);
    input.push_back(char(4));
    input.append(reinterpret_cast<const char*>(&value), 4);
    return input;
}

FuzzPooledMix::FuzzPooledMix() : pool(new CSpecPool)
{
    // The temporary object carries the pool to the new root, which is created with it as parent.
    // The root is detached before the temporary is released, so it does not keep a parent that is
    // gone.
    auto* temp = new CSpecObject(nullptr, kSpecKindTemp);
    temp->SetPool(pool);
    root = SpecObject_New<CSpecTimeline>(temp, kSpecDocMix);
    if (root) root->SetParent(nullptr);
    temp->Release();
    if (!root) throw std::bad_alloc();
}

FuzzPooledMix::~FuzzPooledMix()
{
    // The root goes before the pool, since the pool holds the memory that the root is imaged from
    // and restored to.
    RefPtr_Release(root);
    RefPtr_Release(pool);
}

// Each entry joins a name, a run function and the function that makes its seeds. The two functions
// must agree on the input's form: a change to the flag byte of RunPaste, for example, needs the
// same change in PasteSeeds.
const FuzzTarget kFuzzBodyTarget{"body", RunBody, BodySeeds};
const FuzzTarget kFuzzLaneTarget{"lane", RunLane, LaneSeeds};
const FuzzTarget kFuzzItemTarget{"item", RunItem, ItemSeeds};
const FuzzTarget kFuzzSlotTarget{"slot", RunSlot, SlotSeeds};
const FuzzTarget kFuzzEnvelopeTarget{"envelope", RunEnvelope, EnvelopeSeeds};
const FuzzTarget kFuzzEffectTarget{"effect", RunEffect, EffectSeeds};
const FuzzTarget kFuzzTextTarget{"text", RunText, TextSeeds};
const FuzzTarget kFuzzFileStoreTarget{"filestore", RunFileStore, FileStoreSeeds};
const FuzzTarget kFuzzPasteTarget{"paste", RunPaste, PasteSeeds};
const FuzzTarget kFuzzUndoImageTarget{"undoimage", RunUndoImage, UndoImageSeeds};
const FuzzTarget kFuzzJournalTarget{"journal", RunJournal, JournalSeeds};
const FuzzTarget kFuzzPresetTarget{"preset", RunPreset, PresetSeeds};
const FuzzTarget kFuzzPresetFileTarget{"presetfile", RunPresetFile, PresetFileSeeds};

}  // namespace velmor
