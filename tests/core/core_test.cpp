#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Scene.hpp"

using namespace eng;

namespace {

// Records every hook it receives into a shared journal.
class Probe : public Component {
 public:
  explicit Probe(std::vector<std::string>& j, std::string tag = "") : journal(j), tag(std::move(tag)) {}
  std::vector<std::string>& journal;
  std::string tag;
  void Note(const char* hook) { journal.push_back(tag + hook); }
  void Awake() override { Note("awake"); }
  void OnEnable() override { Note("enable"); }
  void Start() override { Note("start"); }
  void Update() override { Note("update"); }
  void OnPress() override { Note("press"); }
  void OnRelease() override { Note("release"); }
  void OnDisable() override { Note("disable"); }
  void OnDestroy() override { Note("destroy"); }
};

struct SceneFixture : ::testing::Test {
  Context ctx;
  std::vector<std::string> journal;  // outlives the scene, whose teardown still runs hooks
  Scene scene{ctx};
  SceneFixture() { ctx.log.echo = false; }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) scene.Step(1.0f / 60.0f);
  }
};

}  // namespace

TEST_F(SceneFixture, HookOrderOnCreationActivationAndDestruction) {
  Template tmpl = [&](Scene& s) {
    auto root = s.NewObject("Root");
    root->Add<Probe>(journal, "root.");
    root->AddChild("Child").Add<Probe>(journal, "child.");
    return root;
  };
  Object& o = scene.Instantiate(tmpl);
  EXPECT_EQ(journal, (std::vector<std::string>{"root.awake", "root.enable", "child.awake", "child.enable"}));
  journal.clear();

  Frames(2);  // start once, before the first update
  EXPECT_EQ(journal, (std::vector<std::string>{"root.start", "child.start", "root.update", "child.update",
                                               "root.update", "child.update"}));
  journal.clear();

  o.SetActive(false);
  o.SetActive(true);  // awake does not run again
  EXPECT_EQ(journal, (std::vector<std::string>{"root.disable", "child.disable", "root.enable", "child.enable"}));
  journal.clear();

  o.Destroy();
  EXPECT_NE(scene.FindAny("Root"), nullptr);  // deferred to the end of the frame
  Frames(1);
  EXPECT_EQ(scene.FindAny("Root"), nullptr);
  EXPECT_EQ(journal, (std::vector<std::string>{"root.update", "child.update", "root.disable", "child.disable",
                                               "root.destroy", "child.destroy"}));
}

TEST_F(SceneFixture, InactiveTemplateRootWakesOnlyWhenActivated) {
  Template tmpl = [&](Scene& s) {
    auto root = s.NewObject("Sleeper");
    root->SetActive(false);
    root->Add<Probe>(journal);
    return root;
  };
  Object& o = scene.Instantiate(tmpl);
  Frames(1);
  EXPECT_TRUE(journal.empty());
  o.SetActive(true);
  Frames(1);
  EXPECT_EQ(journal, (std::vector<std::string>{"awake", "enable", "start", "update"}));
}

TEST_F(SceneFixture, FindActiveSkipsInactiveObjects) {
  Object& a = scene.CreateObject("Target");
  a.SetActive(false);
  Object& parent = scene.CreateObject("P");
  Object& b = parent.AddChild("Target");
  EXPECT_EQ(scene.FindActive("Target"), &b);
  parent.SetActive(false);
  EXPECT_EQ(scene.FindActive("Target"), nullptr);
  EXPECT_EQ(scene.FindAny("Target"), &a);
}

namespace {
class Waiter : public Component {
 public:
  std::vector<std::uint64_t> resumedAt;
  int steps = 0;
  Task Run(double seconds) {
    co_await Wait(seconds);
    resumedAt.push_back(Ctx().time.frame);
    co_await NextFrame();
    resumedAt.push_back(Ctx().time.frame);
    ++steps;
  }
  Task Forever() {
    for (;;) {
      co_await NextFrame();
      ++steps;
    }
  }
};
}  // namespace

