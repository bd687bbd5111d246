// A small program that proves the web toolchain end to end before the game itself moves onto it:
// SDL2 with a WebGL canvas, a PNG through libpng, Japanese text in the game's rounded font
// through SDL2_ttf, an Ogg Vorbis clip through SDL2_mixer and libvorbisfile, SQLite (in memory and
// in a file on the browser's persistent storage that counts the page's loads), and C++20
// coroutines driven by the browser's animation frames. When all of it has worked it prints one line
// "probe: ready {...}" to the console, which the browser test waits for.
#include <SDL.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>
#include <emscripten.h>
#include <png.h>
#include <sqlite3.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/platform/web/probe/ProbeSequence.hpp"

using webprobe::current;
using webprobe::NextFrameIn;
using webprobe::Sequence;

namespace {

constexpr int kWidth = 540;
constexpr int kHeight = 960;
constexpr const char* kPicture = "assets/Stage0/0@3x.png";
constexpr const char* kPlate = "assets/Title/0@2x.png";
constexpr const char* kFont = "fonts/MTLmr3m.ttf";
constexpr const char* kClip = "assets/Voice/0.ogg";
constexpr const char* kText = "もじめくり　ひらがな・カタカナ";

struct Probe {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* picture = nullptr;
  SDL_Texture* plate = nullptr;
  SDL_Texture* text = nullptr;
  SDL_Point pictureSize{}, plateSize{}, textSize{};
  Mix_Chunk* clip = nullptr;
  double clipSeconds = 0;      // by libvorbisfile
  double decodedSeconds = 0;   // by SDL2_mixer's decoder
  std::string sqlite;          // what the database answered
  std::string problems;
  int frames = 0;
  int sequenceSteps = 0;
  bool reported = false;
  // The browser's persistent storage (IndexedDB) under /data: loaded before the first use,
  // written back after each change.
  enum class Storage { Loading, Ready, Saving, Saved, Failed } storage = Storage::Loading;
  int visits = 0;  // page loads counted in a SQLite file under /data
  Sequence sequence;
};

Probe probe;

void Problem(const std::string& what) {
  std::printf("probe: problem: %s\n", what.c_str());
  if (!probe.problems.empty()) probe.problems += "; ";
  probe.problems += what;
}

// Runs the inner sequence, then waits until the pictures have been on the screen a few frames.
Sequence Steps(int* steps) {
  Sequence inner = webprobe::CountFrames(steps);
  co_await inner;
  inner.handle.destroy();
  while (probe.frames < 10) co_await NextFrameIn{};
  ++*steps;
}

SDL_Texture* LoadPicture(const char* path, SDL_Point* size) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  SDL_Surface* s = nullptr;
  if (png_image_begin_read_from_file(&image, path)) {
    image.format = PNG_FORMAT_RGBA;
    s = SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(image.width), static_cast<int>(image.height), 32,
                                       SDL_PIXELFORMAT_RGBA32);
    if (s && !png_image_finish_read(&image, nullptr, s->pixels, s->pitch, nullptr)) {
      SDL_FreeSurface(s);
      s = nullptr;
    }
  }
  if (!s) {
    Problem(std::string("PNG ") + path + ": " + image.message);
    png_image_free(&image);
    return nullptr;
  }
  *size = {s->w, s->h};
  SDL_Texture* t = SDL_CreateTextureFromSurface(probe.renderer, s);
  SDL_FreeSurface(s);
  return t;
}

