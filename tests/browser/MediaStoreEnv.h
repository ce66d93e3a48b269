// The media stores a directory view's worker loads records through, made in a folder of
// the test's own and taken down again.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "analysis/FileSigDb.h"
#include "analysis/MediaFile.h"
#include "analysis/ParseEntry.h"
#include "analysis/SapStore.h"
#include "foundation/Str.h"

namespace test {

// Fails the test (ASSERT) when a store does not start; the folder is emptied first.
inline void MediaStores_Start(const std::filesystem::path& store)
{
    using namespace velmor;
    std::filesystem::remove_all(store);
    std::filesystem::create_directories(store / "cache");
    ASSERT_TRUE(Sap_Init(CStr(store.c_str()), CStr()));
    ASSERT_TRUE(FileSig_Init(CStr(store.c_str())));
    ASSERT_TRUE(MediaInfoCache_Init());
    ASSERT_TRUE(Reader_Init(CStr((store / "cache").c_str()), CStr((store / "text").c_str())));
}

inline void MediaStores_Stop()
{
    using namespace velmor;
    Reader_Kill();
    MediaInfoCache_Kill();
    FileSig_Kill();
    Sap_Kill();
}

}  // namespace test
