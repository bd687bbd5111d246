// Resources and audio: loading by path, folders in name order, missing files, clip lengths and
// the playing state with and without an audio device.
#include "BackendFixture.hpp"
#include "OggFixture.hpp"
#include "engine/audio/Audio.hpp"
#include "engine/platform/sdl/SdlAudio.hpp"
#include "engine/io/Resources.hpp"
#include "engine/platform/sdl/SdlResources.hpp"
#include "engine/platform/sdl/pictures/PngStream.hpp"

#include <SDL_mixer.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <span>

namespace {

TEST_F(BackendTest, PicturesLoadByPathAndFolder) {
  WritePng("TextH/12", 64, 32);
  WritePng("Stage3/b", 10, 10);
  WritePng("Stage3/a", 20, 10);
  WritePng("Stage3/c", 30, 10);
  WritePng("Stage3/Sub/x", 5, 5);  // not directly in the folder
  for (bool render : {true, false}) {
    auto o = Options();
    o.render = render;
    eng::App& app = MakeApp(o);
    eng::Resources& res = *app.Ctx().resources;
    eng::PictureRef p = res.LoadPicture("TextH/12");
    EXPECT_EQ(p->width, 64);
    EXPECT_EQ(p->height, 32);
    EXPECT_EQ(p->name, "TextH/12");
    EXPECT_EQ(p->texture != nullptr, render);
    EXPECT_EQ(res.LoadPicture("TextH/12"), p);  // cached
    const auto all = res.LoadPictures("Stage3");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]->name, "Stage3/a");
    EXPECT_EQ(all[1]->name, "Stage3/b");
    EXPECT_EQ(all[2]->width, 30);
    EXPECT_FALSE(app.GetLog().Contains("Missing"));
  }
}

// A picture stored at two or three times its size keeps the world size of its 1x form, and a
// folder lists it once whatever forms it has. It is kept no denser than the screen draws it (the
// least whole density covering the screen's pixels per design pixel with the backgrounds'
// overhang): a 540 wide screen needs 0.95, a 1080 wide one 1.9, a 1440 wide one 2.5.
TEST_F(BackendTest, DensePicturesKeepTheirWorldSizeAtTheDensityTheScreenNeeds) {
  WritePng("Card", 60, 40);
  WritePng("Card@2x", 120, 80);
  WritePng("Card@3x", 180, 120);
  WritePng("Stage1/b@2x", 20, 20);
  WritePng("Stage1/a", 10, 10);
  WritePng("Stage1/a@3x", 30, 30);
  WritePng("Stage1/c@9x", 90, 90);  // not a density the loader knows: a picture named so
  WritePng("Odd@3x", 31, 30);       // not a multiple of its density: kept as it is
  struct Case {
    int screenWidth, cardWidth, bWidth;
  };
  for (const Case& k : {Case{540, 60, 10}, Case{1080, 120, 20}, Case{1440, 180, 20}}) {
    for (bool render : {true, false}) {
      SCOPED_TRACE(std::to_string(k.screenWidth) + (render ? " drawn" : " not drawn"));
      auto o = Options();
      o.render = render;
      o.width = k.screenWidth;
      o.height = k.screenWidth * 16 / 9;
      eng::App& app = MakeApp(o);
      eng::Resources& res = *app.Ctx().resources;
      eng::PictureRef p = res.LoadPicture("Card");
      EXPECT_EQ(p->width, k.cardWidth);
      EXPECT_EQ(p->height, k.cardWidth * 2 / 3);
      EXPECT_FLOAT_EQ(p->SizeUnits().x, 0.6f);
      EXPECT_FLOAT_EQ(p->SizeUnits().y, 0.4f);
      const auto all = res.LoadPictures("Stage1");
      ASSERT_EQ(all.size(), 3u);
      EXPECT_EQ(all[0]->name, "Stage1/a");
      EXPECT_FLOAT_EQ(all[0]->SizeUnits().x, 0.1f);
      EXPECT_EQ(all[1]->name, "Stage1/b");
      EXPECT_EQ(all[1]->width, k.bWidth);
      EXPECT_FLOAT_EQ(all[1]->SizeUnits().x, 0.1f);
      EXPECT_EQ(all[2]->name, "Stage1/c@9x");
      EXPECT_EQ(all[2]->pixelsPerUnit, 100.0f);
      EXPECT_EQ(res.LoadPicture("Odd")->width, 31);
      EXPECT_EQ(res.LoadPicture("Odd")->pixelsPerUnit, 300.0f);
      EXPECT_FALSE(app.GetLog().Contains("Missing"));
    }
  }
}

