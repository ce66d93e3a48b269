// Menus written as text: the compiler against windres, the template read back into a
// menu, damaged bytes, and CPopupMenu::Load from a resource library.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "foundation/Framework.h"
#include "platform/resources/ResModule.h"
#include "platform/resources/script/MenuScript.h"
#include "platform/window/WinMenu.h"
#include "toolkit/PopupMenu.h"

using namespace velmor;

namespace {

// Nesting, options after commas and spaces, braces, a separator, escapes, a quote
// Comments are in the test library's menu.rc, which the resource packer compiles.
constexpr const char* kReferenceScript = R"(700 MENU
BEGIN
    POPUP "&File"
    BEGIN
        MENUITEM "&Open\tCtrl+O", 40001
        MENUITEM SEPARATOR
        MENUITEM "Sa""ve\ax", 40002, GRAYED, CHECKED
        POPUP "&Recent" , INACTIVE
        {
            MENUITEM "One", 1 MENUBREAK
        }
    END
    MENUITEM "&Help", 9, HELP
END
)";

// The data of the one MENU resource in a .res file.
std::vector<uint8_t> MenuFromRes(const std::vector<uint8_t>& res)
{
    auto u32 = [&](size_t at) {
        return uint32_t(res[at] | res[at + 1] << 8 | res[at + 2] << 16 | uint32_t(res[at + 3]) << 24);
    };
    for (size_t at = 0; at + 12 <= res.size();) {
        const uint32_t dataSize = u32(at), headerSize = u32(at + 4);
        const bool isMenu = res[at + 8] == 0xFF && res[at + 9] == 0xFF && res[at + 10] == 4;
        if (isMenu && at + headerSize + dataSize <= res.size())
            return {res.begin() + long(at + headerSize), res.begin() + long(at + headerSize + dataSize)};
        at += (headerSize + dataSize + 3) & ~size_t(3);
    }
    return {};
}

MenuItemInfo Item(MenuHandle menu, uint32_t position)
{
    MenuItemInfo info;
    EXPECT_TRUE(Menu_GetItem(menu, position, true, info)) << position;
    return info;
}

}  // namespace

TEST(MenuScript, CompilesTheSameBytesAsWindresAndLoadsBack)
{
    ToolDir dir;
    { std::ofstream(dir / "t.rc") << kReferenceScript; }
    ASSERT_TRUE(RunTool("x86_64-w64-mingw32-windres --preprocessor=cat -O res -i " + dir.Quoted("t.rc") + " -o " +
                        dir.Quoted("t.res")));
    const std::vector<uint8_t> reference = MenuFromRes(ReadBytes(dir / "t.res"));
    ASSERT_FALSE(reference.empty());

    std::vector<uint8_t> ours;
    std::string error;
    uint32_t id = 0;
    ASSERT_TRUE(MenuScript_Compile(kReferenceScript, id, ours, error)) << error;
    EXPECT_EQ(id, 700u);
    EXPECT_EQ(ours, reference);

    const MenuHandle menu = Menu_LoadTemplate(reference);
    ASSERT_NE(menu, 0u);
    ASSERT_EQ(Menu_GetItemCount(menu), 2);
    const MenuItemInfo file = Item(menu, 0);
    EXPECT_EQ(file.flags & kMfPopup, kMfPopup);
    EXPECT_EQ(file.text, u"&File");
    ASSERT_EQ(Menu_GetItemCount(file.subMenu), 4);
    EXPECT_EQ(Item(file.subMenu, 0).id, 40001u);
    EXPECT_EQ(Item(file.subMenu, 0).text, u"&Open\tCtrl+O");
    EXPECT_EQ(Item(file.subMenu, 1).flags & kMfSeparator, kMfSeparator);
    const MenuItemInfo save = Item(file.subMenu, 2);
    EXPECT_EQ(save.text, u"Sa\"ve\bx");
    EXPECT_EQ(save.flags & (kMfGrayed | kMfChecked), kMfGrayed | kMfChecked);
    const MenuItemInfo recent = Item(file.subMenu, 3);
    EXPECT_EQ(recent.flags & (kMfPopup | kMfDisabled), kMfPopup | kMfDisabled);
    EXPECT_EQ(Item(recent.subMenu, 0).id, 1u);
    EXPECT_EQ(Item(menu, 1).id, 9u);
    EXPECT_TRUE(Menu_Destroy(menu));
}

