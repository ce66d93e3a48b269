// The effect lists of a slide-show window over a document built as the frame builds it:
// the effects pass stepped as the frame's worker steps it, the slots' menus read from
// the host window's menu loop, and the real settings dialogs of the dialog layer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SlwPanelTestEnv.h"
#include "editors/SlideShowEffects.h"
#include "effects/DXTransform.h"
#include "foundation/BinArchive.h"
#include "effects/VideoFX.h"
#include "effects/VTransFamilies.h"
#include "effects/VideoTrans.h"
#include "effects/dialogs/EffectDialogs.h"
#include "effects/dialogs/EffectDlgList.h"
#include "effects/tables/VideoFxCatalogue.h"
#include "effects/tables/VideoTransCatalogue.h"
#include "effects/video/VFXPixelate.h"
#include "mixdoc/EffectCatalogue.h"
#include "mixdoc/SpecEffect.h"
#include "mixdoc/SpecTrackFx.h"
#include "platform/draw/DrawObjects.h"
#include "toolkit/GrobButton.h"
#include "toolkit/GrobHost.h"
#include "toolkit/GrobIconButton.h"
#include "toolkit/PopupMenu.h"
#include "toolkit/WndCore.h"
#include "editors/SlwControlBar.h"
#include "editors/SlwTimingPanel.h"

namespace velmor {
namespace {

void Pump()
{
    PostedMessage message;
    for (int i = 0; i < 1000 && WinMsg_Peek(message, true); ++i) WinMsg_Dispatch(message);
}

// Counts the document's events of the given codes.
struct EventCounter final : CSpecListener {
    int32_t count = 0;
    void OnSpecEvent(const CSpecEvent* /*event*/) override { ++count; }
};

class EffectsPane : public test::SlwPanelTest {
protected:
    void SetUp() override
    {
        test::SlwPanelTest::SetUp();
        DXTransform_RegisterBuiltIn();
        ASSERT_TRUE(ParseVideoTrans());
        Effects_InstallCatalogue();
        EffectDialogs_Connect();
    }
    void TearDown() override
    {
        test::SlwPanelTest::TearDown();
        EffectDialogs_Disconnect();
        EffectCatalogue_Install(nullptr);
        VideoTrans_ClearAvailable();
    }
    void BeforeDocumentGoes() override
    {
        pane.reset();
        Pump();
    }
    CSlideShowEffectsPane& NewPane()
    {
        pane = std::make_unique<CSlideShowEffectsPane>(&host->root, preset);
        pane->SetPlacement(CRectV(0, 0, 800, 80));
        return *pane;
    }
    // The pass to its end, as the worker runs it; the percentages of its steps.
    std::vector<float> Pass()
    {
        std::vector<float> steps;
        for (int i = 0; i < 1000; ++i) {
            steps.push_back(pane->ApplyStep());
            if (steps.back() >= 100.0f) break;
        }
        return steps;
    }
    void SetEffect(int32_t slot, const char16_t* name)
    {
        CSpecLock lock(kSpecLockBoth, doc.get());
        ASSERT_EQ(preset->SetEffect(slot, CStr(name)), 1) << CStr(name).ToUtf8();
    }
    CSpecEffect* Word(int32_t item, int32_t word)
    {
        return static_cast<CSpecEffect*>(lane->GetItemAt(item)->GetAttachment(word));
    }
    static std::string FirstTransition()
    {
        for (int32_t row = 0; row < kVideoTransCount; ++row)
            if (VideoTrans_IsRowAvailable(row)) return CStr(VideoTrans_GetRow(row)->name).ToUtf8();
        return std::string();
    }
    static int32_t TransitionRow(const char16_t* name)
    {
        for (int32_t row = 0; row < kVideoTransCount; ++row)
            if (CStr(VideoTrans_GetRow(row)->name).CompareNoCase(name) == 0) return row;
        return -1;
    }
    std::vector<std::string> MenuOf(int32_t slot)
    {
        CPopupMenu menu;
        pane->GetSlot(slot).BuildMenu(menu);
        std::vector<std::string> texts;
        for (int32_t i = 0; i < menu.GetItemCount(); ++i) {
            MenuItemInfo info;
            if (Menu_GetItem(menu.GetHandle(), uint32_t(i), true, info))
                texts.push_back((info.flags & kMfSeparator) ? std::string("-") : CStr(info.text.c_str()).ToUtf8());
        }
        return texts;
    }
    static bool Has(const std::vector<std::string>& texts, const char* text)
    {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    std::unique_ptr<CSlideShowEffectsPane> pane;
};

TEST_F(EffectsPane, ThePassPutsEverySlotOnEveryPhotoAndTakesItOffAgain)
{
    CSlideShowEffectsPane& p = NewPane();
    EXPECT_EQ(Pass(), std::vector<float>{100.0f}) << "no photos: done at once";
    AddPhotos(3, 5.0, 0.25);
    CSlideShowEffectSlot& photo = p.GetSlot(0);

    // A video effect in slot 0: one lane effect per photo, in owner word 2, from the end
    // of its fade-in to its end.
    SetEffect(0, u"Blur");
    Pass();
    ASSERT_EQ(lane->GetEffectCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const CSpecTrack* item = lane->GetItemAt(i);
        CSpecEffect* e = Word(i, 2);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->GetParent(), lane);
        EXPECT_EQ(e->GetName().ToUtf8(), "Blur");
        const double fadeIn = item->GetFxPtr() ? item->GetFxPtr()->GetFadeIn() : 0.0;
        EXPECT_NEAR(e->GetStart(), item->GetStart() + fadeIn, 1e-6);
        EXPECT_NEAR(e->GetEnd(), item->GetStart() + item->GetLength(), 1e-6);
        EXPECT_EQ(Word(i, 3), nullptr);
    }

