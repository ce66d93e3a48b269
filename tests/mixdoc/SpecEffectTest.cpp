/*
 * Exercises the effect node of a mix document: its parameter blob and CRC, its level envelope,
 * time range, switches, copies, pool images and stored layouts. Most tests use Fx, which hangs an
 * effect under a plain lane node and records events; Codes() empties the record, so each call
 * covers what happened since the last. CRCs are compared with values worked out by zlib,
 * independently of the code under test. The image tests put the effect under a pooled root
 * instead, and the archive tests load bytes that EffectFixture lays out for a chosen version.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "EnvPoints.h"
#include "FixtureWriter.h"
#include "TestNode.h"
#include "TestStrings.h"
#include "foundation/Exceptions.h"
#include "media/XBuffer.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecEnvelope.h"
#include "mixdoc/SpecFactory.h"
#include "mixdoc/SpecPool.h"

using namespace velmor;

namespace {

// Two ids that differ, so that the tests can show the class id's share in the CRC.
constexpr Guid kEcho{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr Guid kBlur{0xCAFEF00D, 0x0102, 0x0304, {9, 8, 7, 6, 5, 4, 3, 2}};

// Bytes that grow by 13 and wrap at 256: seed 7 gives 7, 20, 33 and so on. Any shift by fewer than
// 256 bytes shows up.
Bytes Pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 13);
    return b;
}

// The parameter CRC by zlib: CRC-32 chained from 0 over the class id, the size and the
// blob (our chain passes each result on; zlib takes the complemented register).
uint32_t ZlibCrc(const Guid& id, const Bytes& blob)
{
    int32_t size = int32_t(blob.size());
    // zlib inverts the value on the way in and again on the way out. Passing 0xFFFFFFFF therefore
    // starts its register at 0, and passing ~c puts the previous result c itself into the register
    // for the next part.
    uLong c = crc32(0xFFFFFFFFul, reinterpret_cast<const Bytef*>(&id), 16);
    c = crc32(~c & 0xFFFFFFFFul, reinterpret_cast<const Bytef*>(&size), 4);
    return uint32_t(crc32(~c & 0xFFFFFFFFul, blob.data(), uInt(blob.size())));
}

Bytes BlobOf(const CSpecEffect& e) { return Bytes(e.GetParams(), e.GetParams() + e.GetParamsSize()); }

struct Fx {
    // The effect is built with this node as its parent, so the lane must be declared first. Its
    // change count also shows whether changes to the effect travel upwards.
    SpecRef<CTestNode> lane{new CTestNode(nullptr, kSpecKindLane)};
    SpecRef<CSpecEffect> fx{SpecEffect_New(lane.get())};
    CRecorder events;

    Fx()
    {
        // The effect's listeners also hear its envelope's events.
        for (int32_t code = kSpecEvtEffectAssigned; code <= kSpecEvtEnvPoints; ++code) fx->Subscribe(code, &events);
        for (int32_t code : {kSpecEvtSelected, kSpecEvtLocked}) fx->Subscribe(code, &events);
    }
    // Returns the codes in the order they were heard and clears the record. Tests also call it
    // just to drop the events of their preparation.
    std::vector<int32_t> Codes()
    {
        std::vector<int32_t> codes;
        for (auto& e : events.events) codes.push_back(e.first);
        events.events.clear();
        return codes;
    }
};

}  // namespace

TEST(SpecEffect, ConstructionAndInitSetTheLevelEnvelopeUp)
{
    Fx f;
    // The pointer is fetched once and used after each Init below, so Init has to adjust this
    // envelope rather than replace it.
    CSpecEnvelope* env = f.fx->GetEnvelope();
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->GetParent(), f.fx.get());
    // Before Init the effect has no type for the envelope to follow, so the owner type is -1 and
    // the envelope is off.
    EXPECT_EQ(env->GetOwnerType(), -1);
    EXPECT_FALSE(env->IsEnabled());
    EXPECT_FLOAT_EQ(env->GetDefault(), 100.0f);
    EXPECT_EQ(f.fx->GetParamsSize(), 0);
    EXPECT_EQ(f.fx->GetCrc(), 0u);
    EXPECT_EQ(f.fx->GetPriority(), 5);
    EXPECT_TRUE(f.fx->GetSwitch());
    EXPECT_TRUE(f.fx->IsNameEmpty());

    struct Case {
        int32_t type;
        int32_t ownerType;
        bool enabled;
    };
    // The order is chosen for the flag: from off, audio turns the envelope on, the transition
    // turns it off and video turns it on again, which makes three changes. Owner type 0 goes with
    // audio, 1 with the two picture types.
    for (Case c : {Case{kSpecEffectAudio, 0, true}, Case{kSpecEffectTransition, 1, false}, Case{kSpecEffectVideo, 1, true}}) {
        int marker = 0;
        // An instance left from the previous class would not fit the new one, so Init must forget
        // it.
        f.fx->SetRunningInstance(&marker);
        const int32_t laneCount = f.lane->GetChangeCount();
        f.fx->Init(kEcho, CStr(u"Echo"), c.type);
        EXPECT_EQ(f.fx->GetType(), c.type);
        EXPECT_EQ(env->GetOwnerType(), c.ownerType);
        EXPECT_EQ(env->IsEnabled(), c.enabled);
        EXPECT_EQ(f.fx->GetRunningInstance(), nullptr);
        EXPECT_DOUBLE_EQ(f.fx->GetEnd(), 28800.0);
        // Init leaves a blob of one zero byte with a real CRC, whereas a newly built effect has no
        // blob and a CRC of 0.
        EXPECT_EQ(BlobOf(*f.fx), Bytes{0});
        EXPECT_EQ(f.fx->GetCrc(), ZlibCrc(kEcho, Bytes{0}));
        EXPECT_EQ(f.fx->GetName(), u"Echo");
        EXPECT_GT(f.lane->GetChangeCount(), laneCount);
    }
    // 77 on the envelope only when its flag changed: on, off, on.
    EXPECT_EQ(f.Codes(), (std::vector<int32_t>{kSpecEvtEnvEnabled, kSpecEvtEnvEnabled, kSpecEvtEnvEnabled}));

    EXPECT_FLOAT_EQ(f.fx->GetLevelAt(100.0), 100.0f);  // enabled, no points: the default
    f.fx->GetEnvelope()->InsertPointAt(40.0f, 1, 0.0);
    // The only point lies at 0 s, and its value goes on holding at 100 s.
    EXPECT_FLOAT_EQ(f.fx->GetLevelAt(100.0), 40.0f);
    f.fx->SetEnvelopeEnabled(false);
    // Switching the envelope off does not remove its point; the level just goes back to the
    // default.
    EXPECT_FLOAT_EQ(f.fx->GetLevelAt(100.0), 100.0f);
    f.fx->SetEnvelopeSteps(0);
    // The step count has a lower bound of 2, so asking for 0 gives 2.
    EXPECT_EQ(env->GetValueSteps(), 2);
}

TEST(SpecEffect, ParametersCarryTheirCrc)
{
    Fx a, b;
    const Bytes params = Pattern(300, 7);
    a.fx->Init(kEcho, CStr(u"Echo"), kSpecEffectAudio);
    b.fx->Init(kEcho, CStr(u"Another name"), kSpecEffectAudio);
    // b differs from a in name and time range only, so equal CRCs show that neither goes into the
    // sum.
    b.fx->SetTimeRange(90.0, 30.0);
    a.Codes();

    const int32_t count = a.fx->GetChangeCount();
    a.fx->SetParams(params.data(), int32_t(params.size()));
    b.fx->SetParams(params.data(), int32_t(params.size()));
    EXPECT_EQ(BlobOf(*a.fx), params);
    EXPECT_EQ(a.fx->GetCrc(), ZlibCrc(kEcho, params));
    EXPECT_EQ(a.fx->GetCrc(), b.fx->GetCrc());  // whatever the names and ranges
    EXPECT_EQ(a.fx->GetChangeCount(), count + 2);  // the CRC changed, then the change itself
    EXPECT_EQ(a.Codes(), std::vector<int32_t>{kSpecEvtEffectParams});

    b.fx->Init(kBlur, CStr(u"Echo"), kSpecEffectAudio);
    b.fx->SetParams(params.data(), int32_t(params.size()));
    EXPECT_NE(a.fx->GetCrc(), b.fx->GetCrc());  // the class id is part of it

    // Fewer than one byte keeps one zero byte; the same bytes again keep the CRC.
    a.fx->SetParams(params.data(), 0);
    EXPECT_EQ(BlobOf(*a.fx), Bytes{0});
    EXPECT_EQ(a.fx->GetCrc(), ZlibCrc(kEcho, Bytes{0}));
    const int32_t before = a.fx->GetChangeCount();
    // A null pointer is allowed when the size is below 1. The blob is again one zero byte, so the
    // CRC stays the same and the count rises by 1, not by the 2 of a call that changes the CRC.
    a.fx->SetParams(nullptr, -4);
    EXPECT_EQ(a.fx->GetChangeCount(), before + 1);

    // A blob that is a part of the effect's own blob is copied safely.
    a.fx->SetParams(params.data(), int32_t(params.size()));
    // The source lies inside the blob that is being replaced. Releasing or overwriting the old
    // bytes before the copy would spoil the 50 bytes taken from offset 100.
    a.fx->SetParams(a.fx->GetParams() + 100, 50);
    EXPECT_EQ(BlobOf(*a.fx), Bytes(params.begin() + 100, params.begin() + 150));
    // b has the class id kBlur by now. Only its bytes come across: the CRC is worked out again
    // with a's own id, kEcho.
    a.fx->CopyParamsFrom(b.fx.get());
    EXPECT_EQ(BlobOf(*a.fx), params);
    EXPECT_EQ(a.fx->GetCrc(), ZlibCrc(kEcho, params));
}

TEST(SpecEffect, TimeRangesStayOrderedAndTheEnvelopeFollows)
{
    struct Case {
        // Same order as the arguments of SetTimeRange, the end before the start. When the end lies
        // before the start it is raised to it: end 10 and start 20 give 20 to 20. Both are kept
        // within 0 and 28800, so 30000 to 40000 shrinks to 28800 at both ends.
        double end, start;
        double wantStart, wantEnd;
    };
    const Case cases[] = {
        {10.0, 20.0, 20.0, 20.0},
        {40000.0, 30000.0, 28800.0, 28800.0},
        {5.0, -10.0, 0.0, 5.0},
        {12.0, 2.0, 2.0, 12.0},
    };
    for (const Case& c : cases) {
        Fx f;
        f.fx->SetTimeRange(c.end, c.start);
        EXPECT_DOUBLE_EQ(f.fx->GetStart(), c.wantStart) << c.end << " " << c.start;
        EXPECT_DOUBLE_EQ(f.fx->GetEnd(), c.wantEnd);
        EXPECT_DOUBLE_EQ(f.fx->GetEnvelope()->GetStart(), c.wantStart);
        // The envelope never gets shorter than 0.05 s, even when the effect's own range is empty
        // as in the first case.
        EXPECT_DOUBLE_EQ(f.fx->GetEnvelope()->GetLength(), std::max(c.wantEnd - c.wantStart, 0.05));
    }

    Fx f;
    f.fx->SetTimeRange(12.0, 2.0);
    f.Codes();
    f.fx->SetTimeRange(12.00005, 2.00005);  // within 0.0001 s: nothing
    EXPECT_TRUE(f.Codes().empty());

    f.fx->ShiftTime(100.0);
    EXPECT_DOUBLE_EQ(f.fx->GetStart(), 102.0);
    EXPECT_DOUBLE_EQ(f.fx->GetEnvelope()->GetStart(), 102.0);
    // The envelope is moved before the effect reports its new range, so whoever hears the range
    // event finds the two in step.
    EXPECT_EQ(f.Codes(), (std::vector<int32_t>{kSpecEvtEnvPoints, kSpecEvtEffectRange}));
    // Both ends are cut off separately: 102 - 200 and 112 - 200 are below zero, so both become 0
    // and the length is lost.
    f.fx->ShiftTime(-200.0);
    EXPECT_DOUBLE_EQ(f.fx->GetStart(), 0.0);
    EXPECT_DOUBLE_EQ(f.fx->GetEnd(), 0.0);

    // Clipping keeps the level curve where it lies on the timeline.
    f.fx->SetTimeRange(12.0, 2.0);
    CSpecEnvelope* env = f.fx->GetEnvelope();
    env->InsertPointAt(0.0f, 1, 2.0);
    env->InsertPointAt(100.0f, 1, 12.0);
    // The level at 6 s on the timeline, read before the clip. Clipping moves the envelope's start
    // from 2 to 4 s, so the points have to be worked out anew for this value to stay, within a
    // small rounding error.
    const float at6 = env->GetValueAt(6.0);
    f.fx->ClipTimeRange(4.0, 8.0);
    EXPECT_DOUBLE_EQ(f.fx->GetStart(), 4.0);
    EXPECT_DOUBLE_EQ(f.fx->GetEnd(), 8.0);
    EXPECT_DOUBLE_EQ(env->GetStart(), 4.0);
    EXPECT_DOUBLE_EQ(env->GetLength(), 4.0);
    EXPECT_NEAR(env->GetValueAt(6.0), at6, 0.2f);
    f.Codes();
    // The effect already lies inside this range, so nothing changes and no event is sent.
    f.fx->ClipTimeRange(0.0, 100.0);
    EXPECT_TRUE(f.Codes().empty());
}

TEST(SpecEffect, SwitchesSendTheirCodesOnChangesOnly)
{
    Fx f;
    const int32_t count = f.lane->GetChangeCount();
    // Each setter is called twice with the same value; the second call must neither send an event
    // nor count as a change.
    f.fx->SetMuted(true);
    f.fx->SetMuted(true);
    f.fx->SetPriority(2);
    f.fx->SetPriority(2);
    f.fx->SetSwitch(false);
    f.fx->SetSwitch(false);
    f.fx->SetType(kSpecEffectVideo);
    EXPECT_EQ(f.Codes(), (std::vector<int32_t>{kSpecEvtEffectMuted, kSpecEvtEffectPriority, kSpecEvtEffectSwitch}));
    // Four changes against three events: SetType counts as a change of the document but sends none
    // of the codes recorded here.
    EXPECT_EQ(f.lane->GetChangeCount(), count + 4);

    f.fx->SetSelected(true);
    f.fx->GetEnvelope()->SetSelected(true);
    f.Codes();
    // Locking also takes the selection away, on the effect and on its envelope. Each of them
    // reports the lost selection before the lock, and the recorder hears both pairs because the
    // envelope's events reach the effect's listeners.
    f.fx->SetLockedWithEnvelope(true);
    EXPECT_TRUE(f.fx->IsLocked());
    EXPECT_TRUE(f.fx->GetEnvelope()->IsLocked());
    EXPECT_FALSE(f.fx->IsSelected());
    EXPECT_EQ(f.Codes(), (std::vector<int32_t>{kSpecEvtSelected, kSpecEvtLocked, kSpecEvtSelected, kSpecEvtLocked}));
}

TEST(SpecEffect, CopiesTakeEverythingButTheRunningInstance)
{
    Fx f;
    const Bytes params = Pattern(64, 3);
    f.fx->Init(kBlur, CStr(u"Blur"), kSpecEffectVideo);
    f.fx->SetParams(params.data(), int32_t(params.size()));
    f.fx->SetTimeRange(9.0, 3.0);
    f.fx->SetMuted(true);
    f.fx->SetPriority(1);
    f.fx->SetGroup(4);
    f.fx->GetEnvelope()->InsertPointAt(25.0f, kSpecCurveFast, 6.0);
    int marker = 0;
    f.fx->SetRunningInstance(&marker);

    // The copy stands alone: it has no parent and a lock record of its own, and the running
    // instance stays with the original.
    SpecRef<CSpecEffect> copy(CSpecEffect::CopyConstruct(f.fx.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetParent(), nullptr);
    EXPECT_NE(copy->GetLockRecord(), f.fx->GetLockRecord());
    EXPECT_EQ(copy->GetRunningInstance(), nullptr);
    EXPECT_EQ(copy->GetClassId(), kBlur);
    EXPECT_EQ(copy->GetName(), u"Blur");
    EXPECT_EQ(copy->GetType(), kSpecEffectVideo);
    EXPECT_TRUE(copy->IsMuted());
    EXPECT_EQ(copy->GetPriority(), 1);
    EXPECT_EQ(copy->GetGroup(), 4);
    EXPECT_DOUBLE_EQ(copy->GetStart(), 3.0);
    EXPECT_EQ(BlobOf(*copy), params);
    EXPECT_EQ(copy->GetCrc(), f.fx->GetCrc());
    EXPECT_EQ(PointsOf(*copy->GetEnvelope()), PointsOf(*f.fx->GetEnvelope()));
    // Equal bytes in separate memory. With a shared blob, changing one effect would change or free
    // the parameters of the other.
    EXPECT_NE(copy->GetParams(), f.fx->GetParams());

    // The copy's envelope can take the original's points later on.
    f.fx->GetEnvelope()->InsertPointAt(75.0f, 1, 8.0);
    // The point at 75 was added after the copy was made, so equal points here come from this call
    // alone.
    copy->CopyEnvelopeFrom(f.fx.get());
    EXPECT_EQ(PointsOf(*copy->GetEnvelope()), PointsOf(*f.fx->GetEnvelope()));
}

// ---- document images ----------------------------------------------------------------------

namespace {

// A root that owns one effect and follows it into an image on restore.
class CFxRoot : public CSpecObject {
public:
    // The effect is created with this root as its parent, which is how it comes to use the root's
    // pool. The root holds the reference and releases it in its destructor.
    explicit CFxRoot(CSpecObject* parent) : CSpecObject(parent, kSpecKindRoot), m_effect(SpecEffect_New(this)) {}
    ~CFxRoot() override { RefPtr_Release(m_effect); }

    int Assign(const CSpecObject* other, const CSpecAddrMap* map) override
    {
        // The base part goes first. If it fails nothing of the effect is touched, and 0 passes the
        // failure on.
        if (!CSpecObject::Assign(other, map)) return 0;
        const auto* copy = static_cast<const CFxRoot*>(other);
        // In a restore, the other root lies in the image but its pointer still holds the address
        // the effect had in the document. The map turns that into the effect's place in the image.
        // Without a map the pointer can be used as it is.
        const CSpecEffect* effect = map ? map->LookupAs(copy->m_effect) : copy->m_effect;
        return effect ? m_effect->Assign(effect, map) : 0;
    }

    CSpecEffect* m_effect;
};

struct PooledFx {
    // The root owns the document and the pool is reached through it, so root has to be declared
    // before pool.
    CFxRoot* root = SpecPool_NewDocument<CFxRoot>();
    CSpecPool* pool = root->GetPool();

    ~PooledFx() { RefPtr_Release(root); }
};

}  // namespace

TEST(SpecEffect, EverythingItOwnsComesFromItsPool)
{
    PooledFx doc;
    // Both figures are taken before the effect exists and must come back exactly after the
    // release. A block left behind by the name, the blob or the envelope would make them differ.
    const int64_t live = doc.pool->GetLiveBytes();
    const int32_t blocks = doc.pool->GetBlockCount();
    CSpecEffect* fx = SpecEffect_New(doc.root);
    ASSERT_NE(fx, nullptr);
    const Bytes params = Pattern(5000, 1);
    fx->Init(kEcho, CStr(u"A name that needs a block"), kSpecEffectAudio);
    fx->SetParams(params.data(), int32_t(params.size()));
    fx->GetEnvelope()->InsertPointAt(10.0f, 1, 5.0);
    EXPECT_EQ(fx->GetName().GetMgr(), doc.pool);
    EXPECT_EQ(doc.pool->GetBlockFlags(fx->GetEnvelope()) & kSpecBlockKindMask, uint32_t(kSpecKindEnvelope));
    // The blob alone is 5000 bytes, so growth beyond that shows that it was taken from the pool
    // together with the other parts.
    EXPECT_GT(doc.pool->GetLiveBytes(), live + 5000);
    fx->Release();
    EXPECT_EQ(doc.pool->GetLiveBytes(), live);
    EXPECT_EQ(doc.pool->GetBlockCount(), blocks);
}

TEST(SpecEffect, RestoreFromAnImageTakesTheImagedEffect)
{
    PooledFx doc;
    CSpecEffect* fx = doc.root->m_effect;
    const Bytes params = Pattern(200, 9);
    fx->Init(kEcho, CStr(u"Echo"), kSpecEffectAudio);
    fx->SetParams(params.data(), int32_t(params.size()));
    fx->SetTimeRange(20.0, 5.0);
    fx->SetMuted(true);
    fx->GetEnvelope()->InsertPointAt(30.0f, kSpecCurveSmooth, 10.0);
    fx->GetEnvelope()->InsertPointAt(90.0f, kSpecCurveSharp, 15.0);
    const std::vector<CSpecEnvPoint> points = PointsOf(*fx->GetEnvelope());
    const uint32_t crc = fx->GetCrc();

    // The image holds the state set up so far. All that is changed below must be undone by the
    // restore, while fx stays the same object throughout.
    CXBuffer* image = doc.pool->MakeImage();
    ASSERT_NE(image, nullptr);

    // Everything changes after the image, the blob and the name to bigger blocks.
    const Bytes other = Pattern(900, 2);
    fx->Init(kBlur, CStr(u"A much longer effect name than before"), kSpecEffectTransition);
    fx->SetParams(other.data(), int32_t(other.size()));
    fx->SetPriority(2);
    fx->GetEnvelope()->Clear();
    // The engine's running instance and its binding records in the mixer's and the
    // compositor's words belong to the engine: the restore keeps them, and the engine
    // learns of the new settings from the event.
    int marker = 0, mixerState = 0, compositorState = 0;
    fx->SetRunningInstance(&marker);
    fx->SetAttachment(kSpecAttachMixer, &mixerState);
    fx->SetAttachment(kSpecAttachCompositor, &compositorState);

    // Subscribed after the changes, so only events of the restore itself are recorded.
    CRecorder heard;
    fx->Subscribe(kSpecEvtEffectAssigned, &heard);
    fx->GetEnvelope()->Subscribe(kSpecEvtEnvAssigned, &heard);
    EXPECT_EQ(doc.pool->RestoreImage(image, doc.root), 1);
    image->Release();

    EXPECT_EQ(fx->GetClassId(), kEcho);
    EXPECT_EQ(fx->GetName(), u"Echo");
    EXPECT_EQ(fx->GetName().GetMgr(), doc.pool);
    EXPECT_EQ(fx->GetType(), kSpecEffectAudio);
    EXPECT_EQ(BlobOf(*fx), params);
    EXPECT_EQ(fx->GetCrc(), crc);
    EXPECT_DOUBLE_EQ(fx->GetStart(), 5.0);
    EXPECT_DOUBLE_EQ(fx->GetEnd(), 20.0);
    EXPECT_TRUE(fx->IsMuted());
    // 5 is the priority a new effect has. The image was made before it was set to 2.
    EXPECT_EQ(fx->GetPriority(), 5);
    EXPECT_EQ(fx->GetRunningInstance(), &marker);
    EXPECT_EQ(fx->GetAttachment(kSpecAttachMixer), &mixerState);
    EXPECT_EQ(fx->GetAttachment(kSpecAttachCompositor), &compositorState);
    EXPECT_TRUE(fx->GetEnvelope()->IsEnabled());
    EXPECT_EQ(PointsOf(*fx->GetEnvelope()).size(), points.size());
    EXPECT_FLOAT_EQ(fx->GetEnvelope()->GetPoint(1).value, 90.0f);
    EXPECT_EQ(fx->GetEnvelope()->GetPoint(1).shape, kSpecCurveSharp);
    ASSERT_EQ(heard.events.size(), 2u);
    // The envelope reports first, so a listener told that the effect was assigned already finds
    // the restored level curve.
    EXPECT_EQ(heard.events[0].first, kSpecEvtEnvAssigned);
    EXPECT_EQ(heard.events[1].first, kSpecEvtEffectAssigned);
}

// ---- serialisation ------------------------------------------------------------------------

namespace {

// On purpose not the CRC of any blob used here: a loader that took over the stored word would fail
// the comparison with ZlibCrc.
constexpr uint32_t kStoredCrc = 0xDEADBEEF;

// An effect as version v stored it: class kBlur, video effect "Blur" with a blob, 2..12 s,
// muted, priority 3, switch off, and the envelope of the fixtures.
Bytes EffectFixture(uint32_t v, const Bytes& blob, int32_t size, size_t trailing = 0)
{
    // The blob and its size field are separate arguments, so a fixture can claim a size that its
    // bytes do not have.
    CFixtureWriter w;
    w.BaseChunk(v, 0, 3).BeginChunk(v);
    w.UInt(kBlur.data1).Put(kBlur.data2).Put(kBlur.data3).Raw(kBlur.data4, 8);
    w.Int(kSpecEffectVideo).Int(size).Text(u"Blur").Raw(blob.data(), blob.size());
    w.Double(2.0).Double(12.0).Int(1);
    // The layouts differ in these places. 0x0200006C has two more words here and a block of zeros
    // after the envelope, but no priority, CRC or switch. Versions up to 0x040000F4 have one more
    // word before the envelope.
    if (v == 0x0200006C) w.Int(0).Int(0);
    if (v <= 0x040000F4) w.Int(0);
    WriteEnvelopeFixture(w, v);
    if (v == 0x0200006C) w.Zeros(32 + 4 + 16 + 4);
    if (v > 0x0200006C) w.Int(3).UInt(kStoredCrc).Int(0);
    // The trailing zeros come after the end of the chunk, so they belong to the file but not to
    // the effect.
    w.EndChunk().Zeros(trailing);
    return w.Get();
}

}  // namespace

TEST(SpecEffectArchive, EveryLayoutLoadsAndRoundTrips)
{
    const Bytes blob = Pattern(37, 5);
    // The versions include the neighbours on either side of each change of layout: 0x040000F5 and
    // 0x040000F4, then 0x0200006D and 0x0200006C.
    for (uint32_t v : {0x04020004u, 0x040000F5u, 0x040000F4u, 0x0400009Au, 0x03010001u, 0x0200006Du, 0x0200006Cu}) {
        SCOPED_TRACE(testing::Message() << std::hex << v);
        const bool oldest = v == 0x0200006C;
        Fx f;
        ASSERT_TRUE(LoadFromBytes(*f.fx, EffectFixture(v, blob, int32_t(blob.size()))));
        EXPECT_EQ(f.fx->GetClassId(), kBlur);
        EXPECT_EQ(f.fx->GetType(), kSpecEffectVideo);
        EXPECT_EQ(f.fx->GetName(), u"Blur");
        EXPECT_EQ(BlobOf(*f.fx), blob);
        EXPECT_DOUBLE_EQ(f.fx->GetStart(), 2.0);
        EXPECT_DOUBLE_EQ(f.fx->GetEnd(), 12.0);
        EXPECT_EQ(f.fx->IsMuted(), !oldest);  // 2.0.108 stored "on"
        // The oldest layout stores neither priority nor switch, so a new effect's values, 5 and
        // on, must remain.
        EXPECT_EQ(f.fx->GetPriority(), oldest ? 5 : 3);
        EXPECT_EQ(f.fx->GetSwitch(), oldest);
        EXPECT_EQ(f.fx->GetCrc(), ZlibCrc(kBlur, blob));  // from the bytes, not the stored word
        EXPECT_EQ(f.fx->GetGroup(), oldest ? kSpecNoGroup : 3);
        EXPECT_EQ(f.fx->GetEnvelope()->GetPointCount(), 2);
        EXPECT_DOUBLE_EQ(f.fx->GetEnvelope()->GetPoint(1).time, 0.75);
        const std::vector<int32_t> codes = f.Codes();
        ASSERT_FALSE(codes.empty());
        // The parameter event comes last, when the rest of the effect has been loaded.
        EXPECT_EQ(codes.back(), kSpecEvtEffectParams);

        int marker = 0;
        // Set just before saving, to show that the pointer does not come back with the loaded
        // effect.
        f.fx->SetRunningInstance(&marker);
        const Bytes saved = SaveToBytes(*f.fx);
        Fx back;
        ASSERT_TRUE(LoadFromBytes(*back.fx, saved));
        // After the first save the effect is in the current layout, whatever version it came from,
        // and saving it again must not change a byte.
        EXPECT_EQ(SaveToBytes(*back.fx), saved);
        EXPECT_EQ(back.fx->GetRunningInstance(), nullptr);
        EXPECT_EQ(BlobOf(*back.fx), blob);
        EXPECT_EQ(back.fx->GetCrc(), f.fx->GetCrc());
        EXPECT_EQ(back.fx->GetPriority(), f.fx->GetPriority());
        EXPECT_EQ(back.fx->IsMuted(), f.fx->IsMuted());
        EXPECT_EQ(PointsOf(*back.fx->GetEnvelope()), PointsOf(*f.fx->GetEnvelope()));
    }
}

TEST(SpecEffectArchive, BlobSizesThatDoNotFitAreRefused)
{
    const Bytes blob = Pattern(4, 5);
    for (uint32_t v : {0x04020004u, 0x03010001u}) {
        SCOPED_TRACE(testing::Message() << std::hex << v);
        Fx f;
        // A negative size and the largest possible one must both end in the short-read error, with
        // and without a length in the chunk head.
        EXPECT_EQ(LoadError(*f.fx, EffectFixture(v, blob, -1)), kFileShortRead);
        EXPECT_EQ(LoadError(*f.fx, EffectFixture(v, blob, 0x7FFFFFFF)), kFileShortRead);
    }
    // The bytes after the chunk do not count for its blob.
    Fx f;
    // The file has enough bytes for a blob of 1000, but 4000 of them lie behind the chunk. The
    // limit must be what is left in the chunk, not in the file.
    EXPECT_EQ(LoadError(*f.fx, EffectFixture(0x04020004u, blob, 1000, 4000)), kFileShortRead);
    // The same trailing bytes do no harm when the size is right; -1 means that no error was
    // raised.
    EXPECT_EQ(LoadError(*f.fx, EffectFixture(0x04020004u, blob, 4, 4000)), -1);

    // An effect cleared to no blob round-trips as one.
    Fx empty;
    Fx back;
    ASSERT_TRUE(LoadFromBytes(*back.fx, SaveToBytes(*empty.fx)));
    // Size 0 survives loading as it is, unlike in SetParams, where it would become one zero byte
    // and get a CRC.
    EXPECT_EQ(back.fx->GetParamsSize(), 0);
    EXPECT_EQ(back.fx->GetCrc(), 0u);
}
