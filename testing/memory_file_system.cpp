#include "testing/memory_file_system.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <set>
#include <utility>

namespace {

constexpr int kMostLinks = 40;  // as the kernel follows at most
// Room for the nodes of a session or two, so that the list of them is not
// copied as it grows; the nodes themselves are made this many at once.
constexpr std::size_t kFirstNodes = 64;
constexpr std::size_t kNodesPerBlock = 16;
// Room for the blocks of open files a few sessions make.
constexpr std::size_t kFirstOpenBlocks = 4;
constexpr long kEpoch = 1700000000;
const dev_t kDevice = makedev(0, 0x7e);

int fail(int error) {
  errno = error;
  return -1;
}

}  // namespace

// A change to a file's data since its last sync: bytes written at an
// offset, or the size cut or grown to `size`.
struct Change {
  off_t offset = 0;
  std::string bytes;
  off_t size = -1;  // >= 0 for a truncation

  void applyTo(std::string& data) const {
    if (size >= 0) {
      data.resize(static_cast<std::size_t>(size), '\0');
      return;
    }
    std::size_t end = static_cast<std::size_t>(offset) + bytes.size();
    if (data.size() < end) data.resize(end, '\0');
    data.replace(static_cast<std::size_t>(offset), bytes.size(), bytes);
  }
};

Change truncation(off_t size) {
  Change change;
  change.size = size;
  return change;
}

// Names compared byte by byte here, ordered as memcmp orders them: this
// file system's own compares are none of what a fuzzer learns from.
// Looked along from the end: names made from one prefix (temporaries, set
// aside journals) differ there.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = a.size(); i > 0; --i) {
    if (a[i - 1] != b[i - 1]) return false;
  }
  return true;
}

bool nameBefore(std::string_view a, std::string_view b) {
  std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (a[i] != b[i]) {
      return static_cast<unsigned char>(a[i]) <
             static_cast<unsigned char>(b[i]);
    }
  }
  return a.size() < b.size();
}

// A folder's entries, sorted by name in one block: few enough that looking
// along it is quicker than a tree, and copying it is one allocation. The names
// are the file system's own (MemoryFileSystem::intern), so that copying
// them costs nothing.
class Entries {
 public:
  using Entry = std::pair<std::string_view, MemoryFileSystem::Node*>;

  // Looked up by equality, lengths first: names rarely share one, so few
  // are compared byte by byte.
  MemoryFileSystem::Node* find(std::string_view name) const {
    auto at = equal(name);
    return at != entries_.end() ? at->second : nullptr;
  }
  // The entry's own copy of `name`, for a change to it; "" when there is
  // no such entry.
  std::string_view stored(std::string_view name) const {
    auto at = equal(name);
    return at != entries_.end() ? at->first : std::string_view();
  }
  // Sets `name` to `node`, or removes it for null.
  void set(std::string_view name, MemoryFileSystem::Node* node) {
    auto at = entries_.begin() + (equal(name) - entries_.cbegin());
    if (at != entries_.end()) {
      if (node == nullptr) {
        entries_.erase(at);
      } else {
        at->second = node;
      }
    } else if (node != nullptr) {
      constexpr std::size_t kFirstEntries = 8;
      if (entries_.empty()) entries_.reserve(kFirstEntries);
      entries_.emplace(lowerBound(name), name, node);
    }
  }
  bool empty() const { return entries_.empty(); }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<Entry>::const_iterator equal(std::string_view name) const {
    return std::find_if(
        entries_.begin(), entries_.end(),
        [name](const Entry& entry) { return sameName(entry.first, name); });
  }
  std::vector<Entry>::iterator lowerBound(std::string_view name) {
    return std::lower_bound(entries_.begin(), entries_.end(), name,
                            [](const Entry& entry, std::string_view key) {
                              return nameBefore(entry.first, key);
                            });
  }

  std::vector<Entry> entries_;
};

// A change to a folder's entries since its last sync, made at once: each
// name set to a node, or removed (null). One call changes two names of a
// folder at most (a rename within it).
struct EntryChange {
  Entries::Entry names[2];
  std::size_t count = 1;

  const Entries::Entry* begin() const { return names; }
  const Entries::Entry* end() const { return names + count; }
  void applyTo(Entries& entries) const {
    for (const auto& [name, node] : *this) entries.set(name, node);
  }
};

struct MemoryFileSystem::Node {
  std::size_t place = 0;  // in the file system's nodes_
  ino_t inode = 0;
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  nlink_t links = 0;  // names a regular file or link goes by
  timespec modified{};
  timespec changed{};
  // A regular file: its data as written, as last synced, and the changes
  // in between, in order. A link: its text in `data`. Until the data next
  // changes after a sync, what was synced is `data` itself: a file written
  // once and synced is never copied.
  std::string data;
  std::string durable;  // only while !durableIsData
  bool durableIsData = true;
  std::vector<Change> unsynced;
  // A folder: its entries as they are, as last synced, and the changes in
  // between, in order.
  Entries entries;
  Entries durableEntries;
  std::vector<EntryChange> unsyncedEntries;
  Node* parent = nullptr;  // a folder's; the root is its own
  // flock: the open file holding it exclusively, or those sharing it.
  const OpenFile* exclusive = nullptr;
  std::vector<const OpenFile*> shared;
  // Leases: the descriptors open for writing, and how many open files
  // hold a read lease (each open file says whether it does).
  int writers = 0;
  int leases = 0;

  bool folder() const { return S_ISDIR(mode); }
  bool regular() const { return S_ISREG(mode); }
  bool link() const { return S_ISLNK(mode); }

