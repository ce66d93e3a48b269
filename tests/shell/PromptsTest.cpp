// The prompt store and its parser: small texts through the parser, and the shipped
// resource through the built resource library.
#include <gtest/gtest.h>

#include <string>

#include "PromptTextChecks.h"
#include "platform/dialogs/DialogHost.h"
#include "platform/dialogs/ScriptedDialogHost.h"
#include "platform/resources/ResModule.h"
#include "shell/Prompts.h"

using namespace velmor;

namespace {

// Runs prompt texts through the parser and reads the slots back by number, first short texts built
// here and then the resource itself. An item's identifier picks its slot, and its values stand
// between quoting marks; the helper puts line ends inside the blurb's marks. A damaged item stops
// the parse: earlier items keep their texts, later ones stay empty, and one warning reaches the
// scripted dialog host. The store is global and a repeated item adds to it, so it is reset around
// each test.
std::u16string Item(const char16_t* name, const char16_t* tooltip, const char16_t* title, const char16_t* blurb)
{
    return std::u16string(u"<IDENTIFIER>    = ") + name + u"\r\n<TOOLTIP>       = T<" + tooltip +
           u">T\r\n<TITLE>         = T<" + title + u">T\r\n<BLURB>         = \r\nT<\r\n" + blurb + u"\r\n>T\r\n\r\n";
}

std::u16string Str(const CStr& s) { return std::u16string(s.GetString(), size_t(s.GetLength())); }

class Prompts : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dialogs_SetHost(&host);
        Prompts_Reset();
    }
    void TearDown() override
    {
        Dialogs_SetHost(nullptr);
        Prompts_Reset();
    }
    ScriptedDialogHost host;
};

}  // namespace

TEST_F(Prompts, ItemsFillTheirSlots)
{
    // Covers the loose forms the parser accepts: a comment and stray text ahead of the first item,
    // the address before the tooltip, two values on one line, and an equals sign without blanks.
    const std::u16string text = u"// header\r\nignored text\r\n" + Item(u"E_PID_APP", u"Tip", u"Title", u"Line one\r\n\tLine two") +
                                u"<IDENTIFIER> = E_PID_TOOLBAR_BTN_SAVE  \r\n<VTURL> = T<www.example.org/save>T\r\n"
                                u"<TOOLTIP> = T<>T <TITLE>=T<Save>T\r\n<BLURB> = T<One, >T T<two, >T\r\nT<three.>T\r\n";
    EXPECT_TRUE(Prompts_ParseAll(text));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(Str(Prompts_GetTooltip(3)), u"Tip");
    EXPECT_EQ(Str(Prompts_GetTitle(3)), u"Title");
    EXPECT_EQ(Str(Prompts_GetBlurb(3)), u"\r\nLine one\r\n\tLine two\r\n") << "quoted text is taken unchanged";
    EXPECT_TRUE(Prompts_GetTutorialUrl(3).IsEmpty());
    EXPECT_TRUE(Prompts_GetTooltip(173).IsEmpty()) << "T<>T is an empty tooltip, and valid";
    // The three quoted pieces are joined with nothing added, so the blanks in the result come from
    // inside the marks.
    EXPECT_EQ(Str(Prompts_GetBlurb(173)), u"One, two, three.");
    EXPECT_EQ(Str(Prompts_GetTutorialUrl(173)), u"www.example.org/save");
    for (int32_t id : {-1, 0, 319, 320}) EXPECT_TRUE(Prompts_GetTitle(id).IsEmpty()) << id;
}

TEST_F(Prompts, RepeatedIdentifierReplacesAndAppends)
{
    // The second item replaces the tooltip, but its empty title changes nothing. Blurbs are
    // appended: the line end that closes A and the one that opens B make the blank line between
    // them.
    const std::u16string text = Item(u"E_PID_APP", u"First", u"Title", u"A") + Item(u"E_PID_APP", u"Second", u"", u"B");
    EXPECT_TRUE(Prompts_ParseAll(text));
    EXPECT_EQ(Str(Prompts_GetTooltip(3)), u"Second");
    EXPECT_EQ(Str(Prompts_GetTitle(3)), u"Title") << "an empty value leaves the slot";
    EXPECT_EQ(Str(Prompts_GetBlurb(3)), u"\r\nA\r\n\r\nB\r\n");
}

