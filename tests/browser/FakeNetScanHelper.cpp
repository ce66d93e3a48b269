// A stand-in for the network-scan helper that plays a script against the drive monitor:
//   FakeNetScanHelper <out file> [hex bytes | exit]...
// Each hex argument is sent in one write once the monitor has read everything sent
// before; "exit" ends the helper there. Otherwise, after the script, it keeps reading
// until the monitor closes the connection (or 10 s pass). Every byte the monitor sent
// goes into the out file, written whole when the helper ends.
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "browser/monitor/NetScanPipe.h"
#include "platform/pipe/LocalPipe.h"

using namespace velmor;

namespace {

std::vector<uint8_t> g_received;

void Drain(CLocalPipe& pipe, int timeoutMs)
{
    uint8_t buffer[256];
    const long n = pipe.Read(buffer, sizeof buffer, timeoutMs);
    if (n > 0) g_received.insert(g_received.end(), buffer, buffer + n);
}

std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

void Finish(const std::string& out)
{
    const std::string tmp = out + ".tmp";
    if (FILE* f = std::fopen(tmp.c_str(), "wb")) {
        if (!g_received.empty()) std::fwrite(g_received.data(), 1, g_received.size(), f);
        std::fclose(f);
        std::rename(tmp.c_str(), out.c_str());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    const std::string out = argv[1];
    CLocalPipe pipe;
    for (int tries = 0; tries < 250 && !pipe.Connect(NetScanPipe_Path()); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!pipe.IsOpen()) {
        Finish(out);
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        const std::string step = argv[i];
        if (step == "exit") {
            Finish(out);
            return 0;
        }
        const std::vector<uint8_t> bytes = FromHex(step);
        pipe.Send(bytes.data(), bytes.size());
        // Until the monitor has read it all, so that the next step comes in a later read.
        for (int waited = 0; waited < 10000; waited += 5) {
            int unread = 0;
            if (ioctl(pipe.Fd(), SIOCOUTQ, &unread) != 0 || unread == 0) break;
            Drain(pipe, 5);
        }
        Drain(pipe, 30);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        uint8_t buffer[256];
        const long n = pipe.Read(buffer, sizeof buffer, 50);
        if (n == 0) break;  // closed
        if (n > 0) g_received.insert(g_received.end(), buffer, buffer + n);
    }
    Finish(out);
    return 0;
}
