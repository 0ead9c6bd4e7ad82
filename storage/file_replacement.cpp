#include "storage/file_replacement.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "storage/temporary_file.h"

namespace {

// The new file takes the old one's owner and group where that is allowed,
// else its group alone, else whatever it was created with.
void keepOwner(const FileSystem& fs, int fd, const struct stat& old) {
  if (fs.fchown(fd, old.st_uid, old.st_gid) != 0 &&
      fs.fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
    // Left as created: this user may not give files away.
  }
}

}  // namespace

bool FileReplacement::planted(const Target& target, const Folder& folder,
                              const struct stat& old) {
  return target.ownerOnly && !target.linked &&
         (folder.info.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
         old.st_uid != geteuid() && old.st_uid != folder.owner();
}

std::vector<std::pair<int, uid_t>> FileReplacement::disowned() const {
  std::vector<std::pair<int, uid_t>> files;
  for (int file = 0; file < kDataFileCount; ++file) {
    if (files_[file].disowned && files_[file].placed) {
      files.emplace_back(file, files_[file].old.st_uid);
    }
  }
  return files;
}

Status FileReplacement::noneReplaced() {
  return Status::said("replace", "no data file was replaced");
}

Status FileReplacement::keep(int file, Target target, int fd,
                             const struct stat& now,
                             const Fingerprint& written) {
  Replacing& replacing = files_[file];
  replacing.index = file;
  replacing.target = std::move(target);
  replacing.existed = true;
  replacing.old = now;
  replacing.kept = true;
  mode_t mode = replacing.target.ownerOnly ? 0600 : (now.st_mode & 07777);
  if (((now.st_mode & 07777) != mode && fs_.fchmod(fd, mode) != 0) ||
      fs_.fsync(fd) != 0) {
    return {"write", shownName(replacing), errno};
  }
  replacing.written = written;
  return {};
}

Status FileReplacement::write(int file, Target target, bool hash,
                              const Content& content) {
  Replacing& replacing = files_[file];
  replacing.index = file;
  replacing.target = std::move(target);
  auto failed = [&](int error) {
    return Status("write", shownName(replacing), error);
  };
  const Folder& folder = folderOf(replacing);
  const char* name = replacing.target.name.c_str();
  replacing.existed =
      fs_.fstatat(folder.get(), name, &replacing.old, AT_SYMLINK_NOFOLLOW) == 0;
  if (replacing.existed &&
      fs_.faccessat(folder.get(), name, W_OK, AT_EACCESS) != 0) {
    return failed(errno);
  }
  // Owner-only until it has the old file's mode, so that nobody can open
  // it meanwhile and read what its file would not show them.
  bool ownerOnly = replacing.target.ownerOnly || replacing.existed;
  if (int error = createTemporary(fs_, folder.get(), ownerOnly ? 0600 : 0666,
                                  replacing.file, replacing.temporary)) {
    return failed(error);
  }
  int fd = replacing.file.get();
  const struct stat& old = replacing.old;
  replacing.disowned =
      replacing.existed && planted(replacing.target, folder, old);
  if (replacing.disowned) {
    // Left as created: this user's.
  } else if (replacing.existed) {
    keepOwner(fs_, fd, old);
  } else if (folder.owner() != 0 && geteuid() == 0) {
    // Root working in someone's folder leaves files its owner's own runs
    // can save again.
    keepOwner(fs_, fd, folder.info);
  }
  mode_t mode = replacing.target.ownerOnly ? 0600 : (old.st_mode & 07777);
  if ((replacing.target.ownerOnly || replacing.existed) &&
      fs_.fchmod(fd, mode) != 0) {
    return failed(errno);
  }
  ContentHasher hasher;
  LineWriter out(fs_, fd, hash ? &hasher : nullptr);
  if (Status written = content(out); written.failed()) {
    written.file = shownName(replacing);
    return written;
  }
  replacing.written = hasher.finish();
  if (fs_.fsync(fd) != 0) return failed(errno);
  // The file stays open, and so locked, until it is in place.
  return {};
}

Status FileReplacement::check() {
  // How each folder takes its files: exchanged, or renamed over. The first
  // file written in a folder finds out for it, and the others written
  // there take its answer.
  for (Replacing& replacing : files_) {
    if (replacing.kept) continue;
    const Replacing* first = &replacing;
    for (const Replacing& earlier : files_) {
      if (&earlier == &replacing) break;
      if (!earlier.kept && earlier.target.folder == replacing.target.folder) {
        first = &earlier;
        break;
      }
    }
    if (first != &replacing) {
      replacing.exchange = first->exchange;
      continue;
    }
    bool can = false;
    if (Status error = probeExchange(replacing, can); error.failed()) {
      return error;
    }
    replacing.exchange = can;
  }
  for (const Replacing& replacing : files_) {
    if (replacing.kept || replacing.exchange) continue;
    if (Status error = renameAllowed(replacing); error.failed()) return error;
  }
  return {};
}

// Found by exchanging the written temporary file with an empty one.
Status FileReplacement::probeExchange(Replacing& replacing, bool& exchange) {
  int folder = folderOf(replacing).get();
  std::string probe;
  Descriptor empty;
  int error = createTemporary(fs_, folder, 0600, empty, probe);
  if (error == 0 &&
      fs_.renameat2(folder, probe.c_str(), folder, replacing.temporary.c_str(),
                    RENAME_EXCHANGE) == 0) {
    // The written file now goes by the probe's name.
    std::swap(probe, replacing.temporary);
    exchange = true;
  } else if (error == 0) {
    error = errno;
  }
  if (empty.valid()) fs_.unlinkat(folder, probe.c_str(), 0);
  if (exchange || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
    return {};  // where the filesystem has no exchange: rename over
  }
  return {"replace", shownName(replacing), error};
}

// In a folder where only a file's owner may remove it (the sticky bit), a
// rename over another user's file is refused; found out halfway, it would
// leave some files new and some old.
Status FileReplacement::renameAllowed(const Replacing& replacing) const {
  const struct stat& folder = folderOf(replacing).info;
  if (!replacing.existed || (folder.st_mode & S_ISVTX) == 0) return {};
  uid_t self = geteuid();
  if (self == 0 || replacing.old.st_uid == self || folder.st_uid == self) {
    return {};
  }
  return {"replace", shownName(replacing), EPERM,
          "it belongs to another user, in a folder where only a file's owner "
          "may replace it"};
}

std::array<Fingerprint, kDataFileCount> FileReplacement::written() const {
  std::array<Fingerprint, kDataFileCount> written;
  for (int file = 0; file < kDataFileCount; ++file) {
    written[file] = files_[file].written;
  }
  return written;
}

std::vector<Status> FileReplacement::place() {
  std::vector<Status> failures;
  for (Replacing& replacing : files_) {
    if (replacing.kept) continue;
    Status placed = placeOne(replacing);
    if (placed.ok()) continue;
    failures.push_back(std::move(placed));
    bool undone = undo(failures);
    discard();
    failures.push_back(
        undone ? noneReplaced()
               : Status::said("replace",
                              "some data files were replaced and others not; "
                              "the next run settles them from the journal"));
    return failures;
  }
  // All six are in place: what was exchanged out is the old files.
  for (Replacing& replacing : files_) {
    if (replacing.placed && replacing.exchange && replacing.existed) {
      fs_.unlinkat(folderOf(replacing).get(), replacing.temporary.c_str(), 0);
    }
    replacing.temporary.clear();
  }
  return failures;
}

Status FileReplacement::placeOne(Replacing& replacing) {
  int folder = folderOf(replacing).get();
  bool exchange = replacing.exchange;
  unsigned flags = 0;
  if (exchange) flags = replacing.existed ? RENAME_EXCHANGE : RENAME_NOREPLACE;
  if (fs_.renameat2(folder, replacing.temporary.c_str(), folder,
                    replacing.target.name.c_str(), flags) != 0) {
    return {"replace", shownName(replacing), errno};
  }
  replacing.placed = true;
  // Renamed over, the old file is gone and the temporary name with it.
  if (!exchange) replacing.temporary.clear();
  return {};
}

// Takes back the files placed so far, the last first; false, with each
// failure added, when one cannot be.
bool FileReplacement::undo(std::vector<Status>& failures) {
  bool undone = true;
  for (int file = kDataFileCount - 1; file >= 0; --file) {
    Replacing& replacing = files_[file];
    if (!replacing.placed) continue;
    if (!replacing.exchange) {
      undone = false;  // renamed over: the old file is gone
      continue;
    }
    // The old file goes back and the new one to the temporary name; a file
    // this save created goes back to the temporary name alone.
    int folder = folderOf(replacing).get();
    const char* temporary = replacing.temporary.c_str();
    const char* name = replacing.target.name.c_str();
    bool back = replacing.existed
                    ? fs_.renameat2(folder, temporary, folder, name,
                                    RENAME_EXCHANGE) == 0
                    : fs_.renameat2(folder, name, folder, temporary,
                                    RENAME_NOREPLACE) == 0;
    if (!back) {
      failures.push_back({"restore", shownName(replacing), errno});
      undone = false;
      continue;
    }
    replacing.placed = false;
  }
  return undone;
}

void FileReplacement::discard() {
  for (Replacing& replacing : files_) {
    if (!replacing.temporary.empty() && !replacing.placed) {
      fs_.unlinkat(folderOf(replacing).get(), replacing.temporary.c_str(), 0);
    }
    replacing.temporary.clear();
    replacing.file.reset();
  }
}

// Each folder where something was renamed is synced, or, where a folder
// could be opened only as a path, the filesystem it is on.
std::vector<Status> FileReplacement::syncFolders() {
  std::vector<Status> failures;
  for (Replacing& replacing : files_) {
    int index = replacing.target.folder;
    if (!replacing.placed) continue;
    // Once per folder, by the first file placed there.
    auto sameFolder = [&](const Replacing& earlier) {
      return earlier.placed && earlier.target.folder == index;
    };
    if (std::any_of(files_.data(), &replacing, sameFolder)) continue;
    const Folder& folder = folders_[index];
    int result = folder.pathOnly ? fs_.syncfs(replacing.file.get())
                                 : fs_.fsync(folder.get());
    if (result != 0) failures.push_back({"sync", folder.shown, errno});
  }
  for (Replacing& replacing : files_) replacing.file.reset();
  if (!failures.empty()) {
    failures.push_back(Status::said(
        "sync",
        "the data files were replaced, but the replacement may not outlast a "
        "power cut; the journal is kept for the next run"));
  }
  return failures;
}
