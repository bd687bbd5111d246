#pragma once
// What keeps the admin login from costing the devices anything: the password checks (Argon2id,
// 64 MiB each) run on a few threads of their own behind a bounded queue, and each user name has
// its own limit with a growing delay after repeated failures.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace house {

class HashPool {
 public:
  HashPool(int threads, std::size_t queue);
  ~HashPool();  // drops the work not started, waits for the work under way
  HashPool(const HashPool&) = delete;
  HashPool& operator=(const HashPool&) = delete;
  // False when `queue` jobs wait already: the caller answers "busy" at once.
  bool TrySubmit(std::function<void()> job);

 private:
  void Run();
  std::size_t queue_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Failed logins by user name (known or not, so that a refusal says nothing of who exists): the
// first `free` failures cost nothing; each further one makes the name wait, 1 s after the first
// and twice as long after each next, up to `maxDelaySeconds`. A success, or an hour without a
// failure, forgets the name.
class AccountDelay {
 public:
  AccountDelay(int free, int maxDelaySeconds) : free_(free), maxDelay_(maxDelaySeconds) {}
  // Seconds the name must still wait before its next check; 0: it may be checked now.
  int Wait(const std::string& user);
  void Failed(const std::string& user);
  void Succeeded(const std::string& user);

 private:
  struct Entry {
    int failures = 0;
    double last = 0, until = 0;
  };
  int free_, maxDelay_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace house
