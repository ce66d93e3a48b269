// Writes the seed corpora the library makes: fuzz_seeds FOLDER [TARGET...] puts each
// target's seeds into FOLDER/TARGET/seed-N (every target without names).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzEntry.h"

// Resolves the names on the command line before writing anything, so an unknown one ends the run
// with code 2 and no folder made. With no names the list is filled from the whole target table.
// Each target's seeds function then fills a fresh vector, whose entries become numbered files
// counted from 0.
int main(int argc, char** argv)
{
    using namespace velmor;
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_seeds FOLDER [TARGET...]\n");
        return 2;
    }
    Fuzz_Setup();
    std::vector<const FuzzTarget*> targets;
    for (int i = 2; i < argc; ++i) {
        const FuzzTarget* target = Fuzz_FindTarget(argv[i]);
        if (!target) {
            std::fprintf(stderr, "fuzz_seeds: no target %s\n", argv[i]);
            return 2;
        }
        targets.push_back(target);
    }
    if (targets.empty())
        for (const FuzzTarget& target : Fuzz_GetTargets()) targets.push_back(&target);
    for (const FuzzTarget* target : targets) {
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / target->name;
        std::filesystem::create_directories(folder);
        std::vector<std::string> seeds;
        target->seeds(seeds);
        for (size_t n = 0; n < seeds.size(); ++n) {
            // Binary mode keeps newline bytes in a seed as they are. An existing file of the same
            // name is overwritten, but higher numbers left by an earlier run stay.
            std::ofstream out(folder / ("seed-" + std::to_string(n)), std::ios::binary);
            out.write(seeds[n].data(), std::streamsize(seeds[n].size()));
        }
        std::printf("%s: %zu seeds\n", target->name, seeds.size());
    }
    Fuzz_Teardown();
    return 0;
}
