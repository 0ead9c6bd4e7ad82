// The journal: every command that finished in a run, kept in the data folder
// until a save has put it into the six files, so that a run that dies (a
// kill, a crash, a power cut, a save that failed) loses none of them. The
// next run brings them back at start and saves them with its own.
//
// The file (see journal_format.h) holds a mark with the fingerprints of the
// six files as loaded, one entry per command, and before a save replaces a
// file, a mark with what the six are about to hold. A command is made only
// once its entry is written: record() comes before the hand-over, and a
// command it cannot keep is dropped, said at once.
//
// A journal found at start is applied only when this run can trust it: a
// regular file that only its owner may write, owned by the running user or
// root (or, for a run as root, by the owner of the data folder). What is
// not applied, whatever the reason, is never deleted: it is kept in a
// set-aside journal (kSetAsidePrefix), whose entries `reviews --recover`
// applies.

#ifndef REVIEWS_STORAGE_JOURNAL_H_
#define REVIEWS_STORAGE_JOURNAL_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/string_list.h"
#include "storage/command_check.h"
#include "storage/data_file_names.h"
#include "storage/file_system.h"
#include "storage/fingerprint.h"
#include "storage/journal_format.h"
#include "storage/journal_plan.h"

inline constexpr std::string_view kJournalName = "reviews.journal";
// What is not applied of a journal is kept under a name of its own with
// this prefix.
inline constexpr std::string_view kSetAsidePrefix =
    "reviews.journal.set-aside-";

// Why a journal file described by `info` must not be applied by a run of
// user `runner` in a data folder owned by `folderOwner`; empty when it may.
std::string distrustOf(const struct stat& info, uid_t runner,
                       uid_t folderOwner);

// Reads the set-aside journal `file` (or any journal) into `contents`.
// False, with the reason on `err`, when it cannot be read or is of a format
// this program does not read.
bool readSetAside(const std::string& file, const CommandCheck& check,
                  JournalContents& contents, std::ostream& err,
                  const FileSystem& fs = realFileSystem());

// How the fingerprints of the six files on disk are taken: the journal's
// format decides the hash.
using FingerprintsOnDisk =
    std::function<Fingerprints(Fingerprint (*hash)(std::string_view))>;
using ListsToSettle = std::function<std::array<StringList*, kDataFileCount>()>;

class Journal {
 public:
  // `folder` is the data folder; commands are judged and named by
  // `check`; failures are reported on `err`; every call on the journal's
  // files goes through `fs`.
  Journal(std::string folder, const CommandCheck& check, std::ostream& err,
          const FileSystem& fs = realFileSystem());
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // At start, before the first menu, without writing anything: says on
  // `err` when the folder cannot take a journal at all (a read-only
  // filesystem, no write permission). False then.
  bool checkFolder();

  // At start, after loading and before the first command: settles a journal
  // left by an earlier run. Each command missing from its files is applied
  // to `lists()` in order, if it passes the check it makes when typed; the
  // rest is kept aside, and what was applied becomes this run's journal.
  // A journal this run does not trust, or of a format it does not read, is
  // kept aside whole. False when the run cannot go on safely (the journal
  // cannot be read, or not be kept aside), with the reason reported.
  bool settle(const FingerprintsOnDisk& onDisk, const ListsToSettle& lists);

  // Keeps one finished command, `word` naming it, before its chains are
  // handed over. The first one creates the journal, marked with
  // `loaded()`. False when it cannot be written: the command is then not
  // made, which is said on `err`; the next command tries again.
  bool record(std::string_view word, std::span<const JournalChain> chains,
              const std::function<Fingerprints()>& loaded);

  // True when a journal (or anything else) lies in the journal's place.
  bool present() const;

  // True while something recorded is not yet durable.
  bool dirty() const { return dirty_; }
  // Makes everything recorded durable. Cheap when nothing is pending. When
  // the sync fails, names the commands not yet safe and writes the journal
  // anew.
  void sync();

  // True while this run keeps a journal up, its own or an earlier run's: a
  // save must then mark it before replacing any file.
  bool active() const { return fd_ >= 0; }

  // Right before a save replaces the first file: the six files are about
  // to hold `written`. Durable when it returns true; false (reported) when
  // it could not be made so, and then no file may be replaced: a run that
  // died among the replacements could not tell its files' states apart.
  bool markReplacing(const Fingerprints& written);

  // After a save that replaced all six files: the journal is spent.
  void remove();

 private:
  struct Settled;
  enum class Found { kNothing, kRead, kSetAside, kStop };

  Found readEarlier(std::string& bytes);
  Settled apply(const JournalContents& contents, const SettlePlan& plan,
                const ListsToSettle& lists);
  std::vector<std::string> asideEntries(const Settled& settled) const;
  bool setAsideWhole(std::string_view reason);
  bool keepAside(const std::vector<std::string>& entries, std::string& name);
  bool holds(const std::string& name, const std::string& content);
  int createWith(const std::string& content);
  int createNew(std::string_view prefix, std::string& name);
  const char* folderName() const;
  int append(const std::string& entry);
  // Replaces the file with `content`, durably; the caller keeps image_.
  int rewrite(const std::string& content);
  void giveToFolderOwner(int fd);
  void syncFolder();
  void report(const Settled& settled, const JournalContents& contents,
              const std::string& keptAs);

  std::string folder_;
  std::string path_;
  const CommandCheck& check_;
  std::ostream& err_;
  const FileSystem& fs_;
  int fd_ = -1;
  // The whole file as it should be: what a rewrite writes.
  std::string image_;
  bool brokenTail_ = false;  // the file may end in a piece of an entry
  bool dirty_ = false;
  bool unsafe_ = false;       // a sync and the rewrite after it both failed
  bool nameDurable_ = false;  // the folder was synced since the file was made
  uint32_t nextId_ = 1;
  std::vector<std::string> pending_;  // recorded commands not yet durable
  std::size_t reserved_ = 0;
};

#endif  // REVIEWS_STORAGE_JOURNAL_H_
