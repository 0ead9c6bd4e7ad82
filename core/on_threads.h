// Work split over threads: the parse's pieces, the index build's shares,
// the listings' searches and the save's six files. Each piece runs on a
// thread of its own but the last, which runs here; where no thread can be
// had, here too.

#ifndef REVIEWS_CORE_ON_THREADS_H_
#define REVIEWS_CORE_ON_THREADS_H_

#include <functional>

// Runs work(0) ... work(count - 1) at once and returns when all are done.
// The last piece runs here, and the first thread made often waits for this
// thread's core until that piece is done: where pieces differ, the last
// should be the smallest.
// What a piece throws (running out of memory) is thrown here once all are
// done.
void onThreads(int count, const std::function<void(int)>& work);

#endif  // REVIEWS_CORE_ON_THREADS_H_
