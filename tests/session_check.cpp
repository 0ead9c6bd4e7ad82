#include "tests/session_check.h"

#include <filesystem>
#include <vector>

#include "storage/data_files.h"
#include "storage/folder_lock.h"
#include "storage/journal.h"
#include "storage/temporary_file.h"
#include "testing/session.h"

namespace {

void emptyFolder(const std::string& folder) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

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

void writeJournal(const std::string& folder, std::string_view journal) {
  if (!journal.empty()) {
    writeFile(folder + "/" + std::string(kJournalName), journal);
  }
}

// Lays the data files and the journal of `input` into `folder`.
LaidOut layOut(std::string_view input, const std::string& folder) {
  emptyFolder(folder);
  std::string_view section;
  for (const char* name : kDataFileNames) {
    if (!nextSection(input, section)) return {{}, input};
    writeFile(folder + "/" + name, section);
  }
  std::string_view session;
  if (!nextSection(input, session)) return {{}, input};
  writeJournal(folder, input);
  return {input, session};
}

// Besides the six files and the lock file, only journals set aside may
// stay.
std::string strayEntry(const std::string& folder) {
  std::size_t files = 0;
  for (const std::string& name : folderEntries(folder)) {
    if (name.starts_with(kSetAsidePrefix) || name == kLockName) continue;
    if (++files > kDataFileCount || name == kJournalName ||
        name.starts_with(kTemporaryPrefix)) {
      return name;
    }
  }
  return files == kDataFileCount ? "" : "a missing data file";
}

std::string runAndCheck(std::string_view input, const std::string& folder) {
  LaidOut laid = layOut(input, folder);
  SessionResult run = runSession(folder, laid.input);
  if (run.exitCode != 0 && run.exitCode != 1 && run.exitCode != 2) {
    return "exit code " + std::to_string(run.exitCode);
  }
  if (run.exitCode == 2)
    return "";  // a file could not be used: nothing to check

  if (std::string stray = strayEntry(folder); !stray.empty()) {
    return "the folder holds " + stray;
  }
  std::vector<std::string> saved = readDataFiles(folder);
  SessionResult again = runSession(folder, "E\n");
  if (again.exitCode != 0) {
    return "reloading the saved files: exit code " +
           std::to_string(again.exitCode) + ": " + again.err;
  }
  std::vector<std::string> resaved = readDataFiles(folder);
  for (int file = 0; file < kDataFileCount; ++file) {
    if (saved[file] != resaved[file]) {
      return std::string(kDataFileNames[file]) + " does not load back as saved";
    }
  }

  writeJournal(folder, laid.journal);
  SessionResult replayed = runSession(folder, "E\n");
  if (replayed.exitCode != 0) {
    return "the journal laid down again: exit code " +
           std::to_string(replayed.exitCode);
  }
  if (readDataFiles(folder) != saved) {
    return "the journal laid down again brought records back twice";
  }
  return "";
}

}  // namespace

std::string checkSession(std::string_view input, const std::string& folder) {
  // Each session keeps its lists in an arena of its own, gone with it, so
  // a long fuzzing run does not grow.
  return runAndCheck(input, folder);
}
