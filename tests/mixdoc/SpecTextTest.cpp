#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FixtureWriter.h"
#include "MediaFixture.h"
#include "TestNode.h"
#include "mixdoc/SpecText.h"
#include "mixdoc/SpecTrack.h"
#include "platform/draw/DrawSys.h"

using namespace velmor;

namespace {

// A document with a text item, whose content finds the root's file store.
struct TextDoc {
    SpecRef<CTestRoot> root{new CTestRoot};
    CTestNode* lane = root->AddChild(kSpecKindLane);

    CSpecTrack* AddText()
    {
        CSpecTrack* item = SpecTrack_New(lane, CStr(), kSpecMediaText, 0.0, 0.0, 0.0);
        EXPECT_NE(item, nullptr);
        EXPECT_NE(item->GetText(), nullptr);
        return item;
    }
    CSpecBlobKey Put(const std::string& rtf) { return root->m_store->Put(rtf.data(), int32_t(rtf.size())); }
    int32_t Uses(const CSpecBlobKey& key)
    {
        CCritLock lock(root->m_store->GetLock());
        const CSpecExtent* extent = root->m_store->Find(key);
        return extent ? extent->refs : -1;
    }
};

// A text content record as it is stored: frame size id, options, the area in the order
// A3, A1, A4, A2, the text key and the mode.
Bytes TextRecord(const CSpecBlobKey& key, int32_t frameSize = 201, int32_t mode = 1)
{
    CFixtureWriter w;
    const uint32_t v = 0x04020004;
    w.BaseChunk(v).BeginChunk(v);
    w.Int(frameSize).Int(0).Int(1).Float(0.3f).Float(0.1f).Float(0.4f).Float(0.2f);
    w.Int(key.length).Int(key.unused).Put(key.crc).Int(mode);
    w.EndChunk();
    return w.Get();
}

const CTextDescription* DescriptionOf(const CSpecText* text)
{
    CParseEntry* entry = text->GetParseEntry();
    if (!entry) return nullptr;
    CTextParseJob* job = entry->GetTextJob();
    job->Release();  // the entry keeps it
    return &job->GetDescription();
}

}  // namespace

TEST(SpecText, NewContentRendersWithTheDefaultPresentation)
{
    MediaScope media;
    TextDoc doc;
    SpecRef<CSpecTrack> item(doc.AddText());
    const CSpecText* text = item->GetText();
    EXPECT_EQ(text->GetFrameSizeId(), 200);
    EXPECT_EQ(text->GetOptionA(), 1);
    EXPECT_EQ(text->GetOptionB(), 0);
    EXPECT_EQ(text->GetPresentationMode(), 2);
    const float area[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    EXPECT_EQ(std::memcmp(text->GetTextArea(), area, sizeof area), 0);
    EXPECT_FALSE(text->GetTextKey().IsSet());
    EXPECT_EQ(item->GetPath(), u"Text");
    EXPECT_EQ(item->GetTimeMapMode(), kSpecMapTempo);

    // The text item has no entry of its own; its content's renders it.
    EXPECT_EQ(item->GetParseEntry(), text->GetParseEntry());
    const CTextDescription* d = DescriptionOf(text);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->frameWidth, 1280);
    EXPECT_EQ(d->frameHeight, 720);
    EXPECT_EQ(d->mode, 2);
    EXPECT_EQ(d->doNotKeep, 0);

    // Free-standing content has no store and no pictures.
    SpecRef<CSpecText> loose(SpecText_New(nullptr));
    EXPECT_EQ(loose->GetParseEntry(), nullptr);
    EXPECT_EQ(loose->BuildRenderEntry(), 0);
}

