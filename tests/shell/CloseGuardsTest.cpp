#include <gtest/gtest.h>

#include <string>

#include "shell/CloseGuards.h"

namespace velmor {
namespace {

std::string g_asked;
std::string g_refusing;

template <char kName>
bool Guard()
{
    g_asked += kName;
    return g_refusing.find(kName) == std::string::npos;
}

TEST(CloseGuards, RunInOrderUntilTheFirstRefusalAndNotAtAllWithoutTheConfirmFlag)
{
    App_SetCloseGuard(CloseGuard::Mixes, &Guard<'m'>);
    App_SetCloseGuard(CloseGuard::Uploads, &Guard<'u'>);
    App_SetCloseGuard(CloseGuard::Renders, &Guard<'r'>);
    App_SetCloseGuard(CloseGuard::UpdateDownload, &Guard<'d'>);
    const struct {
        bool confirm;
        const char* refusing;
        const char* asked;
        bool mayClose;
    } kCases[] = {
        {true, "", "murd", true},
        {true, "m", "m", false},
        {true, "u", "mu", false},
        {true, "r", "mur", false},
        {true, "d", "murd", false},
        {true, "ud", "mu", false},
        {false, "murd", "", true},
    };
    for (const auto& c : kCases) {
        g_asked.clear();
        g_refusing = c.refusing;
        App_SetConfirmOnClose(c.confirm);
        EXPECT_EQ(App_MayClose(), c.mayClose) << c.refusing;
        EXPECT_EQ(g_asked, c.asked) << c.refusing;
    }
    // Without the Mixing Window its guard is skipped and the others still run.
    App_SetConfirmOnClose(true);
    App_SetCloseGuard(CloseGuard::Mixes, nullptr);
    g_asked.clear();
    g_refusing.clear();
    EXPECT_TRUE(App_MayClose());
    EXPECT_EQ(g_asked, "urd");
    for (size_t i = 0; i < size_t(CloseGuard::Count); ++i) App_SetCloseGuard(CloseGuard(i), nullptr);
}

}  // namespace
}  // namespace velmor
