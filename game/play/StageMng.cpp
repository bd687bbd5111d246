#include "game/play/StageMng.hpp"

#include <charconv>
#include <string>
#include <utility>

#include "engine/audio/Audio.hpp"
#include "engine/core/Context.hpp"
#include "engine/core/Scene.hpp"
#include "engine/gfx/BoxCollider2D.hpp"
#include "engine/gfx/SpriteRenderer.hpp"
#include "engine/io/Resources.hpp"
#include "game/common/Session.hpp"
#include "game/play/DataMng.hpp"
#include "game/play/GmMng.hpp"
#include "game/play/StageBtn.hpp"

namespace game {

namespace {

int LayoutNumber(std::string name, eng::Log& log) {
  // One pass from left to right: what the removals join together is not removed again.
  for (std::size_t at = 0; (at = name.find("Stage", at)) != std::string::npos;) name.erase(at, 5);
  int n = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
  if (ec != std::errc{} || end != name.data() + name.size()) {
    log.Error("Stage layout name has no number: '" + name + "'");
    return 0;
  }
  return n;
}

eng::PictureRef Load(eng::Context& ctx, const std::string& path) {
  return ctx.Resources().LoadPicture(path);
}

void ShowKana(eng::Context& ctx, eng::Object& button, const std::string& letter, int kana) {
  if (auto* r = button.Find<eng::SpriteRenderer>()) r->sprite = Load(ctx, "Btn" + letter + "/" + std::to_string(kana));
  if (auto* b = button.Find<StageBtn>()) b->No = kana;
}

}  // namespace

void StageMng::Init() {
  eng::Context& ctx = Ctx();
  eng::Random& random = ctx.random;

  No = LayoutNumber(Owner().name, ctx.log);
  const std::string folder = "Stage" + std::to_string(No);
  NisncSprite = ctx.Resources().LoadPictures(folder);
  if (NisncSprite.empty()) ctx.log.Error("No cover pictures under " + folder);

  Session& session = Session::Of(ctx);
  const GmState& gm = session.gm;
  const Mode* mode = FindMode(session.modes, gm.StgNo);
  const std::string letter = ScriptLetter(mode ? mode->script : Script::Katakana);
  const int correct = gm.QueBox[gm.QueCnt];

  eng::SpriteRenderer* card = QueObj ? QueObj->Find<eng::SpriteRenderer>() : nullptr;
  if (card) card->sprite = Load(ctx, "Text" + letter + "/" + std::to_string(correct));

  // Cyclic shuffle: every button leaves its place, so the correct kana moves to another button.
  const int count = static_cast<int>(Btns.size());
  for (int j = 0; j < count - 1; ++j) std::swap(Btns[j], Btns[random.Range(j + 1, count)]);

  if (Btns[0]) ShowKana(ctx, *Btns[0], letter, correct);
  for (int i = 0; i < 3; ++i) {
    if (Btns[i + 1]) ShowKana(ctx, *Btns[i + 1], letter, gm.QueBox[45 - i]);
  }

  // The cover area, in whole hundredths of a unit.
  int px = 0, py = 0, hx = 0, hy = 0;
  if (QueObj) {
    const eng::Vec3 at = QueObj->Position();
    px = static_cast<int>(100 * at.x);
    py = static_cast<int>(100 * at.y);
  }
  if (card) {
    const eng::Bounds b = card->WorldBounds();
    hx = static_cast<int>(100 * b.Width() / 2);
    hy = static_cast<int>(100 * b.Height() / 2);
  }
  const int xFrom = px - (hx + Space), xTo = px + hx + Space;
  const int yFrom = py - (hy + Space), yTo = py + hy + Space;

  eng::Scene& scene = GetScene();
  float z0 = 0;
  for (std::size_t i = 0; i < nisncs.size(); ++i) {
    const int cx = random.Range(xFrom, xTo);
    const int cy = random.Range(yFrom, yTo);
    if (!Nuisance) {
      ctx.log.Error("Stage layout " + Owner().name + " has no cover template");
      break;
    }
    eng::Object& cover = scene.Instantiate(Nuisance);
    if (i == 0) z0 = cover.Position().z;  // a fresh root stands where the template puts it
    const int pick = random.Range(0, static_cast<int>(NisncSprite.size()));
    auto* picture = cover.Find<eng::SpriteRenderer>();
    if (picture && !NisncSprite.empty()) picture->sprite = NisncSprite[pick];
    cover.SetParent(&Owner(), true);
    cover.SetPosition({cx / 100.0f, cy / 100.0f, z0 - 0.001f * static_cast<float>(i)});
    auto& area = cover.Add<eng::BoxCollider2D>();
    // An invisible cover must not keep taps off the buttons.
    if (!picture || !picture->sprite || picture->sprite->Empty()) area.SetEnabled(false);
    nisncs[i] = &cover;
  }

  // A mark still rocking from an earlier use of this layout goes on with that rocking.
  const float targets[2] = {-90.0f, 0.0f};
  for (int h = 0; h < 2; ++h) {
    if (Hatenas[h] && !eng::tween::IsTweening(*Hatenas[h])) eng::tween::RotateZ(*Hatenas[h], targets[h], 3.0f).PingPong();
  }

  Owner().SetActive(true);
  session.stage.clickFlag = true;
}

void StageMng::OnEnable() {
  if (!DataMng::SoundOn(Ctx())) return;
  for (eng::Object* mark : Crcts) {
    if (auto* a = mark ? mark->Find<eng::AudioSource>() : nullptr) a->SetVolume(1.0f);
  }
}

void StageMng::OnDisable() {
  eng::Object& self = Owner();
  const eng::Vec3 p = self.Position();
  self.SetPosition({p.x, p.y, -1.0f});
  for (eng::Object*& cover : nisncs) {
    if (cover) cover->Destroy();
    cover = nullptr;  // the slots must not keep pointers to destroyed covers
  }
}

void StageMng::AnswerCtr(int no) {
  const GmState& gm = Session::Of(Ctx()).gm;
  const int mark = no == gm.QueBox[gm.QueCnt] ? 0 : 1;
  if (Crcts[mark]) Crcts[mark]->SetActive(true);  // its audio source plays on enable
  StartSequence(SetNext(mark));
}

eng::Task StageMng::SetNext(int no) {
  eng::Object* mark = Crcts[no];
  eng::SpriteRenderer* picture = mark ? mark->Find<eng::SpriteRenderer>() : nullptr;
  co_await eng::Wait(0.4);
  if (picture) picture->SetEnabled(false);
  co_await eng::Wait(0.4);
  if (picture) picture->SetEnabled(true);
  co_await eng::Wait(0.4);
  if (picture) picture->SetEnabled(false);
  if (mark) mark->SetActive(false);
  if (picture) picture->SetEnabled(true);  // shows at the next activation
  if (no != 0) {
    Session::Of(Ctx()).stage.clickFlag = true;
    co_return;
  }
  if (gmMng) gmMng->ChangeNext(&Owner());
}

}  // namespace game
