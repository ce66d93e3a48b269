// Tempo accuracy and speed of our analysis against aubio's bare tempo tracker in the
// same run, on two sets made once and kept under the build folder: the generated set of
// bench/make_tempo_set.sh (click tracks and drum patterns) and the rendered set of
// bench/make_music_set.py (MIDI music and drum loops played through a soundfont). A
// folder given on the command line replaces both; its WAV files are named by their true
// tempo ("120-anything.wav").
#include <aubio/aubio.h>
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/TempoAnalyzer.h"

using namespace velmor;

namespace {

using Clock = std::chrono::steady_clock;

std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Any file sox reads, as interleaved 16-bit stereo at 44100 Hz.
std::vector<int16_t> Decode(const std::string& path)
{
    std::vector<int16_t> pcm;
    const std::string command = "sox " + Quote(path) + " -t raw -r 44100 -c 2 -b 16 -e signed-integer - 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return pcm;
    int16_t block[8192];
    size_t n = 0;
    while ((n = fread(block, sizeof(int16_t), 8192, pipe)) > 0) pcm.insert(pcm.end(), block, block + n);
    pclose(pipe);
    return pcm;
}

float Ours(const std::vector<int16_t>& pcm)
{
    CTempoAnalyzer analyzer;
    if (!analyzer.Init(44100)) return 0.0f;
    const size_t block = 2 * 6250;
    for (size_t at = 0; at < pcm.size(); at += block)
        analyzer.AddPcm(pcm.data() + at, int64_t(std::min(block, pcm.size() - at)) * 2);
    analyzer.Finish(int32_t(pcm.size() / 2), -1.0f, -1.0);
    // Without a beat the analyser keeps its default tempo, which is no finding: a miss.
    return analyzer.GetGrid().GetCount() > 0 ? analyzer.GetBpm() : 0.0f;
}

// aubio's "default" tempo object, window 1024, hop 512, over the same mono signal; its
// last tempo estimate.
float BareAubio(const std::vector<int16_t>& pcm)
{
    const uint_t hop = 512;
    aubio_tempo_t* tempo = new_aubio_tempo("default", 1024, hop, 44100);
    fvec_t* in = new_fvec(hop);
    fvec_t* out = new_fvec(2);
    const size_t frames = pcm.size() / 2;
    for (size_t at = 0; at < frames; at += hop) {
        for (uint_t i = 0; i < hop; ++i) {
            const size_t f = at + i;
            in->data[i] = f < frames ? (float(pcm[2 * f]) + float(pcm[2 * f + 1])) / 32768.0f : 0.0f;
        }
        aubio_tempo_do(tempo, in, out);
    }
    const float bpm = aubio_tempo_get_bpm(tempo);
    del_fvec(out);
    del_fvec(in);
    del_aubio_tempo(tempo);
    return bpm;
}

struct Score {
    int files = 0, acc1 = 0, acc2 = 0, octave = 0, twoThirds = 0, threeQuarters = 0;
    double seconds = 0, audioMinutes = 0;

