/*
 * Tests platform::shareWork, which runs a function once for each index below a count, spread over
 * a number of workers, and the two functions that choose how many workers to use. The tests check
 * that each index runs exactly once, that one worker never runs two tasks at once, where worker 0
 * and the other workers run, and how the helper threads are named. They also check that a failure
 * stops the work and that the lowest failing index is rethrown. Meeting lets a test prove that two
 * tasks ran at the same time without hanging when they did not.
 */
#include "platform/shared_work.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Counts arrivals; each arrival waits, with a deadline, until `expected` have come.
class Meeting {
 public:
  explicit Meeting(int expected) : expected_(expected) {}
  // Returns true once `expected` arrivals have been counted, or false if the 30-second deadline
  // passes first. notify_all wakes the earlier arrivals so they recheck the count. The count never
  // resets, so a Meeting serves only one rendezvous: any later arrival returns true at once.
  bool arriveAndWait() {
    std::unique_lock lock(mutex_);
    arrived_++;
    changed_.notify_all();
    return changed_.wait_for(lock, 30s, [&] { return arrived_ >= expected_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0, expected_;
};

TEST(ShareWork, RunsEveryIndexOnceWithEachWorkerOnOneThreadAtATime) {
  for (size_t workers : {1u, 2u, 3u}) {
    SCOPED_TRACE(workers);
    constexpr size_t count = 200;
    std::vector<std::atomic<int>> runs(count);
    // One flag per worker, set while that worker is inside a task.
    std::vector<std::atomic<bool>> busy(workers);
    std::atomic<int> overlaps{0};
    platform::shareWork(count, workers, "test", [&](size_t worker, size_t index) {
      ASSERT_LT(worker, workers);
      // exchange sets the flag and returns its old value, so a true result means the same worker
      // was already running another task. The yield below widens that window.
      if (busy[worker].exchange(true)) overlaps++;
      runs[index]++;
      std::this_thread::yield();
      busy[worker] = false;
    });
    EXPECT_EQ(overlaps, 0);
    for (size_t index = 0; index < count; index++) EXPECT_EQ(runs[index], 1) << index;
  }
}

TEST(ShareWork, TwoWorkersRunAtOnceTheHelperNamedAfterTheWork) {
  // Each of the two first tasks waits for the other to start: one thread alone
  // would wait out the deadline.
  Meeting both(2);
  std::atomic<bool> met[2] = {false, false};
  std::string helperName;
  auto caller = std::this_thread::get_id();
  platform::shareWork(2, 2, "text", [&](size_t worker, size_t index) {
    // With a count of 2, each index runs once, so `met` is indexed by task rather than by worker.
    met[index] = both.arriveAndWait();
    if (worker == 0) {
      EXPECT_EQ(std::this_thread::get_id(), caller);
    } else {
      // The buffer is 16 bytes because a Linux thread name holds at most 15 characters plus the
      // terminator.
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      helperName = name;
    }
  });
  EXPECT_TRUE(met[0]);
  EXPECT_TRUE(met[1]);
  // The helper is named "pellix." followed by the name passed to shareWork.
  EXPECT_EQ(helperName, "pellix.text");
}

TEST(ShareWork, NoMoreThreadsThanIndicesFewerWorkersThanAsked) {
  std::thread::id ranOn;
  // Only one index, so only worker 0 is used even though four were asked for, and it runs on the
  // caller's thread.
  platform::shareWork(1, 4, "test", [&](size_t worker, size_t) {
    EXPECT_EQ(worker, 0u);
    ranOn = std::this_thread::get_id();
  });
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  int runs = 0;
  // A count of zero never calls the function.
  platform::shareWork(0, 2, "test", [&](size_t, size_t) { runs++; });
  EXPECT_EQ(runs, 0);
}

TEST(ShareWork, AFailureStopsTheWorkAndTheLowestFailingIndexIsRethrown) {
  // One worker: the indices after the failing one are not taken.
  std::vector<size_t> ran;
  try {
    platform::shareWork(5, 1, "test", [&](size_t, size_t index) {
      ran.push_back(index);
      if (index == 2) throw std::runtime_error("part 2");
    });
    FAIL() << "nothing was thrown";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "part 2");
  }
  // With a single worker the indices run in order, so 3 and 4 are never started once 2 throws.
  EXPECT_EQ(ran, (std::vector<size_t>{0, 1, 2}));

  // Two workers whose tasks both fail, the later index first: the earlier is rethrown.
  Meeting both(2);
  std::atomic<bool> laterThrown{false};
  try {
    platform::shareWork(10, 2, "test", [&](size_t, size_t index) {
      // The first two tasks meet, so each worker holds one of them. A lone thread throws instead
      // of hanging.
      if (!both.arriveAndWait()) throw std::runtime_error("one thread alone");
      if (index == 1) {
        laterThrown = true;
        throw std::runtime_error("part 1");
      }
      while (!laterThrown) std::this_thread::yield();
      throw std::runtime_error("part 0");
    });
    FAIL() << "nothing was thrown";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "part 0");
  }
}

TEST(ShareWork, WorkersAreTheProcessorsNothingElseRunsOnWithinOneAndTheCap) {
  struct Case {
    size_t processors, othersRunning, cap, workers;
  } cases[] = {
      {2, 0, 2, 2}, {2, 1, 2, 1}, {2, 5, 2, 1}, {8, 2, 2, 2}, {8, 7, 4, 1},
      {1, 0, 2, 1}, {4, 0, 0, 1}, {4, 1, 8, 3},
  };
  // Each case is the processors minus the others running, held between 1 and the cap. For example,
  // {8, 2, 2} gives 6, capped to 2. {2, 5, 2} goes below zero and is raised to 1. {4, 0, 0} has a
  // cap of 0 and still gets 1.
  for (auto& c : cases)
    EXPECT_EQ(platform::idleWorkers(c.processors, c.othersRunning, c.cap), c.workers)
        << c.processors << " processors, " << c.othersRunning << " others running, cap " << c.cap;
}

TEST(ShareWork, UsefulWorkersAreAtLeastOneAndAtMostTheCap) {
  for (size_t cap : {0u, 1u, 2u, 64u}) {
    size_t workers = platform::usefulWorkers(cap);
    EXPECT_GE(workers, 1u) << cap;
    // max keeps the bound at 1 when the cap is 0.
    EXPECT_LE(workers, std::max(cap, size_t(1))) << cap;
    EXPECT_LE(workers, std::thread::hardware_concurrency()) << cap;
  }
}

}  // namespace
