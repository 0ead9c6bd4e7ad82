// The six data files in one folder, one value per line: loading each into
// its list at start, and replacing all six at the end so that every file
// holds either its old content or its new one, never a truncated mix.

#ifndef REVIEWS_STORAGE_DATA_FILES_H_
#define REVIEWS_STORAGE_DATA_FILES_H_

#include <array>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "core/string_list.h"
#include "core/string_node.h"

inline constexpr int kDataFileCount = 6;

// In load and save order, which is the order of the lists in a Registry.
inline constexpr std::array<const char*, kDataFileCount> kDataFileNames = {
    "BaseDados.txt",        "RegistoUsers.txt", "RegistoHoteis.txt",
    "RegistoAvaHoteis.txt", "RegistoRest.txt",  "RegistoAvaRest.txt",
};

using DataHeads = std::array<const StringNode*, kDataFileCount>;

// Appends one value per line of `content`. A line ends at LF, with the CRs
// right before it (see core/line_end.h); a last line without a line end
// still counts.
void appendLines(std::string_view content, StringList& list);

// The same for `content` the node pool already keeps: the values stay
// where they are.
void appendStoredLines(std::string_view content, StringList& list);

class DataFiles {
 public:
  // `folder` is where the files live; empty for the working directory.
  // Problems with a file are reported on `err` with its name and reason.
  DataFiles(std::string folder, std::ostream& err)
      : folder_(std::move(folder)), err_(err) {}

  // Appends the values of data file `file` to `list`. A file that does not
  // exist is an empty list. False when it exists but cannot be read.
  bool loadList(int file, StringList& list);

  // Writes each chain to its file through a temporary file that replaces
  // the old one only once it is complete and on disk. A file that cannot be
  // written keeps its old content; the others are still saved. False when
  // any file could not be saved.
  bool saveAll(const DataHeads& heads);

 private:
  // A data file on its way to being replaced: its temporary file, written
  // but not yet on disk, or the error that stopped it.
  struct Replacement {
    std::string path;
    std::string temporary;
    int fd = -1;
    int error = 0;
  };

  std::string pathOf(std::string_view name) const;
  Replacement writeTemporary(int file, const StringNode* head);
  // Makes the temporary file durable and renames it over the data file;
  // on any error removes it and reports the data file.
  bool commit(Replacement& replacement);
  bool syncFolder();
  void report(std::string_view action, const std::string& path, int error);

  std::string folder_;
  std::ostream& err_;
};

#endif  // REVIEWS_STORAGE_DATA_FILES_H_
