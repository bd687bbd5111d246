#pragma once
#include <gtest/gtest.h>

#include <SDL.h>
#include "tests/support/PngFiles.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/App.hpp"
#include "engine/core/Object.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/Camera.hpp"
#include "tests/support/HeadlessApp.hpp"
#include "tests/support/TempDir.hpp"

// A headless app on a temporary assets and data folder, removed afterwards.
class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    std::filesystem::create_directories(dir_ + "/assets");
  }
  void TearDown() override { app_.reset(); }

  // Pictures drawn and the (dummy) audio device open, on the test's own assets.
  eng::testsupport::HeadlessAppDef Options(int w = 540, int h = 960) const {
    eng::testsupport::HeadlessAppDef d;
    d.width = w;
    d.height = h;
    d.assets = dir_ + "/assets";
    d.folder = dir_;
    d.render = true;
    d.audio = true;
    d.seed = 5489u;  // scenario runs stay reproducible
    return d;
  }
  eng::App& MakeApp(const eng::testsupport::HeadlessAppDef& d) {
    app_ = std::make_unique<eng::testsupport::HeadlessApp>(d);
    return app_->App();
  }
  eng::App& MakeApp(int w = 540, int h = 960) { return MakeApp(Options(w, h)); }

  eng::Camera& AddCamera(float size = 5.69f) {
    eng::Object& o = app_->Scene().CreateObject("Main Camera");
    o.localPosition = {0, 0, -10};
    auto& cam = o.Add<eng::Camera>();
    cam.orthographicSize = size;
    return cam;
  }

  // RGBA pixels (0xRRGGBBAA, row by row) saved as a PNG at `path` under the test's folder.
  bool SavePattern(const std::string& path, const std::vector<std::uint32_t>& px, int w, int h) {
    SDL_Surface* png = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(px.data()), w, h, 32, w * 4,
                                                          SDL_PIXELFORMAT_RGBA8888);
    const bool ok = png && eng::testsupport::SavePng(png, (dir_ + path).c_str()) == 0;
    SDL_FreeSurface(png);
    return ok;
  }

  // A plain picture of one colour, as a PNG under the assets folder ("Dir/Name" without .png).
  void WritePng(const std::string& path, int w, int h, std::uint32_t argb = 0xFF3366CC) {
    const std::string file = dir_ + "/assets/" + path + ".png";
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(s, nullptr);
    SDL_FillRect(s, nullptr, argb);
    ASSERT_EQ(eng::testsupport::SavePng(s, file.c_str()), 0);
    SDL_FreeSurface(s);
  }

  // A silent 16-bit PCM WAV of `seconds` at the given rate and channel count.
  void WriteWav(const std::string& path, float seconds, int rate = 44100, int channels = 2) {
    const std::string file = dir_ + "/assets/" + path + ".wav";
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    const std::uint32_t frames = static_cast<std::uint32_t>(seconds * rate);
    const std::uint32_t data = frames * channels * 2;
    std::ofstream out(file, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + data);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(static_cast<std::uint16_t>(channels));
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate * channels * 2));
    u16(static_cast<std::uint16_t>(channels * 2));
    u16(16);
    out.write("data", 4);
    u32(data);
    const std::vector<char> zeros(data, 0);
    out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }

  const std::string& Dir() const { return dir_; }

  TempDir folder_;  // removed after the app is gone
  std::string dir_ = folder_.Path();
  std::unique_ptr<eng::testsupport::HeadlessApp> app_;
};