std::string AskSqlite() {
  sqlite3* db = nullptr;
  std::string answer;
  // A database file with its journal, as the preference store keeps one (here in the in-memory
  // file system; the game's will be mounted on the browser's persistent storage).
  if (sqlite3_open("/tmp/probe.db", &db) != SQLITE_OK) return std::string("open failed: ") + sqlite3_errmsg(db);
  auto collect = [](void* out, int n, char** values, char**) {
    for (int i = 0; i < n; ++i) *static_cast<std::string*>(out) += values[i] ? values[i] : "NULL";
    return 0;
  };
  char* error = nullptr;
  if (sqlite3_exec(db,
                   "CREATE TABLE best(mode INTEGER PRIMARY KEY, ms INTEGER);"
                   "BEGIN; INSERT INTO best VALUES(0, 41250); COMMIT;"
                   "SELECT sqlite_version() || ' ' || ms FROM best WHERE mode = 0;",
                   collect, &answer, &error) != SQLITE_OK) {
    answer = std::string("exec failed: ") + (error ? error : "?");
    sqlite3_free(error);
  }
  sqlite3_close(db);
  return answer;
}

// Counts this page load in a database file on the persistent storage, then has the storage
// written back; returns the count including this load.
int CountVisit() {
  sqlite3* db = nullptr;
  int visits = 0;
  if (sqlite3_open("/data/probe.db", &db) == SQLITE_OK) {
    auto one = [](void* out, int, char** values, char**) {
      *static_cast<int*>(out) = values[0] ? std::atoi(values[0]) : 0;
      return 0;
    };
    char* error = nullptr;
    if (sqlite3_exec(db,
                     "CREATE TABLE IF NOT EXISTS visit(n INTEGER);"
                     "BEGIN; INSERT INTO visit VALUES(1); COMMIT;"
                     "SELECT count(*) FROM visit;",
                     one, &visits, &error) != SQLITE_OK) {
      Problem(std::string("visit count: ") + (error ? error : "?"));
      sqlite3_free(error);
    }
  } else {
    Problem(std::string("open /data/probe.db: ") + sqlite3_errmsg(db));
  }
  sqlite3_close(db);
  probe.storage = Probe::Storage::Saving;
  EM_ASM(FS.syncfs(false, function(err) { Module._ProbeStorageDone(err ? 0 : 1); }););
  return visits;
}

}  // namespace

// Called by the page's script when a storage sync has finished.
extern "C" EMSCRIPTEN_KEEPALIVE void ProbeStorageDone(int ok) {
  if (!ok) {
    Problem("syncing /data failed");
    probe.storage = Probe::Storage::Failed;
  } else if (probe.storage == Probe::Storage::Loading) {
    probe.storage = Probe::Storage::Ready;
  } else {
    probe.storage = Probe::Storage::Saved;
  }
}

namespace {

void Load() {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0) Problem(std::string("SDL_Init: ") + SDL_GetError());
  probe.window = SDL_CreateWindow("mojimekuri probe", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWidth,
                                  kHeight, 0);
  probe.renderer = SDL_CreateRenderer(probe.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!probe.renderer) {
    Problem(std::string("SDL_CreateRenderer: ") + SDL_GetError());
    return;
  }
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(probe.renderer, &info);
  std::printf("probe: renderer %s\n", info.name);

  probe.picture = LoadPicture(kPicture, &probe.pictureSize);
  probe.plate = LoadPicture(kPlate, &probe.plateSize);

  if (TTF_Init() != 0) Problem(std::string("TTF_Init: ") + TTF_GetError());
  if (TTF_Font* font = TTF_OpenFont(kFont, 32)) {
    SDL_Surface* s = TTF_RenderUTF8_Blended(font, kText, SDL_Color{0x4a, 0x3a, 0x2a, 0xff});
    if (s) {
      probe.textSize = {s->w, s->h};
      probe.text = SDL_CreateTextureFromSurface(probe.renderer, s);
      SDL_FreeSurface(s);
    } else {
      Problem(std::string("TTF_RenderUTF8_Blended: ") + TTF_GetError());
    }
    TTF_CloseFont(font);
  } else {
    Problem(std::string("TTF_OpenFont: ") + TTF_GetError());
  }

