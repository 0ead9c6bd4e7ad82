// The journal: every command that finished in a run, kept in the data folder
// until a save has put it into the six files, so that a run that dies (a
// kill, a crash, a power cut, a save that failed) loses none of them. The
// next run brings them back at start and saves them with its own.
//
// It is a file of entries, each with its size and a checksum, appended one
// at a time: a mark with the fingerprints of the six files as loaded, then
// one entry per finished command with the values it handed over, and before
// each save replaces a file, a mark with what the six files are about to
// hold. A torn last entry (the run died while writing it) reads as absent.

#ifndef REVIEWS_STORAGE_JOURNAL_H_
#define REVIEWS_STORAGE_JOURNAL_H_

#include <array>
#include <cstddef>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/string_list.h"
#include "core/string_node.h"
#include "storage/data_file_names.h"
#include "storage/fingerprint.h"

inline constexpr std::string_view kJournalName = "reviews.journal";
// A journal that does not fit the files it finds is kept under a name of
// its own with this prefix, and nothing of it is applied.
inline constexpr std::string_view kSetAsidePrefix = "reviews.journal.set-aside-";

using Fingerprints = std::array<Fingerprint, kDataFileCount>;

// The values one command handed over to the list of data file `file`.
struct JournalChain {
  int file;
  const StringNode* head;
};

// What a journal file holds, as far as its entries read back whole.
struct JournalContents {
  struct Mark {
    Fingerprints files;
    std::size_t commandsBefore;  // how many commands precede the mark
  };
  struct Values {
    int file;
    std::vector<std::string> values;
  };
  using Command = std::vector<Values>;

  // The first mark is the files as loaded; each later one a save that was
  // about to replace them. Empty when not even the first entry is whole.
  std::vector<Mark> marks;
  std::vector<Command> commands;
  std::size_t wholeSize = 0;  // bytes up to the end of the last whole entry
};

JournalContents parseJournal(std::string_view bytes);

// What settling a journal does, given the fingerprints of the files now on
// disk. Each file is matched with the last mark it equals, and gets the
// values of the commands after that mark, in their order.
struct SettlePlan {
  int mismatch = -1;  // a file that equals no mark: nothing is applied
  std::array<std::vector<std::string_view>, kDataFileCount> values;
  int commandsBroughtBack = 0;
};

SettlePlan planSettling(const JournalContents& contents,
                        const Fingerprints& onDisk);

class Journal {
 public:
  // `folder` is the data folder; failures are reported on `err`.
  Journal(std::string folder, std::ostream& err);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // At start, after loading and before the first command: settles a journal
  // left by an earlier run, appending what it brings back to `lists`, and
  // takes it over as this run's own; or sets it aside when a file equals
  // none of its marks. False when the run cannot go on safely (the journal
  // cannot be read, or not be set aside), with the reason reported.
  // `onDisk` gives the fingerprints of the six files as loaded; it is only
  // asked for when there is a journal.
  // `lists` gives the six lists; it is only asked for when the journal
  // brings something back.
  bool settle(const std::function<Fingerprints()>& onDisk,
              const std::function<std::array<StringList*, kDataFileCount>()>&
                  lists);

  // Keeps one finished command. The first one creates the journal, marked
  // with `loaded()`. A journal that cannot be written is reported at once,
  // and takes no further entries in this run.
  void record(std::span<const JournalChain> chains,
              const std::function<Fingerprints()>& loaded);

  // True while something recorded is not yet durable.
  bool dirty() const { return dirty_; }
  // Makes everything recorded durable. Cheap when nothing is pending.
  void sync();

  // True while this run keeps a journal up, its own or an earlier run's: a
  // save must then mark it before replacing any file.
  bool active() const { return usable(); }

  // Right before a save replaces the first file: the six files are about
  // to hold `written`. Durable when it returns.
  void markReplacing(const Fingerprints& written);

  // After a save that replaced all six files: the journal is spent.
  void remove();

 private:
  bool usable() const { return fd_ >= 0 && !failed_; }
  bool create(const Fingerprints& loaded);
  bool adopt(std::size_t wholeSize);
  bool append(const std::string& entry);
  void fail(std::string_view action, int error);

  std::string folder_;
  std::string path_;
  std::ostream& err_;
  int fd_ = -1;
  bool failed_ = false;
  bool dirty_ = false;
  bool present_ = false;      // the file exists and is this run's
  bool nameDurable_ = false;  // the folder was synced since the file was made
  std::size_t size_ = 0;
  std::size_t reserved_ = 0;
};

#endif  // REVIEWS_STORAGE_JOURNAL_H_
