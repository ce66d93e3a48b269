#include "platform/beat/PlatTempo.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "qirn/QirnFft.h"

namespace velmor {
namespace {

// Analysis frames of about 23 ms (1024 samples at 44100 Hz), a quarter frame apart, so
// the beat period and the beat times are measured at about 6 ms.
constexpr double kFrameSeconds = 0.0232;
constexpr int32_t kHopsPerFrame = 4;

constexpr double kMinBpm = 30.0;
constexpr double kMaxBpm = 300.0;
// Log compression of the magnitudes before their rise is summed.
constexpr float kCompression = 10.0f;
// The low band, where kicks and bass lines lie; its own curve keeps hi-hats from
// passing for beats.
constexpr double kLowBandHz = 300.0;
// The middle band (snares, chords, voices), whose accents a groove sets against the low
// band's.
constexpr double kMidBandHz = 3000.0;
// The beat period is measured over at most this much of the start of the material.
constexpr double kAcfSeconds = 600.0;
// The least mean autocorrelation of the beat's multiples that counts as a pulse: white
// noise comes to about 0.05, music to 0.3 and more.
constexpr double kMinPeriodicity = 0.1;
// The prior over tempo: log-normal, centred on 120 BPM, one octave wide.
constexpr double kPriorCentreBpm = 120.0;
constexpr double kPriorOctaves = 1.0;
// Comb teeth: the multiples of a period whose autocorrelation its comb averages.
constexpr int kTeeth = 4;
// Between a level and the next faster one (its half, or its third where it divides in
// three): the prior leans the choice; the faster level gains as far as the low and middle
// bands accent its pulses in opposite ways (kick on one, snare on the next: a beat level)
// and loses as far as both accent the same pulses (a subdivision); it gains too as far as
// it is divided in turn (the onsets' autocorrelation at half its period), as a beat with
// a subdivision beneath it is. The faster level wins when log2(geometric mean of both
// bpm / 120) < kLevelBias + kLevelComplement * complement + kLevelDivided * divided.
// The constants were fitted on one half of the benchmark's tempo sets.
constexpr double kLevelBias = 0.15;
constexpr double kLevelComplement = 0.75;
constexpr double kLevelDivided = 1.8;
// How strongly the dynamic-programming tracker holds to the chosen period.
constexpr double kTightness = 400.0;

double Median(std::vector<double> values)
{
    if (values.empty()) return 0.0;
    const size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + long(mid), values.end());
    return values[mid];
}

double TempoPrior(double bpm)
{
    const double octaves = std::log2(bpm / kPriorCentreBpm) / kPriorOctaves;
    return std::exp(-0.5 * octaves * octaves);
}

// Least-squares period of beats that lie whole periods apart; a beat more than an
// eighth of a period off the line is left out of the second fit. 0 with too few beats.
double FitPeriod(const std::vector<double>& beats, double guess)
{
    if (beats.size() < 4 || !(guess > 0.0)) return 0.0;
    std::vector<double> index(beats.size(), 0.0);
    for (size_t i = 1; i < beats.size(); ++i)
        index[i] = index[i - 1] + std::max(1.0, std::round((beats[i] - beats[i - 1]) / guess));
    double period = guess, offset = beats[0];
    for (int pass = 0; pass < 2; ++pass) {
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (size_t i = 0; i < beats.size(); ++i) {
            if (pass > 0 && std::abs(beats[i] - (offset + period * index[i])) > period / 8.0) continue;
            n += 1;
            sx += index[i];
            sy += beats[i];
            sxx += index[i] * index[i];
            sxy += index[i] * beats[i];
        }
        const double den = n * sxx - sx * sx;
        if (n < 4 || !(den > 0.0)) break;
        period = (n * sxy - sx * sy) / den;
        offset = (sy - period * sx) / n;
    }
    return period > 0.0 ? period : 0.0;
}

// Sum of a[i] * b[i]; four running sums so the loop pipelines.
double Dot(const double* a, const double* b, int64_t n)
{
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    for (; i < n; ++i) s0 += a[i] * b[i];
    return (s0 + s1) + (s2 + s3);
}

}  // namespace

