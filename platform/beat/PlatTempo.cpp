#include "platform/beat/PlatTempo.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace velmor {
namespace {

// The tracker runs at its usual sizes; the onset curve at a finer hop, so the beat
// level and the beat times are measured at about 6 ms.
constexpr int32_t kTrackWindow = 1024;
constexpr int32_t kTrackHop = 512;
constexpr int32_t kOnsetWindow = 1024;
constexpr int32_t kOnsetHop = 256;
static_assert(kTrackHop % kOnsetHop == 0);

constexpr double kMinBpm = 30.0;
constexpr double kMaxBpm = 300.0;
// Log compression of the spectrum before its rise is summed.
constexpr float kCompression = 10.0f;
// Onset curve frames from a sound's start to the curve's peak.
constexpr double kOnsetDelayFrames = 0.0;
// Bins of the low band (up to about 300 Hz at 44100 Hz), where kicks and bass lines lie;
// its own curve keeps hi-hats from passing for beats.
constexpr uint_t kLowBins = 7;
// The tempo range is measured over at most this much of the start of the material.
constexpr double kAcfSeconds = 600.0;
// How strongly the beat tracker holds to the chosen period.
constexpr double kTightness = 400.0;
// A faster level is taken when the half-way points are almost as strong as the beats.
constexpr double kSubdivisionShare = 0.92;
// The same in the low band, where kicks and bass notes seldom fall between beats.
constexpr double kLowSubdivisionShare = 0.75;

double Median(std::vector<double> values)
{
    if (values.empty()) return 0.0;
    const size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + long(mid), values.end());
    return values[mid];
}

// A mild preference for moderate tempi: 1 at 120 BPM, 0.8 an octave away.
double TempoPrior(double bpm) { return std::exp(-0.5 * std::pow(std::log2(bpm / 120.0) / 1.5, 2.0)); }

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

}  // namespace

struct CPlatTempo::Impl {
    aubio_tempo_t* tempo = nullptr;
    fvec_t* trackIn = nullptr;
    fvec_t* trackOut = nullptr;
    // Spectra of Hann-windowed frames; magnitudes only, so no phase is computed.
    aubio_fft_t* fft = nullptr;
    fvec_t* frame = nullptr;
    fvec_t* spectrum = nullptr;
    std::vector<float> window;
    std::vector<float> history;  // the last kOnsetWindow samples
    std::vector<float> previous;  // compressed magnitudes of the last frame
    std::vector<float> hop;
    int32_t hopFill = 0;
    int32_t trackFill = 0;
    std::vector<float> onsets;     // one value per onset hop
    std::vector<float> lowOnsets;  // the same over the low band
    std::vector<double> tracked;   // the tracker's beats, samples
    ~Impl()
    {
        if (tempo) del_aubio_tempo(tempo);
        if (trackIn) del_fvec(trackIn);
        if (trackOut) del_fvec(trackOut);
        if (fft) del_aubio_fft(fft);
        if (frame) del_fvec(frame);
        if (spectrum) del_fvec(spectrum);
    }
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
    impl->tempo = new_aubio_tempo("default", kTrackWindow, kTrackHop, uint_t(sampleRate));
    impl->trackIn = new_fvec(kTrackHop);
    impl->trackOut = new_fvec(2);
    impl->fft = new_aubio_fft(kOnsetWindow);
    impl->frame = new_fvec(kOnsetWindow);
    impl->spectrum = new_fvec(kOnsetWindow);
    if (!impl->tempo || !impl->trackIn || !impl->trackOut || !impl->fft || !impl->frame || !impl->spectrum)
        return kPlatTempoCreateFailed;
    impl->previous.assign(kOnsetWindow / 2 + 1, 0.0f);
    impl->history.assign(kOnsetWindow, 0.0f);
    impl->window.resize(kOnsetWindow);
    for (int32_t i = 0; i < kOnsetWindow; ++i)
        impl->window[size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * i / kOnsetWindow));
    impl->hop.assign(kOnsetHop, 0.0f);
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
        if (s.hopFill == kOnsetHop) FeedHop();
    }
    return kPlatTempoOk;
}

