// Input nobody should type and files nobody should write, through the real
// binary: each run must end cleanly with the output the program promises.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "storage/data_files.h"
#include "testing/process.h"
#include "testing/session.h"

namespace {

// Returns the demo files' contents in the order of kDataFileNames, so an index here means the same
// file as in the lists the tests compare. The tests use it both as the starting data and as the
// data expected after a run that must change nothing.
std::vector<std::string> demoFiles() {
  std::vector<std::string> files;
  for (const char* name : kDataFileNames) {
    files.push_back(readFile(std::string(REVIEWS_DEMO_DIR "/") + name));
  }
  return files;
}

// One run: the files it starts with, everything typed, and what must come out. Both file lists go
// by position, one string per data file.
struct Case {
  const char* what;
  std::vector<std::string> files;  // empty: no data files at all
  std::string input;
  int exitCode;
  std::string out;                      // without the menus
  // Compared from the front, so a shorter list checks just the first files: a single string checks
  // file 0 alone.
  std::vector<std::string> filesAfter;  // empty: not checked
};

// The program's output with every menu taken out.
std::string withoutMenus(std::string out) {
  const std::string menu = menus(1);
  // Each search starts again from the front, since erasing shifts the text left. The menu must not
  // be empty: find would then return 0 for ever and the loop would not end.
  for (std::size_t at; (at = out.find(menu)) != std::string::npos;) {
    out.erase(at, menu.size());
  }
  return out;
}

}  // namespace

TEST(HostileInputTest, EndsCleanlyWithThePromisedOutput) {
  // The length is needed: built from the literal alone, the string would stop at the NUL and be
  // empty.
  const std::string nul("\0", 1);
  // 1 << 20 is 1,048,576 characters with no line end among them, so the program gets them as a
  // single line.
  const std::string bigLine(1 << 20, 'x');
  // Six files that exist but hold nothing, unlike {}, which writes no files. As filesAfter it
  // checks that all six end up empty.
  const std::vector<std::string> empty(6, "");
  // In "records cut short" a last line without its line end is still kept: "Lisboa\nA\n5" is saved
  // back as "Lisboa\nA\n5\n".
  const Case cases[] = {
      {"NUL bytes and invalid UTF-8 in answers",
       {},
       "RG\nu" + nul + "\n\xff\xfe\n\xc3\x28" + nul + "\nu@x\nE\n",
       0,
       "introduzir username: introduzir nome: introduzir morada: "
       "introduzir e-mail: ",
       {"u" + nul + "\n\xff\xfe\n\xc3\x28" + nul + "\nu@x\n"}},
      {"NUL bytes and invalid UTF-8 in data files",
       {"", "", "Lis" + nul + "boa\n\xff\n\xc3\n5\n9\n", "", "", ""},
       "HS\nLis" + nul + "boa\n5\nE\n",
       0,
       "Cidade: classificacao: Lis" + nul + "boa\n\xff\n\xc3\n5\n9\n",
       {"", "", "Lis" + nul + "boa\n\xff\n\xc3\n5\n9\n", "", "", ""}},
      {"a 1 MB command line", {}, bigLine + "\nE\n", 0, "", empty},
      {"a 1 MB answer",
       {},
       "RG\n" + bigLine + "\nN\nM\ne\nE\n",
       0,
       "introduzir username: introduzir nome: introduzir morada: "
       "introduzir e-mail: ",
       {bigLine + "\nN\nM\ne\n"}},
      {"CR LF input",
       {},
       "RG\r\nana\r\nN\r\nM\r\nana@x\r\nLOGOUT\r\nE\r\n",
       0,
       "introduzir username: introduzir nome: introduzir morada: "
       "introduzir e-mail: no user logged\n",
       {"ana\nN\nM\nana@x\n"}},
      {"30 digits", demoFiles(),
       "HP\nLisboa\n123456789012345678901234567890\nE\n", 0,
       "Cidade: Min: Hotels unavaible\n", demoFiles()},
      {"30 digits for max", demoFiles(),
       "RP\nPorto\n1\n-123456789012345678901234567890 5\nE\n", 0,
       "Cidade: Min: Max: restaurants unavaible\n", demoFiles()},
      {"a sign alone", demoFiles(), "RP\nPorto\n-\nE\n", 0,
       "Cidade: Min: restaurants unavaible\n", demoFiles()},
      {"records cut short",
       {"", "u\ne\n", "Lisboa\nA\nB\n5\n9\nLisboa\nC\n", "Lisboa\nA\n5",
        "Braga\nS\nR\nT", "Braga\nS"},
       "LOGIN\nu\n\nHS\nLisboa\n5\nHP\nLisboa\n0 10\nCH\nLisboa\nA\n"
       "RK\nBraga\nT\nRP\nBraga\n-1\n1\nCR\nBraga\nS\nE\n",
       0,
       "Username: Password: password mismatchs\n"
       "Cidade: classificacao: Lisboa\nA\nB\n5\n9\n"
       "Cidade: Min: Max: Lisboa\nA\nB\n5\n9\n"
       "Cidade: Hotel: Lisboa\nA\n5\n"
       "Cidade: Tipo cozinha: Braga\nS\nR\nT\n"
       "Cidade: Min: Max: restaurants unavaible\n"
       "Cidade: Restaurante: Braga\nS\n",
       {"", "u\ne\n", "Lisboa\nA\nB\n5\n9\nLisboa\nC\n", "Lisboa\nA\n5\n",
        "Braga\nS\nR\nT\n", "Braga\nS\n"}},
      {"empty data files", empty,
       "LOGIN\nana\nHS\nX\nY\nHP\nX\n1 2\nRK\nX\nY\nRP\nX\n1 2\nCH\nX\nY\n"
       "CR\nX\nY\nE\n",
       0,
       "Username: \nuser unavailable\n"
       "Cidade: classificacao: lista esta vazia\nHotels unavaible\n"
       "Cidade: Min: Max: lista esta vazia\nHotels unavaible\n"
       "Cidade: Tipo cozinha: lista esta vazia\nrestaurante unavaible\n"
       "Cidade: Min: Max: lista esta vazia\nrestaurants unavaible\n"
       "Cidade: Hotel: Hotels unavaible\n"
       "Cidade: Restaurante: Restaurante unavaible\n",
       empty},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    if (!c.files.empty()) writeDataFiles(folder.path(), c.files);
    ProcessResult result = runProgram(folder.path(), c.input);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.what;
    EXPECT_EQ(withoutMenus(result.out), c.out) << c.what;
    EXPECT_EQ(result.err, "") << c.what;
    std::vector<std::string> after = readDataFiles(folder.path());
    for (std::size_t file = 0; file < c.filesAfter.size(); ++file) {
      EXPECT_EQ(after[file], c.filesAfter[file]) << c.what << ", file " << file;
    }
  }
}