    // A second pass over unchanged templates changes nothing.
    EventCounter counter;
    {
        CSpecLock lock(kSpecLockBoth, doc.get());
        doc->Subscribe(kSpecEvtEffectParams, &counter);
        doc->Subscribe(kSpecEvtEffectRange, &counter);
    }
    p.RestartPass();
    Pass();
    EXPECT_EQ(counter.count, 0);

    // The slot's buttons follow the preset on the 50-tick: checked while its effect is
    // enabled, properties while it has settings; an empty slot has neither.
    CGrobTickInfo tick;
    double now = 0.0;
    {
        CSpecLock lock(kSpecLockBoth, doc.get());
        preset->EnableEffect(0, false);
    }
    test::Tick50(photo, tick, now);
    EXPECT_FALSE(photo.GetEnableButton().IsChecked());
    EXPECT_TRUE(photo.GetEnableButton().IsEnabled());
    EXPECT_TRUE(photo.GetPropertiesButton().IsEnabled());
    {
        CSpecLock lock(kSpecLockBoth, doc.get());
        preset->EnableEffect(0, true);
    }
    test::Tick50(photo, tick, now);
    EXPECT_TRUE(photo.GetEnableButton().IsChecked());
    test::Tick50(p.GetSlot(2), tick, now);
    EXPECT_FALSE(p.GetSlot(2).GetEnableButton().IsEnabled());
    EXPECT_FALSE(p.GetSlot(2).GetPropertiesButton().IsEnabled());
    Pass();

    // The enable button off takes them off, on makes them again.
    photo.GetEnableButton().SetChecked(false);
    photo.OnEnableToggled(&photo.GetEnableButton());
    Pass();
    EXPECT_EQ(lane->GetEffectCount(), 0);
    EXPECT_EQ(Word(1, 2), nullptr);
    photo.GetEnableButton().SetChecked(true);
    photo.OnEnableToggled(&photo.GetEnableButton());
    Pass();
    EXPECT_EQ(lane->GetEffectCount(), 3);

    // Clearing the slot removes them all.
    photo.RunMenuCommand(kSlwCmdClearEffect);
    Pass();
    EXPECT_EQ(lane->GetEffectCount(), 0);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(Word(i, 2), nullptr);