  const std::string& durableData() const {
    return durableIsData ? data : durable;
  }
  void change(Change what) {
    if (durableIsData) {
      durable = data;
      durableIsData = false;
    }
    what.applyTo(data);
    constexpr std::size_t kFirstChanges = 4;  // a file's writes till a sync
    if (unsynced.empty()) unsynced.reserve(kFirstChanges);
    unsynced.push_back(std::move(what));
  }
  // What is written is durable at once.
  void lay(std::string_view content) {
    data = content;
    durable.clear();
    durableIsData = true;
    unsynced.clear();
  }
  void changeEntries(EntryChange what) {
    what.applyTo(entries);
    // Room for a session's changes at once, kept across syncs, rather
    // than grown one doubling at a time.
    constexpr std::size_t kFirstChanges = 16;
    if (unsyncedEntries.empty()) unsyncedEntries.reserve(kFirstChanges);
    unsyncedEntries.push_back(std::move(what));
  }
  // Only what changed since the last sync is copied.
  void sync() {
    if (!unsynced.empty()) {
      durable.clear();
      durableIsData = true;
      unsynced.clear();
    }
    // The entries synced and the changes since make the entries now: a
    // few changes are made again rather than every entry copied.
    constexpr std::size_t kChangesMadeAgain = 8;
    if (unsyncedEntries.size() > kChangesMadeAgain) {
      durableEntries = entries;
    } else {
      for (const EntryChange& change : unsyncedEntries) {
        change.applyTo(durableEntries);
      }
    }
    unsyncedEntries.clear();
  }
};

struct MemoryFileSystem::OpenFile {
  Node* node = nullptr;  // null once closed
  int flags = 0;
  off_t offset = 0;
  int lock = 0;  // LOCK_SH, LOCK_EX or 0
  bool leased = false;
  bool breaking = false;  // a writer came: it goes on at once here

  bool pathOnly() const { return (flags & O_PATH) != 0; }
  bool readable() const {
    return !pathOnly() && (flags & O_ACCMODE) != O_WRONLY;
  }
  bool writable() const {
    return !pathOnly() && (flags & O_ACCMODE) != O_RDONLY;
  }
};

// Where a path leads: the folder its last name is in, that name, and what
// it names (null for nothing yet). The name lies in the path walked or in
// the walk's own `expanded`, so a walk is not copied.
struct MemoryFileSystem::Walk {
  Node* folder = nullptr;
  std::string_view name;
  Node* node = nullptr;
  bool trailingSlash = false;
  std::string expanded;  // the path with the links met so far read in

  Walk() = default;
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;
};

namespace {

// Lifts the permission checks while a test lays files down.
thread_local bool layingDown = false;

struct LayingDown {
  LayingDown() { layingDown = true; }
  ~LayingDown() { layingDown = false; }
};

void releaseLease(MemoryFileSystem::Node& node,
                  MemoryFileSystem::OpenFile& file) {
  if (file.leased) --node.leases;
  file.leased = file.breaking = false;
}

void releaseLock(MemoryFileSystem::Node& node,
                 MemoryFileSystem::OpenFile& file) {
  if (node.exclusive == &file) node.exclusive = nullptr;
  std::erase(node.shared, &file);
  file.lock = 0;
}

timespec timeAt(long tick) {
  return {kEpoch + tick / 1000000000, tick % 1000000000};
}

}  // namespace

// Kept in blocks that never move, one after another: an entry names its
// name by a view. Only a new entry's name is kept (a rename or a removal
// takes the name its folder holds), so names are not looked up again.
struct MemoryFileSystem::Names {
  static constexpr std::size_t kBlock = 1024;

  std::mutex mutex;  // file systems sharing it may be used on two threads
  std::vector<std::unique_ptr<char[]>> blocks;
  char* next = nullptr;  // in the last block
  std::size_t left = 0;

  std::string_view keep(std::string_view name) {
    std::lock_guard<std::mutex> hold(mutex);
    if (name.size() > left) {
      left = std::max(kBlock, name.size());
      blocks.push_back(std::unique_ptr<char[]>(new char[left]));
      next = blocks.back().get();
    }
    char* kept = next;
    std::copy(name.begin(), name.end(), kept);
    next += name.size();
    left -= name.size();
    return {kept, name.size()};
  }
};

MemoryFileSystem::MemoryFileSystem()
    : uid_(geteuid()),
      gid_(getegid()),
      umask_(::umask(022)),
      names_(std::make_shared<Names>()) {
  ::umask(umask_);
  int count = getgroups(0, nullptr);
  if (count > 0) {
    groups_.resize(static_cast<std::size_t>(count));
    count = getgroups(count, groups_.data());
    groups_.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  }
  nodes_.reserve(kFirstNodes);
  openBlocks_.reserve(kFirstOpenBlocks);
  root_ = newNode(S_IFDIR | 0755);
  root_->parent = root_;
  root_->links = 1;
}

MemoryFileSystem::MemoryFileSystem(const MemoryFileSystem& from, int)
    : uid_(from.uid_),
      gid_(from.gid_),
      groups_(from.groups_),
      umask_(from.umask_),
      names_(from.names_),
      nextInode_(from.nextInode_),
      clock_(from.clock_) {
  nodes_.reserve(std::max(kFirstNodes, from.nodes_.size()));
  openBlocks_.reserve(kFirstOpenBlocks);
}

MemoryFileSystem::~MemoryFileSystem() = default;

std::string_view MemoryFileSystem::intern(std::string_view name) const {
  return names_->keep(name);
}

MemoryFileSystem::Node* MemoryFileSystem::newNode(mode_t mode) const {
  std::size_t inBlock = nodes_.size() % kNodesPerBlock;
  if (inBlock == 0) blocks_.push_back(std::make_unique<Node[]>(kNodesPerBlock));
  Node* node = &blocks_.back()[inBlock];
  nodes_.push_back(node);
  node->place = nodes_.size() - 1;
  node->inode = nextInode_++;
  node->mode = mode;
  node->uid = uid_;
  node->gid = gid_;
  node->modified = node->changed = timeAt(++clock_);
  return node;
}

