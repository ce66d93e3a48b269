/*
 * Condenses 16-bit stereo sound into records of the lowest and highest value per channel and turns
 * them into points for drawing a waveform. Sound comes in through AddPcm or AddPcmBytes, which
 * fill the base records. BuildLevels then folds ten records into one, level upon level, and must
 * run again after more sound is added, as adding leaves the levels alone. DrawBand takes its
 * records from the level that ChooseLevel finds for the zoom, and Serialize stores or loads base
 * and levels together.
 */
#include "analysis/WavePeaks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "media/AudioBuffer.h"

namespace velmor {
namespace {

constexpr size_t kBaseGrowth = 1000;
// The time one base record covers when drawing. Level 0 covers ten times as much, and each further
// level ten times the one below.
constexpr double kRecordSeconds = 0.01;

// The records of a stored level, bounded by the bytes left in the chunk.
void ReadRecords(CBinArchive& archive, const CArchiveChunk& chunk, std::vector<WavePeak>& records)
{
    const int64_t count = archive.ReadUInt();
    CFileStream* stream = archive.GetStream();
    // A chunk length of 0 gives no bound, so the end of the stream is used instead.
    const int64_t end = chunk.GetLength() > 0 ? chunk.GetStart() + chunk.GetLength() : stream->GetLength();
    // Checked before resizing, so a damaged count throws instead of asking for a huge amount of
    // memory.
    if (count * int64_t(sizeof(WavePeak)) > end - stream->GetPosition()) throw CExcptFile(kFileShortRead);
    records.resize(size_t(count));
    if (count > 0) archive.ReadBytes(records.data(), size_t(count) * sizeof(WavePeak));
}

void WriteRecords(CBinArchive& archive, const std::vector<WavePeak>& records)
{
    archive.WriteUInt(uint32_t(records.size()));
    if (!records.empty()) archive.WriteBytes(records.data(), records.size() * sizeof(WavePeak));
}

}  // namespace

void CWavePeaks::Clear()
{
    m_base.clear();
    m_levels.clear();
    m_partialBytes = 0;
    m_partial = 0;
}

void CWavePeaks::Reset()
{
    Clear();
    m_base.reserve(kBaseGrowth);
}

void CWavePeaks::AddPcm(const CAudioBuffer& buffer)
{
    const int32_t layout = buffer.GetLayout();
    // Any other format is ignored without an error and adds no records.
    if ((layout != kLayoutInterleaved16 && layout != kLayoutRawPcm) || buffer.GetChannels() != 2 ||
        buffer.GetSampleBits() != 16)
        return;
    // With two channels of 16 bits a frame takes 4 bytes, so 480 valid frames give 1920.
    const int64_t bytes = int64_t(buffer.GetValidFrames()) * buffer.GetChannels() * ((buffer.GetSampleBits() + 7) / 8);
    AddPcmBytes(buffer.GetDataPtr(), bytes);
}

void CWavePeaks::AddPcmBytes(const uint8_t* bytes, int64_t byteCount)
{
    if (!bytes || byteCount <= 0) return;
    byteCount -= byteCount % 4;  // whole frames only
    int64_t pos = 0;
    while (pos < byteCount) {
        WavePeak start;
        int64_t need = kRecordBytes;
        // The last record is still open from the previous call: it is taken back, widened by the
        // new samples and pushed again. With 400 bytes already in it, it needs kRecordBytes - 400
        // more. This way the size of the incoming buffers does not affect the records.
        if (m_partial && !m_base.empty()) {
            start = m_base.back();
            m_base.pop_back();
            need = kRecordBytes - m_partialBytes;
        } else {
            // Closing a record only clears m_partial, so its old byte count is reset here before a
            // new one starts.
            m_partialBytes = 0;
        }
        int64_t used = need;
        if (pos + need > byteCount) {
            used = byteCount - pos;
            m_partialBytes += int32_t(used);
            m_partial = 1;
        } else {
            m_partial = 0;
        }
        // Brings the stored 8-bit values back to sample scale, so that they compare with new
        // samples; the shift below undoes it. The shift rounds down: 3100 becomes 12 and -300
        // becomes -2.
        int32_t maxL = start.maxLeft * 256, minL = start.minLeft * 256;
        int32_t maxR = start.maxRight * 256, minR = start.minRight * 256;
        const uint8_t* p = bytes + pos;
        for (int64_t i = 0; i < used; i += 4) {
            int16_t frame[2];
            // Copied rather than cast, as the bytes need not be aligned for 16-bit access. Left
            // comes first in each frame.
            std::memcpy(frame, p + i, 4);
            maxL = std::max<int32_t>(maxL, frame[0]);
            minL = std::min<int32_t>(minL, frame[0]);
            maxR = std::max<int32_t>(maxR, frame[1]);
            minR = std::min<int32_t>(minR, frame[1]);
        }
        m_base.push_back(WavePeak{int8_t(maxL >> 8), int8_t(minL >> 8), int8_t(maxR >> 8), int8_t(minR >> 8)});
        pos += used;
    }
}

void CWavePeaks::BuildLevels()
{
    m_levels.clear();
    const std::vector<WavePeak>* below = &m_base;
    // Stops once a level has fewer than ten records: 1234 base records give levels of 124, 13 and
    // 2. The last record of a level may cover fewer than ten.
    while (below->size() >= 10) {
        std::vector<WavePeak> level;
        level.reserve((below->size() + 9) / 10);
        for (size_t i = 0; i < below->size(); i += 10) {
            WavePeak r;
            for (size_t j = i; j < std::min(i + 10, below->size()); ++j) {
                const WavePeak& q = (*below)[j];
                r.maxLeft = std::max(r.maxLeft, q.maxLeft);
                r.minLeft = std::min(r.minLeft, q.minLeft);
                r.maxRight = std::max(r.maxRight, q.maxRight);
                r.minRight = std::min(r.minRight, q.minRight);
            }
            level.push_back(r);
        }
        m_levels.push_back(std::move(level));
        // Taken again after each push_back, which may move the vectors inside m_levels.
        below = &m_levels.back();
    }
}

void CWavePeaks::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        WriteRecords(archive, m_base);
        archive.WriteUInt(uint32_t(m_levels.size()));
        for (const std::vector<WavePeak>& level : m_levels) WriteRecords(archive, level);
        chunk.End();
        return;
    }
    ReadRecords(archive, chunk, m_base);
    m_levels.clear();
    // The fill of an open record is not stored, so the last loaded record counts as closed and
    // later sound starts a new one.
    m_partial = m_partialBytes = 0;
    const uint32_t levels = archive.ReadUInt();
    // Each level takes at least its count's four bytes.
    CFileStream* stream = archive.GetStream();
    const int64_t end = chunk.GetLength() > 0 ? chunk.GetStart() + chunk.GetLength() : stream->GetLength();
    if (int64_t(levels) * 4 > end - stream->GetPosition()) throw CExcptFile(kFileShortRead);
    m_levels.resize(levels);
    for (std::vector<WavePeak>& level : m_levels) ReadRecords(archive, chunk, level);
    chunk.End();
}

