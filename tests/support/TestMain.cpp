// The main of every test binary. Under CTest the run script gives each binary a fresh
// VELMOR_HOME, the offscreen platform and the null audio device; a binary started by hand
// sets them up itself, so that it never touches the real home folder, a display or a
// sound card.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// A fresh folder below TMPDIR (or /tmp); empty when none can be made.
std::string MakeFreshHome()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmor-test.XXXXXX";
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string ownHome;
    if (!std::getenv("VELMOR_HOME")) {
        ownHome = MakeFreshHome();
        if (ownHome.empty()) {
            std::perror("velmor tests: no fresh folder for VELMOR_HOME");
            return 1;
        }
        setenv("VELMOR_HOME", ownHome.c_str(), 1);
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("VELMOR_AUDIO")) setenv("VELMOR_AUDIO", "null", 1);

    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (!ownHome.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(ownHome, ignored);
    }
    return result;
}
