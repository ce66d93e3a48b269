/*
 * Loads a test library and reads strings and blobs from it by id, then checks that unusable
 * libraries give a null module.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/resources/ResModule.h"

using namespace velmor;

TEST(ResModule, LoadsStringsAndBlobsByTypeAndId)
{
    ResModule* module = Res_LoadModule(VELMOR_TEST_RESOURCES);
    ASSERT_NE(module, nullptr);

    char16_t buf[255];
    EXPECT_EQ(Res_LoadString(module, 1, buf, 255), 4);
    EXPECT_EQ(std::u16string(buf), u"Open");
    // The count is in characters without the terminator; tab, quotes, carriage return and line
    // feed count one each, giving 18.
    EXPECT_EQ(Res_LoadString(module, 17, buf, 255), 18);
    EXPECT_EQ(std::u16string(buf), u"Tab\tand \"quotes\"\r\n");
    EXPECT_EQ(Res_LoadString(module, 300, buf, 255), 5);
    EXPECT_EQ(std::u16string(buf), u"Größe");
    EXPECT_EQ(Res_LoadString(module, 301, buf, 255), 0);  // empty string counts as missing
    EXPECT_EQ(Res_LoadString(module, 2, buf, 255), 0);
    EXPECT_EQ(Res_LoadString(module, 1, buf, 3), 2);       // cut to the buffer, terminated
    EXPECT_EQ(std::u16string(buf), u"Op");

    auto prompt = Res_Find(module, kResPrompts, 1);
    EXPECT_EQ(std::string(prompt.begin(), prompt.end()), "Prompt text\n");
    // Id 1 exists among the prompts, but ids are looked up per type, so the images have none.
    EXPECT_TRUE(Res_Find(module, kResImages, 1).empty());
    Res_FreeModule(module);
}

TEST(ResModule, MissingOrForeignLibrariesAreRefused)
{
    EXPECT_EQ(Res_LoadModule("/nonexistent/libWendra.so"), nullptr);
    EXPECT_EQ(Res_LoadModule("libc.so.6"), nullptr);  // a library without a resource table
    char16_t buf[8];
    // A null module, as a failed load returns, reads as a missing string.
    EXPECT_EQ(Res_LoadString(nullptr, 1, buf, 8), 0);
}
