// A file-system table for tests: every call goes to the real one, counted,
// except those numbered in `failAt`, which fail with `error` and do
// nothing (a close still closes). It can also act as a filesystem that has
// no exchange of names (renames with flags give EINVAL, as on NFS), and
// run a step of the test's own before any call, to change the folder at
// that very moment. One such table serves the whole process: set it up
// before a session.

#ifndef REVIEWS_TESTING_FAILING_FILE_SYSTEM_H_
#define REVIEWS_TESTING_FAILING_FILE_SYSTEM_H_

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "storage/file_system.h"

struct FailingCalls {
  std::vector<long> failAt{};  // counting from 1
  int error = EIO;
  bool exchange = true;  // false: no RENAME_EXCHANGE nor RENAME_NOREPLACE
  // Run before each call, with its name and its number: where a test plays
  // someone who changes the folder while the run works in it.
  std::function<void(const std::string& call, long number)> before{};
  // Filled in as the calls come: each call's name, in order.
  std::vector<std::string> calls{};
};

// Starts counting afresh with `setup`.
void resetFailingCalls(const FailingCalls& setup);
// What was called since.
const FailingCalls& failingCalls();

const FileSystem& failingFileSystem();

#endif  // REVIEWS_TESTING_FAILING_FILE_SYSTEM_H_
