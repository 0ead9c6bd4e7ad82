/*
 * Gives the tests their shared steps for readying a folder, running the command loop in-process
 * and comparing what came out. Names come back sorted, so that they compare equal with a folder
 * listing, while file contents keep the order of kDataFileNames. The session runners feed the loop
 * from a string stream and return its exit code with the text of both output streams.
 */
#include "testing/session.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "app/command_loop.h"
#include "storage/data_file_names.h"
#include "storage/folder_lock.h"
#include "storage/line_text.h"

TempFolder::TempFolder() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "reviews-test-XXXXXX").string();
  // mkdtemp writes the name it chose over the six X's in place, so `pattern` holds the real path
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary folder");
  }
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // With an error code remove_all reports a failed removal there instead of throwing, which in a
  // destructor would end the program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::operator/(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

int occurrences(std::string_view text, std::string_view part) {
  int count = 0;
  // The search goes on after the whole match, so "aa" is found once in "aaa". `part` must not be
  // empty: the search would not move forward.
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

std::vector<std::string> dataFileEntries() {
  std::vector<std::string> names(kDataFileNames.begin(), kDataFileNames.end());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> withLockFile(std::vector<std::string> names) {
  names.emplace_back(kLockName);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> runEntries() {
  return withLockFile(dataFileEntries());
}

void writeFile(const std::string& path, std::string_view content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // A file that cannot be opened gives an empty string, just as an empty file does.
  return std::string(std::istreambuf_iterator<char>(file), {});
}

bool fileExists(const std::string& path) {
  struct stat info;
  // stat follows links, so a link whose target is gone counts as no file.
  return stat(path.c_str(), &info) == 0;
}

std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> readDataFiles(const std::string& folder) {
  std::vector<std::string> contents;
  for (const char* name : kDataFileNames) {
    contents.push_back(readFile(folder + "/" + name));
  }
  return contents;
}

void writeDataFiles(const std::string& folder,
                    const std::vector<std::string>& contents) {
  // `contents` may be shorter than kDataFileNames, and the files after its end are then left as
  // they are; it must not be longer.
  for (std::size_t i = 0; i < contents.size(); ++i) {
    writeFile(folder + "/" + kDataFileNames[i], contents[i]);
  }
}

std::vector<std::string> valuesOf(const StringNode* head) {
  std::vector<std::string> values;
  for (; head != nullptr; head = head->next())
    values.emplace_back(head->value());
  return values;
}

StringList listOf(std::initializer_list<std::string_view> values) {
  StringList list;
  for (std::string_view value : values) list.append(value);
  return list;
}

StringList listOfLines(std::string_view text) {
  StringList list;
  appendLines(text, list);
  return list;
}

WatchedList::WatchedList(std::string_view lines) : list(listOfLines(lines)) {
  // The arena is declared before the list, so it is built first and destroyed last.
  arena.indexes.watch(&list);
}

WatchedList::WatchedList(std::initializer_list<std::string_view> values)
    : list(listOf(values)) {
  arena.indexes.watch(&list);
}

std::vector<std::string> linesOf(std::string_view text) {
  // The temporary list lives until the end of this statement, by which time valuesOf has copied
  // its values into strings.
  return valuesOf(listOfLines(text).head);
}

std::string concat(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text += part;
  return text;
}

std::string menus(int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += kMenu;
  return text;
}

SessionResult runSession(const std::string& folder, std::string_view input,
                         const FileSystem& fs) {
  std::istringstream in{std::string(input)};
  std::ostringstream out;
  std::ostringstream err;
  Console console(in, out);
  int code = runCommandLoop(console, err, folder, fs);
  return {code, out.str(), err.str()};
}

SessionResult runSession(const std::string& folder, std::string_view input,
                         const SessionMode& mode) {
  std::istringstream in{std::string(input)};
  std::ostringstream out;
  std::ostringstream err;
  Console console(in, out);
  int code = runCommandLoop(console, err, folder, realFileSystem(), mode);
  return {code, out.str(), err.str()};
}

OperationResult runOperation(
    std::string_view input, const std::function<Outcome(Console&)>& operation) {
  std::istringstream in{std::string(input)};
  std::ostringstream out;
  Console console(in, out);
  Outcome outcome = operation(console);
  in.clear();
  // Reads on from where the stream stands after the operation, so this is empty when the operation
  // took everything.
  std::string unread(std::istreambuf_iterator<char>(in), {});
  return {outcome, out.str(), unread};
}
