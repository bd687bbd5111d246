// Prints the measures of the 46 kana voices in an assets folder, one row each:
//   voice_measure ASSET_DIR
#include <SDL.h>
#include <SDL_mixer.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "game/play/Kana.hpp"
#include "tools/assetgen/VoiceMeasure.hpp"

// Each numbered clip is decoded by SDL_mixer to the opened device format and its raw samples go to
// voice_measure::Measure. A clip that fails to load is reported and skipped, leaving exit code 1.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: voice_measure ASSET_DIR\n");
    return 2;
  }
  // Has to come before SDL_Init, which picks the driver.
  SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
  if (SDL_Init(SDL_INIT_AUDIO) != 0 || Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
    std::fprintf(stderr, "voice_measure: no audio: %s\n", SDL_GetError());
    return 1;
  }
  std::printf("| k | kana | length s | median F0 Hz | spoken RMS dBFS | peak dBFS |\n|---|---|---|---|---|---|\n");
  int rc = 0;
  for (std::size_t k = 0; k < game::kKanaCount; ++k) {
    const std::string file = std::string(argv[1]) + "/Voice/" + std::to_string(k) + ".ogg";
    Mix_Chunk* c = Mix_LoadWAV(file.c_str());
    if (!c) {
      std::fprintf(stderr, "voice_measure: %s: %s\n", file.c_str(), Mix_GetError());
      rc = 1;
      continue;
    }
    // alen counts bytes, so half of it is 16-bit samples over both channels: one second is 176400
    // bytes, 88200 samples.
    const auto m = voice_measure::Measure(reinterpret_cast<const std::int16_t*>(c->abuf), c->alen / 2, 2, 44100);
    // The 1e-12 keeps a silent clip finite: peak 0 prints -240.00.
    std::printf("| %zu | %s | %.3f | %.0f | %.2f | %.2f |\n", k, std::string(game::kHiragana[k]).c_str(), m.seconds,
                m.medianF0, m.spokenRmsDb, 20 * std::log10(m.peak + 1e-12));
    Mix_FreeChunk(c);
  }
  Mix_CloseAudio();
  SDL_Quit();
  return rc;
}
