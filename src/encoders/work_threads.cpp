/*
 * Keeps one process-wide count of threads at work, shared by AtWork and Helper. AtWork adds the
 * calling thread unless its thread-local flag shows it is counted already. Helper takes a slot
 * before launching its thread, which gives it back when the work ends.
 */
#include "encoders/work_threads.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>

namespace work_threads {
namespace {

std::atomic<unsigned> at_work{0};
thread_local bool counted = false;

}  // namespace

unsigned usable_cores() {
  static const unsigned cores = [] {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
  }();
  return cores;
}

AtWork::AtWork() : counted_(!counted) {
  if (counted_) {
    counted = true;
    ++at_work;
  }
}

AtWork::~AtWork() {
  if (counted_) {
    counted = false;
    --at_work;
  }
}

Helper::~Helper() {
  if (thread_.joinable()) thread_.join();
}

bool Helper::start(std::function<void()> work) {
  const unsigned cores = usable_cores();
  unsigned now = at_work.load();
  // A failed exchange reloads now, so the core limit is tested again before each retry.
  do {
    if (now >= cores) return false;
  } while (!at_work.compare_exchange_weak(now, now + 1));
  try {
    thread_ = std::thread([this, work = std::move(work)] {
      counted = true;  // the slot taken above is this thread's
      try {
        work();
      } catch (...) {
        // An exception leaving the thread's function would end the process, so join() rethrows it
        // in the caller.
        failed_ = std::current_exception();
      }
      --at_work;
    });
  } catch (const std::system_error&) {
    --at_work;
    return false;
  }
  return true;
}

void Helper::join() {
  if (thread_.joinable()) thread_.join();
  if (failed_) std::rethrow_exception(std::exchange(failed_, nullptr));
}

}  // namespace work_threads