void MemoryFileSystem::touch(Node& node, bool content) const {
  node.changed = timeAt(++clock_);
  if (content) node.modified = node.changed;
}

bool MemoryFileSystem::may(const Node& node, int access) const {
  if (uid_ == 0 || layingDown) {
    return (access & X_OK) == 0 || node.folder() || (node.mode & 0111) != 0;
  }
  mode_t bits;
  if (uid_ == node.uid) {
    bits = (node.mode >> 6) & 7;
  } else if (node.gid == gid_ || std::find(groups_.begin(), groups_.end(),
                                           node.gid) != groups_.end()) {
    bits = (node.mode >> 3) & 7;
  } else {
    bits = node.mode & 7;
  }
  return (bits & static_cast<mode_t>(access)) == static_cast<mode_t>(access);
}

MemoryFileSystem::OpenFile* MemoryFileSystem::openFile(int fd) const {
  if (fd < kFirstDescriptor) return nullptr;
  std::size_t place = static_cast<std::size_t>(fd - kFirstDescriptor);
  if (place >= opened_) return nullptr;
  OpenFile& file = openedAt(place);
  return file.node == nullptr ? nullptr : &file;
}

MemoryFileSystem::OpenFile& MemoryFileSystem::openedAt(
    std::size_t place) const {
  return openBlocks_[place / kOpenPerBlock][place % kOpenPerBlock];
}

// A writer that opens or truncates a leased file breaks each lease on it.
// Nothing else runs while a call of this one waits, so the writer goes on
// at once; the holder's mapping is a copy, which the writer cannot change.
// Leases are few and rarely broken: the open files are looked along.
void MemoryFileSystem::breakLeases(const Node& node) const {
  if (node.leases == 0) return;
  for (std::size_t place = 0; place < opened_; ++place) {
    OpenFile& holder = openedAt(place);
    if (holder.node == &node && holder.leased) holder.breaking = true;
  }
}

int MemoryFileSystem::walk(int at, const char* path, bool followLast,
                           Walk& found) const {
  if (path[0] == '\0') return ENOENT;
  Node* start = root_;  // the working folder is the root
  if (path[0] != '/' && at != AT_FDCWD) {
    OpenFile* file = openFile(at);
    if (file == nullptr) return EBADF;
    if (!file->node->folder()) return ENOTDIR;
    start = file->node;
  }
  return walkFrom(start, path, followLast, found);
}

// One name at a time, as the kernel walks: search permission on each
// folder, links followed where they stand (the last only when asked, or
// when a slash follows it).
int MemoryFileSystem::walkFrom(Node* at, std::string_view path, bool followLast,
                               Walk& found) const {
  int links = 0;
  std::string_view rest = path;
  for (;;) {
    if (rest.starts_with('/')) {
      at = root_;
      std::size_t start = rest.find_first_not_of('/');
      if (start == std::string_view::npos) {
        found.folder = found.node = root_;
        found.name = ".";
        found.trailingSlash = true;
        return 0;
      }
      rest.remove_prefix(start);
    }
    std::size_t slash = rest.find('/');
    std::string_view name = rest.substr(0, slash);
    std::size_t after = slash == std::string_view::npos
                            ? slash
                            : rest.find_first_not_of('/', slash);
    bool last = after == std::string_view::npos;
    bool trailing = last && slash != std::string_view::npos;
    std::string_view remaining = last ? "" : rest.substr(after);
    if (!at->folder()) return ENOTDIR;
    if (!may(*at, X_OK)) return EACCES;
    Node* next = name == "."    ? at
                 : name == ".." ? at->parent
                                : at->entries.find(name);
    if (next && next->link() && (!last || followLast || trailing)) {
      if (++links > kMostLinks) return ELOOP;
      if (next->data.empty()) return ENOENT;
      std::string joined = next->data;
      if (!last) {
        joined.push_back('/');
        joined.append(remaining);
      } else if (trailing) {
        joined.push_back('/');
      }
      found.expanded = std::move(joined);
      rest = found.expanded;
      continue;
    }
    if (last) {
      if (trailing && next && !next->folder()) return ENOTDIR;
      found.folder = at;
      found.name = name;
      found.node = next;
      found.trailingSlash = trailing;
      return 0;
    }
    if (!next) return ENOENT;
    if (!next->folder()) return ENOTDIR;
    at = next;
    rest = remaining;
  }
}

int MemoryFileSystem::insert(Node* folder, std::string_view name,
                             Node* node) const {
  folder->changeEntries({{{intern(name), node}}});
  ++node->links;
  if (node->folder()) node->parent = folder;
  touch(*folder, true);
  return 0;
}

