// A mix of 16 lanes with 500 items each (fades, effect slots, item and lane envelopes,
// lane effects) written as a body and read back into a new root, against cereal's
// binary archive saving and loading the same object tree (every value our body holds
// for these objects, in plain structs). Both loaded trees are compared with the saved
// ones first. Every item's media file is missing, as in a mix whose files went away:
// loading binds each item, which tries the file (once per load) and finds no media;
// that binding is also timed on its own over the loaded tree ("bind_ms"). Both trees
// live in pools of their own, as a mix window's document does. Times are processor
// time of the thread. Figures: "ratio_load" = our load / cereal's load, "ratio_body" =
// (our load - binding) / cereal's load, "ratio_save" = our save / cereal's save,
// "ratio_file_load" = our load / cereal's load, both from a file of the body.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <fstream>
#include <istream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <cereal/archives/binary.hpp>
#include <cereal/types/array.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>

#include "BenchTools.h"
#include "foundation/BinArchive.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecLane.h"
#include "mixdoc/SpecTimeline.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/SpecTrackFx.h"

using namespace velmor;

namespace {

constexpr int kLanes = 16;
constexpr int kItemsPerLane = 500;
constexpr Guid kEffectId{0x0BADCAFE, 0x0102, 0x0304, {1, 2, 3, 4, 5, 6, 7, 8}};

CSpecTimeline* BuildMix()
{
    CSpecTimeline* root = SpecPool_NewDocument<CSpecTimeline>(kSpecDocMix);
    const uint8_t params[64] = {1, 2, 3, 4};
    for (int l = 0; l < kLanes; ++l) {
        CSpecLane* lane = root->AddLane(l % 2 ? kSpecLaneVideo : kSpecLaneAudio);
        const int32_t mediaType = lane->IsPictureLane() ? kSpecMediaVideo : kSpecMediaAudio;
        for (int i = 0; i < kItemsPerLane; ++i) {
            CSpecTrack* item = lane->AddItem(mediaType, CStr(u"/nonexistent/media/clip.wav"), 4.0 * i, 0.0, 5.0, 0.0);
            item->GetFxPtr()->SetFadeIn(0.5);
            item->GetFxPtr()->SetFadeOut(0.25);
            CSpecEffect* slot = item->GetFxPtr()->CreateSlot(2);
            slot->SetParams(params, sizeof params);
            item->GetPitchEnvelope()->InsertPointAt(60.0f, 1, 4.0 * i + 1.0);
            lane->GetVolumeEnvelope()->InsertPointAt(float(i % 100), 1, 4.0 * i + 2.0);
        }
        for (int e = 0; e < 8; ++e) {
            CSpecEffect* effect = lane->AddEffect();
            effect->Init(kEffectId, CStr(u"Echo"), lane->IsPictureLane() ? kSpecEffectVideo : kSpecEffectAudio);
            effect->SetParams(params, sizeof params);
            effect->SetTimeRange(100.0 * e + 50.0, 100.0 * e);
        }
    }
    return root;
}

// ---- the peer's tree: the same objects as plain structs ----

struct PPoint {
    double time;
    float value;
    int32_t shape;
    bool operator==(const PPoint&) const = default;
    template <class A>
    void serialize(A& a) { a(time, value, shape); }
};

struct PEnvelope {
    float defaultValue = 0;
    double start = 0, length = 0;
    std::vector<PPoint> points;
    bool operator==(const PEnvelope&) const = default;
    template <class A>
    void serialize(A& a) { a(defaultValue, start, length, points); }
};

struct PEffect {
    std::array<uint8_t, 16> classId{};
    std::u16string name;
    int32_t type = 0, priority = 0;
    uint32_t crc = 0;
    bool on = false;
    double start = 0, end = 0;
    std::vector<uint8_t> params;
    bool operator==(const PEffect&) const = default;
    template <class A>
    void serialize(A& a) { a(classId, name, type, priority, crc, on, start, end, params); }
};

struct PSegment {
    double localStart, length, mediaIn, mediaOut;
    float rate;
    bool operator==(const PSegment&) const = default;
    template <class A>
    void serialize(A& a) { a(localStart, length, mediaIn, mediaOut, rate); }
};

struct PItem {
    std::u16string path;
    int32_t mediaType = 0, mode = 0, audioFlag = 0, collage = 0, onTop = 0, spare = 0;
    double start = 0, length = 0, mediaIn = 0, mediaOut = 0, minLength = 0, fadeIn = 0, fadeOut = 0;
    float rate = 0, tempo = 0, volume = 0, volumeBound = 0, pan = 0;
    int32_t fadeInShape = 0, fadeOutShape = 0;
    std::array<float, 8> placement{};
    std::vector<PSegment> segments;
    std::vector<PEffect> slots;
    PEnvelope pitch;
    bool operator==(const PItem&) const = default;
    template <class A>
    void serialize(A& a)
    {
        a(path, mediaType, mode, audioFlag, collage, onTop, spare, start, length, mediaIn, mediaOut, minLength, fadeIn,
          fadeOut, rate, tempo, volume, volumeBound, pan, fadeInShape, fadeOutShape, placement, segments, slots, pitch);
    }
};

struct PLane {
    int32_t type = 0, mute = 0, solo = 0, collage = 0, onTop = 0, height = 0;
    float volume = 0, volumeBound = 0, pan = 0, rate = 0;
    PEnvelope volumeEnvelope, panEnvelope;
    std::vector<PEffect> effects;
    std::vector<PItem> items;
    bool operator==(const PLane&) const = default;
    template <class A>
    void serialize(A& a)
    {
        a(type, mute, solo, collage, onTop, height, volume, volumeBound, pan, rate, volumeEnvelope, panEnvelope, effects,
          items);
    }
};

struct PMix {
    float outputLevel = 0, outputLevelBound = 0, masterPan = 0, zoom = 0;
    double loopStart = 0;
    std::vector<PLane> lanes;
    bool operator==(const PMix&) const = default;
    template <class A>
    void serialize(A& a) { a(outputLevel, outputLevelBound, masterPan, zoom, loopStart, lanes); }
};

std::u16string Text(const CStr& s) { return std::u16string(s.GetString(), size_t(s.GetLength())); }

PEnvelope Mirror(const CSpecEnvelope* e)
{
    PEnvelope p;
    if (!e) return p;
    p.defaultValue = e->GetDefault();
    p.start = e->GetStart();
    p.length = e->GetLength();
    for (int32_t i = 0; i < e->GetPointCount(); ++i) {
        const CSpecEnvPoint& q = e->GetPoint(i);
        p.points.push_back(PPoint{q.time, q.value, q.shape});
    }
    return p;
}

PEffect Mirror(const CSpecEffect& e)
{
    PEffect p;
    std::memcpy(p.classId.data(), &e.GetClassId(), 16);
    p.name = Text(e.GetName());
    p.type = e.GetType();
    p.priority = e.GetPriority();
    p.crc = e.GetCrc();
    p.on = e.GetSwitch();
    p.start = e.GetStart();
    p.end = e.GetEnd();
    p.params.assign(e.GetParams(), e.GetParams() + e.GetParamsSize());
    return p;
}

// Our tree as the peer's, also to compare two of ours.
PMix Mirror(CSpecTimeline* root)
{
    PMix m;
    m.outputLevel = root->GetOutputLevel();
    m.outputLevelBound = root->GetOutputLevelBound();
    m.masterPan = root->GetMasterPan();
    m.zoom = root->GetZoomScale();
    m.loopStart = root->GetLoopStart();
    for (int32_t l = 0; l < root->GetLaneCount(); ++l) {
        CSpecLane* lane = root->GetLaneAt(l);
        PLane& pl = m.lanes.emplace_back();
        pl.type = lane->GetLaneType();
        pl.mute = lane->GetMute();
        pl.solo = lane->GetSolo();
        pl.collage = lane->GetCollage();
        pl.onTop = lane->GetAlwaysOnTop();
        pl.height = lane->GetHeight();
        pl.volume = lane->GetVolume();
        pl.volumeBound = lane->GetVolumeBound();
        pl.pan = lane->GetPan();
        pl.rate = lane->GetRate();
        pl.volumeEnvelope = Mirror(lane->GetVolumeEnvelope());
        pl.panEnvelope = Mirror(lane->GetPanEnvelope());
        for (int32_t e = 0; e < lane->GetEffectCount(); ++e) pl.effects.push_back(Mirror(*lane->GetEffectAt(e)));
        for (int32_t i = 0; i < lane->GetItemCount(); ++i) {
            const CSpecTrack* item = lane->GetItemAt(i);
            PItem& pi = pl.items.emplace_back();
            pi.path = Text(item->GetPath());
            pi.mediaType = item->GetMediaType();
            pi.mode = item->GetTimeMapMode();
            pi.audioFlag = item->GetAudioFlag();
            pi.collage = item->GetCollageMember();
            pi.onTop = item->GetOnTop();
            pi.spare = item->GetSpare();
            pi.start = item->GetStart();
            pi.length = item->GetLength();
            pi.mediaIn = item->GetMediaIn();
            pi.mediaOut = item->GetMediaOut();
            pi.minLength = item->GetMinLength();
            pi.rate = item->GetRate();
            pi.tempo = item->GetTempoFactor();
            pi.volume = item->GetRangeLow();
            pi.volumeBound = item->GetRangeHigh();
            pi.pan = item->GetPan();
            const CSpecTrackFx* fx = item->GetFxPtr();
            pi.fadeIn = fx->GetFadeIn();
            pi.fadeOut = fx->GetFadeOut();
            pi.fadeInShape = fx->GetFadeInShape();
            pi.fadeOutShape = fx->GetFadeOutShape();
            static_assert(sizeof(SpecPicturePlacement) <= sizeof pi.placement);
            std::memcpy(pi.placement.data(), &item->GetPictureProperties(), sizeof(SpecPicturePlacement));
            for (int32_t s = 0; s < item->GetSegmentTableSize(); ++s) {
                const CSpecSegment& g = item->GetSegments()[s];
                pi.segments.push_back(PSegment{g.localStart, g.length, g.mediaIn, g.mediaOut, g.rate});
            }
            for (int32_t s = 0; s < kSpecSlotCount; ++s)
                if (const CSpecEffect* slot = fx->GetSlot(s)) pi.slots.push_back(Mirror(*slot));
            pi.pitch = Mirror(item->GetPitchEnvelope());
        }
    }
    return m;
}

// The saved body: the memory stream's own block, handed over as cereal's string is.
struct Body {
    HeapBlock block;
    size_t size = 0;
    const uint8_t* data() const { return block.get(); }
    bool operator==(const Body& other) const
    {
        return size == other.size && (size == 0 || std::memcmp(data(), other.data(), size) == 0);
    }
};

Body Write(CSpecTimeline* root)
{
    CBinArchive out;
    out.OpenMemoryWrite(0);
    root->Serialize(out);
    Body body;
    body.size = size_t(out.GetLength());
    body.block = out.GetStream()->DetachBuffer();
    return body;
}

CSpecTimeline* Read(const Body& bytes)
{
    // Into a document of its own pool, as the mix window loads one.
    CSpecTimeline* loaded = SpecPool_NewDocument<CSpecTimeline>(kSpecDocMix);
    CBinArchive in;
    in.OpenMemoryRead(bytes.data(), bytes.size);
    loaded->Serialize(in);
    return loaded;
}

std::string CerealSave(const PMix& mix)
{
    std::ostringstream out(std::ios::binary);
    {
        cereal::BinaryOutputArchive archive(out);
        archive(mix);
    }
    return std::move(out).str();
}

// Reads the saved bytes where they lie, without the copy an istringstream makes.
struct MemoryBuf : std::streambuf {
    MemoryBuf(const std::string& bytes)
    {
        char* p = const_cast<char*>(bytes.data());
        setg(p, p, p + bytes.size());
    }
};

// Both sides also load the body from a file, as a mix is opened: ours through the
// archive on the file, cereal's through an ifstream.
CSpecTimeline* ReadFile(const std::string& path)
{
    CSpecTimeline* loaded = SpecPool_NewDocument<CSpecTimeline>(kSpecDocMix);
    CBinArchive in(CStr(path.c_str()), CBinArchive::kLoad);
    loaded->Serialize(in);
    return loaded;
}

PMix CerealLoadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    cereal::BinaryInputArchive archive(in);
    PMix mix;
    archive(mix);
    return mix;
}