TEST_F(SceneFixture, WaitResumesOnFirstFrameAtOrAfterItsTime) {
  Frames(1);  // frame 1, time 1/60
  auto& w = scene.CreateObject("W").Add<Waiter>();
  w.StartSequence(w.Run(0.4));
  Frames(30);
  // Suspended at 1/60 s; 0.4 s later is frame 25 (time 25/60 = 0.41667).
  ASSERT_EQ(w.resumedAt.size(), 2u);
  EXPECT_EQ(w.resumedAt[0], 25u);
  EXPECT_EQ(w.resumedAt[1], 26u);
}

TEST_F(SceneFixture, SequencesNeverResumeAfterOwnerDeactivatedOrDestroyed) {
  auto& a = scene.CreateObject("A").Add<Waiter>();
  auto& b = scene.CreateObject("B").Add<Waiter>();
  a.StartSequence(a.Forever());
  b.StartSequence(b.Forever());
  Frames(3);
  EXPECT_EQ(a.steps, 3);
  a.Owner().SetActive(false);
  b.Owner().Destroy();
  Frames(3);
  a.Owner().SetActive(true);  // reactivation does not revive it
  Frames(3);
  EXPECT_EQ(a.steps, 3);
  EXPECT_EQ(scene.SequenceCount(), 0u);
}

namespace {
class SelfStopper : public Component {
 public:
  int after = 0;
  Task Run() {
    co_await NextFrame();
    Owner().SetActive(false);  // stops this very sequence; the current step still finishes
    ++after;
    co_await NextFrame();
    ++after;
  }
};
}  // namespace

TEST_F(SceneFixture, SequenceThatDeactivatesItsOwnerFinishesTheStepOnly) {
  auto& s = scene.CreateObject("S").Add<SelfStopper>();
  s.StartSequence(s.Run());
  Frames(3);
  s.Owner().SetActive(true);
  Frames(3);
  EXPECT_EQ(s.after, 1);
}

namespace {
class EndWatcher : public Component {
 public:
  std::vector<std::string>* log = nullptr;
  Task Run() {
    log->push_back("before");
    co_await EndOfFrame();
    log->push_back("end");
    co_await Until([this] { return flag; });
    log->push_back("until");
  }
  bool flag = false;
};
}  // namespace

TEST_F(SceneFixture, EndOfFrameRunsAfterDrawingAndUntilWaitsForItsCondition) {
  auto& e = scene.CreateObject("E").Add<EndWatcher>();
  e.log = &journal;
  Scene::Hooks hooks;
  hooks.draw = [&] { journal.push_back("draw"); };
  scene.BeginFrame(1.0f / 60);
  e.StartSequence(e.Run());
  scene.RunSequences();
  scene.RunTweens();
  hooks.draw();
  scene.RunEndOfFrame();
  scene.RunDestructions();
  EXPECT_EQ(journal, (std::vector<std::string>{"before", "draw", "end"}));
  scene.Step(1.0f / 60, {});
  scene.Step(1.0f / 60, {});
  EXPECT_EQ(journal.back(), "end");
  e.flag = true;
  scene.Step(1.0f / 60, {});
  EXPECT_EQ(journal.back(), "until");
}

namespace {
class Flagged : public AsyncOp {
 public:
  bool done = false;
  bool Done() const override { return done; }
};
class OpWaiter : public Component {
 public:
  std::vector<std::string>* log = nullptr;
  Task Run(std::shared_ptr<Flagged> op) {
    co_await op;
    log->push_back("resumed");
  }
};
}  // namespace