struct CPlatTempo::Impl {
    QirnFftReal* fft = nullptr;
    int32_t size = 0;
    int32_t hopSize = 0;
    int32_t lowBins = 0;
    std::vector<float> window;
    std::vector<float> history;   // the last frame's samples
    std::vector<float> spectrum;  // compressed magnitudes of this frame
    std::vector<float> previous;  // and of the last one
    std::vector<float> hop;
    int32_t hopFill = 0;
    std::vector<float> onsets;     // one value per hop
    std::vector<float> lowOnsets;  // the same over the low band
    std::vector<float> midOnsets;  // and over the middle band
    int32_t midBins = 0;
    ~Impl() { Qirn_FftRealFree(fft); }
};

CPlatTempo::CPlatTempo() = default;
CPlatTempo::~CPlatTempo() = default;

int32_t CPlatTempo::Create(int32_t sampleRate, int32_t channels)
{
    m_impl.reset();
    m_beats.clear();
    m_reference = 0;
    m_bpm = 0.0f;
    if (sampleRate < 8000 || sampleRate > 384000 || channels < 1 || channels > 2) return kPlatTempoCreateFailed;
    auto impl = std::make_unique<Impl>();
    const auto order = int32_t(std::lround(std::log2(kFrameSeconds * sampleRate)));
    impl->fft = Qirn_FftRealCreate(order);
    if (!impl->fft) return kPlatTempoCreateFailed;
    impl->size = Qirn_FftRealSize(impl->fft);
    impl->hopSize = impl->size / kHopsPerFrame;
    impl->lowBins = std::max(2, int32_t(kLowBandHz * impl->size / sampleRate));
    impl->midBins = std::clamp(int32_t(kMidBandHz * impl->size / sampleRate), impl->lowBins + 1, impl->size / 2);
    impl->window.resize(size_t(impl->size));
    for (int32_t i = 0; i < impl->size; ++i)
        impl->window[size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * i / impl->size));
    impl->history.assign(size_t(impl->size), 0.0f);
    impl->spectrum.assign(size_t(impl->size / 2 + 1), 0.0f);
    impl->previous.assign(size_t(impl->size / 2 + 1), 0.0f);
    impl->hop.assign(size_t(impl->hopSize), 0.0f);
    m_impl = std::move(impl);
    m_rate = sampleRate;
    m_channels = channels;
    return kPlatTempoOk;
}

int32_t CPlatTempo::Process(const float* const* channels, int32_t frames)
{
    if (!m_impl || !channels || frames < 1 || frames > 8192) return kPlatTempoStopped;
    Impl& s = *m_impl;
    for (int32_t i = 0; i < frames; ++i) {
        float v = channels[0][i];
        if (m_channels > 1) v += channels[1][i];
        s.hop[size_t(s.hopFill++)] = std::isfinite(v) ? v : 0.0f;
        if (s.hopFill == s.hopSize) FeedHop();
    }
    return kPlatTempoOk;
}

void CPlatTempo::FeedHop()
{
    Impl& s = *m_impl;
    std::copy(s.history.begin() + s.hopSize, s.history.end(), s.history.begin());
    std::copy(s.hop.begin(), s.hop.end(), s.history.end() - s.hopSize);
    s.hopFill = 0;
    Qirn_FftRealLogMagnitude32f(s.fft, s.history.data(), s.window.data(), s.spectrum.data(), kCompression);
    // The rise of each bin since the last frame; the low and middle bands' parts kept apart.
    const auto bins = int32_t(s.spectrum.size());
    float low = 0.0f, mid = 0.0f, high = 0.0f;
    for (int32_t k = 1; k <= s.lowBins; ++k) low += std::max(0.0f, s.spectrum[size_t(k)] - s.previous[size_t(k)]);
    for (int32_t k = s.lowBins + 1; k <= s.midBins; ++k) mid += std::max(0.0f, s.spectrum[size_t(k)] - s.previous[size_t(k)]);
    for (int32_t k = s.midBins + 1; k < bins; ++k)
        high += std::max(0.0f, s.spectrum[size_t(k)] - s.previous[size_t(k)]);
    s.previous.swap(s.spectrum);
    s.onsets.push_back(low + mid + high);
    s.lowOnsets.push_back(low);
    s.midOnsets.push_back(mid);
}

