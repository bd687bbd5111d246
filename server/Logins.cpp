#include "server/Logins.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace house {

namespace {
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }
constexpr double kForgetSeconds = 3600;
}  // namespace

HashPool::HashPool(int threads, std::size_t queue) : queue_(queue) {
  for (int i = 0; i < std::max(1, threads); ++i) threads_.emplace_back([this] { Run(); });
}

HashPool::~HashPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

bool HashPool::TrySubmit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || jobs_.size() >= queue_) return false;
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
  return true;
}

void HashPool::Run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

int AccountDelay::Wait(const std::string& user) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(user);
  if (it == entries_.end()) return 0;
  const double left = it->second.until - Now();
  return left > 0 ? static_cast<int>(std::ceil(left)) : 0;
}

void AccountDelay::Failed(const std::string& user) {
  const double now = Now();
  std::lock_guard lock(mutex_);
  if (entries_.size() > 50000) {
    // Names that wait for nothing and have few failures would start over just the same.
    for (auto it = entries_.begin(); it != entries_.end();) {
      const bool idle = it->second.until <= now && (it->second.failures <= free_ || now - it->second.last > kForgetSeconds);
      it = idle ? entries_.erase(it) : std::next(it);
    }
  }
  Entry& e = entries_[user];
  if (now - e.last > kForgetSeconds) e.failures = 0;
  e.last = now;
  if (++e.failures > free_) {
    const int steps = std::min(e.failures - free_ - 1, 30);
    e.until = now + std::min<double>(maxDelay_, std::ldexp(1.0, steps));
  }
}

void AccountDelay::Succeeded(const std::string& user) {
  std::lock_guard lock(mutex_);
  entries_.erase(user);
}

}  // namespace house
