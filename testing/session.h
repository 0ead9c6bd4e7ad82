// Helpers the tests share: scratch folders, whole files, chains built from
// and read back into plain vectors, and whole sessions run in-process.

#ifndef REVIEWS_TESTING_SESSION_H_
#define REVIEWS_TESTING_SESSION_H_

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/console.h"
#include "core/list_arena.h"
#include "core/outcome.h"
#include "core/string_list.h"
#include "core/string_node.h"
#include "storage/file_system.h"

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes away.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

// The values of a list, a file or a record, as the tests compare them.
using Values = std::vector<std::string>;

// The six data files' names, sorted as a folder listing shows them.
std::vector<std::string> dataFileEntries();
// `names` and the lock file every run keeps in its data folder, sorted.
std::vector<std::string> withLockFile(std::vector<std::string> names);
// What a run leaves in its folder: the six data files and the lock file.
std::vector<std::string> runEntries();

void writeFile(const std::string& path, std::string_view content);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// The names in `folder`, sorted.
std::vector<std::string> folderEntries(const std::string& folder);

// The six data files' contents, in save order.
std::vector<std::string> readDataFiles(const std::string& folder);
void writeDataFiles(const std::string& folder,
                    const std::vector<std::string>& contents);

std::vector<std::string> valuesOf(const StringNode* head);
StringList listOf(std::initializer_list<std::string_view> values);
// The lines of `text`, for building chains and expected output alike.
StringList listOfLines(std::string_view text);

// A list the duplicate and existence checks may ask about, as they ask
// about the program's global lists: made in an arena of its own, which
// watches it and is current for as long as the list lives.
struct WatchedList {
  explicit WatchedList(std::string_view lines);
  explicit WatchedList(std::initializer_list<std::string_view> values);

  ListArena arena;
  StringList list;
};

// The lines of `text`, without their line ends.
std::vector<std::string> linesOf(std::string_view text);

// How many times `part` occurs in `text`, not overlapping.
int occurrences(std::string_view text, std::string_view part);

// The parts one after the other.
std::string concat(std::initializer_list<std::string_view> parts);

// The menu repeated `times` times.
std::string menus(int times);

struct SessionResult {
  int exitCode;
  std::string out;
  std::string err;
};

// Runs the whole program in-process on `input`, with its data in `folder`,
// its files found and replaced through `fs`.
SessionResult runSession(const std::string& folder, std::string_view input,
                         const FileSystem& fs = realFileSystem());

struct SessionMode;  // app/command_loop.h
// The same, in `mode`.
SessionResult runSession(const std::string& folder, std::string_view input,
                         const SessionMode& mode);

struct OperationResult {
  Outcome outcome;
  std::string out;
  std::string unread;  // what the operation left in the input
};

// Runs one operation on a console fed with `input`.
OperationResult runOperation(std::string_view input,
                             const std::function<Outcome(Console&)>& operation);

#endif  // REVIEWS_TESTING_SESSION_H_
