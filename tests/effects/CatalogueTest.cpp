/*
 * Checks looking up transitions and video effects by name, by class id and by row, building their
 * menus, and filling a slide show preset from them. Transitions have an availability flag per row,
 * shared by the whole process, so the fixture sets it before a test and clears it afterwards.
 * Lookups by name and class id and the menu respect that flag, while access by index does not. The
 * preset test goes on through the installed catalogue, saves the preset and loads it again with
 * the transition gone.
 */
#include <gtest/gtest.h>

#include "FixtureWriter.h"
#include "RecordingMenu.h"
#include "TestNode.h"
#include "TestStrings.h"
#include "effects/VideoFX.h"
#include "effects/tables/VideoFxCatalogue.h"
#include "effects/tables/VideoTransCatalogue.h"
#include "mixdoc/EffectCatalogue.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecSlideShowPreset.h"

using namespace velmor;

namespace {

// Only Fade (5) and Split Screen (15) available, as on a system with one registered
// transform.
struct FadeAndSplitOnly : ::testing::Test {
    // Clears first, because rows made available by an earlier test would still be set.
    void SetUp() override
    {
        VideoTrans_ClearAvailable();
        VideoTrans_SetAvailable(5, true);
        VideoTrans_SetAvailable(15, true);
    }
    void TearDown() override { VideoTrans_ClearAvailable(); }
};

}  // namespace

TEST_F(FadeAndSplitOnly, TransitionLookupsIgnoreCaseAndSeeAvailableRowsOnly)
{
    const struct { const char16_t* name; int32_t row; } cases[] = {
        {u"fade", 5}, {u"SPLIT screen", 15}, {u"Blinds", -1}, {u"", -1}, {nullptr, -1},
    };
    for (const auto& c : cases) {
        const VideoTransRow* row = VideoTrans_FindByName(c.name);
        // The distance from row 0 gives the row's index, as the rows lie in one array; -1 stands
        // for no match. Blinds exists in the table but is unavailable, so it gives -1 just as the
        // empty and null names do.
        EXPECT_EQ(row ? int32_t(row - VideoTrans_GetRow(0)) : -1, c.row);
    }
    EXPECT_EQ(VideoTrans_FindByGuid(VideoTrans_GetRow(5)->clsid), VideoTrans_GetRow(5));
    EXPECT_EQ(VideoTrans_FindByGuid(VideoTrans_GetRow(1)->clsid), nullptr);
    CStr name;
    EXPECT_FALSE(VideoTrans_GetName(VideoTrans_GetRow(1)->clsid, name));
    EXPECT_TRUE(VideoTrans_GetNameByIndex(1, name));  // any row by index
    EXPECT_EQ(std::u16string(name.GetString()), u"Blinds");
    // Index 21 lies outside the table and is refused.
    EXPECT_FALSE(VideoTrans_GetNameByIndex(21, name));
    Guid g{};
    EXPECT_TRUE(VideoTrans_GetGuidByName(u"FADE", g));
    EXPECT_TRUE(g == VideoTrans_GetRow(5)->clsid);
}

// A command id is 46000 plus the table row, not the position in the menu: with two entries shown,
// the second is still 46015.
TEST_F(FadeAndSplitOnly, TransitionMenuSkipsUnavailableRowsAndChecksTheCurrentOne)
{
    RecordingMenu menu;
    const Guid current = VideoTrans_GetRow(15)->clsid;
    EXPECT_EQ(VideoTrans_BuildMenu(menu, &current), 1);
    ASSERT_EQ(menu.items.size(), 2u);
    EXPECT_EQ(menu.items[0].id, 46005);
    EXPECT_EQ(menu.items[0].text, u"Fade");
    EXPECT_FALSE(menu.items[0].checked);
    EXPECT_EQ(menu.items[1].id, 46015);
    EXPECT_TRUE(menu.items[1].checked);
}

TEST(VideoFxCatalogueLookups, NamesIgnoreCaseAndTheMenuListsAllRows)
{
    ASSERT_NE(VideoFX_FindByName(u"sEpIa"), nullptr);
    EXPECT_EQ(VideoFX_FindByName(u"sEpIa")->icon, 301);
    EXPECT_EQ(VideoFX_FindByName(u"Borders"), nullptr);  // the factory's extra, never looked up
    EXPECT_EQ(VideoFX_FindByGuid(VideoFX_GetRow(16)->clsid), VideoFX_GetRow(16));
    // Rows run from 0 to 16, so 17 is the first index outside and yields 0.
    EXPECT_EQ(VideoFX_GetId(17), 0);
    EXPECT_EQ(VideoFX_GetCount(), 17);

    RecordingMenu menu;
    const Guid current = VideoFX_GetRow(9)->clsid;
    VideoFX_BuildMenu(menu, &current);
    ASSERT_EQ(menu.items.size(), 17u);
    for (int32_t row = 0; row < 17; ++row) {
        EXPECT_EQ(menu.items[row].id, 44000 + row);
        EXPECT_EQ(menu.items[row].checked, row == 9);
    }
}

TEST_F(FadeAndSplitOnly, PresetsTakeTheirEffectsFromTheInstalledCatalogues)
{
    Effects_InstallCatalogue();
    SpecRef<CSpecSlideShowPreset> preset(SpecSlideShowPreset_New(nullptr));
    EXPECT_EQ(preset->SetEffect(0, CStr(u"sEPIA")), 1);
    EXPECT_EQ(preset->SetEffect(kPresetTransitionSlot, CStr(u"fade")), 1);
    EXPECT_EQ(preset->SetEffect(1, CStr(u"Borders")), 0);  // made by the factory, never offered
    EXPECT_EQ(preset->SetEffect(kPresetTransitionSlot, CStr(u"Blinds")), 0);  // not available here
    ASSERT_NE(preset->GetEffect(0), nullptr);
    EXPECT_EQ(preset->GetEffectName(0), u"Sepia");
    EXPECT_EQ(preset->GetEffect(0)->GetClassId(), VideoFX_FindByName(u"Sepia")->clsid);
    EXPECT_EQ(preset->GetEffectName(kPresetTransitionSlot), u"Fade");
    EXPECT_EQ(preset->GetEffect(kPresetTransitionSlot)->GetType(), kSpecEffectTransition);
    // Saving the loaded preset must give the same bytes, so this buffer serves both as input and
    // as expected output.
    const Bytes saved = SaveToBytes(*preset);

    SpecRef<CSpecSlideShowPreset> loaded(SpecSlideShowPreset_New(nullptr));
    ASSERT_TRUE(LoadFromBytes(*loaded, saved));
    EXPECT_EQ(SaveToBytes(*loaded), saved);

    // On a computer without the transform the transition slot loads empty.
    VideoTrans_ClearAvailable();
    // Loads into the object that already holds Fade, so the load must empty the slot and not
    // merely skip it. The Sepia slot still has to arrive.
    ASSERT_TRUE(LoadFromBytes(*loaded, saved));
    EXPECT_EQ(loaded->GetEffect(kPresetTransitionSlot), nullptr);
    EXPECT_EQ(loaded->GetEffectName(0), u"Sepia");
    // The installed catalogue is shared by the process, so it is removed for the tests that
    // follow.
    EffectCatalogue_Install(nullptr);
}