    static bool Near(double est, double want) { return std::abs(est - want) <= 0.04 * want; }
    // One result; its class as printed per file.
    const char* Add(double est, double truth)
    {
        ++files;
        if (Near(est, truth)) {
            ++acc1;
            ++acc2;
            return "ok";
        }
        for (double r : {2.0, 0.5, 3.0, 1.0 / 3.0})
            if (Near(est, truth * r)) {
                ++acc2;
                if (r == 2.0 || r == 0.5) ++octave;
                return r == 2.0 || r == 0.5 ? "octave" : "third";
            }
        for (double r : {2.0 / 3.0, 1.5})
            if (Near(est, truth * r)) return ++twoThirds, "2/3";
        for (double r : {0.75, 4.0 / 3.0})
            if (Near(est, truth * r)) return ++threeQuarters, "3/4";
        return "wrong";
    }
};


// The set in folder, made by command when folder holds no finished set yet; false when
// it cannot be made.
bool EnsureSet(const std::string& folder, const std::string& command)
{
    const std::string stamp = folder + "/.complete";
    if (FILE* f = std::fopen(stamp.c_str(), "r")) {
        std::fclose(f);
        return true;
    }
    std::printf("Making %s (once; kept for later runs) ...\n", folder.c_str());
    std::fflush(stdout);
    std::system(("rm -rf " + Quote(folder)).c_str());
    if (std::system((command + " " + Quote(folder) + " >/dev/null 2>&1").c_str()) != 0) return false;
    FILE* f = std::fopen(stamp.c_str(), "w");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// Runs both analysers over one set and prints every file and the figures; false when
// the set holds no file named by its tempo.
bool RunSet(const std::string& label, const std::string& folder)
{
    std::vector<std::string> files;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.substr(name.size() - 4) == ".wav") files.push_back(name);
        }
        closedir(dir);
    }
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        return std::atof(a.c_str()) != std::atof(b.c_str()) ? std::atof(a.c_str()) < std::atof(b.c_str()) : a < b;
    });

    Score ours, aubio;
    std::printf("\n== %s set: %s\n", label.c_str(), folder.c_str());
    std::printf("%-36s %8s %9s %-7s %9s %-7s\n", "file", "true", "ours", "", "aubio", "");
    for (const std::string& name : files) {
        const double truth = std::atof(name.c_str());
        if (!(truth > 0)) continue;
        const std::vector<int16_t> pcm = Decode(folder + "/" + name);
        if (pcm.empty()) continue;
        const double minutes = double(pcm.size() / 2) / 44100.0 / 60.0;
        auto t0 = Clock::now();
        const float a = Ours(pcm);
        auto t1 = Clock::now();
        const float b = BareAubio(pcm);
        auto t2 = Clock::now();
        ours.seconds += std::chrono::duration<double>(t1 - t0).count();
        aubio.seconds += std::chrono::duration<double>(t2 - t1).count();
        ours.audioMinutes += minutes;
        aubio.audioMinutes += minutes;
        const char* ca = ours.Add(a, truth);
        const char* cb = aubio.Add(b, truth);
        std::printf("%-36s %8.2f %9.2f %-7s %9.2f %-7s\n", name.c_str(), truth, double(a), ca, double(b), cb);
    }
    if (ours.files == 0) {
        std::printf("no files named by their tempo in %s\n", folder.c_str());
        return false;
    }
    auto pct = [](int n, int of) { return 100.0 * n / of; };
    std::printf("\n%-22s %7s %7s %7s %7s %7s %7s %12s %10s\n", "analyser", "files", "Acc1%", "Acc2%", "octave", "2/3",
                "3/4", "s/min audio", "x realtime");
    for (auto [who, s] : {std::pair<const char*, Score*>{"ours", &ours}, {"bare aubio", &aubio}})
        std::printf("%-22s %7d %7.1f %7.1f %7d %7d %7d %12.4f %10.0f\n", (label + " " + who).c_str(), s->files,
                    pct(s->acc1, s->files), pct(s->acc2, s->files), s->octave, s->twoThirds, s->threeQuarters,
                    s->seconds / s->audioMinutes, s->audioMinutes * 60.0 / s->seconds);
    std::printf("%s: Acc1 ours - aubio: %+.1f points   time ours / aubio: %.2f\n", label.c_str(),
                pct(ours.acc1, ours.files) - pct(aubio.acc1, aubio.files), ours.seconds / aubio.seconds);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string folder;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--", 0) != 0) folder = argv[i];
    if (!folder.empty()) return RunSet("given", folder) ? 0 : 1;

    const std::string source = VELMOR_SOURCE_DIR, sets = std::string(VELMOR_BINARY_DIR) + "/tempo-sets";
    bool ok = true;
    if (EnsureSet(sets + "/generated", Quote(source + "/bench/make_tempo_set.sh")))
        ok = RunSet("generated", sets + "/generated") && ok;
    else
        ok = false, std::printf("the generated set could not be made (sox)\n");
    if (EnsureSet(sets + "/rendered", "python3 " + Quote(source + "/bench/make_music_set.py")))
        ok = RunSet("rendered", sets + "/rendered") && ok;
    else
        ok = false, std::printf("the rendered set could not be made (python3, mma, fluidsynth, fluid-soundfont-gm)\n");
    return ok ? 0 : 1;
}
