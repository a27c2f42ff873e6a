// Independent tasks shared out among a few threads, for work that a second
// core finishes sooner, such as reading the parts of one picture.
#pragma once

#include <cstddef>
#include <functional>

namespace platform {

// Runs task(worker, index) once for every index below `count`. Up to
// `workers` threads take the indices in increasing order, each the next one
// when it is free: the calling thread is worker 0, the others are started for
// this call (named "pellix.<label>") and joined before it returns. A worker
// number is in use by one thread at a time, so it may name state that is not
// shared, such as an engine. When tasks throw, no further index is taken,
// and the exception of the lowest index that threw is rethrown once all
// have stopped. Fewer threads do the work when the system gives no more.
void shareWork(size_t count, size_t workers, const char* label,
               const std::function<void(size_t worker, size_t index)>& task);

// The threads worth starting now for work that keeps every one of them busy:
// the processors this process may run on that no other task is running on
// (the system's count of running tasks, this one aside; when that finds them
// busy, the better of two looks a millisecond apart), at most `cap`, at
// least 1. A busy machine gets one thread: a second would only take its share
// from the user's other work.
size_t usefulWorkers(size_t cap);
// The rule itself: `processors` this process may use, `othersRunning` tasks
// running on the system besides the caller.
size_t idleWorkers(size_t processors, size_t othersRunning, size_t cap);

}  // namespace platform