int MemoryFileSystem::openat(int at, const char* name, int flags,
                             mode_t mode) const {
  std::lock_guard<CallLock> hold(mutex_);
  if ((flags & O_TMPFILE) == O_TMPFILE) return fail(EOPNOTSUPP);
  bool pathOnly = (flags & O_PATH) != 0;
  bool create = !pathOnly && (flags & O_CREAT) != 0;
  bool exclusive = create && (flags & O_EXCL) != 0;
  Walk found;
  if (int error =
          walk(at, name, (flags & O_NOFOLLOW) == 0 && !exclusive, found)) {
    return fail(error);
  }
  Node* node = found.node;
  int access = flags & O_ACCMODE;
  if (!node) {
    if (!create) return fail(ENOENT);
    if (found.trailingSlash) return fail(EISDIR);
    if (!may(*found.folder, W_OK | X_OK)) return fail(EACCES);
    node = newNode(S_IFREG | (mode & 07777 & ~umask_));
    if ((found.folder->mode & S_ISGID) != 0) node->gid = found.folder->gid;
    insert(found.folder, found.name, node);
  } else {
    if (exclusive) return fail(EEXIST);
    if ((flags & O_DIRECTORY) != 0 && !node->folder()) return fail(ENOTDIR);
    if (node->link() && !pathOnly) return fail(ELOOP);
    if (!pathOnly) {
      if (node->folder() && (access != O_RDONLY || create)) {
        return fail(EISDIR);
      }
      int need = access == O_RDONLY   ? R_OK
                 : access == O_WRONLY ? W_OK
                                      : R_OK | W_OK;
      if ((flags & O_TRUNC) != 0) need |= W_OK;
      if (!may(*node, need)) return fail(EACCES);
      // The kernel makes such a writer wait, or fail when it asked not to.
      if ((access != O_RDONLY || (flags & O_TRUNC) != 0) && node->leases > 0) {
        breakLeases(*node);
        if ((flags & O_NONBLOCK) != 0) return fail(EWOULDBLOCK);
      }
      if ((flags & O_TRUNC) != 0 && node->regular()) {
        node->change(truncation(0));
        touch(*node, true);
      }
    }
  }
  if (opened_ % kOpenPerBlock == 0) {
    openBlocks_.push_back(std::make_unique<OpenFile[]>(kOpenPerBlock));
  }
  OpenFile& file = openedAt(opened_++);
  file.node = node;
  file.flags = flags;
  if (file.writable()) ++node->writers;
  return kFirstDescriptor + static_cast<int>(opened_ - 1);
}

int MemoryFileSystem::close(int fd) const {
  std::lock_guard<CallLock> hold(mutex_);
  OpenFile* file = openFile(fd);
  if (file == nullptr) return fail(EBADF);
  releaseLock(*file->node, *file);
  releaseLease(*file->node, *file);
  if (file->writable()) --file->node->writers;
  file->node = nullptr;
  return 0;
}

ssize_t MemoryFileSystem::read(int fd, void* room, std::size_t size) const {
  std::lock_guard<CallLock> hold(mutex_);
  OpenFile* file = openFile(fd);
  if (file == nullptr || !file->readable()) return fail(EBADF);
  if (file->node->folder()) return fail(EISDIR);
  const std::string& data = file->node->data;
  std::size_t at = static_cast<std::size_t>(file->offset);
  std::size_t count = at >= data.size() ? 0 : std::min(size, data.size() - at);
  std::memcpy(room, data.data() + at, count);
  file->offset += static_cast<off_t>(count);
  return static_cast<ssize_t>(count);
}

ssize_t MemoryFileSystem::pread(int fd, void* room, std::size_t size,
                                off_t offset) const {
  std::lock_guard<CallLock> hold(mutex_);
  OpenFile* file = openFile(fd);
  if (file == nullptr || !file->readable()) return fail(EBADF);
  if (file->node->folder()) return fail(EISDIR);
  if (offset < 0) return fail(EINVAL);
  const std::string& data = file->node->data;
  std::size_t at = static_cast<std::size_t>(offset);
  std::size_t count = at >= data.size() ? 0 : std::min(size, data.size() - at);
  std::memcpy(room, data.data() + at, count);
  return static_cast<ssize_t>(count);
}

ssize_t MemoryFileSystem::write(int fd, const void* data,
                                std::size_t size) const {
  std::lock_guard<CallLock> hold(mutex_);
  OpenFile* file = openFile(fd);
  if (file == nullptr || !file->writable()) return fail(EBADF);
  Node& node = *file->node;
  if ((file->flags & O_APPEND) != 0) {
    file->offset = static_cast<off_t>(node.data.size());
  }
  if (size == 0) return 0;
  node.change(
      {file->offset, std::string(static_cast<const char*>(data), size)});
  file->offset += static_cast<off_t>(size);
  touch(node, true);
  return static_cast<ssize_t>(size);
}

int MemoryFileSystem::fsync(int fd) const {
  std::lock_guard<CallLock> hold(mutex_);
  OpenFile* file = openFile(fd);
  if (file == nullptr || file->pathOnly()) return fail(EBADF);
  file->node->sync();
  return 0;
}

int MemoryFileSystem::fdatasync(int fd) const { return fsync(fd); }

int MemoryFileSystem::syncfs(int fd) const {
  std::lock_guard<CallLock> hold(mutex_);
  OpenFile* file = openFile(fd);
  if (file == nullptr || file->pathOnly()) return fail(EBADF);
  for (Node* node : nodes_) node->sync();
  return 0;
}

namespace {

void describe(const MemoryFileSystem::Node& node, struct stat* info) {
  *info = {};
  info->st_dev = kDevice;
  info->st_ino = node.inode;
  info->st_mode = node.mode;
  info->st_uid = node.uid;
  info->st_gid = node.gid;
  info->st_nlink = node.links;
  if (node.folder()) {
    info->st_nlink = 2;
    for (const auto& [name, child] : node.entries) {
      if (child->folder()) ++info->st_nlink;
    }
    info->st_size = 4096;
  } else {
    info->st_size = static_cast<off_t>(node.data.size());
  }
  info->st_blksize = 4096;
  info->st_blocks = (info->st_size + 4095) / 4096 * 8;
  info->st_mtim = node.modified;
  info->st_atim = node.modified;
  info->st_ctim = node.changed;
}

}  // namespace

int MemoryFileSystem::fstat(int fd, struct stat* info) const {
  std::lock_guard<CallLock> hold(mutex_);
  OpenFile* file = openFile(fd);
  if (file == nullptr) return fail(EBADF);
  describe(*file->node, info);
  return 0;
}

