// Data files mapped into the node pool's text instead of read into it:
// nothing copied, no page zeroed. Each is mapped only under a read lease,
// so that nothing changes it while it is: a writer that opens or truncates
// it waits until the pages are copied to the run's own memory, at the same
// address, and the lease is let go. Where no lease can be had the caller
// reads the file as before.

#ifndef REVIEWS_STORAGE_MAPPED_FILES_H_
#define REVIEWS_STORAGE_MAPPED_FILES_H_

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "storage/data_file_names.h"
#include "storage/file_system.h"
#include "storage/file_version.h"
#include "storage/lease_breaks.h"

class MappedFiles {
 public:
  explicit MappedFiles(const FileSystem& fs) : fs_(fs) {}
  // Each range becomes plain memory of zeros again, as the pool hands its
  // room out, before the descriptors (the caller's) close.
  ~MappedFiles();
  MappedFiles(const MappedFiles&) = delete;
  MappedFiles& operator=(const MappedFiles&) = delete;

  // Maps data file `file`, open for reading as `fd` and found as `info`,
  // into fresh page-aligned text of the node pool, with `content` set to
  // its bytes. False, and nothing held, where no lease can be had: leases
  // not answered here, an empty file, a network file system, a file of
  // another user (without CAP_LEASE), one a writer has open, or one that
  // changed since `info`.
  bool map(int file, int fd, const struct stat& info,
           std::string_view& content);

  // Whether `file` is mapped and still under its lease with no writer
  // waiting: it holds what was mapped, and nobody can change it until the
  // next answer.
  bool untouched(int file) const;
  // Whether this run has not let go of `file`'s lease (a writer may be
  // waiting, or the kernel may have taken it back unanswered: untouched
  // asks the kernel).
  bool leased(int file) const { return mappings_[file].leased; }
  // Whether `file` was found changed when its lease went: the kernel took
  // the lease back unanswered, and what the run holds of it may not be
  // what it loaded.
  bool changed(int file) const { return mappings_[file].changed; }

  // For each lease a writer waits on: the pages copied to memory of the
  // run's own at the same address, then the lease let go. A copy that
  // cannot be made keeps the lease, to be tried again at the next answer.
  void answerBreaks();
  // The same for `file` whether or not a writer waits, before its
  // descriptor closes.
  void letGo(int file);
  // The range of `file` becomes zeros again, its bytes no longer needed,
  // so that the descriptor's close is the file's last use.
  void release(int file);

 private:
  struct Mapping {
    int fd = -1;
    char* at = nullptr;
    std::size_t size = 0;  // in whole pages
    FileVersion mapped;    // as it was when mapped
    std::atomic<bool> leased{false};
    bool changed = false;
  };

  void letGoAll();
  void letGo(Mapping& mapping);
  void release(Mapping& mapping);

  const FileSystem& fs_;
  // The file system last found to be no network one.
  std::optional<dev_t> localDevice_;
  std::array<Mapping, kDataFileCount> mappings_;
  std::mutex mutex_;
  // Registered once a file is mapped, so that the program's answer reaches
  // this run's files.
  std::unique_ptr<LeaseHolder> holder_;
};

#endif  // REVIEWS_STORAGE_MAPPED_FILES_H_
