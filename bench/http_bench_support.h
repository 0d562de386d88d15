// cpp-httplib's connections on a pool of threads bound to core 0, where the framework keeps its
// own threads: the HTTP benchmarks serve the same bytes with it beside our server.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/Thread.h"

namespace VornBench {

// cpp-httplib's connections on threads bound to core 0.
class CoreZeroPool : public httplib::TaskQueue {
 public:
  explicit CoreZeroPool(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      mThreads.emplace_back([this] {
        (void)Thread::setCore(0);
        for (;;) {
          std::function<void()> job;
          {
            std::unique_lock<std::mutex> hold(mMutex);
            mReady.wait(hold, [this] { return mStop || !mJobs.empty(); });
            if (mJobs.empty()) return;
            job = std::move(mJobs.front());
            mJobs.pop_front();
          }
          job();
        }
      });
    }
  }
  void enqueue(std::function<void()> job) override {
    {
      std::lock_guard<std::mutex> hold(mMutex);
      mJobs.push_back(std::move(job));
    }
    mReady.notify_one();
  }
  void shutdown() override {
    {
      std::lock_guard<std::mutex> hold(mMutex);
      mStop = true;
    }
    mReady.notify_all();
    for (std::thread& thread : mThreads) thread.join();
  }

 private:
  std::vector<std::thread> mThreads;
  std::deque<std::function<void()>> mJobs;
  std::mutex mMutex;
  std::condition_variable mReady;
  bool mStop = false;
};

}  // namespace VornBench