    // A transition in slot 5 fills item slot 1 of every photo; cleared, the slot empties
    // and every photo fades with the preset's shape.
    const std::string transition = FirstTransition();
    ASSERT_FALSE(transition.empty());
    p.GetSlot(5).RunMenuCommand(kVideoTransMenuBase + TransitionRow(CStr(transition.c_str()).GetString()));
    EXPECT_EQ(preset->GetEffectName(5).ToUtf8(), transition);
    Pass();
    for (int32_t i = 0; i < 3; ++i) {
        const CSpecEffect* slot1 = lane->GetItemAt(i)->GetFxPtr()->GetSlot(1);
        ASSERT_NE(slot1, nullptr) << i;
        EXPECT_TRUE(slot1->GetClassId() == preset->GetEffect(5)->GetClassId());
    }
    {
        CSpecLock lock(kSpecLockBoth, doc.get());
        preset->SetMode(6);
    }
    p.GetSlot(5).RunMenuCommand(kSlwCmdClearEffect);
    Pass();
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lane->GetItemAt(i)->GetFxPtr()->GetSlot(1), nullptr) << i;
        EXPECT_EQ(lane->GetItemAt(i)->GetFxPtr()->GetFadeInShape(), 6) << i;
    }

    // Crossfade effects go into item slots 2 and 3.
    SetEffect(3, u"Sepia");
    SetEffect(4, u"Negative");
    Pass();
    EXPECT_EQ(lane->GetItemAt(2)->GetFxPtr()->GetSlot(2)->GetName().ToUtf8(), "Sepia");
    EXPECT_EQ(lane->GetItemAt(2)->GetFxPtr()->GetSlot(3)->GetName().ToUtf8(), "Negative");
    EXPECT_EQ(lane->GetEffectCount(), 0);
    {
        CSpecLock lock(kSpecLockBoth, doc.get());
        doc->Unsubscribe(&counter);
    }
}

TEST_F(EffectsPane, LongSlideShowsArePassedFiftyItemsAStep)
{
    CSlideShowEffectsPane& p = NewPane();
    AddPhotos(120, 2.0, 0.0);
    SetEffect(0, u"Blur");
    const std::vector<float> steps = Pass();
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_NEAR(steps[0], 41.67f, 0.01f);
    EXPECT_NEAR(steps[1], 83.33f, 0.01f);
    EXPECT_EQ(steps[2], 100.0f);
    EXPECT_EQ(lane->GetEffectCount(), 120);
    EXPECT_TRUE(p.IsDone());
    EXPECT_EQ(p.ApplyStep(), 100.0f);
}

// Under AddressSanitizer: the pass's cursor never reaches a removed item.
TEST_F(EffectsPane, RemovingPhotosMidPassRemovesTheirLaneEffectsAndRestartsThePass)
{
    CSlideShowEffectsPane& p = NewPane();
    AddPhotos(120, 2.0, 0.0);
    SetEffect(0, u"Blur");
    SetEffect(1, u"Sepia");
    Pass();
    ASSERT_EQ(lane->GetEffectCount(), 240);
    SetEffect(2, u"Negative");
    EXPECT_NEAR(p.ApplyStep(), 41.67f, 0.01f);  // the cursor now rests on item 50
    {
        CSpecLock lock(kSpecLockBoth, doc.get());
        ASSERT_EQ(lane->RemoveItem(lane->GetItemAt(10), false), 1);  // with three lane effects
        ASSERT_EQ(lane->RemoveItem(lane->GetItemAt(49), false), 1);  // the cursor's item
        ASSERT_EQ(lane->RemoveItem(lane->GetItemAt(60), false), 1);  // not reached yet: two
    }
    EXPECT_EQ(lane->GetEffectCount(), 240 - 2 + 50 - 3 - 2);
    const std::vector<float> steps = Pass();
    EXPECT_NEAR(steps.front(), 50.0f / 117.0f * 100.0f, 0.01f) << "the pass started over";
    EXPECT_EQ(lane->GetEffectCount(), 117 * 3);

    // Lane effects removed by something else leave no photo word pointing at them; the
    // next pass makes them again.
    {
        CSpecLock lock(kSpecLockBoth, doc.get());
        lane->RemoveAllEffects();
    }
    for (int32_t i = 0; i < lane->GetItemCount(); ++i)
        for (int32_t word : {2, 3, 4}) EXPECT_EQ(Word(i, word), nullptr) << i << " " << word;
    p.RestartPass();
    Pass();
    EXPECT_EQ(lane->GetEffectCount(), 117 * 3);
}

