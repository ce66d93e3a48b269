// The screen of a test's X display: the layer's messages and Qt's events pumped, and the
// screen grabbed by ffmpeg, kept as a PNG for a person and read back as rgb24 pixels.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "platform/window/Window.h"

// Qt last: its keyword macros clash with names of ours.
#include <QCoreApplication>

namespace velmor::test {

inline void XPump()
{
    PostedMessage message;
    for (int i = 0; i < 1000 && WinMsg_Peek(message, true); ++i) WinMsg_Dispatch(message);
    QCoreApplication::processEvents();
}

struct XRgb {
    int r = -1, g = -1, b = -1;
};

// Kept as <test output>/<folder>/<keep>.png; empty when the grab failed.
inline std::vector<uint8_t> XGrab(const std::string& folder, const std::string& keep, int width, int height)
{
    const std::string dir = std::string(VELMOR_TEST_OUTPUT_DIR) + "/" + folder;
    std::filesystem::create_directories(dir);
    const std::string png = dir + "/" + keep + ".png";
    const std::string raw = dir + "/" + keep + ".raw";
    if (!Ffmpeg("-f x11grab -draw_mouse 0 -i " + std::string(std::getenv("DISPLAY")) + " -frames:v 1 '" + png + "'") ||
        !Ffmpeg("-i '" + png + "' -f rawvideo -pix_fmt rgb24 '" + raw + "'"))
        return {};
    std::printf("screen: %s\n", png.c_str());
    std::vector<uint8_t> bytes = ReadBytes(raw);
    std::filesystem::remove(raw);
    if (bytes.size() != size_t(width) * size_t(height) * 3) bytes.clear();
    return bytes;
}

inline XRgb XPixel(const std::vector<uint8_t>& screen, int width, int x, int y)
{
    const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 3;
    return XRgb{screen[at], screen[at + 1], screen[at + 2]};
}

inline int XDistance(const XRgb& a, const XRgb& b)
{
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

}  // namespace velmor::test