TEST(SpecText, ItemsOfOneTextShareItsBlobAndReleaseTheirOwnUse)
{
    MediaScope media;
    TextDoc doc;
    const CSpecBlobKey key = doc.Put("{\\rtf1 Opening titles}");
    SpecRef<CSpecTrack> first(doc.AddText());
    SpecRef<CSpecTrack> second(doc.AddText());
    EXPECT_EQ(doc.Uses(key), 0);
    ASSERT_TRUE(LoadFromBytes(*first->GetText(), TextRecord(key)));
    ASSERT_TRUE(LoadFromBytes(*second->GetText(), TextRecord(key)));
    EXPECT_EQ(doc.Uses(key), 2);

    const CSpecText* text = first->GetText();
    EXPECT_EQ(text->GetTextKey(), key);
    EXPECT_EQ(text->GetFrameSizeId(), 201);
    const float area[4] = {0.1f, 0.2f, 0.3f, 0.4f};  // A1..A4, stored as A3, A1, A4, A2
    EXPECT_EQ(std::memcmp(text->GetTextArea(), area, sizeof area), 0);
    EXPECT_EQ(first->GetParseEntry(), second->GetParseEntry());
    EXPECT_EQ(DescriptionOf(text)->frameWidth, 640);

    // The stored form is the one read.
    EXPECT_EQ(SaveToBytes(*first->GetText()), TextRecord(key));

    // Removing an item drops its use only; the blob stays for an undo until a save.
    first.reset();
    EXPECT_EQ(doc.Uses(key), 1);
    ASSERT_NE(second->GetParseEntry(), nullptr);
    second->Reset();
    EXPECT_EQ(doc.Uses(key), 0);
    second.reset();
    EXPECT_EQ(doc.Uses(key), 0);
}

TEST(SpecText, PreviewsAreShownWithoutCountingAsChanges)
{
    // A preview's job lays its text out at once; the application goes before the window
    // tests make theirs.
    struct DrawScope {
        bool started = DrawSys_Start();
        ~DrawScope() { DrawSys_Stop(); }
    } draw;
    ASSERT_TRUE(draw.started);
    MediaScope media;
    TextDoc doc;
    SpecRef<CSpecTrack> item(doc.AddText());
    CSpecText* text = item->GetText();
    CRecorder events;
    text->Subscribe(kSpecEvtTextChanged, &events);
    CParseEntry* kept = text->GetParseEntry();

    text->SetEditPending(1);
    const int32_t count = doc.root->GetChangeCount();
    text->SetPresentationMode(1);
    const float area[4] = {0.1f, 0.9f, 0.2f, 0.8f};
    text->SetTextArea(area);
    text->SetTextArea(area);
    EXPECT_EQ(events.events.size(), 2u);
    EXPECT_EQ(doc.root->GetChangeCount(), count);
    EXPECT_EQ(DescriptionOf(text)->doNotKeep, 1);
    EXPECT_EQ(DescriptionOf(text)->mode, 1);
    EXPECT_NE(text->GetParseEntry(), kept);

    // The same text as before the preview: no change to count.
    text->FinishEdit();
    EXPECT_EQ(text->IsEditPending(), 0);
    EXPECT_EQ(DescriptionOf(text)->doNotKeep, 0);
    EXPECT_EQ(doc.root->GetChangeCount(), count);

    text->SetOptionB(3);
    EXPECT_GT(doc.root->GetChangeCount(), count);
}

TEST(SpecText, CopiesBringTheirTextIntoTheOtherDocument)
{
    MediaScope media;
    TextDoc source, target;
    const CSpecBlobKey key = source.Put("{\\rtf1 Credits}");
    SpecRef<CSpecTrack> from(source.AddText());
    ASSERT_TRUE(LoadFromBytes(*from->GetText(), TextRecord(key, 17, 2)));
    SpecRef<CSpecTrack> to(target.AddText());
    to->CopyFrom(from.get());
    EXPECT_EQ(to->GetText()->GetTextKey(), key);
    EXPECT_EQ(to->GetText()->GetFrameSizeId(), 17);
    EXPECT_EQ(target.Uses(key), 1);
    EXPECT_EQ(source.Uses(key), 1);
}