int MemoryFileSystem::fstatat(int folder, const char* name, struct stat* info,
                              int flags) const {
  std::lock_guard<CallLock> hold(mutex_);
  if ((flags & ~(AT_SYMLINK_NOFOLLOW | AT_EMPTY_PATH)) != 0) {
    return fail(EINVAL);
  }
  if (name[0] == '\0' && (flags & AT_EMPTY_PATH) != 0) {
    if (folder == AT_FDCWD) {
      describe(*root_, info);
      return 0;
    }
    OpenFile* file = openFile(folder);
    if (file == nullptr) return fail(EBADF);
    describe(*file->node, info);
    return 0;
  }
  Walk found;
  if (int error =
          walk(folder, name, (flags & AT_SYMLINK_NOFOLLOW) == 0, found)) {
    return fail(error);
  }
  if (!found.node) return fail(ENOENT);
  describe(*found.node, info);
  return 0;
}

int MemoryFileSystem::faccessat(int folder, const char* name, int mode,
                                int flags) const {
  std::lock_guard<CallLock> hold(mutex_);
  if ((flags & ~(AT_EACCESS | AT_SYMLINK_NOFOLLOW)) != 0 ||
      (mode & ~(R_OK | W_OK | X_OK)) != 0) {
    return fail(EINVAL);
  }
  Walk found;
  if (int error =
          walk(folder, name, (flags & AT_SYMLINK_NOFOLLOW) == 0, found)) {
    return fail(error);
  }
  if (!found.node) return fail(ENOENT);
  if (mode != F_OK && !may(*found.node, mode)) return fail(EACCES);
  return 0;
}

ssize_t MemoryFileSystem::readlinkat(int folder, const char* name, char* room,
                                     std::size_t size) const {
  std::lock_guard<CallLock> hold(mutex_);
  const Node* node = nullptr;
  if (name[0] == '\0') {
    OpenFile* file = folder == AT_FDCWD ? nullptr : openFile(folder);
    if (folder != AT_FDCWD && file == nullptr) return fail(EBADF);
    if (file == nullptr || !file->node->link()) return fail(ENOENT);
    node = file->node;
  } else {
    Walk found;
    if (int error = walk(folder, name, false, found)) return fail(error);
    if (!found.node) return fail(ENOENT);
    if (!found.node->link()) return fail(EINVAL);
    node = found.node;
  }
  if (size == 0) return fail(EINVAL);
  std::size_t count = std::min(size, node->data.size());
  std::memcpy(room, node->data.data(), count);
  return static_cast<ssize_t>(count);
}

namespace {

bool within(const MemoryFileSystem::Node* node,
            const MemoryFileSystem::Node* folder) {
  for (;;) {
    if (folder == node) return true;
    const MemoryFileSystem::Node* parent = folder->parent;
    if (!parent || parent == folder) return false;
    folder = parent;
  }
}

}  // namespace

int MemoryFileSystem::renameat2(int fromFolder, const char* from, int toFolder,
                                const char* to, unsigned flags) const {
  std::lock_guard<CallLock> hold(mutex_);
  if ((flags & ~unsigned{RENAME_EXCHANGE | RENAME_NOREPLACE}) != 0 ||
      flags == (RENAME_EXCHANGE | RENAME_NOREPLACE)) {
    return fail(EINVAL);
  }
  Walk source, target;
  if (int error = walk(fromFolder, from, false, source)) return fail(error);
  if (int error = walk(toFolder, to, false, target)) return fail(error);
  if (!source.node) return fail(ENOENT);
  for (std::string_view name : {source.name, target.name}) {
    if (name == "." || name == "..") return fail(EBUSY);
  }
  bool exchange = (flags & RENAME_EXCHANGE) != 0;
  if (exchange && !target.node) return fail(ENOENT);
  if ((flags & RENAME_NOREPLACE) != 0 && target.node) return fail(EEXIST);
  if (!may(*source.folder, W_OK | X_OK) || !may(*target.folder, W_OK | X_OK)) {
    return fail(EACCES);
  }
  // Where only an owner may remove (the sticky bit), as the kernel judges.
  auto sticky = [this](const Node& folder, const Node& node) {
    return uid_ != 0 && (folder.mode & S_ISVTX) != 0 && uid_ != folder.uid &&
           uid_ != node.uid;
  };
  if (sticky(*source.folder, *source.node) ||
      (target.node && sticky(*target.folder, *target.node))) {
    return fail(EPERM);
  }
  if (source.node == target.node) return 0;
  if (source.node->folder() && within(source.node, target.folder)) {
    return fail(EINVAL);
  }
  if (exchange && target.node->folder() && within(target.node, source.folder)) {
    return fail(EINVAL);
  }
  if (!exchange && target.node) {
    if (source.node->folder() && !target.node->folder()) return fail(ENOTDIR);
    if (!source.node->folder() && target.node->folder()) return fail(EISDIR);
    if (target.node->folder() && !target.node->entries.empty()) {
      return fail(ENOTEMPTY);
    }
  }
  Node* moved = source.node;
  Node* replaced = target.node;
  Node* back = exchange ? replaced : nullptr;
  // Names already in a folder are its own; only a new one is interned.
  std::string_view sourceName = source.folder->entries.stored(source.name);
  std::string_view targetName = target.node
                                    ? target.folder->entries.stored(target.name)
                                    : intern(target.name);
  if (source.folder == target.folder) {
    source.folder->changeEntries(
        {{{sourceName, back}, {targetName, moved}}, 2});
  } else {
    source.folder->changeEntries({{{sourceName, back}}});
    target.folder->changeEntries({{{targetName, moved}}});
  }
  if (moved->folder()) moved->parent = target.folder;
  if (back && back->folder()) back->parent = source.folder;
  if (replaced && !exchange) --replaced->links;
  touch(*source.folder, true);
  touch(*target.folder, true);
  touch(*moved, false);
  if (back) touch(*back, false);
  return 0;
}