// The frame's phases in order: start-ups, the "started" hook, updates, the "poll" hook, then the
// sequences; an operation that the poll finishes is seen by the sequences of that same frame.
TEST_F(SceneFixture, AnOperationFinishedByThePollHookResumesItsSequenceInThatFrame) {
  Object& o = scene.CreateObject("W");
  o.Add<Probe>(journal);
  auto& w = o.Add<OpWaiter>();
  w.log = &journal;
  auto op = std::make_shared<Flagged>();
  w.StartSequence(w.Run(op));
  journal.clear();
  Scene::Hooks hooks;
  hooks.started = [&] { journal.push_back("started"); };
  hooks.poll = [&] {
    journal.push_back("poll");
    op->done = true;
  };
  scene.Step(1.0f / 60, hooks);
  EXPECT_EQ(journal, (std::vector<std::string>{"start", "started", "update", "poll", "resumed"}));
}

TEST_F(SceneFixture, TweenPausesWhileInactiveAndDiesWithTarget) {
  Object& o = scene.CreateObject("T");
  tween::MoveX(o, 1.0f, 1.0f);
  Frames(30);  // first step adds no time: 29 frames of 1/60
  EXPECT_NEAR(o.Position().x, 29.0f / 60, 1e-4);
  o.SetActive(false);
  Frames(30);
  EXPECT_NEAR(o.Position().x, 29.0f / 60, 1e-4);
  EXPECT_TRUE(tween::IsTweening(o));
  o.SetActive(true);
  Frames(40);
  EXPECT_FLOAT_EQ(o.Position().x, 1.0f);
  EXPECT_FALSE(tween::IsTweening(o));

  Object& d = scene.CreateObject("D");
  bool completed = false;
  tween::MoveX(d, 5.0f, 1.0f).OnComplete([&] { completed = true; });
  d.Destroy();
  Frames(120);
  EXPECT_FALSE(completed);
  EXPECT_EQ(scene.TweenCount(), 0u);
}

TEST_F(SceneFixture, ZeroDurationTweenCompletesAtItsFirstStep) {
  Object& o = scene.CreateObject("Z");
  int completions = 0;
  scene.BeginFrame(1.0f / 60);
  tween::Scale(o, {0.5f, 0.5f}, 0).OnComplete([&] { ++completions; });
  scene.RunTweens();
  EXPECT_EQ(completions, 1);
  EXPECT_FLOAT_EQ(o.localScale.x, 0.5f);
}

TEST_F(SceneFixture, PingPongReachesBothEndsWithoutEnd) {
  Object& o = scene.CreateObject("F");
  tween::RotateZ(o, 270, 2).PingPong();
  float lo = 1e9, hi = -1e9;
  bool sawTop = false;
  for (int i = 0; i < 60 * 9; ++i) {
    Frames(1);
    lo = std::min(lo, o.localRotation);
    hi = std::max(hi, o.localRotation);
    if (i > 200 && o.localRotation < 1.0f) sawTop = true;  // back at the start after a full swing
  }
  EXPECT_NEAR(lo, 0.0f, 1.0f);
  EXPECT_NEAR(hi, 270.0f, 1.0f);
  EXPECT_TRUE(sawTop);
  EXPECT_TRUE(tween::IsTweening(o));
}

TEST_F(SceneFixture, DelayAndSpeedBasedDuration) {
  Object& o = scene.CreateObject("C");
  o.localPosition = {2, 0, 0};
  tween::MoveX(o, -4.0f, 2.0f).SpeedBased();  // 6 units at 2 per second: 3 s
  Object& v = scene.CreateObject("V");
  std::vector<float> steps;
  bool done = false;
  tween::Value(v, 255, 0, 2).Delay(0.5f).OnStep([&](float x) { steps.push_back(x); }).OnComplete([&] { done = true; });
  Frames(1 + 29);  // 0.4833 s after creation: still in the delay
  EXPECT_TRUE(steps.empty());
  Frames(150);     // 2.983 s: past the fade's end at 2.5 s, cloud not yet done
  EXPECT_TRUE(done);
  EXPECT_FLOAT_EQ(steps.back(), 0.0f);
  EXPECT_GT(o.Position().x, -4.0f);
  Frames(2);
  EXPECT_FLOAT_EQ(o.Position().x, -4.0f);
}

