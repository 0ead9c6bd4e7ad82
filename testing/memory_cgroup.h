// A memory cgroup of a test's own for runs of the program, made below the
// test's memory cgroup and removed with the object, where the machine lets
// a test make one (as root, on a hierarchy mounted writable); a test that
// needs it skips when it could not be made.

#ifndef REVIEWS_TESTING_MEMORY_CGROUP_H_
#define REVIEWS_TESTING_MEMORY_CGROUP_H_

#include <cstdint>
#include <string>

class ScratchMemoryCgroup {
 public:
  explicit ScratchMemoryCgroup(std::uint64_t limitBytes);
  ~ScratchMemoryCgroup();
  ScratchMemoryCgroup(const ScratchMemoryCgroup&) = delete;
  ScratchMemoryCgroup& operator=(const ScratchMemoryCgroup&) = delete;

  // The folder a run joins (ProcessOptions::cgroup); empty when none could
  // be made.
  const std::string& folder() const { return folder_; }
  // Why none could be made.
  const std::string& why() const { return why_; }

 private:
  std::string folder_;
  std::string why_;
};

#endif  // REVIEWS_TESTING_MEMORY_CGROUP_H_
