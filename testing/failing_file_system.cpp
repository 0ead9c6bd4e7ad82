/*
 * Records calls under a lock and decides by a call's number whether it fails, so a test can first
 * count a run's calls and then restart with a chosen one failing.
 */
#include "testing/failing_file_system.h"

#include <algorithm>

std::vector<std::string> FailingFileSystem::calls() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return calls_;
}

void FailingFileSystem::restart(FailingCalls setup) {
  std::lock_guard<std::mutex> hold(mutex_);
  setup_ = std::move(setup);
  calls_.clear();
}

bool FailingFileSystem::intercept(const char* call) const {
  long number;
  std::function<void(const std::string&, long)> before;
  bool fail;
  int error;
  {
    // Everything needed is copied out under the lock, so that `before` runs without it and may
    // itself use calls() or restart().
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.emplace_back(call);
    number = static_cast<long>(calls_.size());
    before = setup_.before;
    fail = std::find(setup_.failAt.begin(), setup_.failAt.end(), number) !=
           setup_.failAt.end();
    error = setup_.error;
  }
  if (before) before(call, number);
  if (!fail) return false;
  // Set last, because `before` may change errno.
  errno = error;
  return true;
}

// Closes first, so a failure reported here leaks no descriptor.
int FailingFileSystem::close(int fd) const {
  int result = inner().close(fd);
  return intercept("close") ? -1 : result;
}

int FileSystemWithoutExchange::renameat2(int fromFolder, const char* from,
                                         int toFolder, const char* to,
                                         unsigned flags) const {
  if (flags != 0) {
    errno = EINVAL;
    return -1;
  }
  return ForwardingFileSystem::renameat2(fromFolder, from, toFolder, to, flags);
}
