// The six data files in one folder, one value per line: loading each into
// its list at start, and replacing all six at the end, all or nothing. Each
// file is written to a temporary file of its own beside it, made durable,
// and renamed over it only once all six are complete; so a file always
// holds either its old content or its new one, and the six files change
// together or not at all (the journal covers a run that dies between two
// renames).

#ifndef REVIEWS_STORAGE_DATA_FILES_H_
#define REVIEWS_STORAGE_DATA_FILES_H_

#include <sys/stat.h>

#include <array>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "core/string_list.h"
#include "core/string_node.h"
#include "storage/data_file_names.h"
#include "storage/fingerprint.h"
#include "storage/journal.h"

using DataHeads = std::array<const StringNode*, kDataFileCount>;

// Appends one value per line of `content`. A line ends at LF, with the CRs
// right before it (see core/line_end.h); a last line without a line end
// still counts.
void appendLines(std::string_view content, StringList& list);

// What parsing a file's content gave.
struct LinesAppended {
  std::size_t values = 0;
  // Saving the values gives back the content byte for byte: every line
  // ends in a bare LF.
  bool canonical = true;
};

class DataFiles {
 public:
  // `folder` is where the files live; empty for the working directory.
  // Problems with a file are reported on `err` with its name and reason.
  DataFiles(std::string folder, std::ostream& err)
      : folder_(std::move(folder)), err_(err) {}

  // Appends the values of data file `file` to `list`. A file that does not
  // exist is an empty list. False when it exists but cannot be read: a read
  // error, something other than a regular file (never waited on), or a link
  // that leads nowhere. A data file that is a link is read through it.
  bool loadList(int file, StringList& list);

  // The same for the six files, one list each, in data file order: all are
  // read, and, when every one could be, parsed at once, each on a thread of
  // its own. False when any cannot be read; each such file is reported.
  bool loadAll(const std::array<StringList*, kDataFileCount>& lists);

  // Loading in two steps, so that a run that never looks at its data does
  // not parse it: readAll reads the six files whole (false, with each
  // failure reported, when any cannot be read); parseAll, later, turns them
  // into the lists, as loadAll would. A file read but never parsed is saved
  // from its bytes.
  bool readAll();
  void parseAll(const std::array<StringList*, kDataFileCount>& lists);

  // The six files as they were loaded, by `hash`; a missing file as an
  // empty one.
  Fingerprints loadedFingerprints(
      Fingerprint (*hash)(std::string_view) = fingerprintOf) const;

  // Writes each chain to a temporary file and makes all six durable; only
  // then, and only when none of the six files changed on disk since it was
  // loaded, marks `journal` (when active) and renames them into place. On
  // any failure every failure is reported, no file is replaced, and false
  // is returned; a rename that fails midway stops the save there. A
  // replaced file keeps its owner, group and mode; the two private files
  // become owner-only. A data file that is a link stays one: the file it
  // leads to is replaced.
  bool saveAll(const DataHeads& heads, Journal& journal);

 private:
  // What tells a file on disk from any later version of it.
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
    struct timespec changed {};

    bool operator==(const Identity& other) const;
  };

  // A data file as this run found it.
  struct Loaded {
    bool loaded = false;
    bool existed = false;
    std::string target;  // the file itself, or the one its link leads to
    Identity identity;
    std::string_view content;  // the bytes as read
    // The chain the load made. While a list still starts with it, and the
    // bytes are what the save would write for it, the save writes them as
    // they are and formats only what follows.
    const StringNode* head = nullptr;
    const StringNode* last = nullptr;
    std::size_t values = 0;
    bool canonical = false;
    bool parsed = false;  // its values are in a list
  };

  // A data file on its way to being replaced.
  struct Replacement {
    std::string target;
    std::string folder;  // where target and its temporary file live
    std::string temporary;
    int fd = -1;
    std::string error;
    Fingerprint written;
  };

  static Identity identityOf(const struct stat& info);
  // The six files' loaded sizes together.
  std::size_t loadedBytes() const;
  // Reads data file `file` whole into the pool; false with the failure
  // reported.
  bool readWhole(int file);
  // Makes `list` go on with the values of loaded file `file`, filled into
  // `nodes` (room for all of them).
  void attach(int file, StringNode* nodes, const LinesAppended& lines,
              StringList& list);
  // Where data file `path` really lives; false with `reason` for a link
  // that leads nowhere.
  static bool resolve(const std::string& path, std::string& target,
                      std::string& reason);

  bool replaceAll(const DataHeads& heads, Journal& journal,
                  std::array<Replacement, kDataFileCount>& replacements);
  // Writes and syncs the temporary file of `file`; failures are kept in
  // the replacement, for the caller to report. Safe to run for the six
  // files at once: it touches only its own replacement.
  void writeTemporary(int file, const StringNode* head, bool hash,
                      Replacement& replacement);
  // The loaded bytes of `file` when the chain from `head` still starts with
  // the loaded chain, with `rest` set to what follows it; else empty, with
  // `rest` set to `head`.
  std::string_view loadedPrefix(int file, const StringNode* head,
                                const StringNode*& rest) const;
  bool changedOnDisk(int file);
  void discard(std::array<Replacement, kDataFileCount>& replacements);
  bool syncFolder(const std::string& folder);
  void report(std::string_view action, const std::string& path,
              std::string_view reason);

  std::string folder_;
  std::ostream& err_;
  std::array<Loaded, kDataFileCount> loaded_;
};

#endif  // REVIEWS_STORAGE_DATA_FILES_H_