TEST(RandomTest, SeededGeneratorRepeatsAndStaysInRange) {
  Random a(42), b(42);
  for (int i = 0; i < 1000; ++i) {
    const int x = a.Range(3, 8);
    EXPECT_EQ(x, b.Range(3, 8));
    EXPECT_GE(x, 3);
    EXPECT_LT(x, 8);
  }
  EXPECT_EQ(a.Range(5, 5), 5);
  std::array<int, 5> counts{};
  for (int i = 0; i < 50000; ++i) counts[a.Range(0, 5)]++;
  for (int c : counts) EXPECT_NEAR(c, 10000, 500);
}

TEST_F(SceneFixture, ReparentKeepsWorldPlacement) {
  Object& p = scene.CreateObject("P");
  p.localPosition = {1, 2, 0};
  p.localScale = {2, 2, 1};
  Object& c = scene.CreateObject("C");
  c.localPosition = {3, 4, -0.5f};
  c.SetParent(&p, true);
  const Vec3 w = c.Position();
  EXPECT_NEAR(w.x, 3, 1e-5);
  EXPECT_NEAR(w.y, 4, 1e-5);
  EXPECT_NEAR(w.z, -0.5f, 1e-5);
  EXPECT_NEAR(c.localPosition.x, 1, 1e-5);
}

TEST_F(SceneFixture, ReparentUnderInactiveParentDisables) {
  Object& layout = scene.CreateObject("Layout");
  layout.SetActive(false);
  Object& cover = scene.CreateObject("Cover");
  cover.Add<Probe>(journal);
  cover.SetParent(&layout, true);
  layout.SetActive(true);
  Frames(1);
  EXPECT_EQ(journal, (std::vector<std::string>{"awake", "enable", "disable", "enable", "start", "update"}));
}

TEST(SceneTeardown, RunsDisableAndDestroyHooksOfEveryObject) {
  Context ctx;
  ctx.log.echo = false;
  std::vector<std::string> journal;
  {
    Scene scene(ctx);
    scene.CreateObject("A").Add<Probe>(journal, "a.");
    Object& b = scene.CreateObject("B");
    b.Add<Probe>(journal, "b.");
    b.SetActive(false);
    journal.clear();
  }
  EXPECT_EQ(journal, (std::vector<std::string>{"a.disable", "a.destroy", "b.destroy"}));
}

// What reaches the log from outside is printable and keeps no secret of an address.
TEST(LogSafe, EscapesControlsAndBadUtf8AndDropsUserInformation) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain text", "plain text"},
      {"あいう ok", "あいう ok"},
      {"two\nlines\r\n\tend", "two\\nlines\\r\\n\\tend"},
      {"\x1b[31mred\x1b[0m", "\\x1B[31mred\\x1B[0m"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7f", "del\\x7F"},
      {"\xc2\x85next-line", "\\u0085next-line"},
      {"bad \xff\xfe utf8", "bad \\xFF\\xFE utf8"},
      {"cut \xe3\x81", "cut \\xE3\\x81"},
      {"overlong \xc0\xaf", "overlong \\xC0\\xAF"},
      {"surrogate \xed\xa0\x80", "surrogate \\xED\\xA0\\x80"},
      {"https://user:secret@house.example/x?a=b@c", "https://house.example/x?a=b@c"},
      {"GET http://me@127.0.0.1:8080 failed; see ftp://a:b@c", "GET http://127.0.0.1:8080 failed; see ftp://c"},
      {"mailto:support@example.com", "mailto:support@example.com"},
      {"http://host/path@not-user", "http://host/path@not-user"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(eng::LogSafe(in), want) << in;
  }
  eng::Log log;
  log.echo = false;
  log.Error("answer: \x1b]0;title\x07 from https://u:p@h/");
  EXPECT_EQ(log.Entries().back().text, "answer: \\x1B]0;title\\x07 from https://h/");
}

