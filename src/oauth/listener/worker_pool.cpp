#include "oauth/listener/worker_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "console/guarded.h"
#include "oauth/detached_thread.h"

namespace oauth::listener {

struct WorkerPool::Queue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::function<void()>> jobs;
  bool finished = false;

  void Work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return !jobs.empty() || finished; });
        if (jobs.empty()) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      console::RunGuarded("worker", job);
    }
  }
};

WorkerPool::WorkerPool() : queue_(std::make_shared<Queue>()) {}

WorkerPool::~WorkerPool() { Finish(); }

base::MaybeError WorkerPool::Start(std::size_t count) {
  for (std::size_t started = 0; started < count; ++started) {
    if (auto failure = StartDetachedThread("worker", [queue = queue_] { queue->Work(); })) {
      if (started > 0) break;
      return failure;
    }
  }
  return std::nullopt;
}

void WorkerPool::Give(std::function<void()> job) {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->jobs.push_back(std::move(job));
  }
  queue_->ready.notify_one();
}

void WorkerPool::Finish() {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->finished = true;
  }
  queue_->ready.notify_all();
}

}  // namespace oauth::listener
