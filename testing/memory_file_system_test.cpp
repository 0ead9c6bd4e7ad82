// The file system in memory against the kernel's: one table of calls run
// on both, in a scratch folder, each call's result and errno compared; as
// the runner, and, where the runner is root, once more as another user so
// that the permission checks are met. Then what each power cut keeps.

#include "testing/memory_file_system.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/falloc.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "testing/session.h"

namespace {

// Where the table runs: the file system, the scratch folder open as `base`
// (and its absolute path), and the descriptors the steps opened by name.
struct Env {
  // Steps reach both sides through this const interface, so one table serves the kernel's file
  // system and the one in memory alike.
  const FileSystem& fs;
  MemoryFileSystem* memory;  // null on the kernel's
  // Absolute, for the calls that take no folder descriptor: statvfs, opens from the working
  // folder, and laying files down in memory.
  std::string root;
  // Stays -1 until outcomes() opens it through `fs`; steps resolve their relative paths against
  // it.
  int base = -1;
  // Descriptor numbers differ between the two sides (memory's begin at 1 << 24), so steps name a
  // slot and never report the number.
  std::map<std::string, int> fds{};

  // A slot that was never opened, or whose open failed, gives 999999 instead of stopping the run.
  // That lies below kFirstDescriptor, so memory never handed it out, and the call made on it shows
  // how each side answers a descriptor that is not open.
  int fd(const std::string& slot) {
    auto found = fds.find(slot);
    return found == fds.end() ? 999999 : found->second;
  }
};

// Reads errno as it stands, so call it straight after the failed call, before anything else can
// change it. A missing file gives "-1 ENOENT": the name, so a difference can be read without
// looking up numbers.
std::string failure() { return std::string("-1 ") + strerrorname_np(errno); }

// Results of zero and up are kept as numbers rather than flattened to "ok", so a short write would
// show: writing "hello" in full gives "5".
std::string outcome(long result) {
  return result < 0 ? failure() : std::to_string(result);
}

// A step is plain data and keeps no state of its own; whatever carries over from one step to the
// next lives in Env. The functions below build steps whose lambdas capture by value, because the
// builder's arguments are gone by the time `run` is called.
struct Step {
  std::string what;
  // Must return text that is the same wherever behaviour is the same: no descriptor numbers, inode
  // numbers, times or root paths.
  std::function<std::string(Env&)> run;
};

// Success is reported as "open", not as the number. A failed open leaves the slot as it was, so
// steps expected to fail can share the slot "x" without disturbing what it holds.
Step open(const std::string& slot, const std::string& path, int flags,
          mode_t mode = 0) {
  return {"open " + slot + " " + path + " " + std::to_string(flags),
          [=](Env& env) {
            int fd = env.fs.openat(env.base, path.c_str(), flags, mode);
            if (fd < 0) return failure();
            // The earlier file is closed after the new open has succeeded, so for a moment both
            // are open. Without this close the old open file would linger, along with any lock or
            // lease it holds.
            if (env.fds.contains(slot)) env.fs.close(env.fds[slot]);
            env.fds[slot] = fd;
            return std::string("open");
          }};
}

// The path handed over is absolute, so the process's real working folder has no effect on the
// result; what is exercised is AT_FDCWD in place of a folder descriptor.
Step openFromWorkingFolder(const std::string& slot, const std::string& name,
                           int flags) {
  return {"open " + slot + " at the working folder " + name, [=](Env& env) {
            std::string path = env.root + "/" + name;
            int fd = env.fs.openat(AT_FDCWD, path.c_str(), flags, 0600);
            if (fd < 0) return failure();
            env.fds[slot] = fd;
            return std::string("open");
          }};
}

// The slot is forgotten even when the close fails, so later steps on that name fall back to
// 999999. Erasing a slot that was never there does nothing, which lets the table close one it
// never opened.
Step close(const std::string& slot) {
  return {"close " + slot, [=](Env& env) {
            int result = env.fs.close(env.fd(slot));
            env.fds.erase(slot);
            return outcome(result);
          }};
}

// Writes at the descriptor's own offset, or at the end for O_APPEND. In the table "f" has written
// 5 bytes and "h" appended 6, so the later "HE" through "f" lands at offset 5, over the start of "
// world".
Step write(const std::string& slot, const std::string& data) {
  return {
      "write " + slot + " " + data, [=](Env& env) {
        return outcome(env.fs.write(env.fd(slot), data.data(), data.size()));
      }};
}

// Moves the descriptor's offset, so a second read in a row gives '' at the end of the file. The
// quotes tell that empty result from a failure. The files in the table are far shorter than the
// 256 bytes of room.
Step read(const std::string& slot) {
  return {"read " + slot, [=](Env& env) {
            char room[256];
            ssize_t got = env.fs.read(env.fd(slot), room, sizeof room);
            if (got < 0) return failure();
            return "'" + std::string(room, static_cast<std::size_t>(got)) + "'";
          }};
}

// A read at `offset`, which leaves the descriptor's own offset where it
// was.
Step readAt(const std::string& slot, off_t offset) {
  return {"pread " + slot + " at " + std::to_string(offset), [=](Env& env) {
            char room[256];
            ssize_t got = env.fs.pread(env.fd(slot), room, sizeof room, offset);
            if (got < 0) return failure();
            return "'" + std::string(room, static_cast<std::size_t>(got)) + "'";
          }};
}

// Picks what must agree on any disk. Inode numbers, times and the group are left out, and the
// owner is reduced to self or other, judged by the effective user of the process running the
// table.
std::string described(const struct stat& info) {
  std::string kind = S_ISREG(info.st_mode)   ? "file"
                     : S_ISDIR(info.st_mode) ? "folder"
                     : S_ISLNK(info.st_mode) ? "link"
                                             : "other";
  // Four octal digits and the terminator fit: the mask 07777 keeps the permission, set-id and
  // sticky bits, so a file type never adds digits. Mode 0640 prints as "0640", 01777 as "1777".
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", info.st_mode & 07777);
  std::string text = kind + " " + mode + " links " +
                     std::to_string(info.st_nlink) + " owner " +
                     (info.st_uid == geteuid() ? "self" : "other");
  // A folder's size depends on how the disk stores its entries, so comparing it would report
  // differences that mean nothing.
  if (!S_ISDIR(info.st_mode)) text += " size " + std::to_string(info.st_size);
  return text;
}

// With flags 0 the last link is followed, so a dangling link fails; with AT_SYMLINK_NOFOLLOW the
// link itself is described.
Step stat(const std::string& path, int flags = 0) {
  return {"fstatat " + path + " " + std::to_string(flags), [=](Env& env) {
            struct stat info;
            if (env.fs.fstatat(env.base, path.c_str(), &info, flags) != 0) {
              return failure();
            }
            return described(info);
          }};
}

// Asks about the open file rather than a name, so it still answers once the names are gone: after
// `new` is unlinked, slot "u" describes the same file with links 0.
Step statOf(const std::string& slot) {
  return {"fstat " + slot, [=](Env& env) {
            struct stat info;
            if (env.fs.fstat(env.fd(slot), &info) != 0) return failure();
            return described(info);
          }};
}

// The empty path with AT_EMPTY_PATH means the descriptor itself. For "p", opened with O_PATH and
// O_NOFOLLOW on a link, that is the link and not its target.
Step statEmptyPath(const std::string& slot) {
  return {"fstatat " + slot + " AT_EMPTY_PATH", [=](Env& env) {
            struct stat info;
            if (env.fs.fstatat(env.fd(slot), "", &info,
                               AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
              return failure();
            }
            return described(info);
          }};
}

// Shows that a rename moves the file and not a copy: "f", opened as `a`, must match `c` after the
// rename. Comparing inode numbers alone is enough because both lie in one scratch folder, and the
// numbers themselves stay out of the text.
Step sameFile(const std::string& slot, const std::string& path) {
  return {"same file " + slot + " " + path, [=](Env& env) {
            struct stat held, named;
            if (env.fs.fstat(env.fd(slot), &held) != 0 ||
                env.fs.fstatat(env.base, path.c_str(), &named,
                               AT_SYMLINK_NOFOLLOW) != 0) {
              return failure();
            }
            return std::string(held.st_ino == named.st_ino ? "same" : "other");
          }};
}

Step readLink(const std::string& slot, const std::string& path) {
  return {"readlinkat " + slot + " '" + path + "'", [=](Env& env) {
            char room[64];
            // An empty slot name stands for the scratch folder. A named slot with an empty path
            // reads the link that the descriptor itself holds.
            int at = slot.empty() ? env.base : env.fd(slot);
            ssize_t got =
                env.fs.readlinkat(at, path.c_str(), room, sizeof room);
            if (got < 0) return failure();
            // readlinkat writes no terminator, so the length it returned has to bound the string.
            return std::string(room, static_cast<std::size_t>(got));
          }};
}

// Both names are resolved from the same scratch folder. Flags go through untouched, so
// combinations the kernel refuses, such as RENAME_EXCHANGE with RENAME_NOREPLACE, can be compared
// too.
Step rename(const std::string& from, const std::string& to, unsigned flags) {
  return {"renameat2 " + from + " " + to + " " + std::to_string(flags),
          [=](Env& env) {
            return outcome(env.fs.renameat2(env.base, from.c_str(), env.base,
                                            to.c_str(), flags));
          }};
}

// Flags 0 removes a file or a link; AT_REMOVEDIR removes an empty folder instead. The table tries
// each on the wrong kind as well.
Step unlink(const std::string& path, int flags = 0) {
  return {"unlinkat " + path + " " + std::to_string(flags), [=](Env& env) {
            return outcome(env.fs.unlinkat(env.base, path.c_str(), flags));
          }};
}

// AT_EACCESS checks with the effective user and group, the ones an open would be judged by, rather
// than the real ones.
Step access(const std::string& path, int mode) {
  return {"faccessat " + path + " " + std::to_string(mode), [=](Env& env) {
            return outcome(
                env.fs.faccessat(env.base, path.c_str(), mode, AT_EACCESS));
          }};
}

// Wraps any call that takes a descriptor and returns an int. The call is opaque here, so `what`
// has to spell out its arguments for a reported difference to be understood.
Step onSlot(const std::string& what, const std::string& slot,
            std::function<int(const FileSystem&, int)> call) {
  return {what + " " + slot,
          [=](Env& env) { return outcome(call(env.fs, env.fd(slot))); }};
}

Step list(const std::string& slot, const std::string& prefix = "") {
  return {"listFolder " + slot + " " + prefix, [=](Env& env) {
            std::vector<std::string> names;
            if (env.fs.listFolder(env.fd(slot), prefix, &names) != 0)
              return failure();
            // The kernel lists a folder in no promised order, so the names are sorted before they
            // are compared.
            std::sort(names.begin(), names.end());
            std::string text;
            for (const std::string& name : names) text += name + " ";
            return text;
          }};
}

// Only the read-only flag is compared; free space and block counts belong to the machine the test
// runs on.
Step statFolder(const std::string& name) {
  return {"statvfs " + name, [=](Env& env) {
            struct statvfs info;
            std::string path = env.root + "/" + name;
            if (env.fs.statvfs(path.c_str(), &info) != 0) return failure();
            return std::string((info.f_flag & ST_RDONLY) != 0 ? "read-only"
                                                              : "writable");
          }};
}

// Laid down by the test itself, on each side with its own means.
Step laySymlink(const std::string& target, const std::string& name) {
  // The target is stored as text and not looked up, which is how the table gets a dangling link
  // and one that leads to itself.
  return {"symlink " + name + " -> " + target, [=](Env& env) {
            // Memory's helper returns the error number while symlinkat leaves it in errno; both
            // are brought to one number here so that the same name is printed.
            int error =
                env.memory
                    ? env.memory->makeSymlink(target, env.root + "/" + name)
                : ::symlinkat(target.c_str(), env.base, name.c_str()) == 0
                    ? 0
                    : errno;
            return std::string(error == 0 ? "made" : strerrorname_np(error));
          }};
}

// The existing name is not followed if it is a link, since linkat is called with flags 0.
Step layHardLink(const std::string& existing, const std::string& name) {
  return {"link " + name + " = " + existing, [=](Env& env) {
            int error =
                env.memory ? env.memory->makeHardLink(env.root + "/" + existing,
                                                      env.root + "/" + name)
                : ::linkat(env.base, existing.c_str(), env.base, name.c_str(),
                           0) == 0
                    ? 0
                    : errno;
            return std::string(error == 0 ? "made" : strerrorname_np(error));
          }};
}

Step layFolder(const std::string& name) {
  return {"mkdir " + name, [=](Env& env) {
            int error = 0;
            // On the kernel's side mkdirat's mode is cut down by the umask, so fchmodat sets 0755
            // again; otherwise later stat steps would depend on the umask of whoever runs the
            // test.
            if (env.memory) {
              error = env.memory->makeFolder(env.root + "/" + name, 0755);
            } else if (::mkdirat(env.base, name.c_str(), 0755) != 0 ||
                       ::fchmodat(env.base, name.c_str(), 0755, 0) != 0) {
              error = errno;
            }
            return std::string(error == 0 ? "made" : strerrorname_np(error));
          }};
}

// Maps `size` bytes of the file open as `slot` over page-aligned room (or
// `offset` bytes past such a place), then gives the room back.
Step map(const std::string& slot, std::size_t size, std::size_t offset) {
  return {"mapFile " + slot + " " + std::to_string(size) + " at +" +
              std::to_string(offset),
          [=](Env& env) {
            // Two pages, so that a mapping placed a little past the first page boundary, as with
            // offset 1, and the check of the bytes behind it stay inside memory this step owns.
            constexpr std::size_t kRoom = 2 * 4096;
            void* room = mmap(nullptr, kRoom, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (room == MAP_FAILED) return std::string("no room");
            char* at = static_cast<char*>(room) + offset;
            std::string said;
            // The outcome is put into words before munmap below, which could change errno.
            if (env.fs.mapFile(at, size, env.fd(slot)) != 0) {
              said = failure();
            } else {
              said = "'" + std::string(at, size) + "'";
              // A file's last page reads as zeros past the file's end. For size 5 at offset 0 this
              // looks at the 4091 bytes from 5 up to 4096; at offset 1 the check would end at
              // 4097, still within the second page.
              bool zeros = std::all_of(at + size, at + 4096,
                                       [](char c) { return c == 0; });
              said += zeros ? " then zeros" : " then bytes";
            }
            munmap(room, kRoom);
            return said;
          }};
}

constexpr int kRead = O_RDONLY | O_CLOEXEC;
// O_EXCL makes a step with these flags fail on a name already taken, even by a link that leads
// nowhere.
constexpr int kMake = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;

// Every call storage makes, with each flag it passes and the main errors.
std::vector<Step> table() {
  // These shape single calls into what onSlot takes. Those with parameters return a second lambda
  // holding its arguments by value, because the steps run after table() has returned.
  auto fsync = [](const FileSystem& fs, int fd) { return fs.fsync(fd); };
  auto fdatasync = [](const FileSystem& fs, int fd) {
    return fs.fdatasync(fd);
  };
  auto syncfs = [](const FileSystem& fs, int fd) { return fs.syncfs(fd); };
  auto lock = [](int operation) {
    return [operation](const FileSystem& fs, int fd) {
      return fs.flock(fd, operation);
    };
  };
  // One step passes 0100644, a mode with the file type bits still in it as stat reports them. The
  // type bits do not count, so the stat that follows should show 0644.
  auto chmod = [](mode_t mode) {
    return [mode](const FileSystem& fs, int fd) { return fs.fchmod(fd, mode); };
  };
  auto chown = [](uid_t owner, gid_t group) {
    return [owner, group](const FileSystem& fs, int fd) {
      return fs.fchown(fd, owner, group);
    };
  };
  // Mode 0 grows the file to offset plus size if it is shorter: from 3 bytes, (0, 0, 10) gives
  // size 10. FALLOC_FL_KEEP_SIZE reserves room and leaves the size alone, which the stat after
  // each call checks.
  auto allocate = [](int mode, off_t offset, off_t size) {
    return [=](const FileSystem& fs, int fd) {
      return fs.fallocate(fd, mode, offset, size);
    };
  };
  auto truncate = [](off_t size) {
    return
        [size](const FileSystem& fs, int fd) { return fs.ftruncate(fd, size); };
  };
  auto lease = [](int kind) {
    return [kind](const FileSystem& fs, int fd) {
      return fs.fcntl(fd, F_SETLEASE, kind);
    };
  };
  // The lease kind comes back as the result, so it shows in the outcome as a number: on x86 0 for
  // a read lease and 2 for none.
  auto leaseNow = [](const FileSystem& fs, int fd) {
    return fs.fcntl(fd, F_GETLEASE, 0);
  };
  auto leaseSignal = [](int signal) {
    return [signal](const FileSystem& fs, int fd) {
      return fs.fcntl(fd, F_SETSIG, signal);
    };
  };
  // Only success or failure is compared; the numbers filled in describe the disk, not the
  // behaviour, and are dropped.
  auto statfs = [](const FileSystem& fs, int fd) {
    struct statfs info;
    return fs.fstatfs(fd, &info);
  };
  // Read when the table is built, so a child that has changed its user gets its own ids here and
  // not its parent's.
  const uid_t self = geteuid();
  const gid_t group = getegid();
  // An id of -1 tells fchown to leave that one unchanged, so owner and group can be tried
  // separately.
  const uid_t keep = static_cast<uid_t>(-1);
  const gid_t keepGroup = static_cast<gid_t>(-1);
  // The order is part of the test: steps work on the files, slots, locks and modes that earlier
  // ones left. A step put in the middle may change the outcome of those after it, and it shifts
  // the numbers that differences() prints. The list must also come out the same on every call,
  // since it is built once for each side and once more for the names.
  return {
      // Creating, writing, reading, O_EXCL, O_APPEND, O_TRUNC.
      open("f", "a", kMake, 0640),
      write("f", "hello"),
      open("x", "a", kMake, 0600),
      open("x", "a", O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600),
      stat("a"),
      open("g", "a", kRead),
      read("g"),
      read("g"),
      write("g", "no"),
      read("f"),
      open("h", "a", O_WRONLY | O_APPEND | O_CLOEXEC),
      write("h", " world"),
      open("g", "a", kRead),
      read("g"),
      write("f", "HE"),
      open("g", "a", O_RDWR | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW),
      readAt("g", 3),
      read("g"),
      readAt("g", 11),
      readAt("g", 100),
      readAt("g", -1),
      readAt("h", 0),
      onSlot("ftruncate 3", "h", truncate(3)),
      open("ro", "a", kRead),
      onSlot("ftruncate 3 read-only", "ro", truncate(3)),
      onSlot("ftruncate -1", "h", truncate(-1)),
      stat("a"),
      onSlot("fallocate 0 0 10", "h", allocate(0, 0, 10)),
      stat("a"),
      onSlot("fallocate keep-size", "h",
             allocate(FALLOC_FL_KEEP_SIZE, 0, 1 << 16)),
      stat("a"),
      onSlot("fallocate size 0", "h", allocate(0, 0, 0)),
      onSlot("fallocate negative", "h", allocate(0, -1, 10)),
      onSlot("fallocate punch alone", "h",
             allocate(FALLOC_FL_PUNCH_HOLE, 0, 1)),
      open("r", "a", kRead),
      onSlot("fallocate read-only", "r", allocate(0, 0, 10)),
      open("t", "a", O_WRONLY | O_TRUNC | O_CLOEXEC),
      stat("a"),
      // Folders and what is not one.
      open("x", "a", O_RDONLY | O_DIRECTORY),
      open("x", "a/", kRead),
      open("x", "a/b", kRead),
      open("x", "missing", kRead),
      open("x", "missing/b", kMake, 0600),
      open("d", ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC),
      readAt("d", 0),
      open("x", ".", O_WRONLY),
      open("x", ".", O_RDONLY | O_CREAT, 0600),
      open("x", "", kRead),
      layFolder("sub"),
      open("s", "sub", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
      list("d"),
      list("d", "a"),
      list("d", "sub/"),
      list("f"),
      list("s"),
      statOf("d"),
      stat("sub/../a"),
      stat("a/.."),
      stat(""),
      statEmptyPath("d"),
      onSlot("fsync", "d", fsync),
      onSlot("fsync", "f", fsync),
      onSlot("fdatasync", "f", fdatasync),
      onSlot("syncfs", "f", syncfs),
      onSlot("fsync", "s", fsync),
      onSlot("syncfs", "s", syncfs),
      onSlot("fsync", "closed", fsync),
      statFolder("."),
      statFolder("missing"),
      openFromWorkingFolder("w", "a", kRead),
      read("w"),
      openFromWorkingFolder("w", "missing", kRead),
      openFromWorkingFolder("w", "made", kMake),
      stat("made"),
      // Links, hard and symbolic, O_NOFOLLOW, O_PATH, AT_SYMLINK_NOFOLLOW.
      laySymlink("a", "l"),
      laySymlink("nowhere", "dangling"),
      laySymlink("loop", "loop"),
      laySymlink("sub", "tosub"),
      layHardLink("a", "b"),
      stat("a"),
      stat("l"),
      stat("l", AT_SYMLINK_NOFOLLOW),
      stat("dangling"),
      stat("dangling", AT_SYMLINK_NOFOLLOW),
      stat("loop"),
      stat("loop/x"),
      stat("tosub/../a"),
      open("x", "l", O_RDONLY | O_NOFOLLOW),
      open("x", "loop", kRead),
      open("x", "dangling", kRead),
      open("x", "l", kMake, 0600),
      open("x", "tosub", O_RDONLY | O_DIRECTORY | O_NOFOLLOW),
      open("x", "tosub", O_RDONLY | O_DIRECTORY),
      open("p", "l", O_PATH | O_NOFOLLOW | O_CLOEXEC),
      statOf("p"),
      statEmptyPath("p"),
      readLink("p", ""),
      readLink("", "l"),
      readLink("", "a"),
      readLink("", "missing"),
      readLink("d", ""),
      read("p"),
      write("p", "x"),
      onSlot("fsync", "p", fsync),
      onSlot("flock", "p", lock(LOCK_EX | LOCK_NB)),
      onSlot("fchmod", "p", chmod(0600)),
      onSlot("fchown", "p", chown(keep, keepGroup)),
      onSlot("ftruncate", "p", truncate(0)),
      onSlot("fallocate", "p", allocate(0, 0, 1)),
      open("l2", "l", O_RDONLY),
      read("l2"),
      open("x", "dangling", O_WRONLY | O_CREAT | O_CLOEXEC, 0600),
      stat("nowhere"),
      open("x", "dangling", O_WRONLY | O_CREAT | O_NOFOLLOW, 0600),
      // Renames: plain, RENAME_NOREPLACE, RENAME_EXCHANGE, and refusals.
      rename("a", "c", 0),
      sameFile("f", "c"),
      rename("c", "b", 0),
      stat("c"),
      rename("c", "b", RENAME_NOREPLACE),
      rename("c", "new", RENAME_NOREPLACE),
      rename("new", "missing", RENAME_EXCHANGE),
      rename("missing", "new", 0),
      rename("new", "sub", RENAME_EXCHANGE),
      stat("new"),
      stat("sub"),
      rename("sub", "new", RENAME_EXCHANGE),
      rename("new", "b", RENAME_EXCHANGE | RENAME_NOREPLACE),
      rename("new", "b", 0x100),
      rename("new", "sub", 0),
      rename("sub", "new", 0),
      rename("sub", "sub/inside", 0),
      rename(".", "elsewhere", 0),
      layFolder("full"),
      layFolder("full/inner"),
      layFolder("empty"),
      rename("empty", "full", 0),
      rename("empty", "sub", 0),
      stat("empty"),
      rename("b", "sub/b", 0),
      rename("sub/b", "b", RENAME_NOREPLACE),
      rename("l", "l-moved", 0),
      stat("l-moved", AT_SYMLINK_NOFOLLOW),
      // Unlinking.
      unlink("full", 0),
      unlink("b", AT_REMOVEDIR),
      unlink("full", AT_REMOVEDIR),
      unlink("missing", 0),
      unlink("b", 0x1000),
      unlink("b", 0),
      stat("b"),
      open("u", "new", kRead),
      unlink("new", 0),
      read("u"),
      statOf("u"),
      unlink("full/inner", AT_REMOVEDIR),
      unlink("full", AT_REMOVEDIR),
      unlink(".", AT_REMOVEDIR),
      // flock: per open file, conflicting between two of one process.
      open("L1", "lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600),
      open("L2", "lock", O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC),
      onSlot("flock ex", "L1", lock(LOCK_EX | LOCK_NB)),
      onSlot("flock ex again", "L1", lock(LOCK_EX | LOCK_NB)),
      onSlot("flock ex", "L2", lock(LOCK_EX | LOCK_NB)),
      onSlot("flock sh", "L2", lock(LOCK_SH | LOCK_NB)),
      onSlot("flock un", "L1", lock(LOCK_UN)),
      onSlot("flock sh", "L2", lock(LOCK_SH | LOCK_NB)),
      onSlot("flock sh", "L1", lock(LOCK_SH | LOCK_NB)),
      onSlot("flock ex", "L1", lock(LOCK_EX | LOCK_NB)),
      onSlot("flock ex", "L2", lock(LOCK_EX | LOCK_NB)),
      onSlot("flock sh", "L1", lock(LOCK_SH | LOCK_NB)),
      close("L2"),
      onSlot("flock ex", "L1", lock(LOCK_EX | LOCK_NB)),
      onSlot("flock 0", "L1", lock(0)),
      onSlot("flock ex", "d", lock(LOCK_EX | LOCK_NB)),
      open("D2", ".", O_RDONLY | O_DIRECTORY),
      onSlot("flock ex", "D2", lock(LOCK_EX | LOCK_NB)),
      onSlot("flock ex", "closed", lock(LOCK_EX | LOCK_NB)),
      // Modes and owners.
      open("m", "mode", O_RDWR | O_CREAT | O_EXCL, 0666),
      stat("mode"),
      onSlot("fchmod 0600", "m", chmod(0600)),
      onSlot("fchmod 0644", "m", chmod(0100644)),
      stat("mode"),
      onSlot("fchown keep", "m", chown(keep, keepGroup)),
      onSlot("fchown self", "m", chown(self, group)),
      onSlot("fchown group", "m", chown(keep, group)),
      onSlot("fchown 12345", "m", chown(12345, keepGroup)),
      stat("mode"),
      onSlot("fchown back", "m", chown(self, keepGroup)),
      onSlot("fchown group 12345", "m", chown(keep, 12345)),
      onSlot("fchown back", "m", chown(keep, group)),
      access("mode", W_OK),
      access("mode", R_OK | W_OK),
      access("mode", X_OK),
      access("mode", F_OK),
      access("missing", F_OK),
      access("dangling", W_OK),
      access("sub", W_OK | X_OK),
      // Permissions: a file and folders this user may not use.
      onSlot("fchmod 0", "m", chmod(0)),
      open("x", "mode", kRead),
      open("x", "mode", O_WRONLY),
      access("mode", R_OK),
      access("mode", W_OK),
      onSlot("fchmod 0644", "m", chmod(0644)),
      layFolder("closed"),
      open("c", "closed", O_RDONLY | O_DIRECTORY),
      open("k", "closed/kept", kMake, 0600),
      onSlot("fchmod 0", "c", chmod(0)),
      open("x", "closed/kept", kRead),
      open("x", "closed/new", kMake, 0600),
      stat("closed/kept"),
      open("x", "closed", O_RDONLY | O_DIRECTORY),
      open("x", "closed", O_PATH | O_DIRECTORY),
      onSlot("fchmod 0500", "c", chmod(0500)),
      open("x", "closed/kept", kRead),
      open("x", "closed/new", kMake, 0600),
      unlink("closed/kept", 0),
      rename("closed/kept", "closed/renamed", 0),
      rename("mode", "closed/mode", 0),
      access("closed", W_OK | X_OK),
      access("closed", R_OK | X_OK),
      onSlot("fchmod 0700", "c", chmod(0700)),
      unlink("closed/kept", 0),
      // Descriptors that are not open.
      close("closed"),
      read("closed"),
      write("closed", "x"),
      statOf("closed"),
      // A folder where only an owner may remove (the sticky bit), holding
      // another user's file: laid down only for the run as another user.
      stat("shared/theirs"),
      open("x", "shared/theirs", O_WRONLY),
      open("sm", "shared/mine", kMake, 0644),
      rename("shared/theirs", "shared/moved", 0),
      unlink("shared/theirs", 0),
      rename("shared/mine", "shared/theirs", 0),
      rename("shared/mine", "shared/theirs", RENAME_EXCHANGE),
      rename("shared/mine", "shared/mine2", 0),
      unlink("shared/mine2", 0),
      // Leases: refused while a writer has the file open; an open for
      // writing breaks one, failing when asked not to wait.
      open("lw", "leased", kMake, 0600),
      write("lw", "hello"),
      open("lr", "leased", kRead),
      onSlot("lease read", "lr", lease(F_RDLCK)),
      close("lw"),
      onSlot("lease read", "lr", lease(F_RDLCK)),
      onSlot("lease?", "lr", leaseNow),
      onSlot("lease signal", "lr", leaseSignal(SIGIO)),
      open("lm", "leased", O_RDONLY | O_NONBLOCK | O_NOCTTY),
      close("lm"),
      open("x", "leased", O_WRONLY | O_NONBLOCK),
      onSlot("lease?", "lr", leaseNow),
      onSlot("lease let go", "lr", lease(F_UNLCK)),
      onSlot("lease let go", "lr", lease(F_UNLCK)),
      open("lw", "leased", O_RDWR | O_NONBLOCK),
      onSlot("lease read", "lw", lease(F_RDLCK)),
      close("lw"),
      onSlot("lease?", "lr", leaseNow),
      onSlot("lease write", "lr", lease(F_WRLCK + 10)),
      onSlot("lease read", "d", lease(F_RDLCK)),
      onSlot("lease read", "closed", lease(F_RDLCK)),
      onSlot("statfs", "lr", statfs),
      onSlot("statfs", "closed", statfs),
      // Mapping: the bytes, zeros to the end of the page.
      map("lr", 5, 0),
      map("lr", 5, 1),
      open("lw", "leased", O_WRONLY),
      map("lw", 5, 0),
      map("d", 5, 0),
      map("closed", 5, 0),
  };
}

// Runs the table on `fs`, in the scratch folder `root`: one outcome a step.
std::vector<std::string> outcomes(const FileSystem& fs,
                                  MemoryFileSystem* memory,
                                  const std::string& root) {
  Env env{fs, memory, root};
  // A lease the table breaks signals this process.
  auto leaseSignal = signal(SIGIO, SIG_IGN);
  env.base = fs.openat(AT_FDCWD, root.c_str(), O_RDONLY | O_DIRECTORY, 0);
  std::vector<std::string> results;
  // A failing step does not stop the run, so there is one result for each step and the two sides
  // can be compared by index.
  for (const Step& step : table()) results.push_back(step.run(env));
  // Closes whatever the table left open, which also lets go of its locks and leases.
  for (const auto& [slot, fd] : env.fds) fs.close(fd);
  fs.close(env.base);
  // Put back last, after the leased file is closed: by default SIGIO ends the process.
  signal(SIGIO, leaseSignal);
  return results;
}

// Where the two differ, one line each; "" when they agree throughout.
// Another user's file in a sticky folder of theirs, for the table's last
// steps, as the real one is laid down before the run.
constexpr uid_t kOther = 65533;
// The sticky bit with write permission for all: anyone may add a file, but only the file's owner,
// the folder's owner or root may rename or remove it.
constexpr mode_t kShared = 01777;

// Returns "" on full agreement, else lines such as "2. write f hello: kernel 5, memory 4", steps
// counted from 1. A failure to lay down the memory side comes back as text too, so it cannot pass
// for agreement. With `shared` set, the caller must already have laid down the same folder under
// `realRoot`.
std::string differences(const std::string& realRoot, bool shared = false) {
  // Takes the identity of the process as it is now, so a test that changes user must do so before
  // calling this.
  MemoryFileSystem memory;
  const std::string memoryRoot = "/scratch";
  if (memory.makeFolder(memoryRoot, 0700) != 0) return "no scratch folder";
  // The helpers check no permission, so a plain user can hand files to another owner here; on the
  // real disk only root can, and the test does it before giving root up.
  if (shared &&
      (memory.makeFolder(memoryRoot + "/shared", kShared) != 0 ||
       memory.writeFile(memoryRoot + "/shared/theirs", "x") != 0 ||
       memory.changeOwner(memoryRoot + "/shared", kOther, kOther) ||
       memory.changeOwner(memoryRoot + "/shared/theirs", kOther, kOther))) {
    return "no shared folder";
  }
  std::vector<std::string> real = outcomes(realFileSystem(), nullptr, realRoot);
  std::vector<std::string> fake = outcomes(memory, &memory, memoryRoot);
  // Built again only for the names of the steps; index i matches because each table() call yields
  // the same list.
  std::vector<Step> steps = table();
  std::string said;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (real[i] != fake[i]) {
      said += std::to_string(i + 1) + ". " + steps[i].what + ": kernel " +
              real[i] + ", memory " + fake[i] + "\n";
    }
  }
  return said;
}

}  // namespace

// Without the shared folder, the table's steps on `shared/` compare how both sides refuse a path
// whose folder is missing.
TEST(MemoryFileSystemTest, AnswersEveryCallAsTheKernelDoes) {
  TempFolder scratch;
  EXPECT_EQ(differences(scratch.path()), "");
}

// Root passes every permission check: the same table as a user who does not.
TEST(MemoryFileSystemTest, AnswersAnotherUserAsTheKernelDoes) {
  if (geteuid() != 0) GTEST_SKIP() << "the table above ran as a plain user";
  TempFolder scratch;
  // The child runs as 65534 and must be able to create files in the scratch folder. That id
  // differs from kOther, 65533, so the file in the shared folder really is someone else's.
  ASSERT_EQ(chown(scratch.path().c_str(), 65534, 65534), 0);
  const std::string shared = scratch / "shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  // mkdir's mode is cut by the umask, so the wanted mode is set explicitly; the same goes for the
  // file below, which must match the 0644 that memory gives it.
  ASSERT_EQ(chmod(shared.c_str(), kShared), 0);
  writeFile(shared + "/theirs", "x");
  ASSERT_EQ(chmod((shared + "/theirs").c_str(), 0644), 0);
  for (const std::string& path : {shared, shared + "/theirs"}) {
    ASSERT_EQ(chown(path.c_str(), kOther, kOther), 0);
  }
  // An expectation that failed in the child would be lost to the parent's test result, so the
  // child sends its text through this pipe and the parent does the checking.
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  // Giving up root cannot be undone within a process, so it happens in a child and the tests that
  // follow keep their user.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    // The order matters: groups first, then the group, the user last, because after setuid the
    // process may no longer change the other two.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 ||
        setuid(65534) != 0) {
      // _exit runs no destructors or exit handlers, so the scratch folder and the test framework's
      // state stay the parent's to finish. 100 means the change of user failed, 101 that the
      // report was not written whole.
      _exit(100);
    }
    std::string said = differences(scratch.path(), true);
    // Agreement writes nothing: 0 bytes written equals a size of 0, so the child exits with 0.
    _exit(::write(report[1], said.data(), said.size()) ==
                  static_cast<ssize_t>(said.size())
              ? 0
              : 101);
  }
  ::close(report[1]);
  std::string said;
  char buffer[4096];
  ssize_t got;
  // Read to the end before waiting. A long report fills the pipe and blocks the child until it is
  // drained, so waiting first could hang both. The end is seen only because the parent has closed
  // its own writing end above.
  while ((got = ::read(report[0], buffer, sizeof buffer)) > 0) {
    said.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // Checked before the text: a child that crashed may have sent nothing, and "" would look like
  // agreement.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(said, "");
}

namespace {

// What each power cut can leave of `path`, over many seeds: "-" for no
// file.
std::set<std::string> keptOf(const MemoryFileSystem& fs, PowerCut cut,
                             const std::string& path) {
  std::set<std::string> seen;
  // The seeds are fixed, so a failure can be repeated. 64 draws are plenty for sets of at most
  // three outcomes, and where a model leaves one outcome they check that the seed makes no
  // difference.
  for (uint64_t seed = 0; seed < 64; ++seed) {
    auto after = fs.afterPowerCut(cut, seed);
    // readFile gives "" both for an empty file and for none, so exists() is asked first to keep
    // the two apart.
    seen.insert(after->exists(path) ? after->readFile(path) : "-");
  }
  return seen;
}

// Mode 0600 matters only with O_CREAT. The result is not checked here; a failed open would show up
// as a wrong set of kept contents.
int openIn(const MemoryFileSystem& fs, const char* path, int flags) {
  return fs.openat(AT_FDCWD, path, flags | O_CLOEXEC, 0600);
}

}  // namespace

// Each case makes its calls on a fresh file system and then compares, for the three models, the
// full set of contents a cut can leave. The sets must match exactly: an outcome that should be
// possible but never turns up fails as much as one that should not occur.
TEST(MemoryFileSystemTest, APowerCutKeepsWhatEachModelSays) {
  struct Case {
    // Also decides which file is examined: a title containing "new file" means /d/f, any other
    // /d/kept.
    const char* what;
    std::function<void(const MemoryFileSystem&)> calls;
    std::set<std::string> durableOnly, anyPrefix, zeroTail;
  };
  const int append = O_WRONLY | O_APPEND;
  const Case cases[] = {
      {"a new file, nothing synced",
       [](const MemoryFileSystem& fs) {
         // Neither the name nor the data is synced. A kept name may come with or without its data,
         // hence "" beside "ab"; the zero-tail model adds nothing, because without a durable name
         // there is no file to find.
         int fd = openIn(fs, "/d/f", O_WRONLY | O_CREAT | O_EXCL);
         fs.write(fd, "ab", 2);
       },
       {"-"},
       {"-", "", "ab"},
       {"-"}},
      {"a new file, its folder synced",
       [](const MemoryFileSystem& fs) {
         int fd = openIn(fs, "/d/f", O_WRONLY | O_CREAT | O_EXCL);
         fs.write(fd, "ab", 2);
         // Syncing the folder makes the name durable but not the bytes, so "-" is no longer
         // possible. Under kZeroTail the file keeps its size of 2 with both bytes zero. "a" alone
         // is not expected: one write is kept whole or not at all.
         int folder = openIn(fs, "/d", O_RDONLY | O_DIRECTORY);
         fs.fsync(folder);
       },
       {""},
       {"", "ab"},
       {std::string(2, '\0')}},
      {"appends after a sync",
       [](const MemoryFileSystem& fs) {
         int fd = openIn(fs, "/d/kept", append);
         fs.write(fd, "a", 1);
         // From here "0a" is safe from the cut. The two later writes are kept in order, so "0ab"
         // may remain but not "0ac", and kZeroTail gives the final size of 4 as "0a" and two
         // zeros.
         fs.fdatasync(fd);
         fs.write(fd, "b", 1);
         fs.write(fd, "c", 1);
       },
       {"0a"},
       {"0a", "0ab", "0abc"},
       {std::string("0a") + std::string(2, '\0')}},
      {"a rename synced, its data not",
       [](const MemoryFileSystem& fs) {
         int fd = openIn(fs, "/d/tmp", O_WRONLY | O_CREAT | O_EXCL);
         fs.write(fd, "new", 3);
         // The folder is synced after this, so /d/kept leads to the new file for good and the old
         // "0" is out of reach, though the new bytes may be lost. An fsync of the file before the
         // rename is what rules out "" here.
         fs.renameat2(AT_FDCWD, "/d/tmp", AT_FDCWD, "/d/kept", 0);
         int folder = openIn(fs, "/d", O_RDONLY | O_DIRECTORY);
         fs.fsync(folder);
       },
       {""},
       {"", "new"},
       {std::string(3, '\0')}},
      {"an exchange, data synced, folder not",
       [](const MemoryFileSystem& fs) {
         int fd = openIn(fs, "/d/tmp", O_WRONLY | O_CREAT | O_EXCL);
         fs.write(fd, "new", 3);
         // With the data durable first, only the names are in doubt, so the result is the old
         // content or the new, never an empty file.
         fs.fsync(fd);
         fs.renameat2(AT_FDCWD, "/d/tmp", AT_FDCWD, "/d/kept", RENAME_EXCHANGE);
       },
       {"0"},
       {"0", "new"},
       {"0"}},
      {"a truncation after a sync",
       [](const MemoryFileSystem& fs) {
         // Shrinking counts as a change like a write, kept or not. kZeroTail leaves "0", since it
         // concerns files that grew since their sync.
         int fd = openIn(fs, "/d/kept", O_WRONLY);
         fs.ftruncate(fd, 0);
       },
       {"0"},
       {"0", ""},
       {"0"}},
  };
  for (const Case& c : cases) {
    // A new file system for each case, so nothing carries over. What is laid down next is durable
    // at once, which makes "0" the content every model can fall back on.
    MemoryFileSystem fs;
    ASSERT_EQ(fs.makeFolder("/d"), 0);
    ASSERT_EQ(fs.writeFile("/d/kept", "0"), 0);
    // The descriptors the calls opened are left open; a cut leaves no open files, and `fs` itself
    // goes at the end of the round.
    c.calls(fs);
    const char* path = std::string(c.what).find("new file") != std::string::npos
                           ? "/d/f"
                           : "/d/kept";
    EXPECT_EQ(keptOf(fs, PowerCut::kDurableOnly, path), c.durableOnly)
        << c.what;
    EXPECT_EQ(keptOf(fs, PowerCut::kAnyPrefix, path), c.anyPrefix) << c.what;
    EXPECT_EQ(keptOf(fs, PowerCut::kZeroTail, path), c.zeroTail) << c.what;
  }
}

// An exchange reaches the disk whole or not at all: never one file under
// both names, never none.
TEST(MemoryFileSystemTest, AnExchangeIsKeptWholeOrNotAtAll) {
  // Only kAnyPrefix is tried, the one model that may keep a change to the names that was not
  // synced.
  MemoryFileSystem fs;
  ASSERT_EQ(fs.makeFolder("/d"), 0);
  ASSERT_EQ(fs.writeFile("/d/a", "A"), 0);
  ASSERT_EQ(fs.writeFile("/d/b", "B"), 0);
  ASSERT_EQ(fs.renameat2(AT_FDCWD, "/d/a", AT_FDCWD, "/d/b", RENAME_EXCHANGE),
            0);
  std::set<std::string> seen;
  for (uint64_t seed = 0; seed < 64; ++seed) {
    auto after = fs.afterPowerCut(PowerCut::kAnyPrefix, seed);
    // The two contents joined tell the states apart: "AB" before the exchange, "BA" after it. Half
    // an exchange would read "AA" or "BB", and a lost name would leave a single letter.
    seen.insert(after->readFile("/d/a") + after->readFile("/d/b"));
  }
  // Both states must turn up among the 64 seeds, so a cut that always dropped the exchange, or
  // always kept it, fails as well.
  EXPECT_EQ(seen, (std::set<std::string>{"AB", "BA"}));
}