void CPlatTempo::FeedHop()
{
    Impl& s = *m_impl;
    std::copy(s.history.begin() + kOnsetHop, s.history.end(), s.history.begin());
    std::copy(s.hop.begin(), s.hop.end(), s.history.end() - kOnsetHop);
    for (int32_t i = 0; i < kOnsetWindow; ++i) s.frame->data[i] = s.history[size_t(i)] * s.window[size_t(i)];
    aubio_fft_do_complex(s.fft, s.frame, s.spectrum);
    // Layout: real parts 0..N/2, then imaginary parts N/2-1 down to 1.
    const float* z = s.spectrum->data;
    float flux = 0.0f, low = 0.0f;
    for (int32_t k = 0; k <= kOnsetWindow / 2; ++k) {
        const float re = z[k], im = k == 0 || k == kOnsetWindow / 2 ? 0.0f : z[kOnsetWindow - k];
        const float now = std::log1p(kCompression * std::sqrt(re * re + im * im));
        const float rise = std::max(0.0f, now - s.previous[size_t(k)]);
        flux += rise;
        if (k >= 1 && k <= int32_t(kLowBins)) low += rise;
        s.previous[size_t(k)] = now;
    }
    s.onsets.push_back(flux);
    s.lowOnsets.push_back(low);

    std::copy(s.hop.begin(), s.hop.end(), s.trackIn->data + s.trackFill);
    s.trackFill += kOnsetHop;
    s.hopFill = 0;
    if (s.trackFill < kTrackHop) return;
    s.trackFill = 0;
    aubio_tempo_do(s.tempo, s.trackIn, s.trackOut);
    if (s.trackOut->data[0] != 0.0f) s.tracked.push_back(double(aubio_tempo_get_last(s.tempo)));
}

