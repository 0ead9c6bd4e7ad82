#include "core/on_threads.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <exception>
#include <mutex>
#include <new>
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
  void* stack = nullptr;
};

// The threads' stacks, made here and kept for the next work once their
// thread is done: a stack of the library's own is given back as its
// thread ends, with a call that waits for every core running the process
// to forget its pages (0.15 ms of the save's six threads).
constexpr std::size_t kStackSize = std::size_t{2} << 20;

std::mutex stacksHeld;
std::vector<void*>& spareStacks() {
  static std::vector<void*>* spare = new std::vector<void*>;
  return *spare;
}

// A stack above a page that faults, as the library's own have; null when
// none can be made (the library then makes one).
void* takeStack() {
  std::lock_guard<std::mutex> hold(stacksHeld);
  std::vector<void*>& spare = spareStacks();
  if (!spare.empty()) {
    void* stack = spare.back();
    spare.pop_back();
    return stack;
  }
  std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* room = mmap(nullptr, page + kStackSize, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (room == MAP_FAILED) return nullptr;
  if (mprotect(room, page, PROT_NONE) != 0) {
    munmap(room, page + kStackSize);
    return nullptr;
  }
  return static_cast<char*>(room) + page;
}

// Never throws: it runs while threads still to be joined use the pieces.
// Without room to keep it, the stack is given back.
void keepStack(void* stack) {
  std::lock_guard<std::mutex> hold(stacksHeld);
  try {
    spareStacks().push_back(stack);
  } catch (const std::bad_alloc&) {
    std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    munmap(static_cast<char*>(stack) - page, page + kStackSize);
  }
}

void* runPiece(void* argument) {
  Piece& piece = *static_cast<Piece*>(argument);
  try {
    (*piece.work)(piece.index);
  } catch (...) {
    piece.thrown = std::current_exception();
  }
  return nullptr;
}

// Starts `piece` on a thread of its own; false where none can be had.
bool start(Piece& piece) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  piece.stack = takeStack();
  if (piece.stack != nullptr) {
    pthread_attr_setstack(&attributes, piece.stack, kStackSize);
  }
  piece.started =
      pthread_create(&piece.thread, &attributes, runPiece, &piece) == 0;
  pthread_attr_destroy(&attributes);
  return piece.started;
}

}  // namespace

void onThreads(int count, const std::function<void(int)>& work) {
  std::vector<Piece> pieces(static_cast<std::size_t>(count));
  for (int t = 0; t < count; ++t) {
    Piece& piece = pieces[static_cast<std::size_t>(t)];
    piece.work = &work;
    piece.index = t;
    if (t == count - 1) break;
    if (!start(piece)) runPiece(&piece);
  }
  // The last piece runs here: the first thread made often shares this
  // one's core and starts only once this one is done with it or waits.
  if (count > 0) runPiece(&pieces.back());
  for (Piece& piece : pieces) {
    if (piece.started) pthread_join(piece.thread, nullptr);
    if (piece.stack != nullptr) keepStack(piece.stack);
  }
  for (const Piece& piece : pieces) {
    if (piece.thrown) std::rethrow_exception(piece.thrown);
  }
}
