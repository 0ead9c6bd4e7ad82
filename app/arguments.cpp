#include "app/arguments.h"

#include <string_view>

#include "app/command_loop.h"
#include "app/commands.h"

namespace {

// The usage up to the list of commands, which the command table gives.
constexpr std::string_view kUsageStart =
    "Usage: reviews [--help | --version | --recover FILE]\n"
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
    "The run saves and ends with E, at the end of input (Ctrl-D on an empty\n"
    "line), on SIGTERM or SIGHUP, and on SIGINT when standard input is not a\n"
    "terminal.\n"
    "\n"
    "Exit codes:\n"
    "  0  left with E or at the end of input; everything saved\n"

    "  1  a command was refused; what the run made before it is saved\n"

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

}  // namespace

int handleArguments(int argc, char** argv, std::ostream& out, std::ostream& err,
                    std::string& recover) {
  if (argc <= 1) return -1;
  std::string_view argument = argv[1];
  if (argc == 3 && argument == "--recover") {
    recover = argv[2];
    return -1;
  }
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
    out << "reviews " REVIEWS_VERSION "\n" << kLineEditing;
    return kExitSaved;
  }
  // --help and --version take nothing after them, --recover one file.
  const char* unknown = argument == "--recover"           ? argv[3]
                        : help || argument == "--version" ? argv[2]
                                                          : argv[1];
  err << "reviews: unknown argument '" << unknown
      << "'\nTry 'reviews --help' for more information.\n";
  return kExitFileError;
}
