// Build-time synthesiser for the game's music and effects. Writes 44.1 kHz stereo 16-bit WAV;
// the build converts it to OGG.
//
//   assetgen-synth bgm|correct|wrong|fanfare|tap OUT.wav
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace synth {
namespace {

constexpr int kRate = 44100;
constexpr double kTau = 2.0 * std::numbers::pi;

double MidiHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// Stereo float buffer. In loop mode writes past the end wrap to the start, so note tails and
// echoes cross the loop point and the music repeats without a seam.
class Track {
 public:
  Track(double seconds, bool loop)
      : left_(static_cast<std::size_t>(seconds * kRate)), right_(left_.size()), loop_(loop) {}

  std::size_t Size() const { return left_.size(); }

  void Add(std::size_t i, double l, double r) {
    if (i >= Size()) {
      if (!loop_) return;
      i %= Size();
    }
    left_[i] += l;
    right_[i] += r;
  }

  // A note of `seconds` (plus its release) from a sample generator g(t) in -1..1.
  void Note(double start, double seconds, double gain, double pan,
            const std::function<double(double t, double held)>& g, double release = 0.3) {
    const auto first = static_cast<std::size_t>(start * kRate);
    const auto count = static_cast<std::size_t>((seconds + release) * kRate);
    const double l = gain * std::cos((pan + 1.0) * std::numbers::pi / 4.0);
    const double r = gain * std::sin((pan + 1.0) * std::numbers::pi / 4.0);
    for (std::size_t n = 0; n < count; ++n) {
      const double t = static_cast<double>(n) / kRate;
      const double v = g(t, seconds);
      Add(first + n, v * l, v * r);
    }
  }

  // Ping-pong echo; in loop mode the delay line runs round the loop until it has settled.
  void Echo(double leftDelay, double rightDelay, double feedback, double wet) {
    const auto dl = static_cast<std::size_t>(leftDelay * kRate);
    const auto dr = static_cast<std::size_t>(rightDelay * kRate);
    std::vector<double> el(Size()), er(Size());
    const int passes = loop_ ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      for (std::size_t n = 0; n < Size(); ++n) {
        const double pl = n >= dl ? el[n - dl] : (loop_ ? el[n + Size() - dl] : 0.0);
        const double pr = n >= dr ? er[n - dr] : (loop_ ? er[n + Size() - dr] : 0.0);
        el[n] = right_[n] * 0.5 + left_[n] * 0.5 + pr * feedback;
        er[n] = pl * feedback;
      }
    }
    for (std::size_t n = 0; n < Size(); ++n) {
      const double pl = n >= dl ? el[n - dl] : (loop_ ? el[n + Size() - dl] : 0.0);
      const double pr = n >= dr ? er[n - dr] : (loop_ ? er[n + Size() - dr] : 0.0);
      left_[n] += wet * pl;
      right_[n] += wet * pr;
    }
  }

  void Normalise(double peak) {
    double m = 1e-9;
    for (std::size_t n = 0; n < Size(); ++n) m = std::max({m, std::abs(left_[n]), std::abs(right_[n])});
    for (std::size_t n = 0; n < Size(); ++n) {
      left_[n] *= peak / m;
      right_[n] *= peak / m;
    }
  }

  bool WriteWav(const std::string& path) const {
    std::vector<std::int16_t> pcm(Size() * 2);
    for (std::size_t n = 0; n < Size(); ++n) {
      pcm[2 * n] = static_cast<std::int16_t>(std::lround(std::clamp(left_[n], -1.0, 1.0) * 32767));
      pcm[2 * n + 1] = static_cast<std::int16_t>(std::lround(std::clamp(right_[n], -1.0, 1.0) * 32767));
    }
    const std::unique_ptr<SDL_RWops, int (*)(SDL_RWops*)> file(SDL_RWFromFile(path.c_str(), "wb"),
                                                               SDL_RWclose);
    SDL_RWops* f = file.get();
    if (f == nullptr) {
      std::fprintf(stderr, "assetgen-synth: cannot write %s\n", path.c_str());
      return false;
    }
    const auto data = static_cast<Uint32>(pcm.size() * 2);
    auto u32 = [&](Uint32 v) { SDL_WriteLE32(f, v); };
    auto u16 = [&](Uint16 v) { SDL_WriteLE16(f, v); };
    SDL_RWwrite(f, "RIFF", 1, 4);
    u32(36 + data);
    SDL_RWwrite(f, "WAVEfmt ", 1, 8);
    u32(16), u16(1), u16(2), u32(kRate), u32(kRate * 4), u16(4), u16(16);
    SDL_RWwrite(f, "data", 1, 4);
    u32(data);
    return SDL_RWwrite(f, pcm.data(), 2, pcm.size()) == pcm.size();
  }

 private:
  std::vector<double> left_, right_;
  bool loop_;
};

// Envelope: linear attack, exponential decay while held, then a short fade.
double Env(double t, double held, double attack, double decay, double release) {
  if (t < attack) return t / attack;
  double v = std::exp(-(t - attack) / decay);
  if (t > held) v *= std::max(0.0, 1.0 - (t - held) / release);
  return v;
}

auto Bell(double hz) {
  return [hz](double t, double held) {
    const double e = Env(t, held, 0.004, 0.45, 0.25);
    const double mod = 0.6 * std::exp(-t / 0.08) * std::sin(kTau * hz * 3.0 * t);
    return e * (0.75 * std::sin(kTau * hz * t + mod) + 0.18 * std::sin(kTau * hz * 2.0 * t) +
                0.05 * std::sin(kTau * hz * 4.0 * t) * std::exp(-t / 0.1));
  };
}

auto Marimba(double hz) {
  return [hz](double t, double held) {
    const double e = Env(t, held, 0.003, 0.22, 0.1);
    return e * (std::sin(kTau * hz * t) + 0.25 * std::exp(-t / 0.03) * std::sin(kTau * hz * 4.0 * t));
  };
}

auto Bass(double hz) {
  return [hz](double t, double held) {
    const double e = Env(t, held, 0.01, 0.6, 0.08);
    return e * (std::sin(kTau * hz * t) + 0.3 * std::sin(kTau * hz * 2.0 * t) +
                0.08 * std::sin(kTau * hz * 3.0 * t));
  };
}

// Soft brass-like tone: harmonics falling off as 1/n^1.4, brightening after the attack.
auto Horn(double hz) {
  return [hz](double t, double held) {
    const double e = Env(t, held, 0.03, 2.5, 0.15);
    const double bright = std::min(1.0, t / 0.06);
    double v = 0.0;
    for (int k = 1; k <= 7; ++k) {
      v += std::pow(k, -1.4) * (k == 1 ? 1.0 : bright) * std::sin(kTau * hz * k * t + 0.3 * k);
    }
    const double vib = 1.0 + 0.02 * std::sin(kTau * 5.5 * t) * std::min(1.0, t / 0.3);
    return e * v * 0.6 * vib;
  };
}

auto Kick() {
  return [](double t, double) {
    const double hz = 50.0 + 70.0 * std::exp(-t / 0.03);
    return std::exp(-t / 0.09) * std::sin(kTau * hz * t);
  };
}

// Noise through a one-pole high-pass, for shakers and claps; seeded so builds are repeatable.
auto Noise(double decay, double tone, unsigned seed) {
  auto rng = std::make_shared<std::mt19937>(seed);
  auto prev = std::make_shared<double>(0.0);
  return [=](double t, double) {
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    const double x = d(*rng);
    const double y = x - tone * *prev;
    *prev = x;
    return std::exp(-t / decay) * y * 0.5;
  };
}

struct Chord {
  int root;                // MIDI note of the bass root
  std::vector<int> tones;  // arpeggio notes
};

void Bgm(Track& tr, double beat) {
  // Melody: (MIDI note or 0 for a rest, length in eighths); 16 bars of 8 eighths.
  const std::vector<std::pair<int, int>> melody = {
      {76, 2}, {79, 2}, {81, 1}, {79, 1}, {76, 2},  // C
      {72, 2}, {76, 2}, {74, 1}, {72, 1}, {69, 2},  // Am
      {77, 2}, {81, 2}, {79, 1}, {77, 1}, {72, 2},  // F
      {74, 1}, {76, 1}, {77, 1}, {76, 1}, {74, 4},  // G
      {76, 2}, {79, 2}, {84, 2}, {79, 2},           // C
      {81, 2}, {79, 1}, {76, 1}, {72, 2}, {76, 2},  // Am
      {77, 2}, {76, 1}, {74, 1}, {71, 2}, {74, 2},  // Dm G
      {72, 6}, {0, 2},                              // C
      {84, 2}, {81, 2}, {77, 2}, {81, 2},           // F
      {83, 2}, {79, 2}, {74, 2}, {79, 2},           // G
      {79, 1}, {77, 1}, {76, 2}, {71, 2}, {76, 2},  // Em
      {81, 2}, {76, 1}, {72, 1}, {69, 2}, {72, 2},  // Am
      {77, 1}, {79, 1}, {81, 2}, {84, 2}, {81, 2},  // F
      {79, 1}, {77, 1}, {76, 1}, {74, 1}, {79, 4},  // G
      {76, 2}, {74, 1}, {72, 1}, {79, 2}, {76, 2},  // C
      {74, 2}, {77, 2}, {71, 2}, {67, 2},           // G7
  };
  const Chord C{48, {60, 64, 67, 72}}, Am{45, {57, 60, 64, 69}}, F{41, {57, 60, 65, 69}},
      G{43, {55, 59, 62, 67}}, Dm{38, {57, 62, 65, 69}}, Em{40, {55, 59, 64, 67}},
      G7{43, {55, 59, 62, 65}};
  // Two chords a bar; a repeated entry means the chord holds for the whole bar.
  const std::vector<Chord> chords = {C, C, Am, Am, F, F, G, G, C, C, Am, Am, Dm, G, C, C,
                                     F, F, G, G, Em, Em, Am, Am, F, F, G, G, C, C, G7, G7};
  const double eighth = beat / 2.0;

  double t = 0.0;
  for (const auto& [note, len] : melody) {
    if (note != 0) tr.Note(t, len * eighth * 0.9, 0.26, 0.0, Bell(MidiHz(note)), 0.35);
    t += len * eighth;
  }

  const int pattern[8] = {0, 2, 1, 2, 3, 2, 1, 2};
  for (std::size_t half = 0; half < chords.size(); ++half) {
    const Chord& ch = chords[half];
    const double start = half * 2.0 * beat;
    for (int i = 0; i < 4; ++i) {
      const int step = static_cast<int>(half % 2) * 4 + i;
      const int note = ch.tones[pattern[step]];
      tr.Note(start + i * eighth, eighth, 0.11, (i % 2 == 0) ? -0.4 : 0.4, Marimba(MidiHz(note)), 0.1);
    }
    const bool newChord = half % 2 == 0 || chords[half].root != chords[half - 1].root;
    const int bass = newChord ? ch.root : ch.root + 7;
    tr.Note(start, beat * 1.6, 0.24, 0.0, Bass(MidiHz(bass)), 0.08);
  }

  const int beats = static_cast<int>(chords.size()) * 2;
  for (int b = 0; b < beats; ++b) {
    const double at = b * beat;
    if (b % 2 == 0) tr.Note(at, 0.25, 0.22, 0.0, Kick(), 0.0);
    if (b % 2 == 1) tr.Note(at, 0.12, 0.07, 0.1, Noise(0.05, 0.2, 7u + b), 0.0);
    tr.Note(at + eighth, 0.05, 0.035, 0.5, Noise(0.025, -0.9, 99u + b), 0.0);
  }
  tr.Echo(beat * 0.75, beat * 0.5, 0.3, 0.22);
  tr.Normalise(0.42);
}

void Correct(Track& tr) {
  const int notes[] = {84, 88, 91, 96};
  for (int i = 0; i < 4; ++i) {
    tr.Note(0.07 * i, i == 3 ? 0.5 : 0.2, 0.3, (i - 1.5) * 0.25, Bell(MidiHz(notes[i])), 0.3);
  }
  tr.Note(0.21, 0.55, 0.12, 0.0, Bell(MidiHz(103)), 0.3);
  tr.Normalise(0.7);
}

// Two soft, round notes a third apart going down: clearly "not that one", never alarming.
void Wrong(Track& tr) {
  const double notes[] = {67, 64};
  for (int i = 0; i < 2; ++i) {
    const double hz = MidiHz(notes[i]);
    tr.Note(0.16 * i, 0.16, 0.5, 0.0, [hz](double t, double held) {
      const double e = Env(t, held, 0.015, 0.25, 0.08);
      const double f = hz * (1.0 - 0.04 * std::min(1.0, t / 0.2));
      return e * (std::sin(kTau * f * t) + 0.15 * std::sin(kTau * f * 2.0 * t));
    }, 0.08);
  }
  tr.Normalise(0.4);
}

void Fanfare(Track& tr) {
  const std::vector<std::pair<double, double>> line = {  // note, length in seconds
      {67, 0.13}, {72, 0.13}, {76, 0.13}, {79, 0.3}, {76, 0.14}, {79, 1.1}};
  double t = 0.0;
  for (const auto& [note, len] : line) {
    tr.Note(t, len * 0.92, 0.3, 0.0, Horn(MidiHz(note)), 0.15);
    t += len;
  }
  const double last = t - 1.1;
  for (int n : {60, 64, 67}) tr.Note(last, 1.1, 0.14, n == 64 ? -0.3 : 0.3, Horn(MidiHz(n)), 0.2);
  tr.Note(last, 0.9, 0.35, 0.0, Bass(MidiHz(48)), 0.2);
  for (int i = 0; i < 6; ++i) {
    tr.Note(last + 0.08 * i, 0.3, 0.1, (i % 2 ? -0.5 : 0.5), Bell(MidiHz(96 + (i % 3) * 4)), 0.3);
  }
  tr.Note(last, 0.6, 0.12, 0.0, Noise(0.35, -0.95, 3u), 0.1);
  tr.Echo(0.18, 0.12, 0.25, 0.18);
  tr.Normalise(0.7);
}

void Tap(Track& tr) {
  tr.Note(0.0, 0.05, 0.6, 0.0, [](double t, double) {
    const double hz = 620.0 + 500.0 * std::exp(-t / 0.01);
    return std::exp(-t / 0.018) * std::sin(kTau * hz * t);
  }, 0.0);
  tr.Normalise(0.35);
}

}  // namespace
}  // namespace synth

int main(int argc, char** argv) {
  using namespace synth;
  if (argc != 3) {
    std::fprintf(stderr, "usage: assetgen-synth bgm|correct|wrong|fanfare|tap OUT.wav\n");
    return 2;
  }
  const std::string what = argv[1];
  constexpr double kBeat = 60.0 / 120.0;
  const std::map<std::string, std::pair<double, std::function<void(Track&)>>> recipes = {
      {"bgm", {64 * kBeat, [](Track& t) { Bgm(t, kBeat); }}},
      {"correct", {1.0, Correct}},
      {"wrong", {0.6, Wrong}},
      {"fanfare", {2.4, Fanfare}},
      {"tap", {0.08, Tap}},
  };
  const auto it = recipes.find(what);
  if (it == recipes.end()) {
    std::fprintf(stderr, "assetgen-synth: unknown sound %s\n", what.c_str());
    return 2;
  }
  Track track(it->second.first, what == "bgm");
  it->second.second(track);
  return track.WriteWav(argv[2]) ? 0 : 1;
}