// Returns -1 for the base records, otherwise an index into m_levels. At 0.05 s per pixel the base
// is used, at 0.5 level 0 with records of 0.1 s, at 5 level 1 with records of 1 s, if that level
// exists.
int32_t CWavePeaks::ChooseLevel(float secondsPerPixel, double* recordSeconds) const
{
    double l = kRecordSeconds;
    int32_t level = -1;
    if (secondsPerPixel > 0.1f && !m_levels.empty()) {
        level = 0;
        l = kRecordSeconds * 10;
        while (10 * l < secondsPerPixel && level + 1 < int32_t(m_levels.size())) {
            ++level;
            l *= 10;
        }
    }
    if (recordSeconds) *recordSeconds = l;
    return level;
}

int32_t CWavePeaks::DrawChannels(WavePeaksView& view) const
{
    const int32_t band = (view.bottom - view.top) / 2;
    const int32_t count = DrawBand(1, band, view, view.points1);
    DrawBand(2, band, view, view.points2);
    // Both channels go through the same steps, so one count holds for both.
    return count;
}

int32_t CWavePeaks::DrawChannel(int32_t channel, WavePeaksView& view) const
{
    if (channel != 1 && channel != 2) return 0;
    const int32_t band = (view.bottom - view.top) / 2;
    return DrawBand(channel, band, view, channel == 1 ? view.points1 : view.points2);
}

