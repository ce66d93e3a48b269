// The rich text of the file store and the editor's hand-over: formatted text edited in a
// rich edit control is stored as one RTF blob per distinct text, read back into controls
// (leaving them alone when it cannot be) and drawn windowless; the text content takes an
// editor's result as a pending edit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "MediaFixture.h"
#include "TestNode.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "mixdoc/SpecFileStore.h"
#include "mixdoc/SpecText.h"
#include "mixdoc/SpecTrack.h"
#include "mixdoc/richtext/SpecRichText.h"
#include "platform/draw/DrawObjects.h"
#include "platform/richtext/RichEditMessages.h"
#include "platform/window/WinControls.h"
#include "platform/window/Window.h"
#include "toolkit/RichEditCtrl.h"
#include "toolkit/draw/DrawDC.h"
#include "toolkit/richtext/TextHost.h"

using namespace velmor;

namespace {

class Parent final : public WinProcedure {
public:
    Parent() { window = Win_Create(this, WinRect{0, 0, 400, 300}); }
    ~Parent() { Win_Destroy(window); }
    intptr_t WindowProc(WindowId w, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        return Win_DefWindowProc(w, message, wParam, lParam);
    }
    WindowId window = 0;
};

std::u16string TextOf(const CRichEditCtrl& edit)
{
    WindowId window = edit.GetWindow();
    std::vector<char16_t> buffer(size_t(Win_SendMessage(window, kMsgGetTextLength, 0, 0)) + 1);
    Win_SendMessage(window, kMsgGetText, buffer.size(), reinterpret_cast<intptr_t>(buffer.data()));
    return buffer.data();
}

// A control holding "Title" in bold red and "Body text" centred below.
void Fill(CRichEditCtrl& edit, bool bold = true)
{
    edit.SetDefaultFont();
    edit.ReplaceSelOrAll(u"Title\rBody text");
    RichRange title{0, 5};
    Win_SendMessage(edit.GetWindow(), kEmExSetSel, 0, reinterpret_cast<intptr_t>(&title));
    edit.SetSelBold(bold);
    edit.SetSelColor(0x000000FF);
    RichRange body{8, 8};
    Win_SendMessage(edit.GetWindow(), kEmExSetSel, 0, reinterpret_cast<intptr_t>(&body));
    edit.AlignCenter();
}

int LiveExtents(CSpecFileStore& store)
{
    CCritLock lock(store.GetLock());
    int n = 0;
    for (auto* node = store.GetExtents().GetHead(); node; node = node->next) n += node->Data()->free ? 0 : 1;
    return n;
}

// Rich text whose archive gives out: every call throws as a full disk would.
class CBrokenText final : public CSpecRichTextIo {
public:
    bool StoreRichText(CBinArchive&) override { throw CExcptFile(kFileShortWrite); }
    bool LoadRichText(CBinArchive&, bool) override { throw CExcptFile(kFileShortRead); }
};

class SpecRichText : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ASSERT_TRUE(WinSys_Start());
    }
    static void TearDownTestSuite() { WinSys_Stop(); }
    void SetUp() override
    {
        ASSERT_TRUE(first.Create(parent.window));
        ASSERT_TRUE(second.Create(other.window));
    }

    Parent parent, other;
    CRichEditCtrl first, second;
    CSpecFileStore store;
};

}  // namespace

TEST_F(SpecRichText, EqualTextsFromTwoControlsShareOneBlob)
{
    Fill(first);
    Fill(second);
    CSpecBlobKey a = store.StoreRichText(first);
    CSpecBlobKey b = store.StoreRichText(second);
    ASSERT_TRUE(a.IsSet());
    EXPECT_EQ(a, b);
    EXPECT_EQ(LiveExtents(store), 1);

    // The blob is the stored content: a chunk around the int32 length and the RTF.
    {
        CCritLock lock(store.GetLock());
        const CSpecExtent* extent = store.Find(a);
        ASSERT_NE(extent, nullptr);
        EXPECT_EQ(extent->size, a.length);
    }
    CBinArchive out;
    out.OpenMemoryWrite(0);
    ASSERT_TRUE(first.StoreRichText(out));
    ASSERT_EQ(out.GetLength(), a.length);
    std::string bytes(reinterpret_cast<const char*>(out.GetBuffer()), size_t(out.GetLength()));
    EXPECT_NE(bytes.find("{\\rtf1"), std::string::npos);
    EXPECT_NE(bytes.find("\\b Title"), std::string::npos);

    // Another format is another text.
    Fill(second, false);
    CSpecBlobKey c = store.StoreRichText(second);
    EXPECT_FALSE(c == a);
    EXPECT_EQ(LiveExtents(store), 2);

    CBrokenText broken;
    EXPECT_EQ(store.StoreRichText(broken).length, -1);
    EXPECT_EQ(LiveExtents(store), 2);
}

