/*
 * Decides from the command line whether a run starts. handleArguments() tries the accepted forms
 * one after another, each with an exact argument count, and whatever fits none of them ends in the
 * unknown-argument message. It returns -1 when a run should start, with the wishes noted in
 * `request`; otherwise it returns an exit code, after writing help or version to `out` or a
 * refusal to `err`. The order of the checks matters, because the helper that picks the word for
 * the last message relies on the earlier returns.
 */
#include "app/arguments.h"

#include <string_view>

#include "app/command_loop.h"
#include "app/commands.h"

namespace {

// The usage up to the list of commands, which the command table gives.
constexpr std::string_view kUsageStart =
    "Usage: reviews [--keep-going | --help | --version | --recover FILE]\n"
    "\n"
    "The console front desk of a hotel and restaurant review service. Type a\n"
    "command word at the \"Opcao: \" prompt:\n"
    "\n";

// What follows the list of commands.
constexpr std::string_view kUsageEnd =
    "At a terminal, Ctrl-C cancels the command being typed and shows the menu\n"
    "again.\n"
    "\n"
    "Data files, read from and saved to the current folder:\n"
    "  BaseDados.txt         user profiles\n"
    "  RegistoUsers.txt      accounts (user name, e-mail, password)\n"
    "  RegistoHoteis.txt     hotels\n"
    "  RegistoAvaHoteis.txt  hotel reviews\n"
    "  RegistoRest.txt       restaurants\n"
    "  RegistoAvaRest.txt    restaurant reviews\n"
    "Unsaved work is kept in reviews.journal until the run saves. A run holds\n"
    "reviews.lock, so that a second one is refused, and a save writes\n"
    "reviews-tmp-* files before putting them in place.\n"
    "\n"
    "reviews --recover FILE applies the commands of a set-aside journal\n"
    "(reviews.journal.set-aside-*) to the data in the current folder, prints\n"
    "one line per command (applied, or refused and why), saves as E does and\n"
    "renames FILE to FILE.recovered.\n"
    "\n"
    "reviews --keep-going runs a session in which a refused command (no\n"
    "session, a place that already exists or is not known) is said on a line\n"
    "of its own and dropped, and the menu comes back; the run then ends with\n"
    "exit code 1, after saving everything else.\n"
    "\n"
    "The run saves and ends with E, at the end of input (Ctrl-D on an empty\n"
    "line), on SIGTERM or SIGHUP, and on SIGINT when standard input is not a\n"
    "terminal.\n"
    "\n"
    "Exit codes:\n"
    "  0  left with E or at the end of input; everything saved\n"

    "  1  a command was refused; what the run made before it is saved (with\n"
    "     --keep-going, everything else it made)\n"

    "  2  a data file could not be read or saved, the folder is in use by\n"
    "     another run, memory ran out, or output could not be written\n"
    "With --recover: 0 when every command was applied, 1 when some were\n"
    "refused, 2 on a file error.\n";

// The second line of --version: whether this build edits lines at a
// terminal.
constexpr std::string_view kLineEditing =
#if REVIEWS_LINE_EDITING
    "line editing: built in (libedit)\n";
#else
    "line editing: not built in (built without libedit-dev); a terminal is "
    "read line by line\n";
#endif

// --keep-going and --recover, in either order, with a file or without.
bool mixesKeepGoingWithRecover(int argc, char** argv) {
  std::string_view first = argv[1];
  std::string_view second = argc > 2 ? argv[2] : "";
  // Looked at only when argc is 4, as in `--recover f --keep-going`. With one more word after
  // that, the line gets the unknown-argument message instead, which names --keep-going.
  std::string_view fourth = argc == 4 ? argv[3] : "";
  return (first == "--keep-going" && second == "--recover") ||
         (first == "--recover" && fourth == "--keep-going");
}

// The first argument not taken: --help, --version and --keep-going take
// nothing after them, --recover one file.
const char* firstUnknown(char** argv) {
  std::string_view first = argv[1];
  // handleArguments() has already returned for --recover with no file or with one, so argc is at
  // least 4 here and argv[3] is a real argument. Called any earlier, this would read the closing
  // null or go past it.
  if (first == "--recover") return argv[3];
  bool alone = first == "--help" || first == "-h" || first == "--version" ||
               first == "--keep-going";
  // For `--help x` this gives x, and for `--foo x` it gives --foo. An option that stands alone was
  // accepted before at argc 2, so argv[2] is not the closing null.
  return alone ? argv[2] : argv[1];
}

}  // namespace

int handleArguments(int argc, char** argv, std::ostream& out, std::ostream& err,
                    RunRequest& request) {
  // Past this line argv[1] exists, which both helpers read without a check of their own.
  if (argc <= 1) return -1;
  std::string_view argument = argv[1];
  // A recovery goes on past a refused entry already, and runs no menu.
  if (mixesKeepGoingWithRecover(argc, argv)) {
    err << "reviews: --keep-going does not go with --recover (a recovery "
           "applies every entry it can)\n"
           "Try 'reviews --help' for more information.\n";
    return kExitFileError;
  }
  // The exact count matters: `--keep-going x` must not start a session, and falls through to the
  // message that names x.
  if (argc == 2 && argument == "--keep-going") {
    request.keepGoing = true;
    return -1;
  }
  if (argc == 3 && argument == "--recover") {
    request.recover = argv[2];
    return -1;
  }
  // Without this case the last message would look up argv[3], beyond the null that closes the
  // array at argv[2].
  if (argc == 2 && argument == "--recover") {
    err << "reviews: --recover needs the file to recover\n"
           "Try 'reviews --help' for more information.\n";
    return kExitFileError;
  }
  bool help = argument == "--help" || argument == "-h";
  if (argc == 2 && help) {
    out << kUsageStart << commandUsage() << kUsageEnd;
    return kExitSaved;
  }
  if (argc == 2 && argument == "--version") {
    // The version is joined to the text around it as adjacent string literals, so REVIEWS_VERSION
    // must be defined as a quoted string.
    out << "reviews " REVIEWS_VERSION "\n" << kLineEditing;
    return kExitSaved;
  }
  err << "reviews: unknown argument '" << firstUnknown(argv)
      << "'\nTry 'reviews --help' for more information.\n";
  return kExitFileError;
}