int MemoryFileSystem::unlinkat(int folder, const char* name, int flags) const {
  std::lock_guard<CallLock> hold(mutex_);
  if ((flags & ~AT_REMOVEDIR) != 0) return fail(EINVAL);
  bool removeFolder = (flags & AT_REMOVEDIR) != 0;
  Walk found;
  if (int error = walk(folder, name, false, found)) return fail(error);
  if (!found.node) return fail(ENOENT);
  if (found.name == "." || found.name == "..") {
    return fail(removeFolder ? (found.name == "." ? EINVAL : ENOTEMPTY)
                             : EISDIR);
  }
  if (!may(*found.folder, W_OK | X_OK)) return fail(EACCES);
  if (uid_ != 0 && (found.folder->mode & S_ISVTX) != 0 &&
      uid_ != found.folder->uid && uid_ != found.node->uid) {
    return fail(EPERM);
  }
  if (!removeFolder && found.node->folder()) return fail(EISDIR);
  if (removeFolder && !found.node->folder()) return fail(ENOTDIR);
  if (removeFolder && !found.node->entries.empty()) return fail(ENOTEMPTY);
  found.folder->changeEntries(
      {{{found.folder->entries.stored(found.name), nullptr}}});
  --found.node->links;
  touch(*found.folder, true);
  touch(*found.node, false);
  return 0;
}

int MemoryFileSystem::fchown(int fd, uid_t owner, gid_t group) const {
  std::lock_guard<CallLock> hold(mutex_);
  OpenFile* file = openFile(fd);
  if (file == nullptr || file->pathOnly()) return fail(EBADF);
  Node& node = *file->node;
  const uid_t keepOwner = static_cast<uid_t>(-1);
  const gid_t keepGroup = static_cast<gid_t>(-1);
  if (uid_ != 0) {
    bool member =
        group == keepGroup || group == node.gid || group == gid_ ||
        std::find(groups_.begin(), groups_.end(), group) != groups_.end();
    if ((owner != keepOwner && owner != node.uid) || node.uid != uid_ ||
        !member) {
      return fail(EPERM);
    }
  }
  if (owner != keepOwner) node.uid = owner;
  if (group != keepGroup) node.gid = group;
  if (!node.folder() && (owner != keepOwner || group != keepGroup)) {
    node.mode &= ~S_ISUID;
    if ((node.mode & S_IXGRP) != 0) node.mode &= ~S_ISGID;
  }
  touch(node, false);
  return 0;
}

int MemoryFileSystem::fchmod(int fd, mode_t mode) const {
  std::lock_guard<CallLock> hold(mutex_);
  OpenFile* file = openFile(fd);
  if (file == nullptr || file->pathOnly()) return fail(EBADF);
  Node& node = *file->node;
  if (uid_ != 0 && uid_ != node.uid) return fail(EPERM);
  mode &= 07777;
  bool member = node.gid == gid_ || std::find(groups_.begin(), groups_.end(),
                                              node.gid) != groups_.end();
  if (uid_ != 0 && !node.folder() && !member) mode &= ~S_ISGID;
  node.mode = (node.mode & S_IFMT) | mode;
  touch(node, false);
  return 0;
}

int MemoryFileSystem::fallocate(int fd, int mode, off_t offset,
                                off_t size) const {
  std::lock_guard<CallLock> hold(mutex_);
  OpenFile* file = openFile(fd);
  if (file == nullptr || file->pathOnly()) return fail(EBADF);
  if ((mode & ~FALLOC_FL_KEEP_SIZE) != 0) return fail(EOPNOTSUPP);
  if (offset < 0 || size <= 0) return fail(EINVAL);
  if (!file->writable()) return fail(EBADF);
  Node& node = *file->node;
  if (node.folder()) return fail(EISDIR);
  if (!node.regular()) return fail(ENODEV);
  // Room kept beyond the end is not modelled: only a size that grows.
  off_t end = offset + size;
  if ((mode & FALLOC_FL_KEEP_SIZE) == 0 &&
      end > static_cast<off_t>(node.data.size())) {
    node.change(truncation(end));
    touch(node, true);
  }
  return 0;
}

int MemoryFileSystem::ftruncate(int fd, off_t size) const {
  std::lock_guard<CallLock> hold(mutex_);
  OpenFile* file = openFile(fd);
  if (file == nullptr || file->pathOnly()) return fail(EBADF);
  if (size < 0 || !file->writable() || !file->node->regular()) {
    return fail(EINVAL);
  }
  breakLeases(*file->node);
  file->node->change(truncation(size));
  touch(*file->node, true);
  return 0;
}

int MemoryFileSystem::statvfs(const char* path, struct statvfs* info) const {
  std::lock_guard<CallLock> hold(mutex_);
  Walk found;
  if (int error = walk(AT_FDCWD, path, true, found)) return fail(error);
  if (!found.node) return fail(ENOENT);
  *info = {};
  info->f_bsize = info->f_frsize = 4096;
  info->f_blocks = info->f_bfree = info->f_bavail = 1 << 20;
  info->f_files = info->f_ffree = info->f_favail = 1 << 20;
  info->f_fsid = kDevice;
  info->f_namemax = 255;
  return 0;
}

int MemoryFileSystem::flock(int fd, int operation) const {
  std::lock_guard<CallLock> hold(mutex_);
  OpenFile* file = openFile(fd);
  if (file == nullptr || file->pathOnly()) return fail(EBADF);
  int kind = operation & ~LOCK_NB;
  if (kind != LOCK_SH && kind != LOCK_EX && kind != LOCK_UN) {
    return fail(EINVAL);
  }
  Node& node = *file->node;
  if (kind == file->lock) return 0;
  // A lock changed from one kind to the other is let go first, as the
  // kernel does, and so lost when the new kind must wait.
  releaseLock(node, *file);
  if (kind == LOCK_UN) return 0;
  bool conflict =
      node.exclusive != nullptr || (kind == LOCK_EX && !node.shared.empty());
  // Nothing else runs while a call of this one waits: a lock that would
  // wait fails as one asked not to.
  if (conflict) return fail(EWOULDBLOCK);
  if (kind == LOCK_EX) {
    node.exclusive = file;
  } else {
    node.shared.push_back(file);
  }
  file->lock = kind;
  return 0;
}

