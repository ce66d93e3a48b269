// Stands for the installed main program in the install flow's tests: writes the version
// packed beside it, its uid and pid to the marker the test names, then waits to be killed.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

int main()
{
    char path[PATH_MAX + 1];
    const ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
    if (length <= 0) return 1;
    std::string folder(path, size_t(length));
    folder.resize(folder.rfind('/'));
    std::stringstream version;
    version << std::ifstream(folder + "/version.txt").rdbuf();
    const char* marker = std::getenv("VELMOR_TEST_MARKER");
    if (!marker) return 1;
    const std::string temporary = std::string(marker) + ".tmp";
    {
        std::ofstream out(temporary);
        out << version.str() << "\n" << getuid() << "\n" << getpid() << "\n";
        if (!out) return 1;
    }
    if (std::rename(temporary.c_str(), marker) != 0) return 1;
    for (;;) pause();
}