PMix CerealLoad(const std::string& bytes)
{
    MemoryBuf buffer(bytes);
    std::istream in(&buffer);
    cereal::BinaryInputArchive archive(in);
    PMix mix;
    archive(mix);
    return mix;
}

// Processor time of this thread, both sides alike: on a shared machine the wall clock
// would count the time others took from us.
struct Clock {
    static double now() { return Bench_ThreadSeconds(); }
};
double Since(double start) { return Clock::now() - start; }

void BM_MixBody(benchmark::State& state)
{
    CSpecTimeline* mix = BuildMix();
    const PMix saved = Mirror(mix);
    const Body bytes = Write(mix);
    {
        CSpecTimeline* loaded = Read(bytes);
        const bool same = Mirror(loaded) == saved && Write(loaded) == bytes;
        loaded->Release();
        if (!same || CerealLoad(CerealSave(saved)) != saved) {
            state.SkipWithError("a loaded tree differs from the saved one");
            mix->Release();
            return;
        }
    }
    CBenchDir dir("velmor_mixbody");
    const std::string ourFile = dir.path + "/body.bin", peerFile = dir.path + "/body.cereal";
    {
        std::ofstream(ourFile, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size));
        const std::string peer = CerealSave(saved);
        std::ofstream(peerFile, std::ios::binary).write(peer.data(), std::streamsize(peer.size()));
        CSpecTimeline* loaded = ReadFile(ourFile);
        const bool same = Mirror(loaded) == saved && CerealLoadFile(peerFile) == saved;
        loaded->Release();
        if (dir.path.empty() || !same) {
            state.SkipWithError("a body loaded from its file differs from the saved one");
            mix->Release();
            return;
        }
    }
    double save = 0, load = 0, bind = 0, peerSave = 0, peerLoad = 0, fileLoad = 0, peerFileLoad = 0;
    size_t peerBytes = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        Body written = Write(mix);
        save += Since(start);
        start = Clock::now();
        CSpecTimeline* loaded = Read(written);
        load += Since(start);
        // The binding alone: every item asks for its media again, as a refresh does.
        start = Clock::now();
        for (int32_t l = 0; l < loaded->GetLaneCount(); ++l) loaded->GetLaneAt(l)->RefreshItems();
        bind += Since(start);
        loaded->Release();

        start = Clock::now();
        std::string peer = CerealSave(saved);
        peerSave += Since(start);
        start = Clock::now();
        PMix back = CerealLoad(peer);
        peerLoad += Since(start);
        benchmark::DoNotOptimize(back.lanes.size());
        peerBytes = peer.size();

        start = Clock::now();
        loaded = ReadFile(ourFile);
        fileLoad += Since(start);
        loaded->Release();
        start = Clock::now();
        PMix fromFile = CerealLoadFile(peerFile);
        peerFileLoad += Since(start);
        benchmark::DoNotOptimize(fromFile.lanes.size());
    }
    mix->Release();
    const double n = double(state.iterations());
    state.counters["load_ms"] = load / n * 1000;
    state.counters["bind_ms"] = bind / n * 1000;
    state.counters["cereal_load_ms"] = peerLoad / n * 1000;
    state.counters["save_ms"] = save / n * 1000;
    state.counters["cereal_save_ms"] = peerSave / n * 1000;
    state.counters["ratio_load"] = peerLoad > 0 ? load / peerLoad : 0;
    state.counters["ratio_body"] = peerLoad > 0 ? (load - bind) / peerLoad : 0;
    state.counters["ratio_save"] = peerSave > 0 ? save / peerSave : 0;
    state.counters["file_load_ms"] = fileLoad / n * 1000;
    state.counters["cereal_file_load_ms"] = peerFileLoad / n * 1000;
    state.counters["ratio_file_load"] = peerFileLoad > 0 ? fileLoad / peerFileLoad : 0;
    state.counters["body_bytes"] = double(bytes.size);
    state.counters["cereal_bytes"] = double(peerBytes);
}

}  // namespace

BENCHMARK(BM_MixBody)->Unit(benchmark::kMillisecond)->Iterations(15);
