// The six data files in one folder, one value per line: loading each into
// its list at start, and replacing all six at the end, all or nothing. Each
// file is written to a temporary file of its own beside it, made durable,
// and put in its place only once all six are complete; so a file always
// holds either its old content or its new one, and the six files change
// together or not at all (the journal covers a run that dies between two
// of them).

#ifndef REVIEWS_STORAGE_DATA_FILES_H_
#define REVIEWS_STORAGE_DATA_FILES_H_

#include <sys/stat.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/data_lists.h"
#include "core/status.h"
#include "core/string_list.h"
#include "core/string_node.h"
#include "storage/data_file_names.h"
#include "storage/data_paths.h"
#include "storage/descriptor.h"
#include "storage/file_system.h"
#include "storage/fingerprint.h"
#include "storage/folders.h"
#include "storage/journal.h"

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
  // The files are found from the data folder of `folders`, which must be
  // open, and each folder they lead to joins it. Every call on the files
  // goes through `fs`.
  explicit DataFiles(FolderSet& folders,
                     const FileSystem& fs = realFileSystem())
      : folders_(folders), fs_(fs), paths_(folders, fs) {}

  // Appends the values of data file `file` to `list`. A file that does not
  // exist is an empty list. Failed when it exists but cannot be read: a read
  // error, something other than a regular file (never waited on), a link
  // that leads nowhere, or a link that may not be followed. A data file
  // that is a link is read through it when the link belongs to this user or
  // to the owner of the file it leads to; where it leads is found once, and
  // the save replaces that same file in that same folder.
  Status loadList(int file, StringList& list);

  // The six files, loaded in two steps, so that a run that never looks at
  // its data does not parse it: readAll reads the six files whole (each
  // failure, in file order, when any cannot be read, when two of the
  // names lead to one file, or when their values would not fit in the node
  // pool); parseAll, later, turns them into one list each, in data file
  // order, each on a thread of its own where the files are large. A file
  // read but never parsed is saved from its bytes. readAll also removes the
  // temporary files that killed runs left in each folder a file lives in
  // (only while this run holds the lock).
  std::vector<Status> readAll();
  void parseAll(const std::array<StringList*, kDataFileCount>& lists);

  // The six files as they were loaded, by `hash`; a missing file as an
  // empty one.
  Fingerprints loadedFingerprints(
      Fingerprint (*hash)(std::string_view) = fingerprintOf) const;

  // Writes each chain to a temporary file and makes all six durable; only
  // then, and only when none of the six files changed on disk since it was
  // loaded, marks `journal` (when active) and puts them into place.
  //
  // A file that already holds exactly what would be written is not written
  // again when it is a regular file with one name, this user's (or the run
  // is root's), and still the one that was read: it is only synced and
  // given its mode, and stays as it is below.
  //
  // Where the filesystem can exchange two names, each temporary file is
  // exchanged with its file (a file the save creates is renamed where no
  // file is), and a refused exchange undoes those already made, so that the
  // six files stay old; the old files are removed once all six are in
  // place. Where it cannot, each is renamed over its file, after checking
  // what would make a rename be refused.
  //
  // On any failure every failure is returned, followed by what it left:
  // no file replaced, or (when an undo or a rename fails midway) some, for
  // the journal to settle at the next start. Failed too when the
  // replacement cannot be made durable (a folder cannot be synced). A replaced
  // file keeps its mode, and its owner and group where this user may give them;
  // the two private files become owner-only. A data file that is a link stays
  // one: the file it leads to is replaced. What marking the journal had to
  // tell (a failed sync) is added to `notices`.
  std::vector<Status> saveAll(const DataHeads& heads, Journal& journal,
                              Notices& notices);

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

  using Target = DataPaths::Target;

  // A data file as this run found it.
  struct Loaded {
    bool loaded = false;
    bool existed = false;
    Target target;
    Descriptor file;  // open for reading, as long as this object lives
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
    Target target;
    bool existed = false;
    struct stat old {};
    std::string temporary;  // its name in the target's folder
    Descriptor file;
    Status error;
    Fingerprint written;
    bool unchanged = false;  // kept as it is, only made durable
    bool placed = false;
  };
  using Replacements = std::array<Replacement, kDataFileCount>;

  static Identity identityOf(const struct stat& info);
  static Status noneReplaced();
  std::string shownName(int file) const;
  // The six files' loaded sizes together.
  std::size_t loadedBytes() const;
  // Reads data file `file` whole into the pool.
  Status readWhole(int file);
  // Refuses two names that lead to one file.
  void distinctFiles(std::vector<Status>& failures) const;
  // Whether the pool has a node for every value read, so that parsing
  // later cannot run out of room (under a memory limit, out of memory);
  // failed with the file that passes the room as too large.
  Status nodesFit() const;
  // Makes `list` go on with the values of loaded file `file`, filled into
  // `nodes` (room for all of them).
  void attach(int file, StringNode* nodes, const LinesAppended& lines,
              StringList& list);

  class SaveWriter;

  void replaceAll(const DataHeads& heads, Journal& journal,
                  Replacements& replacements, std::vector<Status>& failures,
                  Notices& notices);
  // Writes what the save writes for `file`, whose chain starts at `head`;
  // 0, or the error of a write.
  int writeContent(int file, const StringNode* head, SaveWriter& out) const;
  // Whether the file on disk already holds what writeContent would write.
  bool savedAsLoaded(int file, const StringNode* head) const;
  // Keeps the file as it is, only fsynced and given its mode, when nothing
  // about it has changed since it was read; false when it must be
  // rewritten. Failures are kept in the replacement.
  bool keepAsItIs(int file, bool hash, Replacement& replacement);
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
  Status changedOnDisk(int file, const Replacement& replacement) const;
  // Whether each folder can exchange two names, found by exchanging the
  // temporary file of `replacement` with an empty one; failed when even
  // that fails otherwise.
  Status probeExchange(int file, Replacement& replacement, bool& exchange);
  // Where names cannot be exchanged: failed for a file a rename would be
  // refused.
  Status renameAllowed(int file, const Replacement& replacement) const;
  bool place(Replacement& replacement, bool exchange);
  // Takes back the replacements placed so far; false, with each failure
  // added, when one cannot be.
  bool undo(Replacements& replacements, const std::vector<bool>& exchange,
            std::vector<Status>& failures);
  void discard(Replacements& replacements);
  void syncFolders(Replacements& replacements, std::vector<Status>& failures);

  FolderSet& folders_;
  const FileSystem& fs_;
  DataPaths paths_;  // where each file lives
  std::array<Loaded, kDataFileCount> loaded_;
};

#endif  // REVIEWS_STORAGE_DATA_FILES_H_
