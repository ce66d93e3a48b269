// The program update's bundle: a 512 MiB flat tar signed by the openssl command, verified
// by UpdateBundle_Verify beside sha256sum hashing the same file in the same run (both from
// the page cache after a first read). "ratio" is ours / sha256sum's time (aim: ≤ 1.5).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchTools.h"
#include "HttpsTestServer.h"
#include "platform/net/NetSession.h"
#include "web/bundle/UpdateBundle.h"
#include "web/update/AppUpdateDownload.h"

namespace {

namespace fs = std::filesystem;
using namespace velmor;

constexpr size_t kBundleBytes = size_t(512) << 20;
// The signature covers this exact text through UpdateBundle_Statement, so UpdateBundle_Verify must
// be given the same string. The file name's spelling of the version is a separate matter.
const char* const kVersion = "4.02.180";

// Everything is made in the constructor, which returns early at the first failure and leaves ok
// false. Both benchmarks test ok before they use the other members.
struct Fixture {
    CBenchDir dir{"velmor-update-bench"};
    std::string bundle;
    std::vector<uint8_t> signature;
    UpdateKey key;
    std::string hex;
    bool ok = false;

    Fixture()
    {
        if (dir.path.empty()) return;
        const fs::path src = fs::path(dir.path) / "src";
        fs::create_directories(src);
        std::ofstream(src / "Kestrane") << "#!/bin/sh\n";
        {
            // Bytes that do not compress, written in 1 MiB pieces.
            std::ofstream msi(src / "Velmor.msi", std::ios::binary);
            // 131072 words of 8 bytes make one piece of 1 MiB.
            std::vector<uint64_t> piece((size_t(1) << 20) / 8);
            // A xorshift generator: the start value must not be zero, or each later value would be
            // zero too. As it is fixed, each run of the program writes the same bytes.
            uint64_t x = 0x9E3779B97F4A7C15ull;
            // Room for the two headers, the controller and the end blocks within 512 MiB.
            for (size_t left = kBundleBytes - 10240; left;) {
                for (uint64_t& v : piece) {
                    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
                    v = x;
                }
                // The last piece is cut to what is left, so the unsigned count reaches exactly
                // zero: 511 full pieces, then 1038336 bytes.
                const size_t n = std::min(piece.size() * 8, left);
                msi.write(reinterpret_cast<const char*>(piece.data()), std::streamsize(n));
                left -= n;
            }
        }
        bundle = (fs::path(dir.path) / "VelmorPC-4.2.180.tar").string();
        const std::string pem = (fs::path(dir.path) / "key.pem").string();
        const std::string statement = (fs::path(dir.path) / "statement").string();
        const std::string sig = (fs::path(dir.path) / "sig").string();
        const std::string der = (fs::path(dir.path) / "key.der").string();
        // Each command needs the file the one before it wrote, and || stops at the first that
        // fails. With -C the two members are stored under their bare names, without a folder.
        if (!Bench_RunTool({"tar", "--format=ustar", "-cf", bundle, "-C", src.string(), "Kestrane", "Velmor.msi"}) ||
            !Bench_RunTool({"openssl", "genpkey", "-algorithm", "ed25519", "-out", pem}) ||
            !Bench_RunTool({"openssl", "pkey", "-in", pem, "-pubout", "-outform", "DER", "-out", der}))
            return;
        // The sources are in the tar by now; removing them gives back about half a GiB of disk
        // space.
        fs::remove_all(src);
        // sha256sum prints 64 hex digits and then the file name; only the digits are kept. Reading
        // the file here also brings it into the page cache before anything is timed.
        hex = Bench_CommandOutput("sha256sum '" + bundle + "'").substr(0, 64);
        std::ofstream(statement, std::ios::binary) << UpdateBundle_Statement(kVersion, hex);
        // Ed25519 signs the message itself and not a digest made beforehand, hence -rawin.
        if (!Bench_RunTool({"openssl", "pkeyutl", "-sign", "-inkey", pem, "-rawin", "-in", statement, "-out", sig}))
            return;
        signature = Bench_ReadFile(sig);
        const std::vector<uint8_t> pub = Bench_ReadFile(der);
        if (pub.size() < 32) return;
        // The DER form of an Ed25519 public key is a fixed header followed by the 32 raw key
        // bytes, so the key is taken from the end.
        std::copy(pub.end() - 32, pub.end(), key.bytes.begin());
        // tar pads its output to whole records of 10240 bytes, so the size may miss 512 MiB by
        // less than one record either way.
        ok = fs::file_size(bundle) + 10240 > kBundleBytes && fs::file_size(bundle) < kBundleBytes + 10240;
    }
};

Fixture& F()
{
    // Built on the first call and then shared, so the costly bundle is made once for both
    // benchmarks.
    static Fixture fixture;
    return fixture;
}

void BM_VerifyBesideSha256sum(benchmark::State& state)
{
    Fixture& f = F();
    if (!f.ok) {
        state.SkipWithError("the signed bundle could not be made");
        return;
    }
    double ours = 0, peer = 0;
    for (auto _ : state) {
        // Opening and closing the file stay outside the measured time; only the verification
        // counts as ours.
        int fd = UpdateBundle_Open(f.bundle);
        auto start = std::chrono::steady_clock::now();
        const UpdateBundleResult result = UpdateBundle_Verify(fd, kVersion, f.signature, {f.key});
        ours += Bench_Since(start);
        if (fd >= 0) close(fd);
        start = std::chrono::steady_clock::now();
        // The peer's time includes starting the command and reading its output, which is small
        // beside hashing 512 MiB.
        const std::string sum = Bench_CommandOutput("sha256sum '" + f.bundle + "'");
        peer += Bench_Since(start);
        if (result != UpdateBundleResult::Ok || sum.substr(0, 64) != f.hex)
            state.SkipWithError("the verification or the peer's hash differs");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(f.bundle)));
    // The library's own time covers both halves of an iteration, so the separate figures are
    // averaged here by hand.
    state.counters["ours_s"] = ours / double(state.iterations());
    state.counters["sha256sum_s"] = peer / double(state.iterations());
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}
// A fixed count, since the library would otherwise choose one by trial runs and each iteration
// reads the bundle twice.
BENCHMARK(BM_VerifyBesideSha256sum)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same bundle fetched from the loopback HTTPS server by the update download job and by
// curl -o with the test CA, both into files of one folder, in the same run; the job's
// file is then verified. "ratio" is ours / curl's time (aim: <= 1.2).
void BM_DownloadBesideCurl(benchmark::State& state)
{
    Fixture& f = F();
    static CBenchHome home("velmor-update-dl");
    static TestCertificates certs;
    if (!f.ok || home.path.empty() || !certs.IsOk()) {
        state.SkipWithError("the signed bundle or the certificates could not be made");
        return;
    }
    HttpsTestServer server(certs.ServerCert(), certs.ServerKey());
    // The bundle is held in memory: the server gets a copy as its body, and the size is compared
    // with both downloads at the end.
    const std::vector<uint8_t> bytes = Bench_ReadFile(f.bundle);
    HttpsFile file = HttpsBody(200, std::string(bytes.begin(), bytes.end()));
    file.lastModified = "Wed, 01 Jan 2025 00:00:00 GMT";
    server.Put("/d/VelmorPC-4.2.180.tar", std::move(file));
    // Set before the first job is made, so that the loopback server's certificate is accepted.
    // curl gets the same file by --cacert.
    Net_SetTrustedCaFile(certs.CaFile());
    const std::string url = server.Base() + "/d/VelmorPC-4.2.180.tar";
    const std::string oursPath = home.path + "/ours.tar";
    const std::string curlPath = home.path + "/curl.tar";
    double ours = 0, peer = 0, verify = 0;
    for (auto _ : state) {
        // Removed before the clock starts, so each iteration writes a new file.
        fs::remove(oursPath);
        auto start = std::chrono::steady_clock::now();
        bool ok = false;
        {
            CAppUpdateDownload job{CStr(url.c_str())};
            int64_t length = 0;
            FileTime modified = 0;
            // Waits for the length and time of the remote file. The IsFinished test ends the wait
            // if the job stops without delivering them.
            while (!job.GetRemoteInfo(length, modified) && !job.IsFinished())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            job.Start(CStr(oursPath.c_str()));
            while (!job.IsFinished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ok = job.Succeeded() != 0;
        }
        // Read after the block has closed, so the job's destruction is part of our time.
        ours += Bench_Since(start);
        start = std::chrono::steady_clock::now();
        // Here opening and closing are timed as well, unlike in BM_VerifyBesideSha256sum.
        int fd = UpdateBundle_Open(oursPath);
        const bool verified = UpdateBundle_Verify(fd, kVersion, f.signature, {f.key}) == UpdateBundleResult::Ok;
        if (fd >= 0) close(fd);
        verify += Bench_Since(start);

        fs::remove(curlPath);
        start = std::chrono::steady_clock::now();
        // With -f an HTTP error makes curl fail instead of saving the error page as the file.
        const bool curlOk = Bench_RunTool({"curl", "-s", "-f", "-o", curlPath, "--cacert", certs.CaFile(), url});
        peer += Bench_Since(start);
        // The flags come first because fs::file_size throws if the file is missing. Our file's
        // content is proved by the signature, curl's only by its length.
        if (!ok || !verified || !curlOk || fs::file_size(oursPath) != bytes.size() ||
            fs::file_size(curlPath) != bytes.size())
            state.SkipWithError("a download or the verification failed");
    }
    Net_SetTrustedCaFile({});
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.counters["ours_s"] = ours / double(state.iterations());
    state.counters["curl_s"] = peer / double(state.iterations());
    state.counters["verify_s"] = verify / double(state.iterations());
    // Downloads only: the time of the verification is reported apart, in verify_s.
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}
BENCHMARK(BM_DownloadBesideCurl)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