void CPlatTempo::EndInput()
{
    if (!m_impl) return;
    Impl& s = *m_impl;
    if (s.hopFill > 0) {
        std::fill(s.hop.begin() + s.hopFill, s.hop.end(), 0.0f);
        FeedHop();
    }
}

int64_t CPlatTempo::GetBeat(int32_t index) const
{
    return index >= 0 && index < int32_t(m_beats.size()) ? m_beats[size_t(index)] : 0;
}

void CPlatTempo::AnalyseBeats(bool full)
{
    m_beats.clear();
    m_reference = 0;
    m_bpm = 0.0f;
    if (!m_impl) return;
    std::vector<std::vector<double>> bands;
    const std::vector<double> onset = OnsetStrength(&bands);
    const double lag = onset.empty() ? 0.0 : ChooseLag(onset, bands);
    if (!(lag > 0.0)) return;
    const double hop = m_impl->hopSize;
    std::vector<double> beats = TrackBeats(onset, lag, full);
    for (double& b : beats) b *= hop;
    // The tracker's own period confirms the chosen one; it refines it when the beats
    // lie on a steady line near it.
    const double period = FitPeriod(beats, lag * hop);
    const bool confirmed = period > 0.0 && std::abs(period / (lag * hop) - 1.0) < 0.03;
    m_bpm = float(60.0 * m_rate / (confirmed ? period : lag * hop));
    for (double b : beats) m_beats.push_back(int64_t(std::llround(b)));
    ChooseReference();
}

std::vector<double> CPlatTempo::OnsetStrength(std::vector<std::vector<double>>* bands) const
{
    const int64_t n = int64_t(m_impl->onsets.size());
    const double fps = double(m_rate) / m_impl->hopSize;
    if (n < 16) return {};

    // Each curve above its local mean, in units of its spread; the full-band and the
    // low-band curve added.
    const int64_t half = std::max<int64_t>(2, std::llround(0.1 * fps));
    std::vector<double> onset(static_cast<size_t>(n), 0.0);
    bool any = false;
    std::vector<double> prefix(size_t(n) + 1, 0.0), part(static_cast<size_t>(n));
    for (const std::vector<float>* curve : {&m_impl->onsets, &m_impl->lowOnsets, &m_impl->midOnsets}) {
        for (int64_t i = 0; i < n; ++i) prefix[size_t(i) + 1] = prefix[size_t(i)] + (*curve)[size_t(i)];
        double sum = 0, sq = 0;
        for (int64_t i = 0; i < n; ++i) {
            const int64_t a = std::max<int64_t>(0, i - half), b = std::min(n, i + half + 1);
            const double v = std::max(0.0, (*curve)[size_t(i)] - (prefix[size_t(b)] - prefix[size_t(a)]) / double(b - a));
            part[size_t(i)] = v;
            sum += v;
            sq += v * v;
        }
        const double mean = sum / double(n);
        const double spread = std::sqrt(std::max(0.0, sq / double(n) - mean * mean));
        const bool added = curve != &m_impl->midOnsets;
        if (spread > 1e-6) {
            for (double& v : part) v /= spread;
            if (added) {
                any = true;
                for (int64_t i = 0; i < n; ++i) onset[size_t(i)] += part[size_t(i)];
            }
        } else {
            std::fill(part.begin(), part.end(), 0.0);
        }
        if (bands) bands->push_back(part);
    }
    if (!any) return {};
    return onset;
}