TEST(MenuScript, RefusesTextThatIsNoMenu)
{
    const char* const bad[] = {
        "700 MENU\nBEGIN\nEND\n",                                    // no item
        "700 MENU\nBEGIN\nPOPUP \"x\"\nBEGIN\nEND\nEND\n",            // an empty popup
        "700 MENU\nBEGIN\nMENUITEM \"x\", 70000\nEND\n",              // id beyond a word
        "700 MENU\nBEGIN\nMENUITEM \"x\", 1, BOLD\nEND\n",            // unknown option
        "700 MENU\nBEGIN\nMENUITEM \"x\", 1\n",                       // no END
        "700 MENU\nBEGIN\nMENUITEM \"x\\q\", 1\nEND\n",               // unknown escape
        "700 MENU\nBEGIN\nMENUITEM \"x\", 1\nEND\nEND\n",             // text after the end
        "700 DIALOGEX 0, 0, 1, 1\nBEGIN\nEND\n",                      // another resource
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        std::vector<uint8_t> out;
        std::string error;
        uint32_t id = 0;
        EXPECT_FALSE(MenuScript_Compile(text, id, out, error));
        EXPECT_FALSE(error.empty());
    }
    // Popups nested beyond any use are refused rather than recursed into.
    std::string deep = "1 MENU\nBEGIN\n";
    for (int i = 0; i < 40; ++i) deep += "POPUP \"p\"\nBEGIN\n";
    deep += "MENUITEM \"x\", 1\n";
    for (int i = 0; i < 41; ++i) deep += "END\n";
    std::vector<uint8_t> out;
    std::string error;
    uint32_t id = 0;
    EXPECT_FALSE(MenuScript_Compile(deep, id, out, error));
}

TEST(MenuTemplate, DamagedBytesLeaveNoMenu)
{
    std::vector<uint8_t> good;
    std::string error;
    uint32_t id = 0;
    ASSERT_TRUE(MenuScript_Compile(kReferenceScript, id, good, error));
    // Every cut short of the whole template is damage.
    for (size_t size = 0; size < good.size(); ++size) {
        SCOPED_TRACE(size);
        EXPECT_EQ(Menu_LoadTemplate(std::span(good.data(), size)), 0u);
    }
    std::vector<uint8_t> version = good;
    version[0] = 1;
    EXPECT_EQ(Menu_LoadTemplate(version), 0u);
    // An extra header larger than the bytes.
    std::vector<uint8_t> extra = good;
    extra[2] = 0xFF;
    EXPECT_EQ(Menu_LoadTemplate(extra), 0u);
    // Popups nesting past any menu a person could use.
    std::vector<uint8_t> deep{0, 0, 0, 0};
    for (int i = 0; i < 100; ++i) deep.insert(deep.end(), {0x10, 0, 'p', 0, 0, 0});
    EXPECT_EQ(Menu_LoadTemplate(deep), 0u);
}

TEST(MenuTemplate, PopupMenuLoadsFromTheResourceLibrary)
{
    ResModule* module = Res_LoadModule(VELMOR_TEST_DIALOGS);
    ASSERT_NE(module, nullptr);
    Framework_Init(module, 0);
    CPopupMenu menu;
    menu.AppendItem(1, u"replaced");
    EXPECT_FALSE(menu.Load(999));
    EXPECT_EQ(menu.GetItemCount(), 1) << "a missing menu leaves the one held";
    ASSERT_TRUE(menu.Load(701));
    ASSERT_EQ(menu.GetItemCount(), 3);
    EXPECT_TRUE(menu.IsSeparator(1, true));
    EXPECT_EQ(Item(menu.GetHandle(), 0).id, 40006u);
    const MenuHandle more = Item(menu.GetHandle(), 2).subMenu;
    EXPECT_EQ(Item(more, 0).flags & kMfChecked, kMfChecked);
    EXPECT_EQ(Item(more, 1).flags & kMfGrayed, kMfGrayed);
    Framework_Term();
    Res_FreeModule(module);
}
