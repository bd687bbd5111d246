/*
 * Imitates a consent service on the desktop, with the result chosen by outcome rather than by a
 * real request. UpdateConsentInfo sets updated_, without which CanRequestAds stays false.
 * LoadAndShowFormIfRequired either returns an operation that waits for no answer, or builds a form
 * and holds the operation until the agree button is pressed. The agreement is a flag shared by the
 * service and the form, so it lasts after the form is destroyed.
 */
#include "engine/platform/desktop/DesktopFacilities.hpp"

#include "engine/core/Object.hpp"
#include "engine/core/Scene.hpp"
#include "engine/ui/Ui.hpp"

namespace eng {

namespace {

constexpr int kFormLayer = 5000;  // above every layer of the app

RectTransform& Place(Object& o, Vec2 anchorMin, Vec2 anchorMax, Vec2 pos, Vec2 size) {
  auto& r = o.Add<RectTransform>();
  r.anchorMin = anchorMin;
  r.anchorMax = anchorMax;
  r.anchoredPosition = pos;
  r.sizeDelta = size;
  return r;
}

Text& Label(Object& parent, const std::string& name, const std::string& text, int size, Vec2 pos, Vec2 box) {
  Object& o = parent.AddChild(name);
  Place(o, {0.5f, 0.5f}, {0.5f, 0.5f}, pos, box);
  auto& t = o.Add<Text>();
  t.text = text;
  t.fontSize = size;
  return t;
}

// The form: a dimmed layer that takes every press, a panel, a short text and one agree control.
void BuildForm(Scene& scene, const std::weak_ptr<ConsentOp>& op, const std::shared_ptr<bool>& agreed) {
  Object& root = scene.CreateObject(StandInConsentService::kFormName);
  root.Add<Canvas>().sortOrder = kFormLayer;
  Place(root, {0, 0}, {1, 1}, {0, 0}, {0, 0});
  root.Add<Image>().color = {0, 0, 0, 0.45f};

  Object& panel = root.AddChild("Panel");
  Place(panel, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {540, 420});
  panel.Add<Image>().color = {1, 1, 1, 1};
  Label(panel, "Title", "ご同意のお願い / Consent", 32, {0, 140}, {500, 60});
  Label(panel, "Body",
        "広告とプライバシーの設定について\nご同意をお願いいたします。\nPlease agree to the privacy settings.", 24,
        {0, 30}, {500, 150});

  Object& agree = panel.AddChild(StandInConsentService::kAgreeName);
  Place(agree, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, -130}, {300, 100});
  agree.Add<Image>().color = {0.36f, 0.66f, 0.95f, 1};
  Object* rootPtr = &root;
  // The operation is held weakly, so the button does not keep it alive: if the caller has dropped
  // it, a press still records the agreement and removes the form.
  agree.Add<Button>().onClick = [op, rootPtr, agreed] {
    // A second press while the destruction is pending would otherwise finish the operation again.
    if (rootPtr->DestroyPending()) return;
    *agreed = true;
    rootPtr->Destroy();
    if (auto o = op.lock()) o->Finish();
  };
  Text& caption = Label(agree, "Caption", "同意する / Agree", 28, {0, 0}, {300, 100});
  caption.color = {1, 1, 1, 1};
}

}  // namespace

// Matches the whole text, case included; anything else, an empty text too, gives nullopt.
std::optional<ConsentOutcome> ParseConsentOutcome(std::string_view text) {
  if (text == "not_required") return ConsentOutcome::NotRequired;
  if (text == "form_required") return ConsentOutcome::FormRequired;
  if (text == "update_error") return ConsentOutcome::UpdateError;
  if (text == "form_error") return ConsentOutcome::FormError;
  if (text == "not_permitted") return ConsentOutcome::NotPermitted;
  return std::nullopt;
}

std::shared_ptr<ConsentOp> StandInConsentService::UpdateConsentInfo(const ConsentRequestParameters& params) {
  ++updates;
  lastParams = params;
  auto op = std::make_shared<ConsentOp>(time_, 1);
  if (outcome == ConsentOutcome::UpdateError) {
    op->error = ConsentError{1, "Consent information could not be updated (stand-in)"};
  } else {
    updated_ = true;
  }
  return op;
}

std::shared_ptr<ConsentOp> StandInConsentService::LoadAndShowFormIfRequired(Scene& scene) {
  // Counts calls, while shown counts forms built: two calls with FormRequired and an agreement in
  // between raise forms by 2 and shown by 1.
  ++forms;
  // No form to show: the answer is there at once; a shown form answers when it is agreed to.
  auto op = std::make_shared<ConsentOp>(time_, 0);
  if (outcome == ConsentOutcome::FormError) {
    op->error = ConsentError{2, "The consent form could not be shown (stand-in)"};
  } else if (outcome == ConsentOutcome::FormRequired && !*agreed_) {
    ++shown;
    op->Hold();
    BuildForm(scene, op, agreed_);
    log_.Info("Consent form shown");
  }
  return op;
}

bool StandInConsentService::CanRequestAds() const {
  // A failed update does not clear updated_, so outcome is tested as well: a success followed by
  // UpdateError gives false.
  return updated_ && outcome != ConsentOutcome::NotPermitted && outcome != ConsentOutcome::UpdateError;
}

}  // namespace eng
