// Measures of a spoken clip that a listener notices: how long it is, how high the voice sits, how
// loud the spoken part is and whether it clips. Shared by the voice recipe (levelling), the asset
// test and the measuring tool, so a report's figures are the ones the build and the test use.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace voice_measure {

struct Measures {
  double seconds = 0;
  double medianF0 = 0;   // Hz over the voiced frames; 0 when none is voiced
  double spokenRmsDb = -120;  // dBFS of the samples above the silence floor
  double peak = 0;       // largest |sample|, 1 = full scale
  int clipped = 0;       // samples at or beyond full scale
};

// Samples of one channel (or a mono mix), -1..1.
inline double MedianF0(const std::vector<float>& x, int rate) {
  const int frame = rate * 40 / 1000, hop = rate * 10 / 1000;
  const int minLag = rate / 600, maxLag = rate / 70;
  if (static_cast<int>(x.size()) < frame + maxLag) return 0;
  // Frames quieter than 30 dB under the loudest frame are the silence around the voice.
  double loudest = 0;
  for (std::size_t s = 0; s + frame <= x.size(); s += hop) {
    double e = 0;
    for (int i = 0; i < frame; ++i) e += x[s + i] * x[s + i];
    loudest = std::max(loudest, e);
  }
  std::vector<double> f0s;
  for (std::size_t s = 0; s + frame + maxLag <= x.size(); s += hop) {
    double e0 = 0;
    for (int i = 0; i < frame; ++i) e0 += x[s + i] * x[s + i];
    if (e0 < loudest * 1e-3 || e0 <= 0) continue;
    std::vector<double> r(maxLag + 1, 0.0);
    double best = 0;
    for (int lag = minLag; lag <= maxLag; ++lag) {
      double c = 0, e1 = 0;
      for (int i = 0; i < frame; ++i) {
        c += x[s + i] * x[s + i + lag];
        e1 += x[s + i + lag] * x[s + i + lag];
      }
      r[lag] = c / std::sqrt(e0 * e1 + 1e-12);
      best = std::max(best, r[lag]);
    }
    if (best < 0.6) continue;  // unvoiced or noise
    // The first peak that comes near the best one: a multiple of the period also correlates well.
    for (int lag = minLag + 1; lag < maxLag; ++lag) {
      if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
        f0s.push_back(static_cast<double>(rate) / lag);
        break;
      }
    }
  }
  if (f0s.empty()) return 0;
  std::nth_element(f0s.begin(), f0s.begin() + f0s.size() / 2, f0s.end());
  return f0s[f0s.size() / 2];
}

// Interleaved 16-bit samples.
inline Measures Measure(const std::int16_t* samples, std::size_t count, int channels, int rate) {
  Measures m;
  const std::size_t frames = count / channels;
  m.seconds = static_cast<double>(frames) / rate;
  std::vector<float> mono(frames);
  double sum = 0;
  std::size_t spoken = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    double mix = 0;
    for (int c = 0; c < channels; ++c) {
      const std::int16_t raw = samples[f * channels + c];
      const double v = raw / 32768.0;
      mix += v;
      m.peak = std::max(m.peak, std::abs(v));
      if (raw == INT16_MAX || raw == INT16_MIN) ++m.clipped;
      if (std::abs(v) >= 0.003) {
        sum += v * v;
        ++spoken;
      }
    }
    mono[f] = static_cast<float>(mix / channels);
  }
  m.spokenRmsDb = spoken == 0 ? -120.0 : 10.0 * std::log10(sum / spoken);
  m.medianF0 = MedianF0(mono, rate);
  return m;
}

}  // namespace voice_measure
