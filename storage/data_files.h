// The six data files as this run found them: read whole at start, each
// parsed into its list only when a command first walks it, and, for a
// save, what each is to hold, prepared from the loaded bytes wherever the
// list still starts with them or was never parsed.

#ifndef REVIEWS_STORAGE_DATA_FILES_H_
#define REVIEWS_STORAGE_DATA_FILES_H_

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/data_lists.h"
#include "core/status.h"
#include "core/string_list.h"
#include "core/string_node.h"
#include "storage/data_file_names.h"
#include "storage/data_paths.h"
#include "storage/descriptor.h"
#include "storage/file_replacement.h"
#include "storage/file_system.h"
#include "storage/file_version.h"
#include "storage/fingerprint.h"
#include "storage/folders.h"
#include "storage/line_text.h"
#include "storage/mapped_files.h"

class DataFiles {
 public:
  // The files are found from the data folder of `folders`, which must be
  // open, and each folder they lead to joins it. Every call on the files
  // goes through `fs`.
  explicit DataFiles(FolderSet& folders,
                     const FileSystem& fs = realFileSystem())
      : folders_(folders), fs_(fs), paths_(folders, fs), mappings_(fs) {}

  // Appends the values of data file `file` to `list`. A file that does not
  // exist is an empty list. Failed when it exists but cannot be read: a
  // read error, something other than a regular file (never waited on), a
  // link that leads nowhere, or a link that may not be followed (one that
  // belongs neither to this user nor to the owner of the file it leads to).
  Status loadList(int file, StringList& list);

  // The six files, loaded in two steps, so that a run parses only what it
  // looks at: readAll reads the six files whole (each failure, in file
  // order, when any cannot be read, when two of the names lead to one file,
  // or when their values would not fit in the node pool), and removes the
  // temporary files killed runs left in each folder the files live in;
  // parse, later, turns files into their lists. A file read but never
  // parsed is saved from its bytes, followed by what was handed over to its
  // list meanwhile.
  std::vector<Status> readAll();
  // Finds where each file lives, adding the folders on the way to the set,
  // and reads nothing, so that those folders can be locked first; readAll
  // then reads from there (and says what could not be found).
  void findAll();
  // The folders of the set, by index, that the files found live in, put
  // at the start of `homes`; how many.
  std::size_t homeFolders(std::array<int, kDataFileCount>& homes) const;
  // Makes the list of each of `files` not parsed yet, of those in
  // `lists` by data file order, start with the file's values: before what
  // was handed over to it meanwhile, so that it holds them in the order a
  // parse at start would have given. Each file's nodes are a room of their
  // own, of exactly its values; the files are parsed in pieces, on threads
  // of their own. The bytes are hashed while they are parsed: when they
  // are not those loaded, the file counts as changed on disk, and no save
  // replaces it.
  void parse(std::span<const int> files,
             const std::array<StringList*, kDataFileCount>& lists);
  void parseAll(const std::array<StringList*, kDataFileCount>& lists);
  // Whether data file `file` was parsed into its list.
  bool parsed(int file) const { return loaded_[file].parsed; }
  // The bytes of data file `file`, never parsed, when a walk may search
  // them in place of its loaded values: they are as loaded, and every line
  // ends in a bare LF, so that the lines are the values. Its list then
  // holds only what was handed over since. None otherwise; the file must
  // then be parsed before its values are read.
  std::optional<std::string_view> unparsedLines(int file);
  // Hands those bytes from byte `from` on to `visit` a piece at a time,
  // read from the file under its lease into a small room (readUnderLease),
  // so that a walk does not make their pages the run's; safe on several
  // threads at once. False when they could not all be read so: the walk
  // then reads the bytes unparsedLines gave.
  bool readLoaded(int file, std::size_t from,
                  const std::function<bool(std::string_view piece)>& visit) {
    return readUnderLease(file, from, visit);
  }

  // The six files as they were loaded, by `hash`; a missing file as an
  // empty one. By the fingerprint, each file is hashed once: the first
  // hash taken, by a parse or here, stands for the load.
  std::array<Fingerprint, kDataFileCount> loadedFingerprints(
      Fingerprint (*hash)(std::string_view) = fingerprintOf);

  // Prepares in `replacement` what the six chains from `heads` are to be
  // saved as, fingerprinted when `hash`: each file written to its
  // temporary file, or, when it already holds exactly that and is still
  // the file that was read, only made durable. The failures, in file order.
  std::vector<Status> saveAll(const DataHeads& heads, bool hash,
                              FileReplacement& replacement);
  // For a run about to end, where the files loaded hold `atLeast` bytes
  // together: each is closed on a thread of its own, and the text mapped
  // from it is zeros from then on, so no list parsed from them may be read
  // again. A file the save replaced has no name left, and the kernel drops
  // its pages at this close: six at once cost less than the exit's one
  // after another. Smaller files are left to the exit.
  void closeLoaded(std::size_t atLeast);

  // Failed when a file changed on disk since it was loaded (an edit by
  // hand would be lost): before a save prepares anything, and again once
  // it has, each file as `replacement` found it then.
  Status checkUnchanged();
  Status checkUnchanged(const FileReplacement& replacement) const;

