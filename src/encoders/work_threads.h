// How many threads the encoding work of this process runs on: one for each
// core it may use. The threads that encode are counted while they work; a
// helper thread beside them is started only while that leaves a core idle,
// since more threads than cores would only take turns and crowd each other's
// caches. create's workers, the candidates' second thread and method 11's
// second half all go by this one count.
#pragma once

#include <exception>
#include <functional>
#include <thread>

namespace work_threads {

// The cores this process may run on (taskset and cgroups narrow them).
unsigned usable_cores();

// Counts the calling thread among those at work while it lives; a thread
// already counted (an encoder called by an encoder) counts once.
class AtWork {
 public:
  AtWork();
  ~AtWork();
  AtWork(const AtWork&) = delete;
  AtWork& operator=(const AtWork&) = delete;

 private:
  bool counted_;
};

// A thread for work beside the caller's, counted among those at work until
// it is joined.
class Helper {
 public:
  Helper() = default;
  ~Helper();
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  // Starts work on a thread of its own and returns true, or returns false
  // and runs nothing when no core is idle or no thread is to be had.
  bool start(std::function<void()> work);
  // Waits for the work, if started, and rethrows what it threw.
  void join();

 private:
  std::thread thread_;
  std::exception_ptr failed_;
};

}  // namespace work_threads