int MemoryFileSystem::fcntl(int fd, int command, int argument) const {
  std::lock_guard<CallLock> hold(mutex_);
  OpenFile* file = openFile(fd);
  if (file == nullptr || file->pathOnly()) return fail(EBADF);
  Node& node = *file->node;
  switch (command) {
    case F_GETLEASE:
      return file->leased && !file->breaking ? F_RDLCK : F_UNLCK;
    case F_SETSIG:
      return argument >= 0 && argument < NSIG ? 0 : fail(EINVAL);
    case F_SETLEASE:
      break;
    default:
      return fail(EINVAL);
  }
  if (uid_ != 0 && uid_ != node.uid) return fail(EACCES);
  if (!node.regular()) return fail(EINVAL);
  if (argument == F_UNLCK) {
    if (!file->leased) return fail(EAGAIN);
    releaseLease(node, *file);
    return 0;
  }
  if (argument != F_RDLCK) return fail(EINVAL);
  // Refused while anyone has it open for writing, this open file included.
  if (node.writers > 0) return fail(EAGAIN);
  if (!file->leased) ++node.leases;
  file->leased = true;
  file->breaking = false;
  return 0;
}

int MemoryFileSystem::fstatfs(int fd, struct statfs* info) const {
  std::lock_guard<CallLock> hold(mutex_);
  if (openFile(fd) == nullptr) return fail(EBADF);
  *info = {};
  info->f_type = 0x01021994;  // as a RAM disk calls itself
  info->f_bsize = info->f_frsize = 4096;
  info->f_blocks = info->f_bfree = info->f_bavail = 1 << 20;
  info->f_files = info->f_ffree = 1 << 20;
  info->f_namelen = 255;
  return 0;
}

// The bytes copied into the room, as the pages of a private mapping read
// them: past the end, zeros to the end of the last page.
int MemoryFileSystem::mapFile(void* at, std::size_t size, int fd) const {
  std::lock_guard<CallLock> hold(mutex_);
  OpenFile* file = openFile(fd);
  if (file == nullptr || file->pathOnly()) return fail(EBADF);
  if (!file->readable()) return fail(EACCES);
  if (!file->node->regular()) return fail(ENODEV);
  constexpr std::size_t kPage = 4096;
  if (size == 0 || reinterpret_cast<std::uintptr_t>(at) % kPage != 0) {
    return fail(EINVAL);
  }
  const std::string& data = file->node->data;
  std::size_t copied = std::min(size, data.size());
  std::memcpy(at, data.data(), copied);
  std::memset(static_cast<char*>(at) + copied, 0,
              (size + kPage - 1) / kPage * kPage - copied);
  return 0;
}

void MemoryFileSystem::unmapFile(void* at, std::size_t size) const {
  std::memset(at, 0, size);
}

int MemoryFileSystem::listFolder(int folder, std::string_view prefix,
                                 std::vector<std::string>* names) const {
  std::lock_guard<CallLock> hold(mutex_);
  OpenFile* file = openFile(folder);
  if (file == nullptr || file->pathOnly()) return fail(EBADF);
  if (!file->node->folder()) return fail(ENOTDIR);
  for (const auto& [name, node] : file->node->entries) {
    if (name.starts_with(prefix)) names->emplace_back(name);
  }
  return 0;
}

// Laying down and reading back.

int MemoryFileSystem::pathOp(const std::string& path, bool followLast,
                             Walk& found) const {
  return walk(AT_FDCWD, path.c_str(), followLast, found);
}

int MemoryFileSystem::makeFolder(const std::string& path, mode_t mode) {
  std::lock_guard<CallLock> hold(mutex_);
  LayingDown lifted;
  Walk found;
  if (int error = pathOp(path, false, found)) return error;
  if (found.node) return EEXIST;
  auto node = newNode(S_IFDIR | (mode & 07777));
  insert(found.folder, found.name, node);
  found.folder->sync();
  node->sync();
  return 0;
}

int MemoryFileSystem::writeFile(const std::string& path,
                                std::string_view content, mode_t mode) {
  std::lock_guard<CallLock> hold(mutex_);
  LayingDown lifted;
  Walk found;
  if (int error = pathOp(path, false, found)) return error;
  Node* node = found.node;
  if (node && !node->regular()) return EEXIST;
  if (!node) {
    node = newNode(S_IFREG | (mode & 07777));
    insert(found.folder, found.name, node);
    found.folder->sync();
  }
  node->lay(content);
  touch(*node, true);
  return 0;
}

int MemoryFileSystem::makeSymlink(const std::string& target,
                                  const std::string& path) {
  std::lock_guard<CallLock> hold(mutex_);
  LayingDown lifted;
  Walk found;
  if (int error = pathOp(path, false, found)) return error;
  if (found.node) return EEXIST;
  auto node = newNode(S_IFLNK | 0777);
  node->data = target;
  insert(found.folder, found.name, node);
  found.folder->sync();
  return 0;
}

int MemoryFileSystem::makeHardLink(const std::string& existing,
                                   const std::string& path) {
  std::lock_guard<CallLock> hold(mutex_);
  LayingDown lifted;
  Walk source, target;
  if (int error = pathOp(existing, false, source)) return error;
  if (!source.node) return ENOENT;
  if (source.node->folder()) return EPERM;
  if (int error = pathOp(path, false, target)) return error;
  if (target.node) return EEXIST;
  insert(target.folder, target.name, source.node);
  touch(*source.node, false);
  target.folder->sync();
  return 0;
}

