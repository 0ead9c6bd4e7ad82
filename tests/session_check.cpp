#include "tests/session_check.h"

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <streambuf>
#include <vector>

#include "app/command_loop.h"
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
  using Contents = std::array<std::string_view, kDataFileCount>;

  virtual ~Place() = default;
  virtual const FileSystem& fs() const = 0;
  virtual const std::string& folder() const = 0;
  virtual void write(std::string_view name, std::string_view content) = 0;
  // The data files (of kDataFileNames) as they are now, valid until this
  // place next changes them.
  virtual Contents keepDataFiles() = 0;
  // Whether data file `file` holds `content` (a missing file holds "").
  virtual bool holds(int file, std::string_view content) const = 0;
  // Hands each name in the folder to `visit`, sorted, until it returns
  // false.
  virtual void visitNames(
      const std::function<bool(std::string_view)>& visit) const = 0;

  // The first data file that does not hold its content in `contents`, or
  // kDataFileCount when each does.
  int firstChanged(const Contents& contents) const {
    int file = 0;
    while (file < kDataFileCount && holds(file, contents[file])) ++file;
    return file;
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
  void write(std::string_view name, std::string_view content) override {
    writeFile(folder_ + "/" + std::string(name), content);
  }
  Contents keepDataFiles() override {
    Contents contents;
    for (int file = 0; file < kDataFileCount; ++file) {
      kept_[file] = read(file);
      contents[file] = kept_[file];
    }
    return contents;
  }
  bool holds(int file, std::string_view content) const override {
    return read(file) == content;
  }
  void visitNames(
      const std::function<bool(std::string_view)>& visit) const override {
    for (const std::string& name : folderEntries(folder_)) {
      if (!visit(name)) return;
    }
  }

 private:
  std::string read(int file) const {
    return readFile(folder_ + "/" + kDataFileNames[file]);
  }

  std::string folder_;
  std::array<std::string, kDataFileCount> kept_;  // since keepDataFiles
};

// The data files' paths in memory, made once for every session.
const std::array<std::string, kDataFileCount>& pathsInMemory() {
  static const std::array<std::string, kDataFileCount> paths = [] {
    std::array<std::string, kDataFileCount> made;
    for (int file = 0; file < kDataFileCount; ++file) {
      made[file] = std::string("/data/") + kDataFileNames[file];
    }
    return made;
  }();
  return paths;
}

class InMemory final : public Place {
 public:
  InMemory() : fs_(std::make_unique<MemoryFileSystem>()) {
    fs_->makeFolder(folder_);
  }
  explicit InMemory(std::unique_ptr<MemoryFileSystem> fs)
      : fs_(std::move(fs)) {}
  const FileSystem& fs() const override { return *fs_; }
  const std::string& folder() const override { return folder_; }
  void write(std::string_view name, std::string_view content) override {
    std::string path;
    path.reserve(folder_.size() + 1 + name.size());
    path.append(folder_).append(1, '/').append(name);
    fs_->writeFile(path, content);
  }
  // The file system's own bytes: nothing here changes them until it goes.
  Contents keepDataFiles() override {
    Contents contents;
    for (int file = 0; file < kDataFileCount; ++file) {
      contents[file] = fs_->viewFile(pathsInMemory()[file]);
    }
    return contents;
  }
  bool holds(int file, std::string_view content) const override {
    return fs_->viewFile(pathsInMemory()[file]) == content;
  }
  void visitNames(
      const std::function<bool(std::string_view)>& visit) const override {
    fs_->visitNames(folder_, visit);
  }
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
  if (!journal.empty()) place.write(kJournalName, journal);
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

// Standard input read in place.
class TextInput : public std::streambuf {
 public:
  explicit TextInput(std::string_view text) {
    char* start = const_cast<char*>(text.data());
    setg(start, start, start + text.size());
  }
};

// Standard output taken whole and kept nowhere: no promise looks at it.
class Discarded : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize size) override {
    return size;
  }
};

// The whole program on `input`, as runSession runs it, with its standard
// output left out.
SessionResult run(const Place& place, std::string_view input) {
  TextInput inBuffer(input);
  std::istream in(&inBuffer);
  Discarded outBuffer;
  std::ostream out(&outBuffer);
  std::ostringstream err;
  Console console(in, out);
  int code = runCommandLoop(console, err, place.folder(), place.fs());
  return {code, "", err.str()};
}

// Besides the six files and the lock file, only journals set aside may
// stay.
std::string strayEntry(const Place& place) {
  std::size_t files = 0;
  std::string stray;
  place.visitNames([&](std::string_view name) {
    if (name.starts_with(kSetAsidePrefix) || name == kLockName) return true;
    if (++files > kDataFileCount || name == kJournalName ||
        name.starts_with(kTemporaryPrefix)) {
      stray = name;
      return false;
    }
    return true;
  });
  if (!stray.empty()) return stray;
  return files == kDataFileCount ? "" : "a missing data file";
}

// The promises after the first run. Where the files are in memory, the
// runs after it start from the file system as a power cut right at the
// first run's end leaves it.
std::string runAndCheck(std::string_view input, Place& place) {
  LaidOut laid = layOut(input, place);
  SessionResult first = run(place, laid.input);
  if (first.exitCode != 0 && first.exitCode != 1 && first.exitCode != 2) {
    return "exit code " + std::to_string(first.exitCode);
  }
  if (first.exitCode == 2)
    return "";  // a file could not be used: nothing to check

  if (std::string stray = strayEntry(place); !stray.empty()) {
    return "the folder holds " + stray;
  }
  // The place is left as it is from here on where the runs after start
  // from a power cut; on disk they run in it, and it keeps a copy.
  Place::Contents saved = place.keepDataFiles();
  Place* next = &place;
  std::unique_ptr<InMemory> rebooted;
  if (auto* memory = dynamic_cast<InMemory*>(&place)) {
    rebooted = memory->afterPowerCut();
    next = rebooted.get();
    if (next->firstChanged(saved) != kDataFileCount) {
      return "after a power cut at the end the files are not as saved";
    }
  }
  SessionResult again = run(*next, "E\n");
  if (again.exitCode != 0) {
    return "reloading the saved files: exit code " +
           std::to_string(again.exitCode) + ": " + again.err;
  }
  if (int file = next->firstChanged(saved); file != kDataFileCount) {
    return std::string(kDataFileNames[file]) + " does not load back as saved";
  }

  writeJournal(*next, laid.journal);
  SessionResult replayed = run(*next, "E\n");
  if (replayed.exitCode != 0) {
    return "the journal laid down again: exit code " +
           std::to_string(replayed.exitCode);
  }
  if (next->firstChanged(saved) != kDataFileCount) {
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
