// The installer's package layer against tar: a package of the program's own files
// installed into an empty prefix, beside `tar -xzf` of the same files at the same zlib
// level followed by `sync`; every installed file is compared with its source. Then one
// in-use pass over the folder beside `fuser` on the same files. "ratio" is ours / peer's
// (aims: install ≤ 1.5, in-use ≤ 1).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BenchTools.h"
#include "installer/InstallWaits.h"
#include "platform/package/Package.h"
#include "platform/package/pack/PkgPack.h"

namespace {

namespace fs = std::filesystem;
using namespace velmor;

// Everything both benchmarks need, built once so that neither packing nor compressing counts in
// their times. The file list is flat, so a name alone finds a file in the source folder, the
// package and the tarball.
struct Fixture {
    fs::path root, source, package, tarball;
    std::vector<PackFile> files;

    Fixture()
    {
        root = fs::temp_directory_path() / ("velmor-install-bench-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        // The program's own files: every regular file beside this benchmark (or in
        // VELMOR_INSTALL_BENCH_DIR), up to 64 MB.
        const char* folder = std::getenv("VELMOR_INSTALL_BENCH_DIR");
        // The link /proc/self/exe leads to the running binary; an unset or empty variable falls
        // back to that binary's folder.
        source = folder && *folder ? fs::path(folder) : fs::read_symlink("/proc/self/exe").parent_path();
        uintmax_t total = 0;
        for (const PackFile& f : Pack_ListFolder(source.string())) {
            if (!f.folder.empty()) continue;
            total += fs::file_size(f.source);
            // The file that crosses the limit is left out and the listing ends there: of 40, 20
            // and 10 MB, the first two are kept.
            if (total > (64u << 20)) break;
            files.push_back(f);
        }
        PackSpec spec;
        spec.properties = {{"ProductCode", "{0D7A2C55-1B6E-4F0C-9E57-3A1F2B6C8D01}"},
                           {"UpgradeCode", "{5C1E8F20-9A4B-4D3C-8B7E-61F0A2D4C9E3}"}, {"ProductVersion", "4.2.4"}};
        spec.files = files;
        spec.level = 6;
        package = root / "Velmor.msi";
        std::string error;
        if (!Pack_Write(spec, package.string(), error)) std::fprintf(stderr, "pack: %s\n", error.c_str());
        std::vector<std::string> tar = {"tar", "-C", source.string(), "-cf", (root / "files.tar").string()};
        for (const PackFile& f : files) tar.push_back(f.name);
        Bench_RunTool(tar);
        // Compressing apart from tar lets the level be named, the same 6 as in the package. gzip
        // replaces files.tar with files.tar.gz.
        Bench_RunTool({"gzip", "-6", "-f", (root / "files.tar").string()});
        tarball = root / "files.tar.gz";
    }
    ~Fixture() { fs::remove_all(root); }

    bool Same(const fs::path& prefix) const
    {
        for (const PackFile& f : files)
            if (Bench_ReadFile(f.source) != Bench_ReadFile((prefix / f.name).string())) return false;
        return true;
    }
};

Fixture& F()
{
    // Built on the first call, whichever benchmark makes it, and destroyed at exit, which deletes
    // the whole scratch folder.
    static Fixture fixture;
    return fixture;
}

void BM_InstallBesideTar(benchmark::State& state)
{
    Fixture& f = F();
    double ours = 0, peer = 0;
    int round = 0;
    for (auto _ : state) {
        // Each round gets its own registry and target, so no install finds what an earlier round
        // left.
        const fs::path run = f.root / ("run" + std::to_string(round++));
        PkgScope scope{(run / "registry").string(), (run / "ours").string()};
        auto start = std::chrono::steady_clock::now();
        const uint32_t result = Pkg_InstallProduct(scope, f.package.string(), {});
        ours += Bench_Since(start);
        const fs::path tarred = run / "tar";
        // tar needs the folder to exist; it is made before the clock restarts, so tar is not
        // charged for it.
        fs::create_directories(tarred);
        start = std::chrono::steady_clock::now();
        const bool untarred = Bench_RunTool({"tar", "-xzf", f.tarball.string(), "-C", tarred.string()}) &&
                              Bench_RunTool({"sync"});
        peer += Bench_Since(start);
        // Comparing happens after both clocks have stopped. An error still lets the round's folder
        // be removed below.
        if (result != kPkgSuccess || !untarred || !f.Same(scope.defaultTarget) || !f.Same(tarred))
            state.SkipWithError("an install differs from its source");
        fs::remove_all(run);
    }
    state.counters["files"] = double(f.files.size());
    // The ratio comes from our own sums, because the benchmark's reported time also covers
    // comparing and deleting.
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}
BENCHMARK(BM_InstallBesideTar)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_InUseBesideFuser(benchmark::State& state)
{
    Fixture& f = F();
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const bool inUse = Install_FolderInUse(f.source.string());
        ours += Bench_Since(start);
        // The last word becomes $0 of the shell, so "$@" holds just the file names added next.
        // With -s fuser prints nothing and answers through its exit status.
        std::vector<std::string> fuser = {"sh", "-c", "exec fuser -s \"$@\" 2>/dev/null", "fuser"};
        for (const PackFile& file : f.files) fuser.push_back(file.source);
        start = std::chrono::steady_clock::now();
        const bool fuserSees = Bench_RunTool(fuser);
        peer += Bench_Since(start);
        if (inUse != fuserSees) state.SkipWithError("the in-use answers differ");
    }
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}
BENCHMARK(BM_InUseBesideFuser)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
