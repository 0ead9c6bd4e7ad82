#include "core/on_threads.h"

#include <pthread.h>

#include <exception>
#include <vector>

namespace {

// One piece of the work and what it threw. Kept by the caller, which
// outlives the thread: a std::thread's state is freed on its own thread,
// whose first free makes it a heap of its own (a few calls, for nothing).
struct Piece {
  const std::function<void(int)>* work = nullptr;
  int index = 0;
  std::exception_ptr thrown;
  pthread_t thread{};
  bool started = false;
};

void* runPiece(void* argument) {
  Piece& piece = *static_cast<Piece*>(argument);
  try {
    (*piece.work)(piece.index);
  } catch (...) {
    piece.thrown = std::current_exception();
  }
  return nullptr;
}

}  // namespace

void onThreads(int count, const std::function<void(int)>& work) {
  std::vector<Piece> pieces(static_cast<std::size_t>(count));
  for (int t = 0; t < count; ++t) {
    Piece& piece = pieces[static_cast<std::size_t>(t)];
    piece.work = &work;
    piece.index = t;
    if (t == count - 1) break;
    piece.started =
        pthread_create(&piece.thread, nullptr, runPiece, &piece) == 0;
    if (!piece.started) runPiece(&piece);
  }
  // The last piece runs here: the first thread made often shares this
  // one's core and starts only once this one is done with it or waits.
  if (count > 0) runPiece(&pieces.back());
  for (Piece& piece : pieces) {
    if (piece.started) pthread_join(piece.thread, nullptr);
  }
  for (const Piece& piece : pieces) {
    if (piece.thrown) std::rethrow_exception(piece.thrown);
  }
}