namespace {
// A chain of steps written as one sequence awaiting others, as the house client's start-up is.
class Chain : public Component {
 public:
  std::vector<std::string> log;
  Task Step(std::string name, double seconds) {
    log.push_back(name + " begins at frame " + std::to_string(Ctx().time.frame));
    co_await Wait(seconds);
    log.push_back(name + " ends at frame " + std::to_string(Ctx().time.frame));
  }
  Task Instant() {
    log.push_back("instant");
    co_return;
  }
  Task Nested() {
    co_await Step("inner", 0.05);
    co_await NextFrame();
  }
  Task Run() {
    co_await Step("one", 0.1);
    co_await Instant();
    co_await Nested();
    co_await Step("two", 0.0);
    log.push_back("done at frame " + std::to_string(Ctx().time.frame));
  }
  Task Fails() {
    co_await NextFrame();
    throw std::runtime_error("no answer from the house web service");
  }
  Task Outer() {
    try {
      co_await Fails();
    } catch (const std::exception& e) {
      log.push_back(std::string("caught: ") + e.what());
    }
    co_await Fails();
    log.push_back("never");
  }
};
}  // namespace

TEST_F(SceneFixture, ASequenceAwaitsOthersInTurnWithTheirWaits) {
  Frames(1);
  auto& c = scene.CreateObject("C").Add<Chain>();
  c.StartSequence(c.Run());
  Frames(30);
  const std::vector<std::string> want = {
      "one begins at frame 1", "one ends at frame 7", "instant", "inner begins at frame 7", "inner ends at frame 10",
      "two begins at frame 11", "two ends at frame 12", "done at frame 12"};
  EXPECT_EQ(c.log, want);
  EXPECT_EQ(scene.SequenceCount(), 0u);
}

TEST_F(SceneFixture, AFailureInsideAnAwaitedSequenceReachesTheOuterOneAndIsLoggedWithItsMessage) {
  auto& c = scene.CreateObject("C").Add<Chain>();
  c.StartSequence(c.Outer());
  Frames(5);
  EXPECT_EQ(c.log, std::vector<std::string>{"caught: no answer from the house web service"});
  EXPECT_TRUE(ctx.log.Contains("A timed sequence of 'C' failed: no answer from the house web service"));
  EXPECT_EQ(scene.SequenceCount(), 0u);
}

TEST_F(SceneFixture, DestroyingTheOwnerDuringAnAwaitedSequenceEndsBoth) {
  auto& c = scene.CreateObject("C").Add<Chain>();
  c.StartSequence(c.Run());
  Frames(3);
  c.Owner().Destroy();
  Frames(30);
  EXPECT_EQ(scene.SequenceCount(), 0u);
}

TEST(TweenAdvance, StepsItsValueWithoutAScene) {
  Tween t;
  float value = 0;
  int completions = 0;
  t.Setup(nullptr, 1, [&] { return std::array<float, 3>{value, 0, 0}; },
          [&](const std::array<float, 3>& v) { value = v[0]; }, {10, 0, 0}, 1.0f);
  t.Delay(0.5f).OnComplete([&] { ++completions; });
  t.Advance(0.25);  // the first step adds no time
  EXPECT_EQ(value, 0.0f);
  t.Advance(0.5);
  EXPECT_NEAR(value, 0.0f, 1e-4f);  // the delay just ran out: the start value
  t.Advance(0.5);
  EXPECT_NEAR(value, 5.0f, 1e-4f);
  t.Advance(0.75);
  EXPECT_EQ(value, 10.0f);
  EXPECT_TRUE(t.Finished());
  t.Advance(1.0);
  EXPECT_EQ(completions, 1);
}