namespace {

// The autocorrelation of an onset curve over its first span frames, up to maxLag,
// normalised to 1 at lag 0; read between lags and at local peaks.
class CLagProfile {
public:
    CLagProfile(const std::vector<double>& curve, int64_t span, int64_t maxLag) : m_maxLag(maxLag)
    {
        const double m = std::accumulate(curve.begin(), curve.begin() + span, 0.0) / double(span);
        std::vector<double> centred(static_cast<size_t>(span));
        for (int64_t i = 0; i < span; ++i) centred[size_t(i)] = curve[size_t(i)] - m;
        m_acf.assign(size_t(maxLag) + 1, 0.0);
        for (int64_t lag = 0; lag <= maxLag; ++lag)
            m_acf[size_t(lag)] = Dot(centred.data(), centred.data() + lag, span - lag) / double(span - lag);
        if (!(m_acf[0] > 0.0)) return;
        const double energy = m_acf[0];
        for (double& a : m_acf) a /= energy;
        m_valid = true;
    }
    bool IsValid() const { return m_valid; }
    double At(double lag) const
    {
        if (lag < 0 || lag >= double(m_maxLag)) return 0.0;
        const auto i = int64_t(lag);
        const double f = lag - double(i);
        return std::max(0.0, m_acf[size_t(i)] * (1 - f) + m_acf[size_t(i) + 1] * f);
    }
    // The value at the local peak within 2 % of lag.
    double Peak(double lag) const
    {
        double best = 0;
        for (double x = lag * 0.98; x <= lag * 1.02; x += 0.25) best = std::max(best, At(x));
        return best;
    }
    // The comb of a period: the mean of its first teeth multiples that fit; 0 when
    // fewer than two fit.
    double Comb(double lag, int teeth) const
    {
        double s = 0;
        int k = 1;
        for (; k <= teeth && k * lag < double(m_maxLag); ++k) s += Peak(k * lag);
        return k > 2 ? s / (k - 1) : 0.0;
    }

private:
    std::vector<double> m_acf;
    int64_t m_maxLag = 0;
    bool m_valid = false;
};

}  // namespace

double CPlatTempo::ChooseLag(const std::vector<double>& onset, const std::vector<std::vector<double>>& bands) const
{
    const auto n = int64_t(onset.size());
    const double fps = double(m_rate) / m_impl->hopSize;
    // Autocorrelation up to four periods of the slowest tempo, and over at least half the
    // curve: a lag with fewer products is dominated by the first and last onsets of a
    // short file, which made a tempo out of a steady tone's start and end.
    const int64_t span = std::min<int64_t>(n, std::llround(kAcfSeconds * fps));
    const int64_t maxLag = std::min<int64_t>(span / 2, std::llround(4.0 * fps * 60.0 / kMinBpm));
    if (maxLag < 4) return 0.0;
    const CLagProfile all(onset, span, maxLag);
    if (!all.IsValid()) return 0.0;
    auto refine = [&](double lag) {
        double best = lag, value = -1;
        for (double x = lag * 0.97; x <= lag * 1.03; x += 0.05)
            if (const double c = all.Comb(x, kTeeth); c > value) value = c, best = x;
        return best;
    };
    const double lagMin = fps * 60.0 / kMaxBpm, lagMax = fps * 60.0 / kMinBpm;

    // The strongest period under the prior ...
    double guess = 0.0, best = -1.0;
    for (double lag = lagMin; lag <= lagMax; lag += 0.5)
        if (const double c = all.Comb(lag, kTeeth) * TempoPrior(fps * 60.0 / lag); c > best) best = c, guess = lag;
    if (!(best > 0.0)) return 0.0;
    guess = refine(guess);
    // ... then between duple and triple levels by the comb under the prior ...
    double lag = guess;
    best = all.Comb(guess, kTeeth) * TempoPrior(fps * 60.0 / guess);
    for (double ratio : {2.0 / 3.0, 1.5}) {
        const double candidate = refine(guess / ratio);
        if (candidate < lagMin || candidate > lagMax) continue;
        if (const double c = all.Comb(candidate, kTeeth) * TempoPrior(fps * 60.0 / candidate); c > best) best = c, lag = candidate;
    }
    // ... and the metrical level: the next faster level (its half, or its third where the
    // autocorrelation is stronger there than at the half, as in a waltz's bar), else the
    // level twice as slow, by the prior and the bands' accents.
    const int parts = all.Peak(lag / 3) > all.Peak(lag / 2) ? 3 : 2;
    if (lag / parts >= lagMin && FasterIsBeat(onset, bands, lag, parts, all.Peak(lag / parts / 2))) {
        lag = refine(lag / parts);
    } else if (const double slower = refine(lag * 2); slower <= lagMax && !FasterIsBeat(onset, bands, slower, 2, all.Peak(slower / 4))) {
        lag = slower;
    }
    // A curve without a repeating pulse (a steady tone, noise) has no tempo to report.
    if (all.Comb(lag, kTeeth) < kMinPeriodicity) return 0.0;
    return lag;
}