TEST_F(SpecRichText, StoredTextLoadsIntoAControlAndTheWindowlessHost)
{
    Fill(first);
    CSpecBlobKey key = store.StoreRichText(first);
    second.ReplaceSelOrAll(u"old text");
    ASSERT_EQ(store.LoadRichTextWnd(key, second), 1);
    EXPECT_EQ(TextOf(second), u"Title\rBody text");
    RichRange title{1, 4};
    Win_SendMessage(second.GetWindow(), kEmExSetSel, 0, reinterpret_cast<intptr_t>(&title));
    CRichCaretInfo info;
    second.GetCaretInfo(info);
    EXPECT_TRUE(info.bold);
    EXPECT_EQ(info.colour, 0x000000FFu);
    EXPECT_EQ(info.sizePixels, 44);
    EXPECT_EQ(std::u16string(info.face.GetString()), u"Arial");

    // Drawn without a window.
    CTextHost host;
    ASSERT_EQ(store.LoadRichText(key, host), 1);
    CDrawDC dc;
    ASSERT_TRUE(dc.CreateCompatible(nullptr));
    ASSERT_TRUE(dc.ResizeBitmap(120, 300));
    ASSERT_TRUE(host.Draw(CRectV(0, 0, 300, 120), dc));
    const DrawBitmap* bitmap = dc.GetSelectedBitmap();
    int red = 0, dark = 0;
    for (int32_t y = 0; y < 120; ++y)
        for (int32_t x = 0; x < 300; ++x) {
            uint32_t p = DrawBitmap_GetPixel(bitmap, x, y);
            if ((p >> 24) < 0x80) continue;
            if (((p >> 16) & 0xFF) > 0xA0 && ((p >> 8) & 0xFF) < 0x60) ++red;
            else if (((p >> 16) & 0xFF) < 0x60) ++dark;
        }
    EXPECT_GT(red, 50);   // the title
    EXPECT_GT(dark, 50);  // the body in the automatic colour
}

// A key the store lacks, or a blob that is not rich text, leaves the control's text and
// selection alone, also in the window form that empties the selection first.
TEST_F(SpecRichText, WhatCannotBeLoadedLeavesTheControlAsItWas)
{
    second.ReplaceSelOrAll(u"keep me");
    second.SetSel(4);
    CSpecBlobKey missing{100, 0, 12345};
    std::string junk = "not rich text at all";
    CSpecBlobKey garbage = store.Put(junk.data(), int32_t(junk.size()));
    CBinArchive truncated;
    truncated.OpenMemoryWrite(0);
    Fill(first);
    ASSERT_TRUE(first.StoreRichText(truncated));
    CSpecBlobKey cut = store.Put(truncated.GetBuffer(), int32_t(truncated.GetLength() - 10));
    for (const CSpecBlobKey& key : {missing, garbage, cut}) {
        EXPECT_EQ(store.LoadRichText(key, second), 0);
        EXPECT_EQ(store.LoadRichTextWnd(key, second), 0);
        EXPECT_EQ(TextOf(second), u"keep me");
        int32_t start = -1, end = -1;
        EXPECT_TRUE(second.GetSel(start, end));
        EXPECT_EQ(end, 4);
    }
    CBrokenText broken;
    CSpecBlobKey good = store.StoreRichText(first);
    EXPECT_EQ(store.LoadRichText(good, broken), 0);
}

TEST_F(SpecRichText, TheEditorsResultIsAPendingEditOfTheTextContent)
{
    MediaScope media;
    SpecRef<CTestRoot> root(new CTestRoot);
    CTestNode* lane = root->AddChild(kSpecKindLane);
    SpecRef<CSpecTrack> item(SpecTrack_New(lane, CStr(), kSpecMediaText, 0.0, 0.0, 0.0));
    CSpecText* text = item->GetText();
    ASSERT_NE(text, nullptr);
    CRecorder events;
    text->Subscribe(kSpecEvtTextChanged, &events);
    const int32_t count = root->GetChangeCount();
    const CSpecBlobKey before = text->GetTextKey();
    Fill(first);

    CSpecTextEditResult result;
    result.apply = 0;
    result.richText = &first;
    result.frameSizeId = 201;
    result.mode = 1;
    EXPECT_EQ(text->SetText(result), 0);
    EXPECT_TRUE(events.events.empty());
    EXPECT_EQ(text->GetTextKey(), before);
    EXPECT_EQ(text->GetFrameSizeId(), 200);
    EXPECT_EQ(LiveExtents(*root->m_store), 0);

    result.apply = 1;
    const float area[4] = {0.1f, 0.9f, 0.2f, 0.8f};
    std::memcpy(result.area, area, sizeof area);
    EXPECT_EQ(text->SetText(result), 1);
    EXPECT_EQ(text->IsEditPending(), 1);
    EXPECT_TRUE(text->GetTextKey().IsSet());
    EXPECT_EQ(text->GetFrameSizeId(), 201);
    EXPECT_FLOAT_EQ(text->GetTextArea()[1], 0.9f);
    EXPECT_EQ(text->GetPresentationMode(), 1);
    // One event per changed value and one for the whole; nothing counted yet.
    EXPECT_EQ(events.events.size(), 4u);
    EXPECT_EQ(root->GetChangeCount(), count);
    {
        CCritLock lock(root->m_store->GetLock());
        const CSpecExtent* extent = root->m_store->Find(text->GetTextKey());
        ASSERT_NE(extent, nullptr);
        EXPECT_EQ(extent->refs, 1);
    }
    ASSERT_EQ(root->m_store->LoadRichTextWnd(text->GetTextKey(), second), 1);
    EXPECT_EQ(TextOf(second), u"Title\rBody text");

    // The same result again changes no value: only the closing event.
    events.events.clear();
    EXPECT_EQ(text->SetText(result), 1);
    EXPECT_EQ(events.events.size(), 1u);
    text->FinishEdit();
    EXPECT_GT(root->GetChangeCount(), count);
}
