// The media manager panel: its current item handed out as a shared copy, its state
// chunk, and the Explorer page going to files and folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "TestHome.h"
#include "ToolRun.h"
#include "browser/ExplorerTab.h"
#include "browser/MediaMgrPanel.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"

namespace velmor {
namespace {

// Both tests build their object with a null parent and call it directly, with no window host or
// message pump. The first carries one panel's state to another through bytes in memory, where the
// same Serialize call writes or reads depending on how the archive was opened. The second needs
// real files on disk, because ShowPath answers 1 or 0 by what exists there.
TEST(MediaMgrPanel, TheCurrentItemIsASharedCopyAndTheStringsRoundTrip)
{
    CMediaMgrPanel panel(nullptr);
    CFilePathPtr item(CStr(u"/media/a.wav"));
    panel.SetCurrentItem(item);
    panel.SetSecondItem(CFilePathPtr(CStr(u"/media/b.wav")));
    CFilePathPtr out;
    MediaMgr_GetCurrentItem(panel, out);
    EXPECT_EQ(out.Get(), item.Get()) << "the same path object, its count raised";
    EXPECT_EQ(panel.GetSecondItem().GetText().ToUtf8(), "/media/b.wav");

    panel.GetStrings().Add(CStr(u"/media"));
    panel.GetStrings().Add(CStr(u"/music"));
    CBinArchive store;
    store.OpenMemoryWrite(0);
    panel.Serialize(store);
    std::vector<uint8_t> bytes(store.GetBuffer(), store.GetBuffer() + store.GetLength());

    CMediaMgrPanel other(nullptr);
    // An entry present before the load tells replacing from appending: the count must come out as
    // 2, not 3.
    other.GetStrings().Add(CStr(u"stale"));
    CBinArchive load;
    load.OpenMemoryRead(bytes.data(), bytes.size());
    other.Serialize(load);
    ASSERT_EQ(other.GetStrings().GetCount(), 2);
    EXPECT_EQ(other.GetStrings().GetAt(1).ToUtf8(), "/music");

    CBinArchive cut;
    // Three bytes short of what was written, the state must raise an exception instead of loading
    // in part.
    cut.OpenMemoryRead(bytes.data(), bytes.size() - 3);
    EXPECT_THROW(other.Serialize(cut), CExcptFile);
}

TEST(ExplorerTab, GoesToFilesAndFoldersThatExistOnly)
{
    ToolDir dir;
    const std::filesystem::path file = dir / "a.wav";
    WriteBytes(file, {1, 2, 3});
    CExplorerTab tab(nullptr);
    EXPECT_EQ(tab.ShowPath(CStr(file.c_str())), 1);
    EXPECT_EQ(tab.GetChosenFile().ToUtf8(), file.string());
    EXPECT_EQ(tab.GetFolder().ToUtf8(), file.parent_path().string());
    // One name never created in an existing folder, and one empty path.
    for (const std::filesystem::path& bad : {dir / "gone.wav", std::filesystem::path()})
        EXPECT_EQ(tab.ShowPath(CStr(bad.c_str())), 0) << bad;
    EXPECT_EQ(tab.GetChosenFile().ToUtf8(), file.string()) << "a failed navigation changes nothing";
    // Going to the folder itself succeeds and drops the file chosen earlier.
    EXPECT_EQ(tab.ShowPath(CStr(file.parent_path().c_str())), 1);
    EXPECT_TRUE(tab.GetChosenFile().IsEmpty());
}

}  // namespace
}  // namespace velmor
