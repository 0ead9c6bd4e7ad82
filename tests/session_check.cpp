#include "tests/session_check.h"

#include <filesystem>
#include <vector>

#include "core/node_pool.h"
#include "storage/data_files.h"
#include "tests/session.h"

namespace {

void emptyFolder(const std::string& folder) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

// Lays the data files of `input` into `folder` and returns the rest, the
// session's standard input.
std::string_view layOutFiles(std::string_view input, const std::string& folder) {
  emptyFolder(folder);
  for (const char* name : kDataFileNames) {
    std::size_t end = input.find(kSectionSeparator);
    if (end == std::string_view::npos) break;
    writeFile(folder + "/" + name, input.substr(0, end));
    input.remove_prefix(end + 1);
  }
  return input;
}

std::string runAndCheck(std::string_view input, const std::string& folder) {
  SessionResult run = runSession(folder, layOutFiles(input, folder));
  if (run.exitCode != 0 && run.exitCode != 1 && run.exitCode != 2) {
    return "exit code " + std::to_string(run.exitCode);
  }
  if (run.exitCode == 2) return "";  // a file could not be used: nothing to check

  std::vector<std::string> entries = folderEntries(folder);
  if (entries.size() != kDataFileCount) {
    return "the folder holds " + std::to_string(entries.size()) + " entries";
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
  return "";
}

}  // namespace

std::string checkSession(std::string_view input, const std::string& folder) {
  std::string problem = runAndCheck(input, folder);
  // Both sessions are over and their lists gone: what they made can go too,
  // so that a long fuzzing run does not grow.
  nodePool().releaseAll();
  return problem;
}
