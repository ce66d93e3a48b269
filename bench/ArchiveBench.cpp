// Archive round trip of 100 MB of mixed values in chunks, stored with its CRC trailer
// and read back after checking it, against a plain buffered write and read of the
// same bytes. The "ratio" counter is archive time / plain time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "platform/folders/Folders.h"

using namespace velmor;

namespace {

constexpr int64_t kTotalBytes = 100 << 20;
constexpr int kRecordsPerChunk = 64;

// One chunk: 64 records of int, double, int64, float, ushort, byte and a 16-unit
// name, then a 4 KB block (8144 bytes with the chunk header).
void StoreChunk(CBinArchive& ar, int64_t index, const CStr& name, const std::vector<uint8_t>& blob)
{
    CArchiveChunk chunk(ar);
    for (int i = 0; i < kRecordsPerChunk; ++i) {
        ar.WriteInt(int32_t(index + i));
        ar.WriteDouble(double(index) * 0.5);
        ar.WriteInt64(index << 20);
        ar.WriteFloat(float(i));
        ar.WriteUShort(uint16_t(i));
        ar.WriteByte(uint8_t(i));
        ar.WriteString(name);
    }
    ar.WriteBytes(blob.data(), blob.size());
    chunk.End();
}

int64_t LoadChunk(CBinArchive& ar, CStr& name, std::vector<uint8_t>& blob)
{
    CArchiveChunk chunk(ar);
    int64_t sum = 0;
    for (int i = 0; i < kRecordsPerChunk; ++i) {
        sum += ar.ReadInt();
        sum += int64_t(ar.ReadDouble());
        sum += ar.ReadInt64();
        sum += int64_t(ar.ReadFloat());
        sum += ar.ReadUShort();
        sum += ar.ReadByte();
        ar.ReadString(name);
        sum += name.GetLength();
    }
    ar.ReadBytes(blob.data(), blob.size());
    chunk.End();
    return sum;
}

struct Fixture {
    std::string path = Folder_Get(FolderKind::Temp) + "/velmor_bench_" + std::to_string(getpid()) + ".bin";
    CStr name = CStr(u"Track 01 - Intro");
    std::vector<uint8_t> blob = std::vector<uint8_t>(4096, 0x5A);
    int64_t chunks = 0;
    std::vector<uint8_t> image;  // the archive's bytes, for the plain round trip

    Fixture()
    {
        CBinArchive ar;
        ar.OpenMemoryWrite(kTotalBytes + (1 << 20));
        while (ar.GetLength() < kTotalBytes) StoreChunk(ar, chunks++, name, blob);
        ar.CrcTrailer();
        image.assign(ar.GetBuffer(), ar.GetBuffer() + ar.GetLength());
    }
    ~Fixture() { unlink(path.c_str()); }

    void ArchiveRoundTrip()
    {
        {
            CBinArchive ar(CStr(path.c_str()), CBinArchive::kStore);
            for (int64_t c = 0; c < chunks; ++c) StoreChunk(ar, c, name, blob);
            ar.CrcTrailer();
        }
        CBinArchive in(CStr(path.c_str()), CBinArchive::kLoad);
        in.CrcTrailer();
        CStr read;
        std::vector<uint8_t> back(blob.size());
        int64_t sum = 0;
        for (int64_t c = 0; c < chunks; ++c) sum += LoadChunk(in, read, back);
        benchmark::DoNotOptimize(sum);
    }

    void PlainRoundTrip()
    {
        constexpr size_t kPiece = 1 << 16;
        FILE* out = std::fopen(path.c_str(), "wb");
        for (size_t at = 0; at < image.size(); at += kPiece)
            std::fwrite(image.data() + at, 1, std::min(kPiece, image.size() - at), out);
        std::fclose(out);
        std::vector<uint8_t> piece(kPiece);
        FILE* in = std::fopen(path.c_str(), "rb");
        uint64_t sum = 0;
        while (size_t n = std::fread(piece.data(), 1, kPiece, in)) sum += piece[n - 1];
        std::fclose(in);
        benchmark::DoNotOptimize(sum);
    }
};

double Seconds(void (Fixture::*run)(), Fixture& f)
{
    auto start = std::chrono::steady_clock::now();
    (f.*run)();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ArchiveRoundTrip(benchmark::State& state)
{
    Fixture f;
    double archive = 0, plain = 0;
    for (auto _ : state) {
        state.PauseTiming();
        plain += Seconds(&Fixture::PlainRoundTrip, f);
        state.ResumeTiming();
        archive += Seconds(&Fixture::ArchiveRoundTrip, f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.image.size()));
    state.counters["ratio"] = plain > 0 ? archive / plain : 0;
    state.counters["plain_ms"] = benchmark::Counter(plain * 1000, benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK(BM_ArchiveRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(3);
