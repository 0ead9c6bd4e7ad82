// What settling a journal left by an earlier run shares with recovery: when
// a journal may be trusted, how a set-aside journal is read, and the names
// set-aside journals take. Settling itself is Journal::settle
// (journal_settling.cpp).

#ifndef REVIEWS_STORAGE_JOURNAL_SETTLING_H_
#define REVIEWS_STORAGE_JOURNAL_SETTLING_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "core/status.h"
#include "storage/command_check.h"
#include "storage/file_system.h"
#include "storage/journal_format.h"

// What is not applied of a journal is kept under a name of its own with
// this prefix.
inline constexpr std::string_view kSetAsidePrefix =
    "reviews.journal.set-aside-";

// The name of what run `settling` keeps aside of the journal of run
// `journal` (all zero: one it did not read), so that two incidents never
// share a file.
std::string setAsideName(const RunId& journal, const RunId& settling);

// Why a journal file described by `info` must not be applied by a run of
// user `runner`; empty when it may.
std::string distrustOf(const struct stat& info, uid_t runner);

// True when a run of user `runner` may apply a journal of `info`'s owner:
// its own, or root's.
bool ownedByRunner(const struct stat& info, uid_t runner);

// Reads the set-aside journal `file`, opened by the caller's path, into
// `contents`, naming commands with `check`, and the fingerprint of its bytes
// into `bytesOf`, the incident's identity. Fails when it cannot be read, is
// not trusted as a journal would be, or is of a format this program does
// not read.
Status readSetAside(const std::string& file, const CommandCheck& check,
                    JournalContents& contents, Fingerprint& bytesOf,
                    const FileSystem& fs = realFileSystem());

// Renames the set-aside file of `incident` to its name with ".recovered",
// without replacing any name, and syncs its folder, so that it cannot be
// recovered again. Nothing to do when no file of that fingerprint is there
// (already retired). Fails when the rename or the sync fails.
Status retireSetAside(const JournalIncident& incident,
                      const FileSystem& fs = realFileSystem());

#endif  // REVIEWS_STORAGE_JOURNAL_SETTLING_H_
