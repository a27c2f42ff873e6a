#include "platform/shared_work.h"

#include <pthread.h>
#include <sched.h>
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

void shareWork(size_t count, size_t workers, const char* label,
               const std::function<void(size_t worker, size_t index)>& task) {
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex failureLock;
  size_t failedIndex = count;
  std::exception_ptr failure;
  std::string name = std::string("pellix.").append(label).substr(0, 15);  // Linux keeps 15 characters
  auto work = [&](size_t worker) {
    if (worker != 0) pthread_setname_np(pthread_self(), name.c_str());
    while (!failed.load(std::memory_order_relaxed)) {
      size_t index = next.fetch_add(1);
      if (index >= count) return;
      try {
        task(worker, index);
      } catch (...) {
        std::lock_guard lock(failureLock);
        if (index < failedIndex) failedIndex = index, failure = std::current_exception();
        failed = true;
      }
    }
  };

  std::vector<std::thread> helpers;
  helpers.reserve(workers);
  for (size_t worker = 1; worker < std::min(workers, count); worker++) {
    try {
      helpers.emplace_back(work, worker);
    } catch (const std::system_error&) {
      break;  // the threads started so far and this one share the work
    }
  }
  work(0);
  for (auto& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

size_t idleWorkers(size_t processors, size_t othersRunning, size_t cap) {
  size_t idle = processors > othersRunning ? processors - othersRunning : 1;
  return std::clamp(idle, size_t(1), std::max(cap, size_t(1)));
}

namespace {

// The tasks running on the system at this instant besides the caller, from
// the fourth field of /proc/loadavg ("running/all"); `unknown` when it
// cannot be read.
size_t othersRunning(size_t unknown) {
  size_t running = 0, all = 0;
  FILE* load = fopen("/proc/loadavg", "re");
  bool read = load && fscanf(load, "%*s %*s %*s %zu/%zu", &running, &all) == 2;
  if (load) fclose(load);
  return read ? (running > 0 ? running - 1 : 0) : unknown;
}

}  // namespace

size_t usefulWorkers(size_t cap) {
  cpu_set_t allowed;
  size_t processors = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? size_t(CPU_COUNT(&allowed)) : 1;
  size_t workers = idleWorkers(processors, othersRunning(processors), cap);
  if (workers < std::min(cap, processors)) {
    // A task that runs only for a moment (the parent that has just written
    // the request, a kernel worker) is no busy processor: a second look, a
    // millisecond later, counts what still runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    workers = std::max(workers, idleWorkers(processors, othersRunning(processors), cap));
  }
  return workers;
}

}  // namespace platform
