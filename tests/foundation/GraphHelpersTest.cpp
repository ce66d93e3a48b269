#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/FilterCatalog.h"
#include "foundation/GraphHelpers.h"
#include "foundation/WaveFormat.h"

using namespace velmor;

namespace {

class TestFilter;

class TestPin : public CGraphPin {
public:
    TestPin(TestFilter* filter, PinDirection direction, std::vector<Guid> types)
        : m_filter(filter), m_direction(direction), m_types(std::move(types))
    {
    }
    PinDirection GetDirection() override { return m_direction; }
    CGraphPin* GetConnectedPin() override
    {
        if (m_peer) m_peer->AddRef();
        return m_peer;
    }
    CGraphFilter* GetFilter() override;
    bool GetMajorType(int32_t index, Guid& majorType) override
    {
        if (index < 0 || index >= int32_t(m_types.size())) return false;
        majorType = m_types[size_t(index)];
        return true;
    }

    TestPin* m_peer = nullptr;

private:
    TestFilter* m_filter;
    PinDirection m_direction;
    std::vector<Guid> m_types;
};

class TestFilter : public CGraphFilter {
public:
    ~TestFilter() override
    {
        for (TestPin* pin : m_pins) pin->Release();
    }
    TestPin* Add(PinDirection direction, std::vector<Guid> types = {})
    {
        m_pins.push_back(new TestPin(this, direction, std::move(types)));
        return m_pins.back();
    }
    CGraphPin* GetPin(int32_t index) override
    {
        if (index < 0 || index >= int32_t(m_pins.size())) return nullptr;
        m_pins[size_t(index)]->AddRef();
        return m_pins[size_t(index)];
    }

    std::vector<TestPin*> m_pins;
};

CGraphFilter* TestPin::GetFilter()
{
    m_filter->AddRef();
    return m_filter;
}

void Link(TestPin* output, TestPin* input)
{
    output->m_peer = input;
    input->m_peer = output;
}

// Connects the pins it is asked to unless told to refuse the first attempts.
class TestGraph : public CGraphBuilder {
public:
    HResult Connect(CGraphPin* output, CGraphPin* input) override
    {
        attempts.emplace_back(output, input);
        if (refuse > 0) {
            --refuse;
            return kHrFail;
        }
        Link(static_cast<TestPin*>(output), static_cast<TestPin*>(input));
        return kHrOk;
    }

    int refuse = 0;
    std::vector<std::pair<CGraphPin*, CGraphPin*>> attempts;
};

const Guid kOtherType = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};

}  // namespace

TEST(GraphHelpers, FindsPinsAndTheDownstreamFilter)
{
    TestFilter source, target;
    TestPin* input = source.Add(PinDirection::Input);
    TestPin* first = source.Add(PinDirection::Output);
    TestPin* second = source.Add(PinDirection::Output);
    TestPin* targetIn = target.Add(PinDirection::Input);

    CGraphPin* pin = Dshow_FindOutputPin(&source, false);
    EXPECT_EQ(pin, first);
    RefPtr_Release(pin);
    EXPECT_EQ(Dshow_FindOutputPin(&source, true), nullptr);
    EXPECT_EQ(Dshow_GetDownstreamFilter(&source), nullptr);

    Link(second, targetIn);
    EXPECT_TRUE(Dshow_IsPinConnected(second));
    EXPECT_TRUE(Dshow_IsPinUnconnected(input));
    pin = Dshow_FindOutputPin(&source, true);
    EXPECT_EQ(pin, second);
    RefPtr_Release(pin);
    CGraphFilter* downstream = Dshow_GetDownstreamFilter(&source);
    EXPECT_EQ(downstream, &target);
    RefPtr_Release(downstream);

    // Every reference handed out on the way was given back.
    for (TestPin* p : source.m_pins) EXPECT_EQ(p->GetRefCount(), 1);
    EXPECT_EQ(target.GetRefCount(), 1);
    EXPECT_EQ(targetIn->GetRefCount(), 1);
}

