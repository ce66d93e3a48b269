// Archive round trip of 100 MB of mixed values in chunks, stored with its CRC trailer
// and read back after checking it, against the same passes done plainly: a buffered
// write of the same bytes with their CRC (zlib) taken as they go and the trailer
// appended, a read to check the CRC, and a read that decodes every value from the
// bytes. Both sides' read values are summed and compared, and the archive's file must
// equal the image stored in memory. The "ratio" counter is archive time / plain time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>
#include <zlib.h>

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
    std::vector<uint8_t> readBack;  // where the plain side reads them back, made once

    Fixture()
    {
        CBinArchive ar;
        ar.OpenMemoryWrite(kTotalBytes + (1 << 20));
        while (ar.GetLength() < kTotalBytes) StoreChunk(ar, chunks++, name, blob);
        ar.CrcTrailer();
        image.assign(ar.GetBuffer(), ar.GetBuffer() + ar.GetLength());
        readBack = image;
    }
    ~Fixture() { unlink(path.c_str()); }

    // The sum of every value read, and the last name, for comparing the two sides.
    int64_t archiveSum = 0, plainSum = 0;
    std::u16string archiveName, plainName;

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
        archiveSum = sum;
        archiveName.assign(read.GetString(), size_t(read.GetLength()));
    }

    template <class T>
    static T Get(const uint8_t*& p)
    {
        T v;
        std::memcpy(&v, p, sizeof v);
        p += sizeof v;
        return v;
    }

    // The values of the archive's bytes as LoadChunk reads them.
    int64_t Decode(const std::vector<uint8_t>& bytes, size_t length)
    {
        int64_t sum = 0;
        const uint8_t* p = bytes.data();
        const uint8_t* const end = p + length;
        while (p + 16 <= end) {
            const uint8_t* chunk = p;
            p += 8;
            const auto chunkLength = Get<int64_t>(p);
            for (int i = 0; i < kRecordsPerChunk; ++i) {
                sum += Get<int32_t>(p);
                sum += int64_t(Get<double>(p));
                sum += Get<int64_t>(p);
                sum += int64_t(Get<float>(p));
                sum += Get<uint16_t>(p);
                sum += Get<uint8_t>(p);
                p += 3;  // the string marker
                const size_t units = *p++;
                plainName.resize(units);
                std::memcpy(plainName.data(), p, units * 2);
                p += units * 2;
                sum += int64_t(units);
            }
            p = chunk + chunkLength;
        }
        return sum;
    }

    void PlainRoundTrip()
    {
        constexpr size_t kPiece = 1 << 16;
        const size_t length = image.size() - 4;  // the image's own trailer is made anew
        FILE* out = std::fopen(path.c_str(), "w+b");
        uLong crc = crc32(0, nullptr, 0);
        for (size_t at = 0; at < length; at += kPiece) {
            const size_t n = std::min(kPiece, length - at);
            std::fwrite(image.data() + at, 1, n, out);
            crc = crc32_z(crc, image.data() + at, n);
        }
        std::vector<uint8_t> piece(kPiece);
        auto crcOfFile = [&](FILE* f, size_t bytes) {
            std::fseek(f, 0, SEEK_SET);
            uLong crc = crc32(0, nullptr, 0);
            for (size_t left = bytes; left > 0;) {
                const size_t n = std::fread(piece.data(), 1, std::min(kPiece, left), f);
                if (n == 0) break;
                crc = crc32(crc, piece.data(), uInt(n));
                left -= n;
            }
            return uint32_t(crc);
        };
        const auto written = uint32_t(crc);
        std::fwrite(&written, 4, 1, out);
        std::fclose(out);

        FILE* in = std::fopen(path.c_str(), "rb");
        uint32_t trailer = 0;
        std::fseek(in, long(length), SEEK_SET);
        const bool ok = std::fread(&trailer, 4, 1, in) == 1 && trailer == crcOfFile(in, length);
        std::fseek(in, 0, SEEK_SET);
        const size_t got = std::fread(readBack.data(), 1, length, in);
        std::fclose(in);
        plainSum = ok && got == length ? Decode(readBack, length) : -1;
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
    // The last file written is the archive's: the same bytes as stored in memory.
    std::vector<uint8_t> file(f.image.size() + 1);
    FILE* in = std::fopen(f.path.c_str(), "rb");
    const size_t got = in ? std::fread(file.data(), 1, file.size(), in) : 0;
    if (in) std::fclose(in);
    if (got != f.image.size() || !std::equal(f.image.begin(), f.image.end(), file.begin())) {
        state.SkipWithError("the archive's file differs from its image in memory");
        return;
    }
    if (f.archiveSum != f.plainSum || f.archiveName != f.plainName) {
        state.SkipWithError("the two sides read different values");
        return;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.image.size()));
    state.counters["ratio"] = plain > 0 ? archive / plain : 0;
    state.counters["plain_ms"] = benchmark::Counter(plain * 1000, benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK(BM_ArchiveRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(3);
