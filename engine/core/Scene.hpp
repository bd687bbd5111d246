#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Context.hpp"
#include "engine/core/Object.hpp"
#include "engine/core/Task.hpp"
#include "engine/core/Tween.hpp"

namespace eng {

// The one scene of the run: its root objects, the components that receive hooks, the running
// timed sequences and tweens, and the frame loop that drives them.
class Scene {
 public:
  explicit Scene(Context& ctx);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  Context& Ctx() const { return ctx_; }

  // A new detached object, to be filled and then put into the scene with Adopt / Instantiate.
  std::unique_ptr<Object> NewObject(std::string name);
  // A new object directly in the scene (root when parent is null).
  Object& CreateObject(std::string name, Object* parent = nullptr);
  // Puts a detached tree into the scene below `parent` (root when null); awake and enable run now.
  Object& Adopt(std::unique_ptr<Object> tree, Object* parent = nullptr);
  // Runs the template's builder and adopts the new tree.
  Object& Instantiate(const Template& tmpl, Object* parent = nullptr);

  const std::vector<std::unique_ptr<Object>>& Roots() const { return roots_; }
  // First effectively active object with this exact name, depth first over the roots.
  Object* FindActive(std::string_view name) const;
  // Any object with this name, active or not.
  Object* FindAny(std::string_view name) const;

  // Frame phases, for the backend's frame driver. Step() runs them all with the given hooks.
  struct Hooks {
    std::function<void()> input;   // dispatch this frame's pointer events
    std::function<void()> started;  // after the frame's start-ups
    // Moves the platform's asynchronous work (the network) along right before the sequences
    // run, so that they see an operation that has finished by now.
    std::function<void()> poll;
    std::function<void()> layout;  // user-interface layout pass
    std::function<void()> draw;
  };
  void Step(float dt, const Hooks& hooks = {});
  void BeginFrame(float dt);
  void RunStarts();
  void RunUpdates();
  void RunSequences();
  void RunTweens();
  void RunEndOfFrame();
  void RunDestructions();

  // Sends a press / release to the components of an object (used by the tap dispatch).
  void SendPress(Object& o);
  void SendRelease(Object& o);

  // Tweens.
  Tween& AddTween(std::unique_ptr<Tween> t);
  bool IsTweening(const Object& o) const;
  void KillTweens(const Object& o);
  std::size_t TweenCount() const { return tweens_.size(); }
  std::size_t SequenceCount() const { return sequences_.size(); }

  // Called when an object is destroyed (for input dispatchers holding a pressed object), until
  // the returned number is handed back to StopWatchingDestructions.
  int WatchDestructions(std::function<void(Object&)> onDestroyed);
  void StopWatchingDestructions(int watch);

 private:
  std::vector<std::pair<int, std::function<void(Object&)>>> destructionWatches_;
  int nextWatch_ = 0;
  friend class Object;
  friend class Component;
  struct Sequence {
    Task::Handle handle;
    Component* owner;
    bool running = false;
    bool cancelled = false;
  };
  void Register(Component& c);
  void StartSequence(Component& owner, Task task);
  void StopSequences(Component& owner);
  void Resume(Sequence& s);
  void Suspended(Sequence& s);
  void ReapSequences();
  void Collect(Object& o, std::vector<Object*>& out);
  Object* FindIn(const Object& o, std::string_view name, bool activeOnly) const;

  Context& ctx_;
  std::vector<std::unique_ptr<Object>> roots_;
  std::vector<Component*> components_;
  std::vector<std::unique_ptr<Sequence>> sequences_;
  std::vector<std::unique_ptr<Tween>> tweens_;
  std::vector<Object*> pendingDestroy_;
  bool inEndPhase_ = false;
  bool componentsDirty_ = false;
};

}  // namespace eng