  // The browser keeps the audio context suspended until the first tap; opening and playing are
  // still fine before that (the clip is simply not heard).
  if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) == 0) {
    Mix_Init(MIX_INIT_OGG);
    probe.clip = Mix_LoadWAV(kClip);
    if (probe.clip) {
      int freq = 0, channels = 0;
      Uint16 format = 0;
      Mix_QuerySpec(&freq, &format, &channels);
      int frameBytes = SDL_AUDIO_BITSIZE(format) / 8 * channels;
      probe.decodedSeconds = double(probe.clip->alen) / frameBytes / freq;
      Mix_PlayChannel(-1, probe.clip, 0);
    } else {
      Problem(std::string("Mix_LoadWAV: ") + Mix_GetError());
    }
  } else {
    Problem(std::string("Mix_OpenAudio: ") + Mix_GetError());
  }
  OggVorbis_File vf;
  if (ov_fopen(kClip, &vf) == 0) {
    probe.clipSeconds = ov_time_total(&vf, -1);
    ov_clear(&vf);
  } else {
    Problem(std::string("ov_fopen ") + kClip);
  }

  probe.sqlite = AskSqlite();
  probe.sequence = Steps(&probe.sequenceSteps);
  current = probe.sequence.handle;
}

void Draw() {
  SDL_SetRenderDrawColor(probe.renderer, 0xfd, 0xf6, 0xe3, 0xff);
  SDL_RenderClear(probe.renderer);
  if (probe.plate) {
    SDL_Rect r{(kWidth - probe.plateSize.x * 3 / 4) / 2, 80, probe.plateSize.x * 3 / 4, probe.plateSize.y * 3 / 4};
    SDL_RenderCopy(probe.renderer, probe.plate, nullptr, &r);
  }
  if (probe.picture) {
    SDL_Rect r{(kWidth - 320) / 2, 260, 320, 320 * probe.pictureSize.y / probe.pictureSize.x};
    SDL_RenderCopy(probe.renderer, probe.picture, nullptr, &r);
  }
  if (probe.text) {
    SDL_Rect r{(kWidth - probe.textSize.x) / 2, 680, probe.textSize.x, probe.textSize.y};
    SDL_RenderCopy(probe.renderer, probe.text, nullptr, &r);
  }
  SDL_RenderPresent(probe.renderer);
}

void Report() {
  std::printf(
      "probe: ready {\"picture\":[%d,%d],\"plate\":[%d,%d],\"text\":[%d,%d],\"clip_seconds\":%.3f,"
      "\"decoded_seconds\":%.3f,\"sqlite\":\"%s\",\"sequence_steps\":%d,\"frames\":%d,\"visits\":%d,"
      "\"problems\":\"%s\"}\n",
      probe.pictureSize.x, probe.pictureSize.y, probe.plateSize.x, probe.plateSize.y, probe.textSize.x,
      probe.textSize.y, probe.clipSeconds, probe.decodedSeconds, probe.sqlite.c_str(), probe.sequenceSteps,
      probe.frames, probe.visits, probe.problems.c_str());
  std::fflush(stdout);
}

void Frame() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
  }
  if (!probe.renderer) return;
  Draw();
  ++probe.frames;
  if (current && !probe.sequence.handle.done()) current.resume();
  if (probe.storage == Probe::Storage::Ready) probe.visits = CountVisit();
  bool stored = probe.storage == Probe::Storage::Saved || probe.storage == Probe::Storage::Failed;
  if (!probe.reported && probe.sequence.handle.done() && stored) {
    probe.reported = true;
    Report();
  }
}

}  // namespace

int main() {
  // The persistent storage is read in before anything uses it (an asynchronous step).
  EM_ASM(FS.mkdir('/data'); FS.mount(IDBFS, {}, '/data');
         FS.syncfs(true, function(err) { Module._ProbeStorageDone(err ? 0 : 1); }););
  Load();
  // The browser's animation frame drives the loop; main returns and the page lives on.
  emscripten_set_main_loop(Frame, 0, 0);
  return 0;
}