// A picture goes when nobody holds it any more, and a later request loads it again.
TEST_F(BackendTest, PicturesGoWithTheirLastHolder) {
  WritePng("Card", 60, 40);
  eng::App& app = MakeApp();
  eng::Resources& res = *app.Ctx().resources;
  std::weak_ptr<const eng::Picture> seen = res.LoadPicture("Card");
  EXPECT_TRUE(seen.expired());
  eng::PictureRef again = res.LoadPicture("Card");
  EXPECT_EQ(again->width, 60);
  EXPECT_NE(again->texture, nullptr);
  EXPECT_EQ(res.LoadPicture("Card"), again);
}

TEST_F(BackendTest, MissingFilesLogTheirPathAndGiveEmptyResults) {
  eng::App& app = MakeApp();
  eng::Resources& res = *app.Ctx().resources;
  eng::PictureRef p = res.LoadPicture("Nowhere/7");
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->Empty());
  EXPECT_EQ(p->name, "Nowhere/7");
  eng::ClipRef c = res.LoadClip("Voice/99");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->length, 0);
  EXPECT_EQ(c->name, "Voice/99");
  EXPECT_TRUE(res.LoadPictures("NoFolder").empty());
  int errors = 0;
  for (const auto& e : app.GetLog().Entries()) {
    if (e.level != eng::LogLevel::Error) continue;
    ++errors;
  }
  EXPECT_EQ(errors, 3);
  EXPECT_TRUE(app.GetLog().Contains("Nowhere/7"));
  EXPECT_TRUE(app.GetLog().Contains("Voice/99"));
  EXPECT_TRUE(app.GetLog().Contains("NoFolder"));

  // An empty picture and a silent clip are harmless to draw and play.
  eng::Object& o = app.GetScene().CreateObject("Silent");
  auto& src = o.Add<eng::AudioSource>();
  src.clip = c;
  src.Play();
  app.RunFrames(2);
  EXPECT_FALSE(src.IsPlaying());
}

TEST_F(BackendTest, ClipsKeepTheirLengthAndPlayForIt) {
  WriteWav("Voice/5", 0.5f);
  WriteWav("Sound/Mono22", 0.25f, 22050, 1);
  ASSERT_TRUE(WriteOgg(Dir() + "/assets/Voice/6.ogg", 0.75f));
  // Each loaded alone, or all at once (side by side) and then found by LoadClip.
  for (bool audio : {true, false})
  for (bool together : {false, true}) {
    SCOPED_TRACE(std::string("audio ") + (audio ? "on" : "off") + (together ? ", loaded together" : ""));
    auto o = Options();
    o.audio = audio;
    eng::App& app = MakeApp(o);
    eng::Resources& res = *app.Ctx().resources;
    if (together) {
      res.LoadClips({"Voice/5", "Sound/Mono22", "Voice/6", "Voice/5", "Voice/99"});
      EXPECT_TRUE(app.GetLog().Contains("Voice/99"));
      EXPECT_EQ(res.LoadClip("Voice/99")->length, 0);
    }
    eng::ClipRef c = res.LoadClip("Voice/5");
    EXPECT_NEAR(c->length, 0.5f, 1e-3) << "audio " << audio;
    EXPECT_EQ(c->chunk != nullptr, audio);
    EXPECT_NEAR(res.LoadClip("Sound/Mono22")->length, 0.25f, 2e-3) << "audio " << audio;
    EXPECT_NEAR(res.LoadClip("Voice/6")->length, 0.75f, 2e-3) << "audio " << audio;

    eng::Object& o2 = app.GetScene().CreateObject("Voice");
    auto& src = o2.Add<eng::AudioSource>();
    src.clip = c;
    src.Play();
    EXPECT_TRUE(src.IsPlaying());
    app.RunFrames(29);  // 0.483 s
    EXPECT_TRUE(src.IsPlaying());
    app.RunFrames(2);  // 0.517 s
    EXPECT_FALSE(src.IsPlaying());
    src.loop = true;
    src.Play();
    app.RunFrames(60);
    EXPECT_TRUE(src.IsPlaying());
    src.Stop();
    EXPECT_FALSE(src.IsPlaying());
  }
}

