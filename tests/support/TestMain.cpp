// The main of every test binary. Under CTest the run script gives each binary a fresh
// VELMOR_HOME, the offscreen platform and the null audio device; a binary started by hand
// sets them up itself, so that it never touches the real home folder, a display or a
// sound card. Web pages handed to the desktop go to a recorder instead of a browser.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// Puts a recorder named xdg-open first on PATH: every address the program hands to the
// desktop is appended, one a line, to "opened.txt" beside it, and nothing else starts.
// VELMOR_TEST_OPENER names its folder (a child run on a display of its own keeps it).
bool InstallOpenerRecorder(const std::string& home)
{
    const char* given = std::getenv("VELMOR_TEST_OPENER");
    std::string folder = given && *given ? given : "";
    if (folder.empty() || !std::filesystem::exists(folder + "/xdg-open")) {
        folder = home + "/opener";
        if (folder.find('\'') != std::string::npos) return false;
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        const std::string script = folder + "/xdg-open";
        {
            std::ofstream out(script, std::ios::trunc);
            out << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << folder << "/opened.txt'\n";
            if (!out) return false;
        }
        if (chmod(script.c_str(), 0700) != 0) return false;
        setenv("VELMOR_TEST_OPENER", folder.c_str(), 1);
    }
    const char* path = std::getenv("PATH");
    const std::string current = path ? path : "/usr/bin:/bin";
    if (current.rfind(folder + ":", 0) != 0) setenv("PATH", (folder + ":" + current).c_str(), 1);
    return true;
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
    if (!InstallOpenerRecorder(std::getenv("VELMOR_HOME"))) {
        std::perror("velmor tests: no recorder in place of the desktop opener");
        return 1;
    }

    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (!ownHome.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(ownHome, ignored);
    }
    return result;
}
