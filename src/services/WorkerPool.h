#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace svc {

// A fixed set of threads taking jobs from a bounded queue. A job that does not fit is refused
// at once rather than queued without end, so a flood costs answers, not memory.
class WorkerPool {
  public:
    // Called with true to do the work, or with false when the pool stops before it ran, so
    // the job can still answer whoever waits for it.
    using Job = std::function<void(bool run)>;

    WorkerPool(unsigned threads, std::size_t maxQueued) : maxQueued_(maxQueued) {
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
    }
    ~WorkerPool() {
        Stop();
        for (auto& t : threads_) t.join();
    }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // False when the queue is full or the pool is stopping; the job is then not run.
    bool Submit(Job job) {
        std::lock_guard lock(mutex_);
        if (stopping_ || queue_.size() >= maxQueued_) return false;
        queue_.push_back(std::move(job));
        wake_.notify_one();
        return true;
    }

    // Takes no more jobs; each job still queued is called with false, here, instead of being
    // run. Jobs already running finish.
    void Stop() {
        std::deque<Job> left;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            left.swap(queue_);
            wake_.notify_all();
        }
        for (auto& job : left) job(false);
    }

    // Jobs queued or running.
    std::size_t Busy() {
        std::lock_guard lock(mutex_);
        return queue_.size() + running_;
    }

    unsigned Threads() const { return static_cast<unsigned>(threads_.size()); }

  private:
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            Job job = std::move(queue_.front());
            queue_.pop_front();
            ++running_;
            lock.unlock();
            job(true);
            lock.lock();
            --running_;
        }
    }

    const std::size_t maxQueued_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace svc