TEST_F(BackendTest, StoppingAnOldHandleSparesTheSoundNowOnItsChannel) {
  WriteWav("Short", 0.05f);
  eng::Log log;
  log.echo = false;
  SDL_InitSubSystem(SDL_INIT_EVENTS);
  {
    eng::SdlMixer mixer(true, true, log);
    ASSERT_TRUE(mixer.IsOpen());
    eng::ClipRef clip = mixer.Load(eng::FolderFiles(Dir() + "/assets"), "Short.wav", "Short");
    ASSERT_NE(clip, nullptr);
    const int first = mixer.Play(*clip, 1, false);
    ASSERT_GT(first, 0);
    mixer.Stop(first);
    const int second = mixer.Play(*clip, 1, true);  // likely the same SDL channel
    ASSERT_GT(second, 0);
    EXPECT_NE(first, second);
    mixer.Stop(first);
    EXPECT_NE(Mix_Playing(-1), 0);
    mixer.Stop(second);
    EXPECT_EQ(Mix_Playing(-1), 0);
  }
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// The music streams; a second long clip while it plays, and every short one, go to a channel.
TEST_F(BackendTest, LongClipsStreamOneAtATime) {
  WriteWav("Long", eng::SdlMixer::kStreamSeconds + 1, 22050, 1);
  WriteWav("Short", 0.05f);
  eng::Log log;
  log.echo = false;
  SDL_InitSubSystem(SDL_INIT_EVENTS);
  {
    eng::SdlMixer mixer(true, true, log);
    ASSERT_TRUE(mixer.IsOpen());
    eng::ClipRef music = mixer.Load(eng::FolderFiles(Dir() + "/assets"), "Long.wav", "Long");
    eng::ClipRef voice = mixer.Load(eng::FolderFiles(Dir() + "/assets"), "Short.wav", "Short");
    ASSERT_NE(music, nullptr);
    ASSERT_NE(voice, nullptr);
    EXPECT_NEAR(music->length, eng::SdlMixer::kStreamSeconds + 1, 1e-3);
    const int streamed = mixer.Play(*music, 1, true);
    EXPECT_GT(streamed, 0);
    EXPECT_NE(Mix_PlayingMusic(), 0);
    EXPECT_EQ(Mix_Playing(-1), 0);
    const int again = mixer.Play(*music, 1, false);
    EXPECT_EQ(Mix_Playing(-1), 1);
    const int short1 = mixer.Play(*voice, 1, false);
    EXPECT_EQ(Mix_Playing(-1), 2);
    EXPECT_NE(again, short1);
    mixer.Stop(streamed);
    EXPECT_EQ(Mix_PlayingMusic(), 0);
    EXPECT_EQ(Mix_Playing(-1), 2);
    mixer.Stop(again);
    mixer.Stop(short1);
    EXPECT_EQ(Mix_Playing(-1), 0);
  }
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// A long OGG starts at once and is decoded a slice a frame as it plays; what its channel ends up
// playing is what SDL_mixer decodes from the file whole, sample for sample, and it ends on time.
TEST_F(BackendTest, ClipsDecodedAsTheyPlayHoldTheSamplesOfAWholeDecode) {
  ASSERT_TRUE(WriteOgg(Dir() + "/assets/Narration.ogg", 3.2f));
  auto options = Options();
  options.audio = true;
  eng::App& app = MakeApp(options);
  auto* mixer = dynamic_cast<eng::SdlMixer*>(app.Ctx().mixer);
  ASSERT_TRUE(mixer && mixer->IsOpen());
  eng::ClipRef clip = app.Ctx().resources->LoadClip("Narration");
  ASSERT_NEAR(clip->length, 3.2f, 2e-3);
  eng::Object& o = app.GetScene().CreateObject("Narration");
  auto& src = o.Add<eng::AudioSource>();
  src.clip = clip;
  src.Play();
  int channel = -1;
  for (int ch = 0; ch < eng::SdlMixer::kChannels; ++ch) {
    if (Mix_Playing(ch)) channel = ch;
  }
  ASSERT_GE(channel, 0);
  const Mix_Chunk* playing = Mix_GetChunk(channel);
  ASSERT_NE(playing, nullptr);
  Mix_Chunk* whole = Mix_LoadWAV((Dir() + "/assets/Narration.ogg").c_str());
  ASSERT_NE(whole, nullptr);
  ASSERT_EQ(playing->alen, whole->alen);
  // Not all of it when it starts: the rest comes in over the next frames.
  EXPECT_NE(std::memcmp(playing->abuf, whole->abuf, whole->alen), 0);
  app.RunFrames(30);
  EXPECT_EQ(std::memcmp(playing->abuf, whole->abuf, whole->alen), 0);
  Mix_FreeChunk(whole);
  EXPECT_TRUE(src.IsPlaying());
  app.RunFrames(170);  // 3.33 s
  EXPECT_FALSE(src.IsPlaying());
}

TEST_F(BackendTest, DecodeLengthReadsWavWithoutADevice) {
  WriteWav("Len", 1.25f, 44100, 2);
  EXPECT_NEAR(eng::DecodeLength(eng::FolderFiles(Dir() + "/assets"), "Len.wav"), 1.25f, 1e-3);
  EXPECT_LT(eng::DecodeLength(eng::FolderFiles(Dir() + "/assets"), "none.ogg"), 0);
}

}  // namespace

namespace {

// Shrinking at load: each new pixel is the area-weighted mean of those it covers, colours
// weighted by opacity, from true-colour and palette pictures alike.
TEST(ShrinkSurface, AveragesTheAreaEachPixelCovers) {
  auto argb = [](int w, int h, std::vector<Uint32> px) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    for (int y = 0; y < h; ++y) std::memcpy(static_cast<Uint8*>(s->pixels) + y * s->pitch, &px[y * w], w * 4);
    return s;
  };
  auto at = [](SDL_Surface* s, int x, int y) {
    return reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch)[x];
  };
  {  // a third: the mean of nine
    std::vector<Uint32> px;
    for (Uint32 v = 0; v < 9; ++v) px.push_back(0xFF000000u | (v * 10) << 16);
    SDL_Surface* src = argb(3, 3, px);
    SDL_Surface* out = eng::ShrinkSurface(src, 1, 3);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->w, 1);
    EXPECT_EQ(at(out, 0, 0), 0xFF280000u);
    SDL_FreeSurface(out);
    SDL_FreeSurface(src);
  }
  {  // a half: transparent pixels lend no colour, only their transparency
    SDL_Surface* src = argb(2, 2, {0xFFFF0000u, 0x00000000u, 0x00000000u, 0xFFFF0000u});
    SDL_Surface* out = eng::ShrinkSurface(src, 1, 2);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(at(out, 0, 0), 0x80FF0000u);
    SDL_FreeSurface(out);
    SDL_FreeSurface(src);
  }
  {  // two thirds of a palette picture: weights 4, 2, 2, 1 of nine on the corner pixel
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormat(0, 3, 3, 8, SDL_PIXELFORMAT_INDEX8);
    const SDL_Color colours[2] = {{0, 0, 0, 255}, {90, 180, 9, 255}};
    SDL_SetPaletteColors(src->format->palette, colours, 0, 2);
    std::memset(src->pixels, 0, static_cast<std::size_t>(src->pitch) * 3);
    static_cast<Uint8*>(src->pixels)[0] = 1;
    SDL_Surface* out = eng::ShrinkSurface(src, 2, 3);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->w, 2);
    EXPECT_EQ(out->h, 2);
    EXPECT_EQ(at(out, 0, 0), 0xFF285004u);  // 90*4/9 = 40, 180*4/9 = 80, 9*4/9 = 4
    EXPECT_EQ(at(out, 1, 1), 0xFF000000u);
    SDL_FreeSurface(out);
    SDL_FreeSurface(src);
  }
  SDL_Surface* odd = SDL_CreateRGBSurfaceWithFormat(0, 4, 3, 32, SDL_PIXELFORMAT_ARGB8888);
  EXPECT_EQ(eng::ShrinkSurface(odd, 1, 3), nullptr);  // 4 is no multiple of 3
  SDL_FreeSurface(odd);
}

}  // namespace