TEST_F(Prompts, DamagedItemStopsTheParse)
{
    struct Case {
        const char* what;
        std::u16string bad;
        std::u16string message;
    };
    // Without a known identifier the message cannot name the item, so the first three rows share
    // one text. In the comment row the two slashes start a comment even inside quoted text; the
    // rest of the line, closing mark included, is lost and the tooltip has no end.
    const Case cases[] = {
        {"unknown identifier", Item(u"E_PID_NOSUCH", u"t", u"t", u"b"),
         u"Incorrectly formatted item - Cannot locate the identifier"},
        {"identifier without a line end", u"<IDENTIFIER> = E_PID_APP", u"Incorrectly formatted item - Cannot locate the identifier"},
        {"no identifier", u"<IDENTIFIER> = \r\n<TOOLTIP> = T<t>T\r\n", u"Incorrectly formatted item - Cannot locate the identifier"},
        {"a comment swallows >T", u"<IDENTIFIER> = E_PID_BTN_HIDE\r\n<TOOLTIP> = T<see host//path>T\r\n",
         u"Item [E_PID_BTN_HIDE] has an incorrectly formatted tooltip"},
        {"no title", u"<IDENTIFIER> = E_PID_BTN_HIDE\r\n<TOOLTIP> = T<t>T\r\n<BLURB> = \r\n",
         u"Item [E_PID_BTN_HIDE] has an incorrectly formatted title"},
        {"no blurb text", u"<IDENTIFIER> = E_PID_BTN_HIDE\r\n<TOOLTIP> = T<t>T\r\n<TITLE> = T<x>T\r\n<BLURB> = \r\n",
         u"Item [E_PID_BTN_HIDE] has an incorrectly formatted blurb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Prompts_Reset();
        host.messages.clear();
        // The bad item stands between two good ones: slot 3 shows that earlier work is kept, slot
        // 6 that nothing later is read.
        const std::u16string text = Item(u"E_PID_APP", u"Before", u"T", u"B") + c.bad + Item(u"E_PID_MEDIALIB", u"After", u"T", u"B");
        EXPECT_FALSE(Prompts_ParseAll(text));
        EXPECT_EQ(Str(Prompts_GetTooltip(3)), u"Before");
        EXPECT_TRUE(Prompts_GetTooltip(6).IsEmpty()) << "items after the damaged one stay empty";
        ASSERT_EQ(host.messages.size(), 1u);
        const std::u16string shown = CStr(host.messages[0].text.c_str()).GetString();
        // The added 4 are the two line ends between message and item; the 12 below is the length
        // of the identifier tag with its brackets.
        EXPECT_EQ(shown.substr(0, c.message.size() + 4), c.message + u"\r\n\r\n");
        EXPECT_EQ(shown.substr(c.message.size() + 4, 12), u"<IDENTIFIER>") << "followed by the item";
        EXPECT_EQ(host.messages[0].style & kMbIconMask, kMbIconWarning);
    }
}

TEST_F(Prompts, MessageIsCutTo500Characters)
{
    // The missing closing mark makes the item fail, and its length makes the message too long. The
    // limit covers the whole message, heading included.
    const std::u16string item = u"<IDENTIFIER> = E_PID_APP\r\n<TOOLTIP> = T<" + std::u16string(2000, u'x') + u"\r\n";
    EXPECT_FALSE(Prompts_ParseItem(item));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(CStr(host.messages[0].text.c_str()).GetLength(), 500);
}

TEST_F(Prompts, ResourceIsReadOverItsSizeOnly)
{
    // A damaged tail past the given size is never seen.
    const std::string text = "<IDENTIFIER> = E_PID_APP\r\n<TOOLTIP> = T<Tip>T\r\n<TITLE> = T<T>T\r\n<BLURB> = T<B>T\r\n";
    const std::string bytes = text + "<IDENTIFIER> = E_PID_BROKEN";
    // Both calls get the same pointer and differ only in size. More text follows the first size,
    // not a null, so the parser cannot rely on a terminator.
    EXPECT_TRUE(Prompts_ParseResource(reinterpret_cast<const uint8_t*>(bytes.data()), text.size()));
    EXPECT_EQ(Str(Prompts_GetTooltip(3)), u"Tip");
    EXPECT_FALSE(Prompts_ParseResource(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

TEST_F(Prompts, ShippedResourceCoversEveryIdentifier)
{
    ResModule* module = Res_LoadModule(VELMOR_WENDRA);
    ASSERT_NE(module, nullptr);
    const auto bytes = Res_Find(module, kResPrompts, kPromptsResourceId);
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(Prompts_ParseResource(bytes.data(), bytes.size()));
    // Freed before the texts are read, so the store must hold its own copies and not point into
    // the resource.
    Res_FreeModule(module);
    EXPECT_TRUE(host.messages.empty());
    // Every id's texts describe their control: none empty, none a placeholder.
    for (int32_t id = 1; id <= 318; ++id) {
        // This one slot has to stay empty, which the last loop checks for all four kinds of text.
        if (id == kPromptClear) continue;
        const std::string tip = Prompts_GetTooltip(id).ToUtf8(), title = Prompts_GetTitle(id).ToUtf8();
        EXPECT_EQ(test::TooltipFault(tip), "") << id << ": " << tip;
        EXPECT_EQ(test::TitleFault(tip, title), "") << id << ": " << title;
        EXPECT_EQ(test::BlurbFault(Prompts_GetBlurb(id).ToUtf8()), "") << id;
    }
    for (auto get : {&Prompts_GetTooltip, &Prompts_GetTitle, &Prompts_GetBlurb, &Prompts_GetTutorialUrl})
        EXPECT_TRUE(get(kPromptClear).IsEmpty());
}
