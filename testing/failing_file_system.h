// File-system fakes that carry their own state, so a test may hold several
// and stack them. FailingFileSystem passes every call on, counted, failing
// those numbered in `failAt` (a close still closes); FileSystemWithoutExchange
// refuses renames with flags (EINVAL), as NFS does; FileSystemWithLeases
// lets the kernel's files be mapped in-process.

#ifndef REVIEWS_TESTING_FAILING_FILE_SYSTEM_H_
#define REVIEWS_TESTING_FAILING_FILE_SYSTEM_H_

#include <cerrno>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "storage/file_system.h"

struct FailingCalls {
  std::vector<long> failAt{};  // counting from 1
  int error = EIO;
  // Run before each call, with its name and its number: where a test plays
  // someone who changes the folder while the run works in it.
  std::function<void(const std::string& call, long number)> before{};
};

class FailingFileSystem : public ForwardingFileSystem {
 public:
  explicit FailingFileSystem(FailingCalls setup = {},
                             const FileSystem& inner = realFileSystem())
      : ForwardingFileSystem(inner), setup_(std::move(setup)) {}

  // Each call's name so far, in order.
  std::vector<std::string> calls() const;
  // Counts afresh from here, failing as `setup` says.
  void restart(FailingCalls setup);

  int close(int fd) const override;

 protected:
  bool intercept(const char* call) const override;

 private:
  mutable std::mutex mutex_;  // the save calls from threads of its own
  FailingCalls setup_;
  mutable std::vector<std::string> calls_;
};

class FileSystemWithoutExchange : public ForwardingFileSystem {
 public:
  explicit FileSystemWithoutExchange(const FileSystem& inner = realFileSystem())
      : ForwardingFileSystem(inner) {}

  int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                unsigned flags) const override;
};

// The files beneath mapped under leases as the program maps them, for a
// test in which no other process writes them: no break ever comes that
// would need an answer.
class FileSystemWithLeases : public ForwardingFileSystem {
 public:
  explicit FileSystemWithLeases(const FileSystem& inner = realFileSystem())
      : ForwardingFileSystem(inner) {}

  bool leasesAnswered() const override { return true; }
};

#endif  // REVIEWS_TESTING_FAILING_FILE_SYSTEM_H_