namespace {

// Bytes of the main thread's heap in use (0 where that cannot be told; a sanitizer build sees a
// leak by itself).
long HeapInUse() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
  return static_cast<long>(mallinfo2().uordblks);
#else
  return 0;
#endif
}

// A file that breaks off or is damaged in its pixels fails to stream (it is then read whole, which
// says why) and leaves nothing behind: libpng leaves a failed read by a jump past every destructor
// between it and the reader. Palette and true colour, shrunk to a half, a third and two thirds,
// into a buffer (the reading threads) and into a texture (the main thread).
TEST_F(BackendTest, BrokenPicturesFailToStreamAndLeaveNothingBehind) {
  constexpr int kW = 1800, kH = 12;
  std::mt19937 random(7);  // noise compresses badly: the pixel data fills many chunks
  SDL_Surface* rgba = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_RGBA8888);
  SDL_Surface* few = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 8, SDL_PIXELFORMAT_INDEX8);
  ASSERT_TRUE(rgba && few);
  SDL_Color colours[256];
  for (SDL_Color& c : colours) c = {static_cast<Uint8>(random()), static_cast<Uint8>(random()), static_cast<Uint8>(random()), 255};
  SDL_SetPaletteColors(few->format->palette, colours, 0, 256);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      reinterpret_cast<Uint32*>(static_cast<Uint8*>(rgba->pixels) + y * rgba->pitch)[x] = static_cast<Uint32>(random());
      static_cast<Uint8*>(few->pixels)[y * few->pitch + x] = static_cast<Uint8>(random());
    }
  }
  const std::string assets = Dir() + "/assets/";
  ASSERT_EQ(eng::testsupport::SavePng(rgba, (assets + "Noise.png").c_str()), 0);
  ASSERT_EQ(eng::testsupport::SavePng(few, (assets + "Few.png").c_str()), 0);
  SDL_FreeSurface(rgba);
  SDL_FreeSurface(few);
  std::vector<std::string> broken;
  for (const char* name : {"Noise", "Few"}) {
    std::ifstream in(assets + name + ".png", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 10000u);
    std::ofstream(assets + name + "Cut.png", std::ios::binary) << bytes.substr(0, bytes.size() * 3 / 5);
    std::string bad = bytes;
    for (std::size_t i = bad.size() / 2; i < bad.size() / 2 + 64; ++i) bad[i] = static_cast<char>(~bad[i]);
    std::ofstream(assets + name + "Bad.png", std::ios::binary) << bad;
    broken.push_back(std::string(name) + "Cut.png");
    broken.push_back(std::string(name) + "Bad.png");
  }
  const eng::FolderFiles files(assets);
  SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(frame);
  ASSERT_NE(renderer, nullptr);
  std::vector<Uint32> out(static_cast<std::size_t>(kW) * kH);
  struct Shrink {
    int density, kept;
  };
  for (const std::string& file : broken) {
    for (const Shrink k : {Shrink{2, 1}, Shrink{3, 1}, Shrink{3, 2}}) {
      for (const bool toTexture : {false, true}) {
        SCOPED_TRACE(file + " " + std::to_string(k.kept) + "/" + std::to_string(k.density) +
                     (toTexture ? " to a texture" : " to a buffer"));
        const auto read = [&] {
          eng::DecodedPicture buffer;
          buffer.pixels = out.data();
          buffer.w = kW / k.density * k.kept;
          buffer.h = kH / k.density * k.kept;
          buffer.pitch = buffer.w * 4;
          bool opaque = false;
          SDL_Texture* t = eng::StreamPicture(toTexture ? renderer : nullptr, files, file, k.density, k.kept, opaque,
                                              toTexture ? nullptr : &buffer);
          EXPECT_EQ(t, nullptr);
          EXPECT_FALSE(buffer.ok);
        };
        read();  // the heap settles
        const long before = HeapInUse();
        for (int i = 0; i < 8; ++i) read();
        EXPECT_LT(HeapInUse() - before, 32 * 1024);
      }
    }
  }
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(frame);
}

