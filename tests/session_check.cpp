#include "tests/session_check.h"

#include <filesystem>
#include <memory>
#include <vector>

#include "storage/data_files.h"
#include "storage/folder_lock.h"
#include "storage/journal.h"
#include "storage/temporary_file.h"
#include "testing/memory_file_system.h"
#include "testing/session.h"

namespace {

// Where a check lays its files down and reads them back: a folder on the
// real disk, or one in memory.
class Place {
 public:
  virtual ~Place() = default;
  virtual const FileSystem& fs() const = 0;
  virtual const std::string& folder() const = 0;
  virtual void write(const std::string& name, std::string_view content) = 0;
  virtual std::string read(const std::string& name) const = 0;
  virtual std::vector<std::string> names() const = 0;  // sorted

  std::vector<std::string> dataFiles() const {
    std::vector<std::string> contents;
    for (const char* name : kDataFileNames) contents.push_back(read(name));
    return contents;
  }
};

class OnDisk final : public Place {
 public:
  explicit OnDisk(std::string folder) : folder_(std::move(folder)) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      std::filesystem::remove_all(entry.path(), ignored);
    }
  }
  const FileSystem& fs() const override { return realFileSystem(); }
  const std::string& folder() const override { return folder_; }
  void write(const std::string& name, std::string_view content) override {
    writeFile(folder_ + "/" + name, content);
  }
  std::string read(const std::string& name) const override {
    return readFile(folder_ + "/" + name);
  }
  std::vector<std::string> names() const override {
    return folderEntries(folder_);
  }

 private:
  std::string folder_;
};

class InMemory final : public Place {
 public:
  InMemory() : fs_(std::make_unique<MemoryFileSystem>()) {
    fs_->makeFolder(folder_);
  }
  explicit InMemory(std::unique_ptr<MemoryFileSystem> fs)
      : fs_(std::move(fs)) {}
  const FileSystem& fs() const override { return *fs_; }
  const std::string& folder() const override { return folder_; }
  void write(const std::string& name, std::string_view content) override {
    fs_->writeFile(folder_ + "/" + name, std::string(content));
  }
  std::string read(const std::string& name) const override {
    return fs_->readFile(folder_ + "/" + name);
  }
  std::vector<std::string> names() const override { return fs_->list(folder_); }
  std::unique_ptr<InMemory> afterPowerCut() const {
    return std::make_unique<InMemory>(
        fs_->afterPowerCut(PowerCut::kDurableOnly));
  }

 private:
  std::string folder_ = "/data";
  std::unique_ptr<MemoryFileSystem> fs_;
};

struct LaidOut {
  std::string_view journal;
  std::string_view input;  // the session's standard input
};

// Takes the next section off `input`; false when there is none.
bool nextSection(std::string_view& input, std::string_view& section) {
  std::size_t end = input.find(kSectionSeparator);
  if (end == std::string_view::npos) return false;
  section = input.substr(0, end);
  input.remove_prefix(end + 1);
  return true;
}

void writeJournal(Place& place, std::string_view journal) {
  if (!journal.empty()) place.write(std::string(kJournalName), journal);
}

// Lays the data files and the journal of `input` into the place.
LaidOut layOut(std::string_view input, Place& place) {
  std::string_view section;
  for (const char* name : kDataFileNames) {
    if (!nextSection(input, section)) return {{}, input};
    place.write(name, section);
  }
  std::string_view session;
  if (!nextSection(input, session)) return {{}, input};
  writeJournal(place, input);
  return {input, session};
}

// Besides the six files and the lock file, only journals set aside may
// stay.
std::string strayEntry(const Place& place) {
  std::size_t files = 0;
  for (const std::string& name : place.names()) {
    if (name.starts_with(kSetAsidePrefix) || name == kLockName) continue;
    if (++files > kDataFileCount || name == kJournalName ||
        name.starts_with(kTemporaryPrefix)) {
      return name;
    }
  }
  return files == kDataFileCount ? "" : "a missing data file";
}

// The promises after the first run. Where the files are in memory, the
// runs after it start from the file system as a power cut right at the
// first run's end leaves it.
std::string runAndCheck(std::string_view input, Place& place) {
  LaidOut laid = layOut(input, place);
  SessionResult run = runSession(place.folder(), laid.input, place.fs());
  if (run.exitCode != 0 && run.exitCode != 1 && run.exitCode != 2) {
    return "exit code " + std::to_string(run.exitCode);
  }
  if (run.exitCode == 2)
    return "";  // a file could not be used: nothing to check

  if (std::string stray = strayEntry(place); !stray.empty()) {
    return "the folder holds " + stray;
  }
  std::vector<std::string> saved = place.dataFiles();
  Place* next = &place;
  std::unique_ptr<InMemory> rebooted;
  if (auto* memory = dynamic_cast<InMemory*>(&place)) {
    rebooted = memory->afterPowerCut();
    next = rebooted.get();
    if (next->dataFiles() != saved) {
      return "after a power cut at the end the files are not as saved";
    }
  }
  SessionResult again = runSession(next->folder(), "E\n", next->fs());
  if (again.exitCode != 0) {
    return "reloading the saved files: exit code " +
           std::to_string(again.exitCode) + ": " + again.err;
  }
  std::vector<std::string> resaved = next->dataFiles();
  for (int file = 0; file < kDataFileCount; ++file) {
    if (saved[file] != resaved[file]) {
      return std::string(kDataFileNames[file]) + " does not load back as saved";
    }
  }

  writeJournal(*next, laid.journal);
  SessionResult replayed = runSession(next->folder(), "E\n", next->fs());
  if (replayed.exitCode != 0) {
    return "the journal laid down again: exit code " +
           std::to_string(replayed.exitCode);
  }
  if (next->dataFiles() != saved) {
    return "the journal laid down again brought records back twice";
  }
  return "";
}

}  // namespace

std::string checkSession(std::string_view input, const std::string& folder) {
  // Each session keeps its lists in an arena of its own, gone with it, so
  // a long fuzzing run does not grow.
  OnDisk place(folder);
  return runAndCheck(input, place);
}

std::string checkSessionInMemory(std::string_view input) {
  InMemory place;
  return runAndCheck(input, place);
}

std::string checkSettlingInMemory(std::string_view input) {
  std::string session;
  std::string_view rest = input;
  std::string_view section;
  int files = 0;
  while (files < kDataFileCount && nextSection(rest, section)) {
    session.append(section).push_back(kSectionSeparator);
    ++files;
  }
  if (files < kDataFileCount) return checkSessionInMemory(input);
  session.push_back(kSectionSeparator);  // a standard input that is empty
  session.append(rest);
  return checkSessionInMemory(session);
}