 private:
  // A data file as this run found it.
  struct Loaded {
    bool loaded = false;
    bool existed = false;
    bool found = false;  // where it lives, with `findFailure`
    Status findFailure;
    DataPaths::Target target;
    struct stat judged {};  // what a link led to, when one did
    Descriptor file;        // open for reading, as long as this object lives
    FileVersion identity;
    std::string_view content;  // the bytes as read or mapped
    // The chain the load made. While a list still starts with it, and the
    // bytes are what the save would write for it, the save writes them as
    // they are and formats only what follows.
    const StringNode* head = nullptr;
    const StringNode* last = nullptr;
    std::size_t values = 0;
    bool canonical = false;
    bool parsed = false;  // its values are in a list
    // The fingerprint of the bytes loaded, once taken.
    bool fingerprinted = false;
    Fingerprint fingerprint;
    bool parsedOther = false;  // the bytes parsed were not those loaded
    // Whether every line of the bytes loaded ends in a bare LF, once known.
    std::optional<bool> bareLines;
  };

  std::string shownName(int file) const;
  // The six files' loaded sizes together.
  std::size_t loadedBytes() const;
  // The six files, the largest first.
  std::array<int, kDataFileCount> largestFirst() const;
  void find(int file);
  Status judge(int file);
  Status readWhole(int file);
  // Refuses two names that lead to one file.
  void distinctFiles(std::vector<Status>& failures) const;
  // Whether the pool has a node for every value read, so that parsing
  // later cannot run out of room (under a memory limit, out of memory);
  // failed with the file that passes the room as too large.
  Status nodesFit() const;
  // Parses each of `files` not parsed yet into its list in `lists`:
  // before what the list holds when `first`, else after it.
  void parse(std::span<const int> files,
             const std::array<StringList*, kDataFileCount>& lists, bool first);
  // Puts the values of loaded file `file`, filled into `nodes`, in `list`:
  // before what it holds when `first`, else after it. `hash` is what the
  // bytes parsed hash to.
  void attach(int file, StringNode* nodes, const LinesAppended& lines,
              const Fingerprint& hash, StringList& list, bool first);
  // Writes the bytes of never parsed `file` as the save writes its values.
  // False when they were read from the file and its lease went meanwhile.
  bool writeLoaded(int file, LineWriter& out) const;
  // Hands the bytes of loaded `file` from byte `from` on, while its lease
  // holds, to `visit` a piece at a time, read from the file into a small
  // room rather than through the mapping, so that a pass over a file no
  // command walks does not make its pages the run's; `visit` returns
  // whether to go on. False when the file is not leased, is not as loaded,
  // or its lease went meanwhile: the caller then goes over the bytes
  // loaded. Each call reads through a descriptor of its own.
  bool readUnderLease(
      int file,
      const std::function<bool(std::string_view piece)>& visit) const {
    return readUnderLease(file, 0, visit);
  }
  bool readUnderLease(
      int file, std::size_t from,
      const std::function<bool(std::string_view piece)>& visit) const;
  // The fingerprint of the bytes loaded as `file`, taken now.
  Fingerprint hashLoaded(int file) const;
  // Whether the bytes loaded as `file` are what their values save as: once
  // known, as it was found.
  bool loadedSavedAsIs(int file) const;
  // What is not known yet of the bytes loaded as `file`, found in one pass
  // over them (read again under its lease where it can be): whether they
  // save as they are, and their fingerprint; from the bytes loaded, the
  // fingerprint is taken only when `hash`.
  void passOverLoaded(int file, bool hash);

  // Failed when loaded file `file` is no longer as loaded, or not there, or
  // there, as the save found it when `prepared` is given.
  Status changedOnDisk(int file, const bool* prepared) const;
  // Failed when the file under loaded file `file`'s name is not the file
  // read, or no longer holds the bytes read: some writers (a shared
  // writable mapping) change a file with no change to its status.
  Status contentChanged(int file) const;
  Status prepare(int file, const StringNode* head, bool hash,
                 FileReplacement::Target target,
                 FileReplacement& replacement) const;
  // Writes what the save writes for `file`, whose chain starts at `head`;
  // false as writeLoaded.
  bool writeContent(int file, const StringNode* head, LineWriter& out) const;
  // Whether the file on disk already holds what writeContent would write.
  bool savedAsLoaded(int file, const StringNode* head) const;
  // Whether the loaded file may stay as it is, found as `now`.
  bool keepable(int file, const FileReplacement::Target& target,
                struct stat& now) const;
  // The loaded bytes of `file` when the chain from `head` still starts with
  // the loaded chain, with `rest` set to what follows it; else empty, with
  // `rest` set to `head`.
  std::string_view loadedPrefix(int file, const StringNode* head,
                                const StringNode*& rest) const;

  FolderSet& folders_;
  const FileSystem& fs_;
  // Whom the run's files belong to: asked once, since the save asks for
  // each file it might keep.
  const uid_t self_ = geteuid();
  DataPaths paths_;  // where each file lives
  std::array<Loaded, kDataFileCount> loaded_;
  // The files mapped instead of read: after loaded_, so that each range is
  // the run's own again before its descriptor closes.
  MappedFiles mappings_;
};

#endif  // REVIEWS_STORAGE_DATA_FILES_H_