// Read a few rows at a time (the browser's reads ahead, which have no thread to go to), a
// picture gives the pixels and the opaque flag of the read in one go, whatever the slices: palette
// and true colour, opaque or not, kept whole and shrunk to a half, a third and two thirds (where
// two rows out share a source row). A file that breaks off is given up on.
TEST_F(BackendTest, PicturesReadAFewRowsAtATimeAreTheWholeRead) {
  constexpr int kW = 300, kH = 60;
  std::mt19937 random(11);
  SDL_Surface* soft = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_RGBA8888);
  SDL_Surface* solid = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_RGBA8888);
  SDL_Surface* few = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 8, SDL_PIXELFORMAT_INDEX8);
  ASSERT_TRUE(soft && solid && few);
  SDL_Color colours[256];
  for (SDL_Color& c : colours) c = {static_cast<Uint8>(random()), static_cast<Uint8>(random()), static_cast<Uint8>(random()), 255};
  SDL_SetPaletteColors(few->format->palette, colours, 0, 256);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const auto v = static_cast<Uint32>(random());
      reinterpret_cast<Uint32*>(static_cast<Uint8*>(soft->pixels) + y * soft->pitch)[x] = v;
      reinterpret_cast<Uint32*>(static_cast<Uint8*>(solid->pixels) + y * solid->pitch)[x] = v | 0xFFu;
      static_cast<Uint8*>(few->pixels)[y * few->pitch + x] = static_cast<Uint8>(random());
    }
  }
  const std::string assets = Dir() + "/assets/";
  ASSERT_EQ(eng::testsupport::SavePng(soft, (assets + "Soft.png").c_str()), 0);
  ASSERT_EQ(eng::testsupport::SavePng(solid, (assets + "Solid.png").c_str()), 0);
  ASSERT_EQ(eng::testsupport::SavePng(few, (assets + "Few.png").c_str()), 0);
  SDL_FreeSurface(soft);
  SDL_FreeSurface(solid);
  SDL_FreeSurface(few);
  const eng::FolderFiles files(assets);
  struct Shrink {
    int density, kept;
  };
  for (const char* file : {"Soft.png", "Solid.png", "Few.png"}) {
    for (const Shrink k : {Shrink{1, 1}, Shrink{2, 1}, Shrink{3, 1}, Shrink{3, 2}}) {
      const int w = kW / k.density * k.kept, h = kH / k.density * k.kept;
      const auto buffer = [w, h](std::vector<Uint32>& pixels) {
        pixels.assign(static_cast<std::size_t>(w) * h, 0);
        eng::DecodedPicture d;
        d.pixels = pixels.data();
        d.w = w;
        d.h = h;
        d.pitch = w * 4;
        return d;
      };
      std::vector<Uint32> whole;
      eng::DecodedPicture all = buffer(whole);
      bool unused = false;
      eng::StreamPicture(nullptr, files, file, k.density, k.kept, unused, &all);
      ASSERT_TRUE(all.ok) << file;
      EXPECT_EQ(all.opaque, std::string(file) != "Soft.png") << file;
      for (const int slice : {1, 7, 1000}) {
        SCOPED_TRACE(std::string(file) + " " + std::to_string(k.kept) + "/" + std::to_string(k.density) + ", " +
                     std::to_string(slice) + " rows at a time");
        std::vector<Uint32> sliced;
        eng::DecodedPicture part = buffer(sliced);
        eng::PngRowReader reader(files, file, k.density, k.kept, part);
        int reads = 1;
        while (!reader.Read(slice)) ++reads;
        EXPECT_EQ(reads, (h + slice - 1) / slice);
        EXPECT_TRUE(part.ok);
        EXPECT_EQ(part.opaque, all.opaque);
        EXPECT_EQ(sliced, whole);
        // Handed out a few rows at a time into a small buffer, never whole in memory.
        eng::DecodedPicture bare;
        bare.w = w;
        bare.h = h;
        eng::PngRowReader chunks(files, file, k.density, k.kept, bare);
        std::vector<Uint32> chunk(static_cast<std::size_t>(slice) * w), joined;
        bool done = false;
        while (!done) {
          const int got = chunks.Read(slice, chunk.data(), w * 4, done);
          ASSERT_LE(got, slice);
          joined.insert(joined.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got) * w);
        }
        EXPECT_TRUE(bare.ok);
        EXPECT_EQ(bare.opaque, all.opaque);
        EXPECT_EQ(joined, whole);
      }
    }
  }
  std::ifstream in(assets + "Few.png", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream(assets + "FewCut.png", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  std::vector<Uint32> pixels(static_cast<std::size_t>(kW) * kH);
  eng::DecodedPicture cut;
  cut.pixels = pixels.data();
  cut.w = kW;
  cut.h = kH;
  cut.pitch = kW * 4;
  eng::PngRowReader reader(files, "FewCut.png", 1, 1, cut);
  int reads = 1;
  while (!reader.Read(1)) ++reads;
  EXPECT_LT(reads, kH);
  EXPECT_FALSE(cut.ok);
  eng::DecodedPicture bare;
  bare.w = kW;
  bare.h = kH;
  eng::PngRowReader chunks(files, "FewCut.png", 1, 1, bare);
  int rows = 0;
  bool done = false;
  while (!done) rows += chunks.Read(1, pixels.data(), kW * 4, done);
  EXPECT_LT(rows, kH);
  EXPECT_FALSE(bare.ok);
}

}  // namespace

