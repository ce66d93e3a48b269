// The virtual devices of the capture tests: an ALSA PCM of type "file" playing a 1 kHz
// tone made by sox, declared with a hint in an ALSA configuration of the test's own (ALSA
// reads its configuration path when first used, so it is made once per process).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "TestHome.h"
#include "ToolRun.h"

namespace velmor::test {

inline constexpr const char* kToneName = "Velmor Test Tone";
inline constexpr double kToneAmplitude = 0.5;

inline const std::filesystem::path& CaptureTone_ConfigDir()
{
    static const std::filesystem::path dir = [] {
        const std::filesystem::path d = TestHome() / ("alsa-" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        // Far longer than any capture here: past its end the PCM delivers noise.
        RunTool("sox -n -r 44100 -c 2 -b 16 -e signed '" + (d / "tone.raw").string() + "' synth 120 sine 1000 vol " +
                std::to_string(kToneAmplitude));
        std::ofstream conf(d / "asound.conf");
        conf << "</usr/share/alsa/alsa.conf>\n"
             << "pcm.velmortone {\n type file\n slave.pcm \"null\"\n file \"/dev/null\"\n infile \""
             << (d / "tone.raw").string() << "\"\n format \"raw\"\n hint { show on description \"" << kToneName
             << "\" }\n}\n";
        return d;
    }();
    setenv("ALSA_CONFIG_PATH", (dir / "asound.conf").c_str(), 1);
    return dir;
}

// sox's "stat" of the first channel: length in seconds, rough frequency, maximum amplitude.
struct ToneStat {
    double seconds = 0, frequency = 0, maximum = 0;
    std::string text;
};
inline ToneStat CaptureTone_Stat(const std::filesystem::path& file)
{
    ToneStat s;
    s.text = ToolOutput("sox '" + file.string() + "' -n remix 1 stat 2>&1");
    size_t start = 0;
    while (start < s.text.size()) {
        size_t end = s.text.find('\n', start);
        if (end == std::string::npos) end = s.text.size();
        const std::string line = s.text.substr(start, end - start);
        start = end + 1;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const double value = std::atof(line.c_str() + colon + 1);
        if (line.rfind("Length (seconds)", 0) == 0) s.seconds = value;
        if (line.rfind("Rough   frequency", 0) == 0) s.frequency = value;
        if (line.rfind("Maximum amplitude", 0) == 0) s.maximum = value;
    }
    return s;
}

}  // namespace velmor::test