TEST(GraphHelpers, PinMajorTypesByKind)
{
    TestFilter f;
    struct Case {
        std::vector<Guid> types;
        bool audio, video, any;
    } cases[] = {
        {{}, true, true, true},  // a pin that names no type takes any
        {{kMajorTypeAudio}, true, false, false},
        {{kOtherType, kMajorTypeVideo}, false, true, false},
        {{kMajorTypeStream}, true, true, true},
        {{kOtherType}, false, false, false},
    };
    for (const Case& c : cases) {
        TestPin* pin = f.Add(PinDirection::Output, c.types);
        EXPECT_EQ(Dshow_PinHasMajorType(pin, kMediaKindAudio), c.audio);
        EXPECT_EQ(Dshow_PinHasMajorType(pin, kMediaKindVideo), c.video);
        EXPECT_EQ(Dshow_PinHasMajorType(pin, kMediaKindAny), c.any);
    }
}

TEST(GraphHelpers, ConnectsTheFirstFreePinsOfTheKind)
{
    TestFilter source, target, elsewhere;
    source.Add(PinDirection::Input, {kMajorTypeAudio});
    TestPin* busy = source.Add(PinDirection::Output, {kMajorTypeAudio});
    Link(busy, elsewhere.Add(PinDirection::Input));
    TestPin* video = source.Add(PinDirection::Output, {kMajorTypeVideo});
    TestPin* audio = source.Add(PinDirection::Output, {kMajorTypeAudio});
    target.Add(PinDirection::Output, {kMajorTypeAudio});
    TestPin* videoIn = target.Add(PinDirection::Input, {kMajorTypeVideo});
    TestPin* audioIn1 = target.Add(PinDirection::Input, {kMajorTypeAudio});
    TestPin* audioIn2 = target.Add(PinDirection::Input, {kMajorTypeAudio});

    TestGraph graph;
    graph.refuse = 1;
    EXPECT_EQ(Dshow_ConnectFilters(&source, &target, &graph, kMediaKindAudio), kHrOk);
    ASSERT_EQ(graph.attempts.size(), 2u);
    EXPECT_EQ(graph.attempts[0], (std::pair<CGraphPin*, CGraphPin*>(audio, audioIn1)));
    EXPECT_EQ(audio->m_peer, audioIn2);

    EXPECT_EQ(Dshow_ConnectFilters(&source, &target, &graph, kMediaKindVideo), kHrOk);
    EXPECT_EQ(video->m_peer, videoIn);
    // Everything of the kind is taken now.
    EXPECT_EQ(Dshow_ConnectFilters(&source, &target, &graph, kMediaKindAudio), kHrFail);
    // Only stream-typed or untyped pins qualify for any kind.
    EXPECT_EQ(Dshow_ConnectFiltersAny(&graph, &source, &target), kHrFail);
    TestPin* untypedOut = source.Add(PinDirection::Output);
    TestPin* streamIn = target.Add(PinDirection::Input, {kMajorTypeStream});
    EXPECT_EQ(Dshow_ConnectFiltersAny(&graph, &source, &target), kHrOk);
    EXPECT_EQ(untypedOut->m_peer, streamIn);
    EXPECT_EQ(Dshow_ConnectFilters(nullptr, &target, &graph, kMediaKindAudio), kHrFail);
}

namespace {

// Settings of a few bytes, with the calls it received.
class TestSettings : public CPersistState {
public:
    uint64_t GetStateSizeMax() override { return sizeMax; }
    HResult SaveState(CDataStream& stream, bool clearDirty) override
    {
        cleared = clearDirty;
        uint32_t done = 0;
        return stream.Write(value.data(), uint32_t(value.size()), &done);
    }
    HResult LoadState(CDataStream& stream) override
    {
        ++loads;
        std::string read(64, '\0');
        uint32_t done = 0;
        stream.Read(read.data(), uint32_t(read.size()), &done);
        loaded = read.substr(0, done);
        return kHrFail;  // the verdict does not count
    }

    uint64_t sizeMax = 0;
    std::string value;
    std::string loaded;
    bool cleared = false;
    int loads = 0;
};

}  // namespace

