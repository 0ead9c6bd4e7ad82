#include "storage/mapped_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstring>

#include "core/node_pool.h"

namespace {

// File systems where a lease is refused, or does not keep other machines'
// writers out: NFS, SMB and CIFS, FUSE.
bool remote(const struct statfs& where) {
  constexpr long kRemote[] = {0x6969, 0x517B, 0xFF534D42, 0xFE534D42,
                              0x65735546};
  for (long type : kRemote) {
    if (static_cast<long>(where.f_type) == type) return true;
  }
  return false;
}

// Puts fresh memory holding the same bytes in place of `size` bytes at
// `at`: the pages move in whole, so that no reader ever sees a gap. The
// bytes are copied by the kernel, which fails a page a truncation took
// away instead of raising SIGBUS; such pages stay zeros, and `whole` says
// whether any was.
bool copyInPlace(char* at, std::size_t size, bool& whole) {
  void* fresh = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (fresh == MAP_FAILED) return false;
  struct iovec to = {fresh, size};
  struct iovec from = {at, size};
  ssize_t copied = process_vm_readv(getpid(), &to, 1, &from, 1, 0);
  whole = copied >= 0 && static_cast<std::size_t>(copied) == size;
  if (mremap(fresh, size, size, MREMAP_MAYMOVE | MREMAP_FIXED, at) ==
      MAP_FAILED) {
    munmap(fresh, size);
    return false;
  }
  return true;
}

}  // namespace

MappedFiles::~MappedFiles() {
  std::lock_guard<std::mutex> hold(mutex_);
  holder_.reset();
  for (Mapping& mapping : mappings_) release(mapping);
}

void MappedFiles::release(int file) {
  std::lock_guard<std::mutex> hold(mutex_);
  release(mappings_[file]);
}

void MappedFiles::release(Mapping& mapping) {
  if (mapping.at == nullptr) return;
  fs_.unmapFile(mapping.at, mapping.size);
  mapping.at = nullptr;
  mapping.size = 0;
  // The lease goes with the descriptor.
  mapping.leased = false;
  mapping.fd = -1;
}

bool MappedFiles::map(int file, int fd, const struct stat& info,
                      std::string_view& content) {
  if (!fs_.leasesAnswered() || info.st_size <= 0) return false;
  // Asked once per file system: the six usually share one.
  if (!localDevice_ || *localDevice_ != info.st_dev) {
    struct statfs where;
    if (fs_.fstatfs(fd, &where) != 0 || remote(where)) return false;
    localDevice_ = info.st_dev;
  }
  if (fs_.fcntl(fd, F_SETLEASE, F_RDLCK) != 0) return false;
  std::size_t size = static_cast<std::size_t>(info.st_size);
  std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::size_t pages = (size + page - 1) / page * page;
  // A writer may have come and gone before the lease.
  struct stat now;
  bool mapped = fs_.fstat(fd, &now) == 0 && versionOf(now) == versionOf(info) &&
                pages + page < nodePool().textRoomLeft();
  char* at = nullptr;
  if (mapped) {
    char* room = nodePool().reserveText(pages + page - 1);
    auto place = reinterpret_cast<std::uintptr_t>(room);
    at = reinterpret_cast<char*>((place + page - 1) / page * page);
    mapped = fs_.mapFile(at, size, fd) == 0;
  }
  if (!mapped) {
    fs_.fcntl(fd, F_SETLEASE, F_UNLCK);
    return false;
  }
  std::lock_guard<std::mutex> hold(mutex_);
  Mapping& mapping = mappings_[file];
  mapping.fd = fd;
  mapping.at = at;
  mapping.size = pages;
  mapping.mapped = versionOf(info);
  mapping.leased = true;
  if (!holder_) {
    holder_ = std::make_unique<LeaseHolder>(
        [this](bool everyLease) { everyLease ? letGoAll() : answerBreaks(); });
  }
  content = {at, size};
  return true;
}

bool MappedFiles::untouched(int file) const {
  const Mapping& mapping = mappings_[file];
  return mapping.leased && fs_.fcntl(mapping.fd, F_GETLEASE, 0) == F_RDLCK;
}

void MappedFiles::answerBreaks() {
  std::lock_guard<std::mutex> hold(mutex_);
  for (Mapping& mapping : mappings_) {
    // A lease that cannot be asked about is taken as broken.
    if (mapping.leased && fs_.fcntl(mapping.fd, F_GETLEASE, 0) != F_RDLCK) {
      letGo(mapping);
    }
  }
}

void MappedFiles::letGo(int file) {
  std::lock_guard<std::mutex> hold(mutex_);
  letGo(mappings_[file]);
}

void MappedFiles::letGoAll() {
  std::lock_guard<std::mutex> hold(mutex_);
  for (Mapping& mapping : mappings_) letGo(mapping);
}

void MappedFiles::letGo(Mapping& mapping) {
  if (!mapping.leased) return;
  // A writer waits until the lease goes, so the copy is of the bytes
  // loaded; unless the run was kept from answering (stopped from outside)
  // until the kernel took the lease back and let the writer in.
  struct stat now;
  bool same =
      fs_.fstat(mapping.fd, &now) == 0 && versionOf(now) == mapping.mapped;
  bool whole = false;
  if (!copyInPlace(mapping.at, mapping.size, whole)) return;
  if (!same || !whole) mapping.changed = true;
  mapping.leased = false;
  fs_.fcntl(mapping.fd, F_SETLEASE, F_UNLCK);
}
