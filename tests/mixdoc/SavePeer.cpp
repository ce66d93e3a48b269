// A program that saves a mix document under a file-size limit with the default action of
// SIGXFSZ, so that it dies at the limit's byte in the middle of the save.
// Arguments: path, limit in bytes, body size, body byte.
#include <QGuiApplication>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "BlobWindow.h"
#include "mixdoc/files/MixDocFiles.h"

using namespace velmor;

int main(int argc, char** argv)
{
    if (argc != 5) return 2;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    CBlobGrob window;
    window.body.assign(std::stoul(argv[3]), uint8_t(std::stoul(argv[4])));
    std::signal(SIGXFSZ, SIG_DFL);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = std::stoul(argv[2]);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    CStr path;
    for (unsigned char c : std::string(argv[1])) path += char16_t(c);
    return MixDoc_Write(window, path, kMixDocTypeMix) ? 0 : 4;
}
