/*
 * Runs closures on up to four background threads, each taking jobs from its own queue in posting
 * order. Post returns a job shared with its thread, which the poster can wait on. SideBySide
 * spreads numbered work over these threads through one shared counter and returns once it has all
 * ended.
 */
#include "engine/platform/sdl/pictures/ReadThreads.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>

namespace eng {

void ReadJob::Run() {
  run_();
  // Drops the closure and its captures before done_ is set, so a waiter never resumes while the
  // job still holds them.
  run_ = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  ended_.notify_all();
}

bool ReadJob::Done() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return done_;
}

void ReadJob::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  ended_.wait(lock, [this] { return done_; });
}

ReadThread::~ReadThread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

std::shared_ptr<ReadJob> ReadThread::Post(std::function<void()> run) {
  auto job = std::make_shared<ReadJob>(std::move(run));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(job);
  }
  wake_.notify_one();
  return job;
}

void ReadThread::Loop() {
  for (;;) {
    std::shared_ptr<ReadJob> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      // Empty here only once stop_ is set, so jobs already posted still run before the
      // destructor's join returns.
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job->Run();
  }
}

std::vector<std::unique_ptr<ReadThread>>& ReadThreads() {
  static std::vector<std::unique_ptr<ReadThread>> threads = [] {
    std::vector<std::unique_ptr<ReadThread>> made;
#if !defined(__EMSCRIPTEN__) || defined(__EMSCRIPTEN_PTHREADS__)
    // hardware_concurrency may return 0 when unknown; the clamp makes that one thread.
    const std::size_t n = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    for (std::size_t i = 0; i < n; ++i) {
      try {
        made.push_back(std::make_unique<ReadThread>());
      } catch (const std::system_error&) {
        break;
      }
    }
#endif
    return made;
  }();
  return threads;
}

void SideBySide(std::size_t count, const std::function<void(std::size_t)>& job, bool here) {
  // The helpers are the reading threads after the first (which reads ahead).
  auto& helpers = ReadThreads();
  if (helpers.size() < 2) here = true;
  std::atomic<std::size_t> next{here ? 1u : 0u};
  const auto work = [&] {
    for (std::size_t i; (i = next++) < count;) job(i);
  };
  std::vector<std::shared_ptr<ReadJob>> jobs;
  // With four threads and a count of 2, two helpers get work, or one when the caller takes index
  // 0.
  for (std::size_t i = 1; i < helpers.size() && i - (here ? 0 : 1) < count; ++i) jobs.push_back(helpers[i]->Post(work));
  if (here) {
    if (count > 0) job(0);
    work();
  }
  // The helpers use next and job by reference, so none may still be running when this returns.
  for (const auto& j : jobs) j->Wait();
}

}  // namespace eng