TEST_F(EffectsPane, MenusOfferTheSlotsKindAndTheCommandsThatApply)
{
    CSlideShowEffectsPane& p = NewPane();
    std::vector<std::string> fx = MenuOf(0);
    ASSERT_EQ(fx.size(), size_t(kVideoFxCount)) << "an empty slot: the effects alone";
    EXPECT_EQ(fx.front(), "Blur");
    EXPECT_EQ(MenuOf(3).size(), size_t(kVideoFxCount));
    std::vector<std::string> transitions = MenuOf(5);
    ASSERT_FALSE(transitions.empty());
    EXPECT_EQ(transitions.front(), FirstTransition());
    EXPECT_FALSE(Has(transitions, "Blur"));

    struct Case {
        std::vector<std::pair<int32_t, const char16_t*>> filled;
        std::vector<int32_t> disabled;
        bool clearAll, enableAll, disableAll;
    };
    const Case cases[] = {
        {{{0, u"Blur"}}, {}, false, false, true},
        {{{0, u"Blur"}, {3, u"Sepia"}}, {}, true, false, true},
        {{{0, u"Blur"}, {3, u"Sepia"}}, {3}, true, true, true},
        {{{0, u"Blur"}, {3, u"Sepia"}}, {0, 3}, true, true, false},
    };
    for (size_t n = 0; n < std::size(cases); ++n) {
        SCOPED_TRACE(n);
        const Case& c = cases[n];
        {
            CSpecLock lock(kSpecLockBoth, doc.get());
            preset->ClearAllEffects();
            for (const auto& [slot, name] : c.filled) preset->SetEffect(slot, CStr(name));
            for (int32_t slot : c.disabled) preset->EnableEffect(slot, false);
        }
        const std::vector<std::string> menu = MenuOf(0);
        EXPECT_TRUE(Has(menu, "Clear this effect"));
        EXPECT_EQ(Has(menu, "Clear all effects"), c.clearAll);
        EXPECT_EQ(Has(menu, "Enable all effects"), c.enableAll);
        EXPECT_EQ(Has(menu, "Disable all effects"), c.disableAll);
    }

    // A command chosen in the menu the host window shows fills the slot with the row.
    CSlideShowEffectSlot& slot = p.GetSlot(1);
    host->choose = kVideoFxMenuBase + 4;
    CGrobMouseEvent event;
    event.screenPoint = CPointV(40, 40);
    slot.ShowMenu(event);
    EXPECT_EQ(preset->GetEffectName(1).ToUtf8(), CStr(VideoFX_GetRow(4)->name).ToUtf8());
    EXPECT_EQ(host->Texts().size(), size_t(kVideoFxCount)) << "the menu shown: the effects of an empty slot";
    // Commands outside the catalogues' ranges name nothing and set nothing.
    for (int32_t command : {kVideoFxMenuBase + kVideoFxCount, kVideoFxMenuBase - 1, kVideoTransMenuBase + kVideoTransCount,
                            45000, 1}) {
        slot.RunMenuCommand(command);
        EXPECT_EQ(preset->GetEffectName(1).ToUtf8(), CStr(VideoFX_GetRow(4)->name).ToUtf8()) << command;
    }
    // The pane's chunk holds the six slots' empty chunks.
    CBinArchive store;
    store.OpenMemoryWrite(0);
    EXPECT_EQ(p.Serialize(store), 1);
    store.WriteInt(55);
    const std::vector<uint8_t> bytes(store.GetBuffer(), store.GetBuffer() + store.GetLength());
    CBinArchive load;
    load.OpenMemoryRead(bytes.data(), bytes.size());
    EXPECT_EQ(p.Serialize(load), 1);
    EXPECT_EQ(load.ReadInt(), 55);

    // The font of the name is held to the skin's table.
    slot.SetFontIndex(99);
    EXPECT_EQ(slot.GetNameFont(), 38);
    slot.SetFontIndex(-3);
    EXPECT_EQ(slot.GetNameFont(), 0);
}

