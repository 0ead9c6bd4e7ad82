// A file system in memory serving every call storage makes as the kernel
// would on one local disk, owners and modes checked for the runner. It
// keeps apart what was written and what a sync made durable, so a test can
// cut the power at any call and go on as a reboot would find it.

#ifndef REVIEWS_TESTING_MEMORY_FILE_SYSTEM_H_
#define REVIEWS_TESTING_MEMORY_FILE_SYSTEM_H_

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "storage/file_system.h"

// What a power cut keeps of what no sync made durable.
enum class PowerCut {
  kDurableOnly,  // nothing: each file's data and each folder's entries as
                 // last synced
  kAnyPrefix,    // of each file's writes since its sync, a prefix; of each
                 // folder entry's changes since its folder's sync, a prefix
                 // (names one rename changed together, together): each
                 // file and entry drawn on its own from the seed, so that a
                 // rename may be kept and its file's data not
  kZeroTail,     // as kDurableOnly, but a file that grew since its sync
                 // keeps its new size, the part past its synced data zeros
};

class MemoryFileSystem : public FileSystem {
 public:
  // An empty root folder of the runner's (geteuid, getegid), mode 0755;
  // the working folder is the root.
  MemoryFileSystem();
  ~MemoryFileSystem() override;
  MemoryFileSystem(const MemoryFileSystem&) = delete;
  MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

#define REVIEWS_DECLARE_CALL(Result, name, parameters, arguments) \
  Result name parameters const override;
  REVIEWS_SYSTEM_CALLS(REVIEWS_DECLARE_CALL)
#undef REVIEWS_DECLARE_CALL
  int listFolder(int folder, std::string_view prefix,
                 std::vector<std::string>* names) const override;
  // A writer here never waits on a lease, and a mapping is a copy of the
  // bytes: a break needs no answer in time.
  bool leasesAnswered() const override { return true; }
  // The copy's room is the caller's memory all along: only zeroed again.
  void unmapFile(void* at, std::size_t size) const override;

  // Laying files down and reading them back, for tests: paths are absolute
  // or from the working folder, links are followed but the last name's,
  // and no permission is checked. What is laid down is durable at once.
  // Each returns 0 or the error number.
  int makeFolder(const std::string& path, mode_t mode = 0755);
  int writeFile(const std::string& path, std::string_view content,
                mode_t mode = 0644);
  int makeSymlink(const std::string& target, const std::string& path);
  int makeHardLink(const std::string& existing, const std::string& path);
  int remove(const std::string& path);  // a file, a link or an empty folder
  int changeOwner(const std::string& path, uid_t owner, gid_t group);
  // The content of the file `path` leads to; "" when there is none.
  std::string readFile(const std::string& path) const;
  // The same without a copy, valid until the file next changes.
  std::string_view viewFile(const std::string& path) const;
  bool exists(const std::string& path) const;  // the last link not followed
  // The names in folder `path`, sorted; none when it is not a folder.
  std::vector<std::string> list(const std::string& path) const;
  // The same names handed to `visit` in place, in order, until it returns
  // false; valid only during the call.
  void visitNames(const std::string& path,
                  const std::function<bool(std::string_view)>& visit) const;

  // The file system as a reboot finds it after a power cut now: no open
  // files, no locks, and of what was not synced only what `cut` keeps.
  std::unique_ptr<MemoryFileSystem> afterPowerCut(PowerCut cut,
                                                  uint64_t seed = 0) const;

  // Descriptors are numbered from here up, clear of any the process holds.
  static constexpr int kFirstDescriptor = 1 << 24;

  struct Node;
  struct OpenFile;

 private:
  struct Walk;
  struct Copy;

  // The runner's identity and umask as `from` has them, no root folder yet.
  explicit MemoryFileSystem(const MemoryFileSystem& from, int);

  int walk(int at, const char* path, bool followLast, Walk& found) const;
  int walkFrom(Node* start, std::string_view path, bool followLast,
               Walk& found) const;
  OpenFile* openFile(int fd) const;
  OpenFile& openedAt(std::size_t place) const;
  void breakLeases(const Node& node) const;
  bool may(const Node& node, int access) const;
  int insert(Node* folder, std::string_view name, Node* node) const;
  Node* newNode(mode_t mode) const;
  void touch(Node& node, bool content) const;
  int pathOp(const std::string& path, bool followLast, Walk& found) const;
  const Node* regularAt(const std::string& path) const;
  // The file system's own copy of `name`, which lives as long as it does.
  std::string_view intern(std::string_view name) const;

  // One call at a time: the save calls from threads of its own, but only
  // for large files, and every call is short. A waiter spins, yielding,
  // so that the usual call, never waited on, costs one atomic exchange
  // rather than a mutex's calls into the C library.
  class CallLock {
   public:
    void lock() {
      while (taken_.test_and_set(std::memory_order_acquire)) {
        std::this_thread::yield();
      }
    }
    void unlock() { taken_.clear(std::memory_order_release); }

   private:
    std::atomic_flag taken_;  // clear until taken
  };

  mutable CallLock mutex_;
  uid_t uid_;
  gid_t gid_;
  std::vector<gid_t> groups_;
  mode_t umask_;
  // Every node ever made, kept until the file system goes: one a name no
  // longer leads to may still be open.
  mutable std::vector<Node*> nodes_;
  mutable std::vector<std::unique_ptr<Node[]>> blocks_;  // made a few at once
  // Every name ever given, shared with the file systems power cuts leave
  // of this one, whose entries name the same.
  struct Names;
  std::shared_ptr<Names> names_;
  Node* root_ = nullptr;
  // By descriptor, from kFirstDescriptor on, in blocks that never move, so
  // that a lock may name its open file; none is ever used twice.
  static constexpr std::size_t kOpenPerBlock = 64;
  mutable std::vector<std::unique_ptr<OpenFile[]>> openBlocks_;
  mutable std::size_t opened_ = 0;
  mutable ino_t nextInode_ = 2;
  mutable long clock_ = 0;
};

#endif  // REVIEWS_TESTING_MEMORY_FILE_SYSTEM_H_
