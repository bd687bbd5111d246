/*
 * Holds the object trees and takes them through each frame: starts, updates, sequences, tweens,
 * end-of-frame sequences and last the deferred destructions. Adopt is the way in for a tree, and
 * RunDestructions unhooks a destroyed one from every list before its memory goes. Hooks and
 * callbacks may append to the lists during a pass, so passes walk by index up to a count taken at
 * the start, and finished sequences and tweens are only marked until a sweep after the loop erases
 * them.
 */
#include "engine/core/Scene.hpp"

#include <algorithm>
#include <unordered_set>

namespace eng {

namespace {
constexpr double kTimeEpsilon = 1e-6;  // frame times are sums of floats
}

Scene::Scene(Context& ctx) : ctx_(ctx) { ctx_.scene = this; }

Scene::~Scene() {
  // Tearing the scene down is the end of the run: every component gets its disable and destroy
  // hooks, as if all roots were destroyed in a last frame.
  for (auto& r : roots_) r->Destroy();
  // Runs while the lists and the context pointer are still intact, because disable and destroy
  // hooks may use the scene.
  RunDestructions();
  for (auto& s : sequences_) {
    if (s->handle) s->handle.destroy();
  }
  sequences_.clear();
  tweens_.clear();
  // The constructor overwrites this pointer unconditionally, so a scene created later may already
  // own it and must keep it.
  if (ctx_.scene == this) ctx_.scene = nullptr;
}

std::unique_ptr<Object> Scene::NewObject(std::string name) { return std::make_unique<Object>(*this, std::move(name)); }

Object& Scene::CreateObject(std::string name, Object* parent) { return Adopt(NewObject(std::move(name)), parent); }

Object& Scene::Adopt(std::unique_ptr<Object> tree, Object* parent) {
  Object& ref = *tree;
  tree->parent_ = parent;
  if (parent) {
    parent->children_.push_back(std::move(tree));
  } else {
    roots_.push_back(std::move(tree));
  }
  // Below a detached parent no hook runs yet; that waits until the enclosing tree is itself
  // adopted.
  if (!parent || parent->inScene_) {
    ref.SetInScene(true);
    if (ref.ActiveInHierarchy()) ref.PropagateActivation(true);
  }
  return ref;
}

Object& Scene::Instantiate(const Template& tmpl, Object* parent) { return Adopt(tmpl(*this), parent); }

Object* Scene::FindIn(const Object& o, std::string_view name, bool activeOnly) const {
  // Cutting the walk at an inactive object skips its whole subtree, so from a root ActiveSelf
  // alone is enough to find effectively active objects.
  if (activeOnly && !o.ActiveSelf()) return nullptr;
  if (o.name == name) return const_cast<Object*>(&o);
  for (auto& c : o.Children()) {
    if (Object* f = FindIn(*c, name, activeOnly)) return f;
  }
  return nullptr;
}

Object* Scene::FindActive(std::string_view name) const {
  for (auto& r : roots_) {
    if (Object* f = FindIn(*r, name, true)) return f;
  }
  return nullptr;
}

Object* Scene::FindAny(std::string_view name) const {
  for (auto& r : roots_) {
    if (Object* f = FindIn(*r, name, false)) return f;
  }
  return nullptr;
}

void Scene::Register(Component& c) {
  // A second entry would give the component two updates per frame. List order is also the order of
  // Start and Update.
  if (std::find(components_.begin(), components_.end(), &c) == components_.end()) components_.push_back(&c);
}

// Frame ---------------------------------------------------------------------------------------

void Scene::Step(float dt, const Hooks& hooks) {
  BeginFrame(dt);
  if (hooks.input) hooks.input();
  RunStarts();
  if (hooks.started) hooks.started();
  RunUpdates();
  if (hooks.poll) hooks.poll();
  RunSequences();
  RunTweens();
  if (hooks.layout) hooks.layout();
  if (hooks.draw) hooks.draw();
  RunEndOfFrame();
  RunDestructions();
  ctx_.input.BeginFrame();
}

int Scene::WatchDestructions(std::function<void(Object&)> onDestroyed) {
  // Numbers start at 1 and are not reused, so a stale number cannot remove somebody else's watch.
  destructionWatches_.emplace_back(++nextWatch_, std::move(onDestroyed));
  return nextWatch_;
}

void Scene::StopWatchingDestructions(int watch) {
  std::erase_if(destructionWatches_, [watch](const auto& w) { return w.first == watch; });
}

void Scene::BeginFrame(float dt) {
  ctx_.time.frame += 1;
  ctx_.time.deltaTime = dt;
  ctx_.time.time += dt;
}

void Scene::RunStarts() {
  // Components registered by a Start lie beyond n and wait for the next frame.
  const std::size_t n = components_.size();
  for (std::size_t i = 0; i < n; ++i) {
    Component* c = components_[i];
    if (c->started_ || !c->IsActiveAndEnabled()) continue;
    // Set before the call, so Start is not repeated even if it throws.
    c->started_ = true;
    c->Start();
  }
}

void Scene::RunUpdates() {
  const std::size_t n = components_.size();
  for (std::size_t i = 0; i < n; ++i) {
    Component* c = components_[i];
    // A component added during this frame's starts or updates is not started yet, so its first
    // Update follows its Start in a later frame.
    if (c->started_ && c->IsActiveAndEnabled()) c->Update();
  }
}

void Scene::SendPress(Object& o) {
  // The size is read again each round because a handler may add components, which would invalidate
  // iterators.
  for (std::size_t i = 0; i < o.components_.size(); ++i) {
    Component& c = *o.components_[i];
    if (c.IsActiveAndEnabled()) c.OnPress();
  }
}

void Scene::SendRelease(Object& o) {
  for (std::size_t i = 0; i < o.components_.size(); ++i) {
    Component& c = *o.components_[i];
    if (c.IsActiveAndEnabled()) c.OnRelease();
  }
}

// Timed sequences ------------------------------------------------------------------------------

void Scene::StartSequence(Component& owner, Task task) {
  Task::Handle h = task.Release();
  if (!h) return;
  // A disabled component may still start a sequence, as long as its object is in the scene and
  // active.
  if (!owner.IsActiveAndEnabled() && !(owner.owner_ && owner.owner_->inScene_ && owner.owner_->ActiveInHierarchy())) {
    ctx_.log.Error("Sequence not started: object '" + owner.Owner().name + "' is inactive");
    h.destroy();
    return;
  }
  // Each Sequence has its own allocation, so the reference used in Resume survives growth of the
  // vector when the coroutine starts another sequence.
  sequences_.push_back(std::make_unique<Sequence>(Sequence{h, &owner}));
  Resume(*sequences_.back());
}

void Scene::Resume(Sequence& s) {
  s.running = true;
  Task::Leaf(s.handle).resume();
  s.running = false;
  // This is the outermost task's flag: an exception from an awaited task that the outer one
  // catches is not logged.
  if (s.handle.promise().failed) {
    ctx_.log.Error("A timed sequence of '" + s.owner->Owner().name + "' failed: " + s.handle.promise().failure);
  }
  // A sequence cancelled during its own step is destroyed here, since a coroutine frame must not
  // be destroyed while it runs.
  if (s.handle.done() || s.cancelled) {
    s.handle.destroy();
    s.handle = nullptr;
    return;
  }
  Suspended(s);
}

void Scene::Suspended(Sequence& s) {
  WaitState& w = Task::Leaf(s.handle).promise().wait;
  // The frame stamp keeps a wait from ending in the frame it began. With Wait(0.5) at game time
  // 2.0, resumeAt becomes 2.5.
  w.frame = ctx_.time.frame;
  w.inEndPhase = inEndPhase_;
  if (w.kind == WaitState::Kind::Seconds) w.resumeAt = ctx_.time.time + w.seconds;
}

void Scene::StopSequences(Component& owner) {
  for (auto& s : sequences_) {
    if (s->owner != &owner || !s->handle) continue;
    if (s->running) {
      s->cancelled = true;  // finishes its current step, never resumes
    } else {
      s->handle.destroy();
      s->handle = nullptr;
    }
  }
}

void Scene::ReapSequences() {
  std::erase_if(sequences_, [](const std::unique_ptr<Sequence>& s) { return !s->handle; });
}

void Scene::RunSequences() {
  const std::size_t n = sequences_.size();
  const std::uint64_t frame = ctx_.time.frame;
  for (std::size_t i = 0; i < n; ++i) {
    Sequence& s = *sequences_[i];
    if (!s.handle || s.running) continue;
    WaitState& w = Task::Leaf(s.handle).promise().wait;
    // Also skips sequences started by this frame's updates, which have already run to their first
    // wait.
    if (w.frame >= frame) continue;
    bool ready = false;
    switch (w.kind) {
      case WaitState::Kind::Seconds:
        // With resumeAt 0.4 and a summed time of 0.3999999, the tolerance resumes now instead of
        // one frame late.
        ready = ctx_.time.time + kTimeEpsilon >= w.resumeAt;
        break;
      case WaitState::Kind::NextFrame:
      case WaitState::Kind::None:
        ready = true;
        break;
      case WaitState::Kind::Until:
        ready = !w.until || w.until();
        break;
      case WaitState::Kind::EndOfFrame:
        break;
    }
    if (ready && s.handle) Resume(s);
  }
  ReapSequences();
}

void Scene::RunEndOfFrame() {
  inEndPhase_ = true;
  const std::size_t n = sequences_.size();
  const std::uint64_t frame = ctx_.time.frame;
  for (std::size_t i = 0; i < n; ++i) {
    Sequence& s = *sequences_[i];
    if (!s.handle || s.running) continue;
    WaitState& w = Task::Leaf(s.handle).promise().wait;
    if (w.kind != WaitState::Kind::EndOfFrame) continue;
    // A wait begun earlier in this frame ends now; one begun inside this phase waits for the next
    // frame's, so a loop over EndOfFrame runs once per frame.
    if (w.frame < frame || !w.inEndPhase) Resume(s);
  }
  inEndPhase_ = false;
  ReapSequences();
}

// Tweens ---------------------------------------------------------------------------------------

Tween& Scene::AddTween(std::unique_ptr<Tween> t) {
  tweens_.push_back(std::move(t));
  return *tweens_.back();
}

bool Scene::IsTweening(const Object& o) const {
  return std::any_of(tweens_.begin(), tweens_.end(),
                     [&](const std::unique_ptr<Tween>& t) { return !t->finished_ && t->target_ == &o; });
}

void Scene::KillTweens(const Object& o) {
  for (auto& t : tweens_) {
    // Only marked, because a tween callback may call this while RunTweens is walking the list.
    if (t->target_ == &o) t->finished_ = true;
  }
}

void Scene::RunTweens() {
  // Tweens created during this pass (by completion callbacks) take their first step next frame.
  const std::size_t n = tweens_.size();
  for (std::size_t i = 0; i < n; ++i) {
    Tween& t = *tweens_[i];
    // A tween whose target is inactive is paused, not dropped: it keeps its elapsed time.
    if (t.finished_ || !t.target_->ActiveInHierarchy()) continue;
    t.Advance(ctx_.time.deltaTime);
  }
  std::erase_if(tweens_, [](const std::unique_ptr<Tween>& t) { return t->finished_; });
}

// Destruction ----------------------------------------------------------------------------------

void Scene::Collect(Object& o, std::vector<Object*>& out) {
  out.push_back(&o);
  for (auto& c : o.children_) Collect(*c, out);
}

void Scene::RunDestructions() {
  // Hooks may destroy further objects; those land in the emptied list and are handled in another
  // round of the same call.
  while (!pendingDestroy_.empty()) {
    std::vector<Object*> pending = std::move(pendingDestroy_);
    pendingDestroy_.clear();
    // Only the topmost of each destroyed subtree; the rest goes with it.
    std::vector<Object*> tops;
    for (Object* o : pending) {
      bool covered = false;
      // If A and its child B are both pending, B finds A above it and is left out, so tops holds A
      // alone.
      for (Object* p = o->parent_; p; p = p->parent_) {
        if (p->destroyPending_) {
          covered = true;
          break;
        }
      }
      if (!covered) tops.push_back(o);
    }
    std::vector<Object*> dying;
    for (Object* o : tops) Collect(*o, dying);
    // Descendants are marked too, so hooks see DestroyPending() as true across the whole subtree.
    for (Object* o : dying) o->destroyPending_ = true;

    for (Object* o : dying) {  // pre-order: parents are disabled before their children
      if (!o->inScene_ || !o->ActiveInHierarchy()) continue;
      for (std::size_t i = 0; i < o->components_.size(); ++i) o->DeactivateComponent(*o->components_[i]);
    }
    for (Object* o : dying) {
      for (std::size_t i = 0; i < o->components_.size(); ++i) {
        Component& c = *o->components_[i];
        StopSequences(c);
        // A component that was never awoken gets no OnDestroy. Sequences are stopped again
        // afterwards because OnDestroy may have started one.
        if (c.awoken_) c.OnDestroy();
        StopSequences(c);
      }
    }
    std::unordered_set<const Object*> dyingSet(dying.begin(), dying.end());
    // Done after the hooks, so tweens they added to dying objects are caught as well; a tween
    // holds only a raw target pointer.
    for (auto& t : tweens_) {
      if (dyingSet.count(t->target_)) t->finished_ = true;
    }
    std::erase_if(tweens_, [](const std::unique_ptr<Tween>& t) { return t->finished_; });
    std::unordered_set<const Component*> deadComponents;
    for (Object* o : dying) {
      for (auto& c : o->components_) deadComponents.insert(c.get());
      // Watchers are called while the object is still whole, so they can compare or read it before
      // it is freed.
      for (auto& [watch, cb] : destructionWatches_) cb(*o);
    }
    // The list holds raw pointers, so dead components must leave it before their objects are freed
    // below.
    std::erase_if(components_, [&](Component* c) { return deadComponents.count(c) > 0; });
    ReapSequences();
    for (Object* o : tops) {
      auto owned = o->DetachSelf();  // freed here
    }
  }
}

}  // namespace eng