namespace {

// Textures let go are found again by their file, one per file; one of a size is taken to be
// filled again; past kLargest times the largest one's size, those kept longest go first; and
// once the renderer is gone nothing is handed out or freed.
TEST(KeptTextures, KeepByFileWithinTheirBudgetOldestGoingFirst) {
  SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(frame);
  ASSERT_NE(renderer, nullptr);
  auto alive = std::make_shared<int>(0);
  const auto texture = [&](int w, int h) {
    return SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
  };
  {
    eng::KeptTextures kept(alive);
    bool opaque = false;
    SDL_Texture* big = texture(100, 100);
    kept.Put(1, big, true);
    kept.Put(1, texture(100, 100), false);  // the same file's pixels again: one is enough
    EXPECT_EQ(kept.Count(), 1u);
    EXPECT_EQ(kept.Take(1, opaque), big);
    EXPECT_TRUE(opaque);
    EXPECT_EQ(kept.Take(1, opaque), nullptr);
    kept.Put(1, big, true);
    // Four times the largest (one of 100x100) fits it and twelve of 50x50; the thirteenth pushes
    // out the first kept.
    for (std::uintptr_t file = 2; file <= 13; ++file) kept.Put(file, texture(50, 50), false);
    EXPECT_EQ(kept.Count(), 13u);
    kept.Put(14, texture(50, 50), false);
    EXPECT_EQ(kept.Count(), 13u);
    EXPECT_EQ(kept.Take(1, opaque), nullptr);
    SDL_Texture* second = kept.Take(2, opaque);
    EXPECT_NE(second, nullptr);
    SDL_DestroyTexture(second);
    EXPECT_EQ(kept.TakeOfSize(100, 100), nullptr);
    SDL_Texture* any = kept.TakeOfSize(50, 50);
    EXPECT_NE(any, nullptr);
    EXPECT_EQ(kept.Take(3, opaque), nullptr) << "the one kept longest of that size";
    SDL_DestroyTexture(any);
    EXPECT_EQ(kept.Count(), 11u);
    SDL_Texture* last = texture(10, 10);
    alive.reset();  // textures die with their renderer
    kept.Put(9, last, false);
    EXPECT_EQ(kept.Take(4, opaque), nullptr);
  }
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(frame);
}

}  // namespace