bool CPlatTempo::FasterIsBeat(const std::vector<double>& onset, const std::vector<std::vector<double>>& bands, double slowLag, int parts, double divided) const
{
    const double fps = double(m_rate) / m_impl->hopSize;
    const double fast = slowLag / parts;
    double complement = 0.0;
    if (bands.size() == 3) {
        // The faster pulses tracked over the start of the curve; per band, the strongest
        // onset near each, averaged by the pulse's place in the slower level, as shares
        // away from the band's mean.
        const auto span = std::min<int64_t>(int64_t(onset.size()), std::llround(kAcfSeconds * fps));
        const std::vector<double> head(onset.begin(), onset.begin() + span);
        const std::vector<double> pulses = TrackBeats(head, fast, true);
        if (pulses.size() >= size_t(4 * parts)) {
            double profile[2][3] = {}, strength[2] = {};
            for (int b = 0; b < 2; ++b) {
                const std::vector<double>& curve = bands[size_t(b) + 1];
                double sum[3] = {}, all = 0.0;
                size_t count[3] = {};
                for (size_t i = 0; i < pulses.size(); ++i) {
                    const auto f = int64_t(std::llround(pulses[i]));
                    double v = 0.0;
                    for (int64_t j = std::max<int64_t>(0, f - 2); j <= std::min<int64_t>(span - 1, f + 2); ++j) v = std::max(v, curve[size_t(j)]);
                    sum[i % size_t(parts)] += v;
                    ++count[i % size_t(parts)];
                    all += v;
                }
                const double mean = all / double(pulses.size()) + 1e-9;
                double square = 0.0;
                for (int p = 0; p < parts; ++p) {
                    profile[b][p] = (sum[p] / double(count[p]) - mean) / mean;
                    square += profile[b][p] * profile[b][p];
                }
                // Scaled so that in two parts it is the difference of the two shares.
                strength[b] = std::min(3.0, std::sqrt(parts * square));
            }
            // Accents in opposite places make the faster level a beat; in the same places,
            // a subdivision.
            double dot = 0.0, low = 0.0, mid = 0.0;
            for (int p = 0; p < parts; ++p) {
                dot += profile[0][p] * profile[1][p];
                low += profile[0][p] * profile[0][p];
                mid += profile[1][p] * profile[1][p];
            }
            const double cosine = low > 0.0 && mid > 0.0 ? dot / std::sqrt(low * mid) : 0.0;
            complement = -cosine * std::min(strength[0], strength[1]);
        }
    }
    const double centre = std::log2(fps * 60.0 / slowLag * std::sqrt(double(parts)) / kPriorCentreBpm);
    return centre < kLevelBias + kLevelComplement * complement + kLevelDivided * divided;
}

