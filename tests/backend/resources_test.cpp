// Resources and audio: loading by path, folders in name order, missing files, clip lengths and
// the playing state with and without an audio device.
#include "BackendFixture.hpp"
#include "OggFixture.hpp"
#include "engine/audio/Audio.hpp"
#include "engine/platform/sdl/SdlAudio.hpp"
#include "engine/io/Resources.hpp"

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
// folder lists it once whatever forms it has.
TEST_F(BackendTest, DensePicturesKeepTheirWorldSize) {
  WritePng("Card", 60, 40);
  WritePng("Card@2x", 120, 80);
  WritePng("Card@3x", 180, 120);
  WritePng("Stage1/b@2x", 20, 20);
  WritePng("Stage1/a", 10, 10);
  WritePng("Stage1/a@3x", 30, 30);
  WritePng("Stage1/c@9x", 90, 90);  // not a density the loader knows: a picture named so
  for (bool render : {true, false}) {
    auto o = Options();
    o.render = render;
    eng::App& app = MakeApp(o);
    eng::Resources& res = *app.Ctx().resources;
    eng::PictureRef p = res.LoadPicture("Card");
    EXPECT_EQ(p->width, 180);
    EXPECT_EQ(p->pixelsPerUnit, 300.0f);
    EXPECT_FLOAT_EQ(p->SizeUnits().x, 0.6f);
    EXPECT_FLOAT_EQ(p->SizeUnits().y, 0.4f);
    const auto all = res.LoadPictures("Stage1");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]->name, "Stage1/a");
    EXPECT_FLOAT_EQ(all[0]->SizeUnits().x, 0.1f);
    EXPECT_EQ(all[1]->name, "Stage1/b");
    EXPECT_FLOAT_EQ(all[1]->SizeUnits().x, 0.1f);
    EXPECT_EQ(all[2]->name, "Stage1/c@9x");
    EXPECT_EQ(all[2]->pixelsPerUnit, 100.0f);
    EXPECT_FALSE(app.GetLog().Contains("Missing"));
  }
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
  for (bool audio : {true, false}) {
    auto o = Options();
    o.audio = audio;
    eng::App& app = MakeApp(o);
    eng::Resources& res = *app.Ctx().resources;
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
    eng::ClipRef clip = mixer.Load(Dir() + "/assets/Short.wav", "Short");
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

TEST_F(BackendTest, DecodeLengthReadsWavWithoutADevice) {
  WriteWav("Len", 1.25f, 44100, 2);
  EXPECT_NEAR(eng::DecodeLength(Dir() + "/assets/Len.wav"), 1.25f, 1e-3);
  EXPECT_LT(eng::DecodeLength(Dir() + "/assets/none.ogg"), 0);
}

}  // namespace