namespace {

// A picture of a kind the stream leaves to the whole-file reader (grey, grey with alpha) or of any
// other kind, from bytes in memory, has the pixels another PNG reader sees, in the ARGB8888 its
// texture is made in; bytes that are not a whole PNG give none.
TEST(PngWhole, ReadsEveryKindAsAnotherReaderDoes) {
  const TempDir dir;
  constexpr int kW = 37, kH = 23;
  std::vector<Uint8> bytes(static_cast<std::size_t>(kW) * kH * 4);
  std::mt19937 random(11);
  for (Uint8& b : bytes) b = static_cast<Uint8>(random());
  const std::vector<Uint8> map = {200, 30, 60, 255, 20, 200, 90, 128, 250, 250, 20, 0};
  std::vector<Uint8> indices(static_cast<std::size_t>(kW) * kH);
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<Uint8>(i % 3);
  struct Kind {
    const char* name;
    png_uint_32 format;
    int channels;
  };
  const Kind kinds[] = {{"grey", PNG_FORMAT_GRAY, 1}, {"grey-alpha", PNG_FORMAT_GA, 2}, {"rgb", PNG_FORMAT_RGB, 3},
                        {"rgba", PNG_FORMAT_RGBA, 4}, {"palette", PNG_FORMAT_RGBA_COLORMAP, 1}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    const std::string file = dir / (std::string(k.name) + ".png");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kW;
    image.height = kH;
    image.format = k.format;
    const bool palette = (k.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
    image.colormap_entries = palette ? 3 : 0;
    ASSERT_TRUE(png_image_write_to_file(&image, file.c_str(), 0, palette ? indices.data() : bytes.data(),
                                        kW * k.channels, palette ? map.data() : nullptr))
        << image.message;
    SDL_Surface* expected = eng::testsupport::LoadPng(file);
    ASSERT_NE(expected, nullptr) << SDL_GetError();
    std::ifstream in(file, std::ios::binary);
    const std::vector<unsigned char> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SDL_Surface* read = eng::ReadPng(png);
    ASSERT_NE(read, nullptr) << SDL_GetError();
    EXPECT_EQ(read->format->format, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_EQ(read->w, kW);
    ASSERT_EQ(read->h, kH);
    for (int y = 0; y < kH; ++y) {
      EXPECT_EQ(std::memcmp(static_cast<const Uint8*>(read->pixels) + y * read->pitch,
                            static_cast<const Uint8*>(expected->pixels) + y * expected->pitch, kW * 4),
                0)
          << "row " << y;
    }
    EXPECT_EQ(eng::ReadPng(std::span<const unsigned char>(png.data(), png.size() / 2)), nullptr);
    SDL_FreeSurface(read);
    SDL_FreeSurface(expected);
  }
}

}  // namespace