std::vector<double> CPlatTempo::TrackBeats(const std::vector<double>& onset, double lag, bool full) const
{
    const auto n = int64_t(onset.size());
    std::vector<int64_t> frames;
    if (full) {
        // Each beat adds its onset strength and pays for a gap away from the period.
        const auto minGap = std::max<int64_t>(1, int64_t(std::floor(lag / 2)));
        const auto maxGap = int64_t(std::ceil(lag * 2));
        std::vector<double> penalty(size_t(maxGap) + 1, 0.0);
        for (int64_t g = minGap; g <= maxGap; ++g) penalty[size_t(g)] = -kTightness * std::pow(std::log(double(g) / lag), 2.0);
        std::vector<double> score(static_cast<size_t>(n));
        std::vector<int64_t> back(size_t(n), -1);
        for (int64_t t = 0; t < n; ++t) {
            double bestPrev = 0.0;
            int64_t from = -1;
            for (int64_t g = minGap; g <= maxGap && g <= t; ++g) {
                const double c = score[size_t(t - g)] + penalty[size_t(g)];
                if (from < 0 || c > bestPrev) bestPrev = c, from = t - g;
            }
            score[size_t(t)] = onset[size_t(t)] + (from >= 0 && bestPrev > 0.0 ? bestPrev : 0.0);
            back[size_t(t)] = from >= 0 && bestPrev > 0.0 ? from : -1;
        }
        int64_t end = n - 1;
        for (int64_t t = std::max<int64_t>(0, n - int64_t(lag)); t < n; ++t)
            if (score[size_t(t)] > score[size_t(end)]) end = t;
        for (int64_t t = end; t >= 0; t = back[size_t(t)]) frames.push_back(t);
        std::reverse(frames.begin(), frames.end());
    } else {
        // From the strongest onset of the first period, each next beat at the strongest
        // onset within an eighth of a period of where the last one predicts it.
        const auto reach = std::max<int64_t>(1, int64_t(lag / 8));
        int64_t t = 0;
        for (int64_t i = 1; i < std::min<int64_t>(n, int64_t(lag)); ++i)
            if (onset[size_t(i)] > onset[size_t(t)]) t = i;
        double expected = double(t);
        while (t < n) {
            frames.push_back(t);
            expected += lag;
            const auto centre = int64_t(std::llround(expected));
            if (centre >= n) break;
            int64_t pick = centre;
            for (int64_t j = std::max<int64_t>(0, centre - reach); j <= std::min(n - 1, centre + reach); ++j)
                if (onset[size_t(j)] > onset[size_t(pick)]) pick = j;
            if (onset[size_t(pick)] > 0.0) expected = double(pick);
            t = std::max(pick, frames.back() + 1);
        }
    }

    // Beats in silence at either end carry nothing.
    std::vector<double> strengths;
    for (int64_t f : frames) strengths.push_back(onset[size_t(f)]);
    const double weak = 0.1 * Median(strengths);
    size_t first = 0, last = frames.size();
    while (first < last && onset[size_t(frames[first])] <= weak) ++first;
    while (last > first && onset[size_t(frames[last - 1])] <= weak) --last;

    // Each beat at the peak of its onset, between frames.
    std::vector<double> beats;
    for (size_t i = first; i < last; ++i) {
        int64_t f = frames[i];
        for (int64_t j = std::max<int64_t>(1, frames[i] - 2); j <= std::min(n - 2, frames[i] + 2); ++j)
            if (onset[size_t(j)] > onset[size_t(f)]) f = j;
        double shift = 0;
        if (f > 0 && f < n - 1) {
            const double a = onset[size_t(f - 1)], b = onset[size_t(f)], c = onset[size_t(f + 1)];
            const double den = a - 2 * b + c;
            if (den < 0) shift = std::clamp(0.5 * (a - c) / den, -0.5, 0.5);
        }
        beats.push_back(std::max(0.0, double(f) + shift));
    }
    return beats;
}

void CPlatTempo::ChooseReference()
{
    m_reference = 0;
    if (m_beats.empty() || !(m_bpm > 0.0f)) return;
    const double period = 60.0 * m_rate / m_bpm;
    const int32_t count = int32_t(m_beats.size());
    int32_t bestAgree = -1;
    for (int32_t k = 0; k < count; ++k) {
        int32_t agree = 0;
        for (int32_t j = std::max(0, k - 8); j <= std::min(count - 1, k + 8); ++j) {
            const double d = double(m_beats[size_t(j)] - m_beats[size_t(k)]) / period;
            if (std::abs(d - std::round(d)) * period < period / 8.0) ++agree;
        }
        if (agree > bestAgree) bestAgree = agree, m_reference = k;
    }
}

}  // namespace velmor
