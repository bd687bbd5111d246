// The coroutine pieces the autoplay is written in: frames asked for deep inside reach the driver,
// results and errors come back out, and a chain dropped halfway frees every piece (ASan's leak
// check in the sanitizer pass).
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "app/autoplay/Frames.hpp"

namespace {

using autoplay::Frames;
using autoplay::NeedFrame;

struct Counter {
  int frames = 0;
  void Frame() { ++frames; }
};

Frames Wait(int n, std::string& log) {
  for (int i = 0; i < n; ++i) co_await NeedFrame();
  log += std::to_string(n);
  co_return n % 2 == 0;
}

Frames Throws() {
  co_await NeedFrame();
  throw std::runtime_error("broken");
}

Frames Chain(std::string& log, bool fail) {
  if (const bool ok = co_await Wait(2, log); !ok) co_return false;
  if (const bool ok = co_await Wait(0, log); !ok) co_return false;
  if (fail) co_await Throws();
  if (const bool ok = co_await Wait(3, log); !ok) {
    log += "!";
    co_return false;
  }
  co_return true;
}

TEST(AutoplayFrames, NestedPiecesGiveTheirFramesAndResultsToTheDriver) {
  std::string log;
  Counter app;
  EXPECT_FALSE(autoplay::RunFrames(app, Chain(log, false)));
  EXPECT_EQ(app.frames, 5);
  EXPECT_EQ(log, "203!");
}

TEST(AutoplayFrames, AnErrorInsideComesOutOfTheStep) {
  std::string log;
  Frames f = Chain(log, true);
  EXPECT_TRUE(f.Step());
  EXPECT_TRUE(f.Step());
  EXPECT_TRUE(f.Step());
  EXPECT_THROW(f.Step(), std::runtime_error);
  EXPECT_EQ(log, "20");
}

TEST(AutoplayFrames, AChainDroppedHalfwayFreesItsPieces) {
  std::string log;
  {
    Frames f = Chain(log, false);
    EXPECT_TRUE(f.Step());
    EXPECT_TRUE(f.Step());
    EXPECT_TRUE(f.Step());
  }
  EXPECT_EQ(log, "20");
}

}  // namespace