int MemoryFileSystem::remove(const std::string& path) {
  std::lock_guard<CallLock> hold(mutex_);
  LayingDown lifted;
  Walk found;
  if (int error = pathOp(path, false, found)) return error;
  if (!found.node) return ENOENT;
  if (found.node->folder() && !found.node->entries.empty()) return ENOTEMPTY;
  found.folder->changeEntries({{{intern(found.name), nullptr}}});
  --found.node->links;
  found.folder->sync();
  return 0;
}

int MemoryFileSystem::changeOwner(const std::string& path, uid_t owner,
                                  gid_t group) {
  std::lock_guard<CallLock> hold(mutex_);
  LayingDown lifted;
  Walk found;
  if (int error = pathOp(path, false, found)) return error;
  if (!found.node) return ENOENT;
  found.node->uid = owner;
  found.node->gid = group;
  touch(*found.node, false);
  return 0;
}

const MemoryFileSystem::Node* MemoryFileSystem::regularAt(
    const std::string& path) const {
  LayingDown lifted;
  Walk found;
  if (pathOp(path, true, found) != 0 || !found.node || !found.node->regular()) {
    return nullptr;
  }
  return found.node;
}

std::string MemoryFileSystem::readFile(const std::string& path) const {
  return std::string(viewFile(path));
}

std::string_view MemoryFileSystem::viewFile(const std::string& path) const {
  std::lock_guard<CallLock> hold(mutex_);
  const Node* node = regularAt(path);
  return node == nullptr ? std::string_view() : std::string_view(node->data);
}

bool MemoryFileSystem::exists(const std::string& path) const {
  std::lock_guard<CallLock> hold(mutex_);
  LayingDown lifted;
  Walk found;
  return pathOp(path, false, found) == 0 && found.node != nullptr;
}

std::vector<std::string> MemoryFileSystem::list(const std::string& path) const {
  std::lock_guard<CallLock> hold(mutex_);
  LayingDown lifted;
  Walk found;
  std::vector<std::string> names;
  if (pathOp(path, true, found) != 0 || !found.node || !found.node->folder()) {
    return names;
  }
  names.reserve(found.node->entries.size());
  for (const auto& [name, node] : found.node->entries) names.emplace_back(name);
  return names;
}

void MemoryFileSystem::visitNames(
    const std::string& path,
    const std::function<bool(std::string_view)>& visit) const {
  std::lock_guard<CallLock> hold(mutex_);
  LayingDown lifted;
  Walk found;
  if (pathOp(path, true, found) != 0 || !found.node || !found.node->folder()) {
    return;
  }
  for (const auto& [name, node] : found.node->entries) {
    if (!visit(name)) return;
  }
}

// The power cut.

// What a power cut keeps, node by node from the root, each node copied
// once however many names lead to it.
struct MemoryFileSystem::Copy {
  MemoryFileSystem& after;
  PowerCut cut;
  std::mt19937_64 random;
  std::bernoulli_distribution coin{0.5};
  std::vector<Node*> copies;  // by the original's place; null until copied

  std::size_t prefix(std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count)(random);
  }

  Node* copy(const Node& node) {
    if (Node* done = copies[node.place]) return done;
    Node* kept = after.newNode(node.mode);
    copies[node.place] = kept;
    kept->inode = node.inode;
    kept->uid = node.uid;
    kept->gid = node.gid;
    kept->modified = node.modified;
    kept->changed = node.changed;
    if (node.link()) kept->data = node.data;
    if (node.regular()) {
      kept->data = node.durableData();
      if (cut == PowerCut::kAnyPrefix) {
        std::size_t count = prefix(node.unsynced.size());
        for (std::size_t i = 0; i < count; ++i) {
          node.unsynced[i].applyTo(kept->data);
        }
      } else if (cut == PowerCut::kZeroTail &&
                 node.data.size() > kept->data.size()) {
        kept->data.resize(node.data.size(), '\0');
      }
    }
    if (node.folder()) {
      const Entries* entries = &node.durableEntries;
      Entries prefixed;
      if (cut == PowerCut::kAnyPrefix) {
        prefixed = keptEntries(node);
        entries = &prefixed;
      }
      for (const auto& [name, child] : *entries) {
        Node* inside = copy(*child);
        kept->entries.set(name, inside);  // the names are shared
        ++inside->links;
        if (inside->folder()) inside->parent = kept;
      }
    }
    kept->durableEntries = kept->entries;
    return kept;
  }

  // Each name keeps a prefix of its own changes; the names one call changed
  // together (a rename in one folder) keep it together.
  Entries keptEntries(const Node& folder) {
    Entries entries = folder.durableEntries;
    std::set<std::string_view> stopped;
    for (const EntryChange& change : folder.unsyncedEntries) {
      bool blocked = std::any_of(change.begin(), change.end(),
                                 [&stopped](const auto& name) {
                                   return stopped.contains(name.first);
                                 });
      if (!blocked && coin(random)) {
        change.applyTo(entries);
        continue;
      }
      for (const auto& changed : change) stopped.insert(changed.first);
    }
    return entries;
  }
};

std::unique_ptr<MemoryFileSystem> MemoryFileSystem::afterPowerCut(
    PowerCut cut, uint64_t seed) const {
  std::lock_guard<CallLock> hold(mutex_);
  std::unique_ptr<MemoryFileSystem> after(new MemoryFileSystem(*this, 0));
  Copy copying{*after,
               cut,
               std::mt19937_64(seed),
               {},
               std::vector<Node*>(nodes_.size(), nullptr)};
  after->root_ = copying.copy(*root_);
  after->root_->parent = after->root_;
  after->root_->links = 1;
  after->nextInode_ = nextInode_;
  after->clock_ = clock_;
  return after;
}