TEST(GraphHelpers, SettingsAsAByteBlock)
{
    TestSettings settings;
    char block[8];
    std::memset(block, '#', sizeof block);

    // No settings: nothing to do, the block untouched.
    EXPECT_EQ(Dshow_GetFilterStateSize(&settings), 0);
    EXPECT_TRUE(Dshow_SaveFilterState(&settings, 0, block));
    EXPECT_TRUE(Dshow_LoadFilterState(&settings, 0, block));
    EXPECT_EQ(std::string(block, 8), "########");
    EXPECT_EQ(settings.loads, 0);

    settings.sizeMax = 8;
    settings.value = "gain";
    EXPECT_EQ(Dshow_GetFilterStateSize(&settings), 8);
    ASSERT_TRUE(Dshow_SaveFilterState(&settings, 8, block));
    EXPECT_TRUE(settings.cleared);
    EXPECT_EQ(std::string(block, 8), std::string("gain\0\0\0\0", 8));

    EXPECT_TRUE(Dshow_LoadFilterState(&settings, 6, "volume"));
    EXPECT_EQ(settings.loaded, "volume");

    EXPECT_EQ(Dshow_GetFilterStateSize(nullptr), 0);
    EXPECT_FALSE(Dshow_SaveFilterState(nullptr, 8, block));
    EXPECT_FALSE(Dshow_LoadFilterState(nullptr, 8, block));
    settings.sizeMax = uint64_t(1) << 40;
    EXPECT_EQ(Dshow_GetFilterStateSize(&settings), 0);
}

TEST(GraphHelpers, MakesCataloguedFiltersByClassIdOrName)
{
    const Guid category = {0xC0FFEE01, 0x1, 0x1, {9, 9, 9, 9, 9, 9, 9, 1}};
    const Guid otherCategory = {0xC0FFEE02, 0x1, 0x1, {9, 9, 9, 9, 9, 9, 9, 2}};
    const Guid alphaId = {0xA1, 0, 0, {0}};
    const Guid betaId = {0xB2, 0, 0, {0}};
    int made = 0;
    auto maker = [&made] {
        ++made;
        return static_cast<CGraphFilter*>(new TestFilter);
    };
    FilterCatalog_Add({otherCategory, betaId, u"Beta Elsewhere", maker});
    FilterCatalog_Add({category, alphaId, u"Alpha Mixer", maker});
    FilterCatalog_Add({category, betaId, u"Beta Writer", maker});

    auto made_by = [&](CGraphFilter* filter) {
        const bool ok = filter != nullptr;
        RefPtr_Release(filter);
        return ok;
    };
    EXPECT_TRUE(made_by(Dshow_CreateFilterByClsid(betaId, category)));
    EXPECT_FALSE(made_by(Dshow_CreateFilterByClsid(kOtherType, category)));
    EXPECT_TRUE(made_by(Dshow_CreateFilterByName(u"beta WRITER", category)));
    EXPECT_FALSE(made_by(Dshow_CreateFilterByName(u"Beta Elsewhere", category)));
    EXPECT_EQ(made, 2);

    // An empty name takes the first of the category.
    std::vector<FilterCatalogEntry> listed = FilterCatalog_List(category);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_TRUE(listed[0].clsid == alphaId);
    EXPECT_TRUE(made_by(Dshow_CreateFilterByName(CStr(), category)));

    FilterCatalog_Remove(category, alphaId);
    FilterCatalog_Remove(category, betaId);
    FilterCatalog_Remove(otherCategory, betaId);
    EXPECT_FALSE(made_by(Dshow_CreateFilterByName(CStr(), category)));
}

TEST(GraphHelpers, StandardPcmFormat)
{
    WaveFormat format;
    WaveFormat_InitCD(format);
    EXPECT_EQ(format.formatTag, 1);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.samplesPerSec, 44100u);
    EXPECT_EQ(format.avgBytesPerSec, format.samplesPerSec * format.blockAlign);
    EXPECT_EQ(format.blockAlign, format.channels * format.bitsPerSample / 8);
    EXPECT_EQ(format.bitsPerSample, 16);
    EXPECT_EQ(format.extraSize, 0);
}
