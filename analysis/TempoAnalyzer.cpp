/*
 * Turns decoded stereo audio into a tempo and a beat grid whose positions are samples at 44100 Hz.
 * Init creates the tracker, AddSamples or AddPcm feed it mono blocks, and Finish closes it, takes
 * its beats through TakeBeats and drops it again. SetFromTags skips all that and builds an even
 * grid from stored tags. HalveInto and DoubleInto derive other grids from the finished one without
 * altering it, and Serialize stores or loads the result.
 */
#include "analysis/TempoAnalyzer.h"

#include <algorithm>
#include <cmath>

#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "media/AudioBuffer.h"
#include "media/MediaTags.h"
#include "platform/beat/PlatTempo.h"

namespace velmor {
namespace {

constexpr int32_t kWorkFrames = 8192;
constexpr float kMinBpm = 30.0f;
constexpr float kMaxBpm = 300.0f;
// Past this length the tracker's cheaper closing pass is used.
constexpr double kFullAnalysisSeconds = 10800.0;

bool InRange(float bpm) { return bpm >= kMinBpm && bpm <= kMaxBpm; }

// Rounds half away from zero, so 0.5 s becomes 22050. The clamp comes before the cast, as
// converting a double outside the int32_t range is undefined.
int32_t ToSamples(double seconds)
{
    const double s = seconds * kBeatSampleRate;
    return int32_t(std::clamp(s > 0 ? s + 0.5 : s - 0.5, -2147483648.0, 2147483647.0));
}

}  // namespace

CTempoAnalyzer::CTempoAnalyzer() = default;
CTempoAnalyzer::~CTempoAnalyzer() = default;

void CTempoAnalyzer::Release()
{
    m_tracker.reset();
    m_work.clear();
    m_work.shrink_to_fit();
}

bool CTempoAnalyzer::Init(int32_t sampleRate)
{
    Release();
    m_bpm = 120.0f;
    m_rate = sampleRate;
    auto tracker = std::make_unique<CPlatTempo>();
    // One channel only: AddPcm folds the stereo pair before the tracker sees it.
    const bool ok = tracker->Create(sampleRate, 1) == kPlatTempoOk;
    if (ok) {
        m_tracker = std::move(tracker);
        m_work.assign(kWorkFrames, 0.0f);
    }
    m_grid.Clear();
    return ok;
}

bool CTempoAnalyzer::AddSamples(const CAudioBuffer& buffer)
{
    const int32_t layout = buffer.GetLayout();
    if ((layout != kLayoutInterleaved16 && layout != kLayoutRawPcm) || buffer.GetChannels() != 2 ||
        buffer.GetSampleBits() != 16)
        return false;
    // Two channels of two bytes each, the frame size that AddPcm divides by.
    const int64_t bytes = int64_t(buffer.GetValidFrames()) * 2 * 2;
    return AddPcm(reinterpret_cast<const int16_t*>(buffer.GetDataPtr()), bytes);
}

bool CTempoAnalyzer::AddPcm(const int16_t* frames, int64_t byteCount)
{
    if (!m_tracker) return false;
    // Bytes left over from an incomplete frame are dropped. 20000 frames go through as blocks of
    // 8192, 8192 and 3616, the size of m_work being the limit.
    int64_t left = byteCount / 4;
    if (left > 0 && !frames) return false;
    float* block = m_work.data();
    while (left > 0) {
        const auto n = int32_t(std::min<int64_t>(left, kWorkFrames));
        // A sum, not a mean: the tracker sees about -2..2.
        for (int32_t i = 0; i < n; ++i) block[i] = (float(frames[2 * i]) + float(frames[2 * i + 1])) / 32768.0f;
        if (m_tracker->Process(&block, n) != kPlatTempoOk) return false;
        frames += 2 * int64_t(n);
        left -= n;
    }
    return true;
}

bool CTempoAnalyzer::Finish(int32_t frames, float bpm, double firstBeat)
{
    if (!m_tracker) return false;
    frames = std::max(frames, 0);
    const double length = frames / kBeatSampleRate;
    m_tracker->EndInput();
    m_tracker->AnalyseBeats(length <= kFullAnalysisSeconds);

    std::vector<int64_t> beats(size_t(std::max(m_tracker->GetBeatCount(), 0)));
    // The tracker counts in samples of the input rate, the grid in samples at 44100. At 48000 Hz,
    // a beat at 96000 moves to 88200.
    const double scale = kBeatSampleRate / double(m_rate);
    for (size_t i = 0; i < beats.size(); ++i)
        beats[i] = int64_t(std::llround(double(m_tracker->GetBeat(int32_t(i))) * scale));
    TakeBeats(beats, m_tracker->GetReferenceBeat(), m_tracker->GetTempo(), frames);

    // An override outside the range, or NaN, fails the test and leaves the tracker's result in
    // place.
    if (InRange(bpm)) {
        m_grid.Clear();
        m_bpm = bpm;
        const double step = double(60.0f / bpm);
        // A series that starts before the media starts at its first beat inside it.
        if (!std::isfinite(firstBeat)) firstBeat = 0.0;
        // Moves forward by whole beats, which keeps the phase. At 120 BPM the step is 0.5 s, so a
        // first beat at -1.2 s moves three steps to 0.3 s.
        if (firstBeat < 0.0) firstBeat += step * std::ceil(-firstBeat / step);
        m_reference = std::max(ToSamples(firstBeat), 0);
        for (double t = firstBeat; t <= length; t += step) m_grid.AddBeat(ToSamples(t));
        m_grid.SetLength(length);
        m_grid.MarkGrid(0, bpm);
    }
    // With the tracker gone, IsActive turns false and a second Finish returns false.
    Release();
    return true;
}

void CTempoAnalyzer::TakeBeats(const std::vector<int64_t>& beats, int32_t reference, float tempo, int32_t frames)
{
    m_grid.Clear();
    m_reference = 0;
    const auto n = int32_t(beats.size());
    // Without beats the grid stays empty and the tempo keeps its earlier value, 120 after Init.
    if (n <= 0) return;
    const int32_t k = std::clamp(reference, 0, n - 1);
    // The reference is stored as a sample position, though it comes in as an index.
    m_reference = int32_t(std::clamp<int64_t>(beats[size_t(k)], INT32_MIN, INT32_MAX));
    for (int64_t position : beats) {
        // Stopping at the first beat past the end relies on the beats being in rising order.
        if (position > frames) break;
        m_grid.AddBeat(int32_t(std::max<int64_t>(position, INT32_MIN)));
    }
    m_bpm = std::clamp(std::isfinite(tempo) ? tempo : 120.0f, kMinBpm, kMaxBpm);
    m_grid.SetLength(std::max(frames, 0) / kBeatSampleRate);
    m_grid.MarkGrid(k, m_bpm);
}

bool CTempoAnalyzer::TagsCarryAnalysis(const CMediaTags& tags, int32_t frames)
{
    if (!tags.IsAnalysed()) return false;
    const float bpm = tags.GetAnalysedTempo();
    if (!InRange(bpm)) return false;
    const double length = std::max(frames, 0) / kBeatSampleRate;
    const int32_t count = tags.GetBeatCount();
    // Allows one beat more than the length holds, for the beat at 0: 60 s at 120 BPM may carry up
    // to 121 beats.
    return count >= 0 && double(count) <= length * double(bpm) / 60.0 + 1.0;
}

bool CTempoAnalyzer::SetFromTags(const CMediaTags& tags, int32_t frames)
{
    if (!TagsCarryAnalysis(tags, frames)) return false;
    Release();
    m_grid.Clear();
    m_reference = 0;
    const float bpm = tags.GetAnalysedTempo();
    const int32_t count = tags.GetBeatCount();
    double s = 0.0;
    // The running time stays in seconds and is rounded only for each beat, so rounding errors of
    // whole samples do not add up.
    for (int32_t i = 0; i < count; ++i, s += 60.0 / double(bpm)) m_grid.AddBeat(ToSamples(s));
    m_grid.SetLength(frames / kBeatSampleRate);
    m_grid.MarkGrid(0, bpm);
    m_bpm = bpm;
    return true;
}

bool CTempoAnalyzer::HalveInto(CBeatGrid& dst)
{
    const float target = m_bpm * 0.5f;
    // The grid itself is refused as target, since clearing dst would wipe the beats about to be
    // read.
    if (!InRange(target) || &dst == &m_grid) return false;
    CCritLock lock(dst.GetLock());
    dst.Clear();
    const int32_t count = m_grid.GetCount();
    // Copies every second entry whole, starting with the first; a first grid beat at index 4 is
    // therefore found at index 2 in dst.
    for (int32_t i = 0; i < count; i += 2) dst.AddEntry(m_grid.GetBeat(i));
    dst.SetLength(m_grid.GetLength());
    dst.MarkGrid(m_grid.GetFirstGridBeat() / 2, target);
    return true;
}

bool CTempoAnalyzer::DoubleInto(CBeatGrid& dst)
{
    const float target = m_bpm * 2.0f;
    if (!InRange(target) || &dst == &m_grid) return false;
    CCritLock lock(dst.GetLock());
    dst.Clear();
    const int32_t count = m_grid.GetCount();
    int32_t previous = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t c = m_grid.GetBeat(i).position;
        // Puts a beat halfway before each analysed one, counting from 0 for the first: beats at
        // 10000 and 32050 give 5000, 10000, 21025 and 32050. The difference is taken in 64 bits to
        // avoid overflow.
        dst.AddBeat(int32_t(c - (int64_t(c) - previous) / 2));
        dst.AddBeat(c);
        previous = c;
    }
    dst.SetLength(m_grid.GetLength());
    dst.MarkGrid(m_grid.GetFirstGridBeat() * 2, target);
    return true;
}

// Both branches must keep the same order of fields, as the values carry no names.
void CTempoAnalyzer::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        archive.WriteFloat(m_bpm);
        archive.WriteInt(m_reference);
        m_grid.Serialize(archive);
    } else {
        m_bpm = archive.ReadFloat();
        m_reference = archive.ReadInt();
        m_grid.Serialize(archive);
    }
    chunk.End();
}

}  // namespace velmor