TEST_F(EffectsPane, SettingsDialogsEditACopyThatThePassShowsAndOkKeeps)
{
    CSlideShowEffectsPane& p = NewPane();
    AddPhotos(2, 5.0, 0.25);
    SetEffect(0, u"Pixelate");
    Pass();
    CSlideShowEffectSlot& slot = p.GetSlot(0);
    CSpecEffect* kept = preset->GetEffect(0);
    const uint32_t original = kept->GetCrc();

    // Opens the dialog and edits the instance as the dialog's controls do, then reports.
    auto openAndEdit = [&](int32_t horizontal) -> CWndCore* {
        slot.OnPropertiesClick(&slot.GetPropertiesButton());
        Pump();
        auto* fx = dynamic_cast<CVFXPixelate*>(slot.GetFxDialog());
        EXPECT_NE(fx, nullptr);
        CWndCore* dialog = fx ? EffectDialogs_Find(fx) : nullptr;
        EXPECT_NE(dialog, nullptr);
        if (!fx || !dialog) return nullptr;
        VFXPixelateParams record = fx->GetParamsRecord();
        record.horizontal = horizontal;
        fx->SetParamsRecord(record);
        EffectDlgList_Report(false, dialog, EffectDlgOutcome::Changed);
        return dialog;
    };

    // Changed: the working copy takes it and the next pass puts it on every photo.
    CWndCore* dialog = openAndEdit(0);
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(slot.GetWorkingCopy(), nullptr);
    const uint32_t edited = slot.GetWorkingCopy()->GetCrc();
    EXPECT_NE(edited, original);
    Pass();
    EXPECT_EQ(Word(0, 2)->GetCrc(), edited);
    EXPECT_EQ(Word(1, 2)->GetCrc(), edited);
    // Cancel: the preset's effect as it was, and the next pass restores the photos.
    EffectDlg_End(*dialog, 0);
    Pump();
    EXPECT_EQ(slot.GetFxDialog(), nullptr);
    EXPECT_EQ(kept->GetCrc(), original);
    Pass();
    EXPECT_EQ(slot.GetWorkingCopy(), nullptr);
    EXPECT_EQ(Word(0, 2)->GetCrc(), original);

    // OK: the settings move into the preset's effect.
    dialog = openAndEdit(0);
    ASSERT_NE(dialog, nullptr);
    EffectDlg_End(*dialog, 1);
    Pump();
    EXPECT_EQ(slot.GetFxDialog(), nullptr);
    EXPECT_EQ(kept->GetCrc(), edited);
    Pass();
    EXPECT_EQ(Word(1, 2)->GetCrc(), edited);

    // Choosing another effect while the dialog is open closes it.
    dialog = openAndEdit(1);
    ASSERT_NE(dialog, nullptr);
    CVFXBase* open = slot.GetFxDialog();
    slot.RunMenuCommand(kVideoFxMenuBase + 0);
    Pump();
    EXPECT_EQ(slot.GetFxDialog(), nullptr);
    EXPECT_EQ(EffectDialogs_Find(open), nullptr);
    EXPECT_EQ(preset->GetEffectName(0).ToUtf8(), "Blur");
    Pass();
    EXPECT_EQ(Word(0, 2)->GetName().ToUtf8(), "Blur");

    // The transition's dialog: changed into the copy and onto every photo's slot 1, OK
    // into the preset's effect.
    ASSERT_GE(TransitionRow(u"Barn Doors"), 0);
    ASSERT_TRUE(VideoTrans_IsRowAvailable(TransitionRow(u"Barn Doors")));
    SetEffect(5, u"Barn Doors");
    Pass();
    CSlideShowEffectSlot& last = p.GetSlot(5);
    EXPECT_TRUE(last.HasSettings());
    const uint32_t before = preset->GetEffect(5)->GetCrc();
    last.OnPropertiesClick(&last.GetPropertiesButton());
    Pump();
    auto* doors = dynamic_cast<CVTransBarnDoors*>(last.GetTransitionDialog());
    ASSERT_NE(doors, nullptr);
    CWndCore* doorsDialog = EffectDialogs_Find(doors);
    ASSERT_NE(doorsDialog, nullptr);
    doors->SetParam(&BarnDoorsParams::horizontal, 0);
    EffectDlgList_Report(true, doorsDialog, EffectDlgOutcome::Changed);
    ASSERT_NE(last.GetWorkingCopy(), nullptr);
    const uint32_t changed = last.GetWorkingCopy()->GetCrc();
    EXPECT_NE(changed, before);
    Pass();
    EXPECT_EQ(lane->GetItemAt(1)->GetFxPtr()->GetSlot(1)->GetCrc(), changed);
    EffectDlg_End(*doorsDialog, 1);
    Pump();
    EXPECT_EQ(last.GetTransitionDialog(), nullptr);
    EXPECT_EQ(preset->GetEffect(5)->GetCrc(), changed);
}