TEST(HostileInputTest, InputCutOffAtAnyPromptDropsTheCommandAndSaves) {
  // Kept apart so that the loop below can recognise this exact prefix and skip the cuts inside it.
  // The "ninguem" login does not match it, so its own answers are cut.
  const std::string login = "LOGIN\ndemo\nLISBOA\n";
  const std::vector<std::string> commands = {
      "RG\nnovo\nNome\nMorada\nnovo@x\n",
      "RG\ndemo\nnovo\nNome\nMorada\ndemo@exemplo.pt\nnovo@x\n",
      "LOGIN\nninguem\ndemo\nLISBOA\n",
      login + "AH\nBraga\nHotel Novo\nDesc\n3\n70\n",
      login + "AR\nBraga\nTasca Nova\nRua\nTipica\n12\n",
      login + "RH\nLisboa\nHotel Tivoli\n4\nBom\n",
      login + "RR\nPorto\nCasa do Prego\n4\nBom\n",
      "HS\nLisboa\n5\n",
      "HP\nLisboa\n10\n200\n",
      "RK\nLisboa\nTradicional\n",
      "RP\nPorto\n10\n40\n",
      "CH\nLisboa\nHotel Tivoli\n",
      "CR\nPorto\nCasa do Prego\n",
  };
  const std::vector<std::string> demo = demoFiles();
  for (const std::string& command : commands) {
    // The uncut run may save changes, so it has its own folder; its output is the reference for
    // every cut.
    TempFolder whole;
    writeDataFiles(whole.path(), demo);
    std::string complete = runProgram(whole.path(), command).out;
    // Every cut after a line end inside the command's own answers.
    std::size_t start = command.find(login) == 0 ? login.size() : 0;
    // The bound leaves out the final line end, after which the command is complete.
    // "HS\nLisboa\n5\n" has 12 characters with line ends at 2, 9 and 11, so it is cut at 2 and 9.
    for (std::size_t cut = command.find('\n', start); cut < command.size() - 1;
         cut = command.find('\n', cut + 1)) {
      TempFolder folder;
      writeDataFiles(folder.path(), demo);
      std::string input = command.substr(0, cut + 1);
      ProcessResult result = runProgram(folder.path(), input);
      EXPECT_EQ(result.exitCode, 0) << input;
      // The output must be a beginning of the uncut run's output. Longer output fails too, because
      // compare then has fewer characters to match.
      EXPECT_EQ(complete.compare(0, result.out.size(), result.out), 0) << input;
      EXPECT_EQ(readDataFiles(folder.path()), demo) << input;
      // The six data files and the lock file: a dropped command may leave nothing else behind.
      EXPECT_EQ(folderEntries(folder.path()).size(), 7u) << input;
    }
  }
}

TEST(HostileInputTest, ADirectoryInPlaceOfAnyDataFileStopsTheRun) {
  for (const char* name : kDataFileNames) {
    TempFolder folder;
    // The other data files are absent, so the directory is the one thing that can stop the run.
    mkdir((folder / name).c_str(), 0700);
    ProcessResult result = runProgram(folder.path(), "RG\na\nb\nc\nd\nE\n");
    EXPECT_EQ(result.exitCode, 2) << name;
    EXPECT_EQ(result.out, "") << name;
    EXPECT_EQ(result.err, std::string("reviews: cannot read ") + name +
                              ": Is a directory\n");
    // Nothing but the directory and the lock file: the run stops without creating the absent data
    // files or saving the RG typed to it.
    EXPECT_EQ(folderEntries(folder.path()), withLockFile({name}));
  }
}
