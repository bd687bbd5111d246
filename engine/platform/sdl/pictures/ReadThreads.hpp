#pragma once
// The threads pictures (and clips' headers) are read on: made once, kept for the whole run.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace eng {

// A read handed to one of the reading threads; whoever handed it over waits for it to end.
class ReadJob {
 public:
  explicit ReadJob(std::function<void()> run) : run_(std::move(run)) {}
  void Run();
  bool Done() const;
  void Wait();

 private:
  std::function<void()> run_;
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
};

// A thread that runs the jobs handed to it one after another, for the whole run.
class ReadThread {
 public:
  ReadThread() : thread_([this] { Loop(); }) {}
  ~ReadThread();
  ReadThread(const ReadThread&) = delete;
  ReadThread& operator=(const ReadThread&) = delete;
  std::shared_ptr<ReadJob> Post(std::function<void()> run);

 private:
  void Loop();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<ReadJob>> queue_;
  bool stop_ = false;
  std::thread thread_;  // last: it starts on what is above
};

// The threads pictures are read on, made once, when the first resources are: making a thread
// later can wait for a library another thread is loading, and a frame should not. The first reads
// ahead (one picture at a time); the others, up to three, help a frame read its new pictures side
// by side. Empty when no thread can be had (a browser without threads).
std::vector<std::unique_ptr<ReadThread>>& ReadThreads();

// Runs job(0) .. job(count - 1) side by side: this thread takes the first, then whatever is left,
// and the helping reading threads the rest. Without `here`, this thread only waits while there
// is a helping thread. Returns when every one has ended.
void SideBySide(std::size_t count, const std::function<void(std::size_t)>& job, bool here = true);

}  // namespace eng