void CPlatTempo::EndInput()
{
    if (!m_impl) return;
    Impl& s = *m_impl;
    if (s.hopFill > 0) {
        std::fill(s.hop.begin() + s.hopFill, s.hop.end(), 0.0f);
        FeedHop();
    }
    if (s.trackFill > 0) {
        std::fill(s.hop.begin(), s.hop.end(), 0.0f);
        while (s.trackFill > 0) FeedHop();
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
    if (full)
        AnalyseFull();
    else
        AnalyseCheap();
    ChooseReference();
}

void CPlatTempo::AnalyseCheap()
{
    // The beat level from the onset curve; the tracker's beats, with the beats it
    // skipped at that level put back between them.
    std::vector<double> low;
    const std::vector<double> onset = OnsetStrength(&low);
    const double lag = onset.empty() ? 0.0 : ChooseLag(onset, low) * kOnsetHop;
    const std::vector<double>& tracked = m_impl->tracked;
    std::vector<double> beats;
    for (size_t i = 0; i < tracked.size(); ++i) {
        if (i > 0 && lag > 0.0) {
            const double gap = tracked[i] - tracked[i - 1];
            const double steps = std::round(gap / lag);
            for (double k = 1; k < steps; ++k) beats.push_back(tracked[i - 1] + gap * k / steps);
        }
        beats.push_back(tracked[i]);
    }
    std::vector<double> gaps;
    for (size_t i = 1; i < beats.size(); ++i) gaps.push_back(beats[i] - beats[i - 1]);
    double period = FitPeriod(beats, lag > 0.0 ? lag : Median(gaps));
    if (!(period > 0.0)) period = lag;
    if (period > 0.0) m_bpm = float(60.0 * m_rate / period);
    for (double b : beats) m_beats.push_back(int64_t(std::llround(b)));
}

std::vector<double> CPlatTempo::OnsetStrength(std::vector<double>* low) const
{
    const std::vector<float>& raw = m_impl->onsets;
    const int64_t n = int64_t(raw.size());
    const double fps = double(m_rate) / kOnsetHop;
    if (n < 16) return {};

    // Onset strength: each curve above its local mean, in units of its spread; the
    // full-band and the low-band curve added.
    const int64_t half = std::max<int64_t>(2, std::llround(0.1 * fps));
    std::vector<double> onset(static_cast<size_t>(n), 0.0);
    bool any = false;
    const std::vector<float>* curves[] = {&raw, &m_impl->lowOnsets};
    for (const std::vector<float>* curve : curves) {
        std::vector<double> prefix(size_t(n) + 1, 0.0);
        for (int64_t i = 0; i < n; ++i) prefix[size_t(i) + 1] = prefix[size_t(i)] + (*curve)[size_t(i)];
        std::vector<double> part(static_cast<size_t>(n));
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
        if (!(spread > 1e-6)) continue;
        any = true;
        for (int64_t i = 0; i < n; ++i) onset[size_t(i)] += part[size_t(i)] / spread;
        if (low && curve == curves[1]) {
            low->resize(size_t(n));
            for (int64_t i = 0; i < n; ++i) (*low)[size_t(i)] = part[size_t(i)] / spread;
        }
    }
    if (!any) return {};
    return onset;
}


double CPlatTempo::ChooseLag(const std::vector<double>& onset, const std::vector<double>& low) const
{
    const auto n = int64_t(onset.size());
    const double fps = double(m_rate) / kOnsetHop;
    // Autocorrelation up to four periods of the slowest tempo.
    const int64_t span = std::min<int64_t>(n, std::llround(kAcfSeconds * fps));
    const int64_t maxLag = std::min<int64_t>(span - 1, std::llround(4.0 * fps * 60.0 / kMinBpm));
    std::vector<double> acf(size_t(maxLag) + 1, 0.0);
    const double m = std::accumulate(onset.begin(), onset.begin() + span, 0.0) / double(span);
    std::vector<double> centred(static_cast<size_t>(span));
    for (int64_t i = 0; i < span; ++i) centred[size_t(i)] = onset[size_t(i)] - m;
    for (int64_t lag = 0; lag <= maxLag; ++lag) {
        double a = 0;
        for (int64_t i = 0; i + lag < span; ++i) a += centred[size_t(i)] * centred[size_t(i + lag)];
        acf[size_t(lag)] = a / double(span - lag);
    }
    if (!(acf[0] > 0.0)) return 0.0;
    const double energy = acf[0];
    for (double& a : acf) a /= energy;
    auto at = [&](double lag) {
        if (lag < 0 || lag >= double(maxLag)) return 0.0;
        const auto i = int64_t(lag);
        const double f = lag - double(i);
        return std::max(0.0, acf[size_t(i)] * (1 - f) + acf[size_t(i) + 1] * f);
    };
    // A lag's value at its local peak, within 2 %.
    auto peak = [&](double lag) {
        double best = 0;
        for (double x = lag * 0.98; x <= lag * 1.02; x += 0.25) best = std::max(best, at(x));
        return best;
    };
    // The comb of a period: its first four multiples that fit.
    auto comb = [&](double lag) {
        double s = 0;
        int k = 1;
        for (; k <= 4 && k * lag < double(maxLag); ++k) s += at(k * lag);
        return k > 1 ? s / (k - 1) : 0.0;
    };
    auto refine = [&](double lag) {
        double best = lag, score = -1;
        for (double x = lag * 0.97; x <= lag * 1.03; x += 0.05)
            if (const double c = comb(x); c > score) score = c, best = x;
        return best;
    };
    const double lagMin = fps * 60.0 / kMaxBpm, lagMax = fps * 60.0 / kMinBpm;

    // First guess: the tracker's median beat gap, else the best lag of moderate tempo.
    const std::vector<double>& tracked = m_impl->tracked;
    std::vector<double> gaps;
    for (size_t i = 1; i < tracked.size(); ++i) gaps.push_back((tracked[i] - tracked[i - 1]) / kOnsetHop);
    double guess = gaps.size() >= 3 ? Median(gaps) : 0.0;
    if (!(guess >= lagMin && guess <= lagMax)) {
        double best = -1;
        for (double lag = fps * 60.0 / 250.0; lag <= fps * 60.0 / 40.0; lag += 0.5)
            if (const double c = at(lag) * TempoPrior(fps * 60.0 / lag); c > best) best = c, guess = lag;
    }

    // The beat level among simple ratios of the guess, by how well each period's comb
    // fits the onsets, leaning towards moderate tempi.
    double lag = guess, best = -1;
    for (double ratio : {0.5, 2.0 / 3.0, 0.75, 1.0, 4.0 / 3.0, 1.5, 2.0}) {
        const double candidate = refine(guess / ratio);
        if (candidate < lagMin || candidate > lagMax) continue;
        if (const double c = peak(candidate) * TempoPrior(fps * 60.0 / candidate); c > best) best = c, lag = candidate;
    }
    // Onset strength on the pulses of a period at its best phase and half-way between.
    struct Pulse {
        double on = 0, mid = 0;
    };
    auto pulse = [&](double period, const std::vector<double>& curve) {
        Pulse best;
        if (int64_t(curve.size()) < span) return best;
        auto near = [&](double x) {
            const auto i = int64_t(std::llround(x));
            double v = 0;
            for (int64_t j = std::max<int64_t>(0, i - 1); j <= std::min(span - 1, i + 1); ++j) v = std::max(v, curve[size_t(j)]);
            return v;
        };
        for (double phase = 0; phase < period; phase += 1.0) {
            Pulse p;
            int count = 0;
            for (double x = phase; x + period / 2 < double(span); x += period, ++count) {
                const double v = near(x);
                p.on += v;
                p.mid += near(x + period / 2);
            }
            if (count < 2) continue;
            p.on /= count;
            p.mid /= count;
            if (p.on > best.on) best = p;
        }
        return best;
    };

    // A level whose half-way points are as strong as its pulses, over the whole band or
    // in the low band alone, is a slower level of the beat.
    auto subdivided = [&](const Pulse& p, double share) { return p.on > 0.0 && p.mid >= share * p.on; };
    while (lag / 2 >= lagMin &&
           (subdivided(pulse(lag, onset), kSubdivisionShare) || subdivided(pulse(lag, low), kLowSubdivisionShare)))
        lag = refine(lag / 2);
    return lag;
}

void CPlatTempo::AnalyseFull()
{
    std::vector<double> low;
    const std::vector<double> onset = OnsetStrength(&low);
    const double lag = onset.empty() ? 0.0 : ChooseLag(onset, low);
    if (!(lag > 0.0)) return;
    const auto n = int64_t(onset.size());

    // Beats by dynamic programming: each beat adds its onset strength and pays for a
    // gap away from the period.
    const auto minGap = int64_t(std::floor(lag / 2)), maxGap = int64_t(std::ceil(lag * 2));
    std::vector<double> penalty(size_t(maxGap) + 1, 0.0);
    for (int64_t g = std::max<int64_t>(1, minGap); g <= maxGap; ++g)
        penalty[size_t(g)] = -kTightness * std::pow(std::log(double(g) / lag), 2.0);
    std::vector<double> score(static_cast<size_t>(n));
    std::vector<int64_t> back(size_t(n), -1);
    for (int64_t t = 0; t < n; ++t) {
        double bestPrev = 0.0;
        int64_t from = -1;
        for (int64_t g = std::max<int64_t>(1, minGap); g <= maxGap && g <= t; ++g) {
            const double c = score[size_t(t - g)] + penalty[size_t(g)];
            if (from < 0 || c > bestPrev) bestPrev = c, from = t - g;
        }
        score[size_t(t)] = onset[size_t(t)] + (from >= 0 && bestPrev > 0.0 ? bestPrev : 0.0);
        back[size_t(t)] = from >= 0 && bestPrev > 0.0 ? from : -1;
    }
    int64_t end = n - 1;
    for (int64_t t = std::max<int64_t>(0, n - int64_t(lag)); t < n; ++t)
        if (score[size_t(t)] > score[size_t(end)]) end = t;
    std::vector<int64_t> frames;
    for (int64_t t = end; t >= 0; t = back[size_t(t)]) frames.push_back(t);
    std::reverse(frames.begin(), frames.end());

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
        beats.push_back(std::max(0.0, (double(f) + shift - kOnsetDelayFrames) * kOnsetHop));
    }
    const double period = FitPeriod(beats, lag * kOnsetHop);
    m_bpm = float(60.0 * m_rate / (period > 0.0 ? period : lag * kOnsetHop));
    for (double b : beats) m_beats.push_back(int64_t(std::llround(b)));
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