// The three panels in a host window, kept as a PNG for a person to look at.
TEST_F(EffectsPane, ThePanelsInAHostWindow)
{
    AddPhotos(3, 5.0, 0.25);
    SetEffect(0, u"Blur");
    SetEffect(5, CStr(FirstTransition().c_str()).GetString());
    CSlwControlBar bar(&host->root, doc.get(), nullptr);
    bar.SetPlacement(CRectV(0, 0, 900, 36));
    bar.SetProgress(62.5f);
    CSlwTimingPanel timing(&host->root, doc.get(), preset);
    timing.SetPlacement(CRectV(0, 150, 900, 200));
    CSlideShowEffectsPane& p = NewPane();
    p.SetPlacement(CRectV(0, 200, 900, 290));
    CGrobTickInfo tick;
    double now = 0.0;
    for (int i = 0; i < 60; ++i) {
        now += 0.01;
        tick.Advance(now, CPointV(), CPointV());
        host->root.Tick(tick);
    }
    host->root.InvalidateAll();
    host->root.PaintWindow();
    const DrawBitmap* painted = host->root.GetHost()->backBuffer->GetSelectedBitmap();
    // The slot holding an effect is painted over the pane's background.
    const uint32_t slotPixel = DrawBitmap_GetPixel(painted, p.GetSlot(0).GetRect().left + 8,
                                                   (p.GetSlot(0).GetRect().top + p.GetSlot(0).GetRect().bottom) / 2);
    const uint32_t panePixel = DrawBitmap_GetPixel(painted, p.GetSlot(0).GetRect().right + 3, p.GetRect().bottom - 3);
    EXPECT_NE(slotPixel & 0xFFFFFF, panePixel & 0xFFFFFF);
    // Its effect's name is written in the slot's dark label colour.
    const CRectV slot = p.GetSlot(0).GetRect();
    int32_t dark = 0;
    for (int32_t y = slot.top + 16; y < slot.bottom; ++y)
        for (int32_t x = slot.left + 20; x < slot.right - 4; ++x) {
            const uint32_t c = DrawBitmap_GetPixel(painted, x, y);
            if ((c & 0xFF) < 0x60 && (c >> 8 & 0xFF) < 0x60 && (c >> 16 & 0xFF) < 0x60) ++dark;
        }
    EXPECT_GT(dark, 10) << "the name \"Blur\"";
    const std::filesystem::path kept = std::filesystem::path(VELMOR_TEST_OUTPUT_DIR) / "slideshow-panels.png";
    std::filesystem::create_directories(kept.parent_path());
    ASSERT_TRUE(DrawBitmap_SavePng(painted, kept.string()));
    std::printf("slide show panels: %s\n", kept.c_str());
    pane.reset();
}

}  // namespace
}  // namespace velmor