int32_t CWavePeaks::DrawBand(int32_t channel, int32_t bandHeight, WavePeaksView& view,
                             std::vector<WavePoint>& out) const
{
    const double s = view.secondsPerPixel;
    // The negated test also turns away NaN, which would otherwise spoil the divisions below.
    if (!(s > 0.0) || !std::isfinite(s)) return 0;
    double l = kRecordSeconds;
    const int32_t levelIndex = ChooseLevel(view.secondsPerPixel, &l);
    const std::vector<WavePeak>& records = levelIndex < 0 ? m_base : m_levels[size_t(levelIndex)];
    if (records.empty()) return 0;
    const auto last = int64_t(records.size()) - 1;
    // Pixels per record: at 0.002 s per pixel a base record is 5 pixels wide, at 0.02 it is half a
    // pixel.
    const double m = l / s;
    const double o = bandHeight / 255.0;

    double t = view.x0;
    if (m >= 1.0) {
        const double origin = view.alignToXt ? double(view.xt) : view.origin;
        // Moves the start back to a record boundary, so a partial repaint meets the same steps as
        // a full one. With x0 = 103, origin 0 and m = 5 it starts at 100.
        t = view.x0 - std::fmod(view.x0 - origin, m);
    }
    t = std::max(t, double(view.xt));
    // The time at the start column, kept within t0 and t1. The inner max keeps the upper limit
    // from falling below the lower one, which std::clamp requires.
    const double v = std::clamp((t - view.xt) * s + view.t0, view.t0, std::max(view.t0, view.t1));

    auto maxOf = [channel](const WavePeak& r) { return channel == 1 ? r.maxLeft : r.maxRight; };
    auto minOf = [channel](const WavePeak& r) { return channel == 1 ? r.minLeft : r.minRight; };
    auto column = [&view](double x) {
        return int32_t(std::clamp(x, double(view.xt), double(std::max(view.xt, view.xmax))));
    };
    const size_t before = out.size();
    // Records looked at per pixel column when several share one: m = 0.5 gives 3.
    const int64_t k = m < 1.0 ? 1 + int64_t(std::floor(1.0 / m)) : 1;
    for (double a = t; a < view.x1;) {
        const double e = ((a - t) * s + v) / l;
        const int64_t index = std::clamp<int64_t>(int64_t(std::floor(e)), 0, last);
        int32_t hi = 0, lo = 0;
        double from = a, to = a;
        if (m >= 1.0) {
            hi = maxOf(records[size_t(index)]);
            lo = minOf(records[size_t(index)]);
            to = a + m;
            a += m;
        } else {
            // Groups start at multiples of k, so they depend on record numbers and not on where
            // drawing began: index 7 with k = 3 reads records 6 to 8. At the end the group is
            // pulled back to stay full: of 10 records, index 9 reads 7 to 9.
            int64_t run = index - index % k;
            run = std::max<int64_t>(0, std::min(run, last + 1 - k));
            for (int64_t j = run; j < std::min(run + k, last + 1); ++j) {
                hi = std::max<int32_t>(hi, maxOf(records[size_t(j)]));
                lo = std::min<int32_t>(lo, minOf(records[size_t(j)]));
            }
            a += 1.0;
        }
        // The complement flips the sign, since y grows downward, and maps -128..127 onto itself.
        // In a band of 100, a low of -128 gives 49 and a high of 127 gives -50, offsets around the
        // band's middle. Points are appended in pairs, low then high.
        out.push_back(WavePoint{column(from), int32_t(double(~lo) * o)});
        out.push_back(WavePoint{column(to), int32_t(double(~hi) * o)});
    }
    return int32_t(out.size() - before);
}

}  // namespace velmor
