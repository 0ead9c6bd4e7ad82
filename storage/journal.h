// The journal of this run: every finished command kept in the data folder
// until a save has put it into the six files, and, at start, the settling
// of a journal an earlier run left (journal_writer.cpp, journal_settling.cpp;
// the protocol is told in doc/storage.md).

#ifndef REVIEWS_STORAGE_JOURNAL_H_
#define REVIEWS_STORAGE_JOURNAL_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/random_source.h"
#include "core/status.h"
#include "core/string_list.h"
#include "storage/command_check.h"
#include "storage/data_file_names.h"
#include "storage/file_system.h"
#include "storage/fingerprint.h"
#include "storage/journal_format.h"
#include "storage/journal_plan.h"
#include "storage/journal_settling.h"
#include "storage/notice.h"

inline constexpr std::string_view kJournalName = "reviews.journal";

// How the fingerprints of the six files on disk are taken: the journal's
// format decides the hash.
using FingerprintsOnDisk =
    std::function<Fingerprints(Fingerprint (*hash)(std::string_view))>;
using ListsToSettle = std::function<std::array<StringList*, kDataFileCount>()>;

// The data folder as the journal reaches it: open as `fd` (not the journal's
// to close), given by the user as `path` ("" for the working directory; the
// journal's files are shown as pathIn(path, name)), named `shown` in
// sentences, owned by `owner`. Opened as a path only, it cannot be synced.
struct JournalFolder {
  int fd = -1;
  std::string path;
  std::string shown;
  uid_t owner = 0;
  gid_t group = 0;
  bool pathOnly = false;
};

class Journal {
 public:
  // Commands are judged and named by `check`; every call on the journal's
  // files goes through `fs`, and the run's identity comes from `random`.
  // Nothing is written before useFolder.
  explicit Journal(const CommandCheck& check,
                   const FileSystem& fs = realFileSystem(),
                   RandomSource& random = systemRandom());
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // The data folder, once it is open and locked: every file of the journal
  // is opened, renamed and synced relative to it.
  void useFolder(JournalFolder folder);

  // At start, before the first menu, without writing anything: adds a
  // notice when the folder cannot take a journal at all (a read-only
  // filesystem, no write permission). False then.
  bool checkFolder(Notices& notices);

  // At start, after loading and before the first command: settles a journal
  // left by an earlier run. Each command missing from its files is applied
  // to `lists()` in order, if it passes the check it makes when typed; the
  // rest is kept aside, and what was applied becomes this run's journal.
  // A journal this run does not trust, or of a format it does not read, is
  // kept aside whole. What it did is added to `notices`. Fails when the
  // run cannot go on safely: the journal cannot be read, or not be kept
  // aside.
  Status settle(const FingerprintsOnDisk& onDisk, const ListsToSettle& lists,
                Notices& notices);

  // Keeps one finished command, `word` naming it, before its chains are
  // handed over. The first one draws the run's identity and creates the
  // journal, marked with `loaded()`. Fails when it cannot be written: the
  // command is then not made, which the caller says at once; the next command
  // tries again.
  Status record(std::string_view word, std::span<const JournalChain> chains,
                const std::function<Fingerprints()>& loaded);

  // For a --recover: the journal this run writes names the set-aside file
  // at `path`, of fingerprint `bytes`, right after its first mark, so that
  // settling knows whose entries it holds.
  void recovering(const Fingerprint& bytes, const std::string& path);

  // True when a journal (or anything else) lies in the journal's place.
  bool present() const;

  // True while something recorded is not yet durable.
  bool dirty() const { return dirty_; }
  // Makes everything recorded durable. Cheap when nothing is pending. When
  // the sync fails, names the commands not yet safe in `notices` and writes
  // the journal anew.
  void sync(Notices& notices);

  // True while this run keeps a journal up, its own or an earlier run's: a
  // save must then mark it before replacing any file.
  bool active() const { return fd_ >= 0; }

  // Right before a save replaces the first file: the six files are about
  // to hold `written`. Durable when it succeeds; when it fails no file may
  // be replaced: a run that died among the replacements could not tell its
  // files' states apart. A failed sync on the way is told in `notices`.
  Status markReplacing(const Fingerprints& written, Notices& notices);

  // After a save that replaced all six files: the journal is spent.
  void remove();

 private:
  struct Settled;
  enum class Found { kNothing, kRead, kSetAside, kStop };

  // Settling, in journal_settling.cpp.
  Found readEarlier(std::string& bytes, Notices& notices, Status& failure);
  Status theirsToSettle(uid_t owner) const;
  Settled apply(const JournalContents& contents, const SettlePlan& plan,
                const ListsToSettle& lists);
  std::string asideEntries(const Settled& settled) const;
  std::string settledJournal(const Settled& settled, const SettlePlan& plan,
                             const Fingerprints& now) const;
  Status setAsideWhole(std::string_view reason, Notices& notices);
  Status keepAside(std::string_view entries, const RunId& journal,
                   std::string& name);
  int placeNew(const std::string& content, const std::string& name);
  int renameToNew(const char* from, const char* to);
  bool holds(const std::string& name, std::string_view entries);
  void report(const Settled& settled, const JournalContents& contents,
              const std::string& keptAs, Notices& notices) const;

  // Writing, in journal_writer.cpp.
  int startRun();
  int createWith(const std::string& content);
  int createNew(std::string_view prefix, std::string& name);
  std::string shown(std::string_view name) const;
  std::string unusedName(std::string_view prefix) const;
  int append(const std::string& entry);
  int writeDurably(int fd, const std::string& content) const;
  // Replaces the file with `content`, durably; the caller keeps image_.
  int rewrite(const std::string& content);
  void syncFolder();
  Status syncNow(Notices& notices);

  JournalFolder folder_;
  std::string path_;  // the journal as shown
  const CommandCheck& check_;
  const FileSystem& fs_;
  RandomSource& random_;
  int fd_ = -1;
  // The whole file as it should be: what a rewrite writes.
  std::string image_;
  bool brokenTail_ = false;  // the file may end in a piece of an entry
  bool dirty_ = false;
  bool unsafe_ = false;       // a sync and the rewrite after it both failed
  bool nameDurable_ = false;  // the folder was synced since the file was made
  RunId run_;                 // drawn when this run first writes a journal
  uint64_t nextNumber_ = 1;   // of this run's next command
  EntryId last_;              // the last entry in image_, for the next mark
  std::string incident_;      // the entry naming what a --recover recovers
  std::vector<std::string> pending_;  // recorded commands not yet durable
  std::size_t reserved_ = 0;
};

#endif  // REVIEWS_STORAGE_JOURNAL_H_
