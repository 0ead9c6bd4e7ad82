#include "app/command_loop.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <sstream>

#include "core/data_lists.h"
#include "core/node_pool.h"
#include "core/random_source.h"
#include "records/walks.h"
#include "testing/no_randomness.h"
#include "testing/scripted_reader.h"
#include "testing/session.h"

namespace {

// A stored account whose password the tests know.
const char kBob[] = "bob\nbob@x\nSECRET\n";
const char kLoginBob[] = "LOGIN\nbob\nSECRET\n";
const char kAddTivoli[] = "AH\nLisboa\nTivoli\nCentral\n5\n120\n";
const char kTivoli[] = "Lisboa\nTivoli\nCentral\n5\n120\n";
const char kRegisterAna[] = "RG\nana\nAna Silva\nRua 1\nana@x\n";
const char kRegisterPrompts[] =
    "introduzir username: introduzir nome: introduzir morada: "
    "introduzir e-mail: ";

using Lines = std::vector<std::string>;

// Six letters A to T.
bool isPassword(const std::string& value) {
  return value.size() == 6 &&
         value.find_first_not_of("ABCDEFGHIJKLMNOPQRST") == std::string::npos;
}

class CommandLoopTest : public ::testing::Test {
 protected:
  void store(DataFile file, const std::string& content) {
    writeFile(folder / kFileNames[file], content);
  }
  std::string stored(DataFile file) {
    return readFile(folder / kFileNames[file]);
  }
  SessionResult run(const std::string& input) {
    return runSession(folder.path(), input);
  }

  static constexpr const char* kFileNames[] = {
      "BaseDados.txt",        "RegistoUsers.txt", "RegistoHoteis.txt",
      "RegistoAvaHoteis.txt", "RegistoRest.txt",  "RegistoAvaRest.txt"};
  TempFolder folder;
};

}  // namespace

TEST_F(CommandLoopTest, RegistrationReachesBothFiles) {
  SessionResult result = run(std::string(kRegisterAna) + "E\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, menus(1) + kRegisterPrompts + menus(1));
  EXPECT_EQ(stored(kProfilesFile), "ana\nAna Silva\nRua 1\nana@x\n");
  Lines accounts = linesOf(stored(kAccountsFile));
  ASSERT_EQ(accounts.size(), 3u);
  EXPECT_EQ(accounts[0], "ana");
  EXPECT_EQ(accounts[1], "ana@x");
  EXPECT_TRUE(isPassword(accounts[2])) << accounts[2];
}

// The menu's bytes, misspellings and blanks included: made from the command
// table, so they are written out here once.
TEST(CommandTableTest, TheMenuIsAsItHasAlwaysBeen) {
  EXPECT_EQ(kMenu,
            "-------------Menu------------------\n"
            "RG: Registar um utilizador\n"
            "LOGIN: Fazer login\n"
            "LOGOUT: Fazer logout\n"
            "AH: Adicionar hotel\n"
            "AR: Adicionar restaurante \n"
            "RH: Avaliar hotel\n"
            "RR: Avaliar restaurante\n"
            "HS: Listar hoteis por classificacao\n"
            "HP: Listar hoteis por preco\n"
            "RK: Listar restaurantes por tipo de cozinha\n"
            "RP: Listar restaurantes por preco\n"
            "CH: Consultar avaliacoes de um hotel\n"
            "CR: Consultar avaliacoes de um restaurante\n"
            "E:  Sair da aplicacao\n"
            "Opcao: ");
}

// A registration that cannot draw a password is not kept: said at once on
// standard error, nothing of it saved, the run goes on and its other work is
// saved, and the exit code says a command was lost.
TEST_F(CommandLoopTest, ARegistrationWithoutRandomnessIsNotKept) {
  NoRandomness source(EIO);
  UsingRandomSource drawingFrom(source);
  store(kAccountsFile, kBob);
  SessionResult result =
      run(std::string(kRegisterAna) + kLoginBob + kAddTivoli + "E\n");
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err,
            "reviews: RG was not kept: cannot generate a password: "
            "Input/output error\n");
  EXPECT_EQ(result.out.substr(0, kMenu.size() + strlen(kRegisterPrompts)),
            menus(1) + kRegisterPrompts);
  EXPECT_EQ(stored(kAccountsFile), kBob);
  EXPECT_EQ(stored(kProfilesFile), "");
  EXPECT_EQ(stored(kHotelsFile), kTivoli);
}

// In the desk mode too, a command not kept wins over a refusal: 2, with
// the refusal said and the run's other work saved.
TEST_F(CommandLoopTest, InTheDeskModeACommandNotKeptWinsOverARefusal) {
  NoRandomness source(EIO);
  UsingRandomSource using_(source);
  store(kAccountsFile, kBob);
  SessionResult result = runSession(
      folder.path(),
      std::string(kRegisterAna) + "AH\n" + kLoginBob + kAddTivoli + "E\n",
      SessionMode{.keepGoing = true});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.out.find("no user logged\n" + menus(1)), std::string::npos);
  EXPECT_EQ(stored(kAccountsFile), kBob);
  EXPECT_EQ(stored(kHotelsFile), kTivoli);
}

TEST_F(CommandLoopTest, TwoRegistrationsAreStoredOnceEachInOrder) {
  store(kAccountsFile, kBob);
  store(kProfilesFile, "bob\nBob\nRua\nbob@x\n");
  SessionResult result =
      run(std::string(kRegisterAna) + "RG\nrui\nRui\nRua 2\nrui@x\n" +
          "LOGIN\nrui\nwrong\nE\n");
  EXPECT_EQ(result.exitCode, 0);
  // The new user is known at once, though the password is not this one.
  EXPECT_NE(result.out.find("Username: Password: password mismatchs\n"),
            std::string::npos);
  EXPECT_EQ(stored(kProfilesFile),
            "bob\nBob\nRua\nbob@x\nana\nAna Silva\nRua 1\nana@x\n"
            "rui\nRui\nRua 2\nrui@x\n");
  Lines accounts = linesOf(stored(kAccountsFile));
  ASSERT_EQ(accounts.size(), 9u);
  EXPECT_EQ(Lines(accounts.begin(), accounts.begin() + 5),
            (Lines{"bob", "bob@x", "SECRET", "ana", "ana@x"}));
  EXPECT_EQ(Lines(accounts.begin() + 6, accounts.begin() + 8),
            (Lines{"rui", "rui@x"}));
  EXPECT_TRUE(isPassword(accounts[5]) && isPassword(accounts[8]));
}

TEST_F(CommandLoopTest, GuardRefusesWithoutASessionAndKeepsTheRunsWork) {
  for (const char* command : {"AH", "AR", "RH", "RR"}) {
    for (const char* before : {"", "LOGIN\nbob\nSECRET\nLOGOUT\n"}) {
      TempFolder fresh;
      writeFile(fresh / "RegistoUsers.txt", kBob);
      SessionResult result =
          runSession(fresh.path(), std::string(kRegisterAna) + before +
                                       command + "\nLisboa\nE\n");
      EXPECT_EQ(result.exitCode, 1) << command << before;
      std::string tail = menus(1) + "no user logged\n";
      EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail);
      Lines accounts = linesOf(readFile(fresh / "RegistoUsers.txt"));
      ASSERT_EQ(accounts.size(), 6u) << command;
      EXPECT_EQ(accounts[3], "ana");
      EXPECT_EQ(readFile(fresh / "BaseDados.txt"),
                "ana\nAna Silva\nRua 1\nana@x\n");
    }
  }
}

TEST_F(CommandLoopTest, RefusalsSaveTheRunButNothingOfTheRefusedCommand) {
  struct Case {
    const char* refused;
    const char* message;
  } cases[] = {
      {"AH\nLisboa\nTivoli\n", "hotel exists"},
      {"RH\nLisboa\ntivoli\n", "hotel unavaible"},
      {"AR\nBraga\nSopa\n", "restaurante exists"},
      {"RR\nBraga\nsopa\n", "restaurante unavaible"},
  };
  for (const Case& c : cases) {
    TempFolder fresh;
    writeFile(fresh / "RegistoUsers.txt", kBob);
    SessionResult result =
        runSession(fresh.path(), std::string(kLoginBob) + kAddTivoli +
                                     "AR\nBraga\nSopa\nRua\nTipica\n9\n" +
                                     c.refused + "more\nE\n");
    EXPECT_EQ(result.exitCode, 1) << c.message;
    // Printed bare, as the last thing of the run.
    std::string tail = std::string(": ") + c.message;
    EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail);
    EXPECT_EQ(readFile(fresh / "RegistoHoteis.txt"), kTivoli);
    EXPECT_EQ(readFile(fresh / "RegistoRest.txt"),
              "Braga\nSopa\nRua\nTipica\n9\n");
    EXPECT_EQ(readFile(fresh / "RegistoAvaHoteis.txt"), "");
    EXPECT_EQ(readFile(fresh / "RegistoAvaRest.txt"), "");
  }
}

TEST_F(CommandLoopTest, CreatedRecordsReachTheirFilesInCommandOrder) {
  store(kAccountsFile, kBob);
  store(kHotelsFile, "Porto\nDouro\nRio\n3\n90\n");
  SessionResult result = run(
      std::string(kLoginBob) + kAddTivoli + "AH\nLisboa\nSol\nVista\n4\n80\n" +
      "RH\nLisboa\nTivoli\n5\nBom\nRH\nLisboa\nTivoli\n3\n\n" +
      "CH\nLisboa\nTivoli\nE\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(stored(kHotelsFile), std::string("Porto\nDouro\nRio\n3\n90\n") +
                                     kTivoli + "Lisboa\nSol\nVista\n4\n80\n");
  const char* reviews = "Lisboa\nTivoli\n5\nBom\nLisboa\nTivoli\n3\n\n";
  EXPECT_EQ(stored(kHotelReviewsFile), reviews);
  std::string shown = std::string("Cidade: Hotel: ") + reviews + menus(1);
  EXPECT_EQ(result.out.substr(result.out.size() - shown.size()), shown);
}

TEST_F(CommandLoopTest, PriceListingsLeaveTheirLineEndForTheMenu) {
  struct Case {
    const char* input;
    std::string printed;
  } cases[] = {
      {"HP\nLisboa\n1\n9\n",
       "Cidade: Min: Max: lista esta vazia\nHotels unavaible\n" + menus(2)},
      {"HP\nLisboa\n1 9\n",
       "Cidade: Min: Max: lista esta vazia\nHotels unavaible\n" + menus(2)},
      {"RP\nBraga\n\n\n1\n9LOGOUT\n",
       "Cidade: Min: Max: lista esta vazia\nrestaurants unavaible\n" +
           menus(1) + "no user logged\n" + menus(1)},
      {"HP\nLisboa\nabc 5\n", "Cidade: Min: Hotels unavaible\n" + menus(1)},
      {"RP\nBraga\n1\n99999999999 x\n",
       "Cidade: Min: Max: restaurants unavaible\n" + menus(1)},
  };
  for (const Case& c : cases) {
    SessionResult result = run(std::string(c.input) + "E\n");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, menus(1) + c.printed) << c.input;
  }
}

TEST_F(CommandLoopTest, EndOfInputInsideACommandDropsItAndSaves) {
  const char* inputs[] = {
      "RG\nana\nAna\n",
      "RG\nbob\n",  // asked again for ever, until the input ends
      "LOGIN\nnobody\n",
      "LOGIN\nbob\nSECRET\nAH\nFaro\nNovo\nDesc\n",
      "LOGIN\nbob\nSECRET\nRH\nLisboa\n",
      "LOGIN\nbob\nSECRET\nAR\nBraga\n",
      "LOGIN\nbob\nSECRET\nRR\nBraga\nSopa\n4\n",
      "HP\nLisboa\n5",
  };
  for (const char* input : inputs) {
    TempFolder fresh;
    std::vector<std::string> before = {
        "p\n", kBob, kTivoli, "", "Braga\nSopa\nRua\nTipica\n9\n", ""};
    writeDataFiles(fresh.path(), before);
    SessionResult result = runSession(fresh.path(), input);
    EXPECT_EQ(result.exitCode, 0) << input;
    EXPECT_EQ(readDataFiles(fresh.path()), before) << input;
  }
}

TEST_F(CommandLoopTest, LoginThenEverythingElseWorks) {
  store(kAccountsFile, kBob);
  SessionResult result =
      run(std::string(kLoginBob) + "LOGIN\nbob\n" + "AH\nLisboa\n");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, menus(1) + "Username: Password: " + menus(1) +
                            "Username: user already logged\n" + menus(1) +
                            "no user logged\n");
}

// Each run hashes with seeds of its own; what it prints and saves must not
// show which. Enough creating commands to have the hotels indexed, and a
// duplicate refused from the index at the end.
TEST(CommandLoopSeedsTest, TwoRunsPrintAndSaveTheSame) {
  std::string input = kLoginBob;
  for (int i = 0; i < 12; ++i) {
    input += "AH\nLisboa\nHotel " + std::to_string(i) + "\nCentral\n4\n90\n";
    input += "RH\nLisboa\nHotel " + std::to_string(i / 2) + "\n5\nBom\n";
  }
  input += "HS\nLisboa\n4\n";
  input += kAddTivoli;  // refused: already there
  SessionResult results[2];
  std::vector<std::string> saved[2];
  for (int run = 0; run < 2; ++run) {
    TempFolder folder;
    writeFile(folder / "RegistoUsers.txt", kBob);
    writeFile(folder / "RegistoHoteis.txt", kTivoli);
    results[run] = runSession(folder.path(), input);
    saved[run] = readDataFiles(folder.path());
  }
  EXPECT_EQ(results[0].exitCode, 1);
  EXPECT_EQ(results[0].exitCode, results[1].exitCode);
  EXPECT_EQ(results[0].out, results[1].out);
  EXPECT_EQ(results[0].err, results[1].err);
  EXPECT_EQ(saved[0], saved[1]);
  EXPECT_EQ(occurrences(saved[0][2], "Hotel "), 12);
}

// What each read tells a terminal: the prompt's last line, what is asked and
// what Tab would offer; the prompts go to the reader, the rest is printed.
TEST_F(CommandLoopTest, EveryReadSaysWhatItAsks) {
  store(kAccountsFile, kBob);
  store(kHotelsFile, std::string(kTivoli) + "Faro\nMar\nd\n3\n50\n");
  store(kHotelReviewsFile, "Faro\nMar\n4\nok\n");
  ScriptedReader reader({"LOGIN", "bob", "SECRET", "RH",    "Lisboa", "Tivoli",
                         "4",     "bom", "AH",     "Porto", "Rio",    "d",
                         "4",     "90",  "HP",     "Faro",  "10 60",  "CH",
                         "Faro",  "Mar", "E"});
  SessionResult result = runScriptedSession(folder.path(), reader);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  using K = AnswerKind::Kind;
  const Lines cities = {"Lisboa", "Faro"};
  struct Want {
    const char* prompt;
    K kind;
    Lines completions;
  } wanted[] = {
      {"Opcao: ", K::kCommandWord, {}},
      {"Username: ", K::kPlain, {}},
      {"Password: ", K::kSecret, {}},
      {"Opcao: ", K::kCommandWord, {}},
      {"Cidade: ", K::kCity, cities},
      {"Nome hotel: ", K::kName, {"Tivoli"}},
      {"Classificacao geral: ", K::kPlain, {}},
      {"Comentario: ", K::kPlain, {}},
      {"Opcao: ", K::kCommandWord, {}},
      {"Cidade: ", K::kCity, cities},
      {"Nome hotel: ", K::kPlain, {}},  // a known name would be refused
      {"Descricao: ", K::kPlain, {}},
      {"Classe: ", K::kPlain, {}},
      {"Preco medio por noite: ", K::kPlain, {}},
      {"Opcao: ", K::kCommandWord, {}},
      {"Cidade: ", K::kCity, {"Lisboa", "Faro", "Porto"}},
      {"Min: ", K::kWholeNumber, {}},
      {"Max: ", K::kWholeNumber, {}},
      {"Opcao: ", K::kCommandWord, {}},  // answered by what 60 left
      {"Opcao: ", K::kCommandWord, {}},
      {"Cidade: ", K::kCity, {"Faro", "Lisboa"}},  // RH added one
      {"Hotel: ", K::kName, {"Mar"}},
      {"Opcao: ", K::kCommandWord, {}},
  };
  const std::vector<ScriptedReader::Asked>& asked = reader.asked();
  ASSERT_EQ(asked.size(), std::size(wanted));
  for (std::size_t i = 0; i < asked.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(asked[i].prompt, wanted[i].prompt);
    EXPECT_EQ(asked[i].kind, wanted[i].kind);
    if (wanted[i].kind != K::kCommandWord) {
      EXPECT_EQ(asked[i].completions, wanted[i].completions);
    } else {
      EXPECT_EQ(asked[i].completions.size(), 14u);
    }
  }
  // Only the reader shows prompts: the menu's lines are printed, its last
  // line is not.
  EXPECT_EQ(result.out.find("Opcao: "), std::string::npos);
  EXPECT_EQ(result.out.find("Cidade: "), std::string::npos);
  EXPECT_NE(result.out.find("E:  Sair da aplicacao\n"), std::string::npos);
}

// The line end after a price listing's last bound answers the menu, except
// at a terminal, where it is dropped; an empty line typed at the menu is
// read as one either way.
TEST_F(CommandLoopTest, AtATerminalTheLineEndOfTheLastBoundIsDropped) {
  store(kHotelsFile, kTivoli);
  const Lines script = {"HP",     "Lisboa", "100 200", "", "HP",
                        "Lisboa", "100",    "200 ",    "E"};
  struct Case {
    bool atTerminal;
    Lines prompts;  // with what each was left of the line before
  } cases[] = {
      {false,
       {"Opcao: ", "Cidade: ", "Min: ", "Max:  200\n", "Opcao: \n", "Opcao: ",
        "Opcao: ", "Cidade: ", "Min: ", "Max: \n", "Opcao:  \n", "Opcao: "}},
      {true,
       {"Opcao: ", "Cidade: ", "Min: ", "Max:  200\n", "Opcao: ", "Opcao: ",
        "Cidade: ", "Min: ", "Max: \n", "Opcao:  \n", "Opcao: "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.atTerminal);
    ScriptedReader reader(script);
    SessionResult result = runScriptedSession(
        folder.path(), reader, SessionMode{.atTerminal = c.atTerminal});
    EXPECT_EQ(result.exitCode, 0);
    Lines prompts;
    for (const ScriptedReader::Asked& asked : reader.asked()) {
      prompts.push_back(asked.prompt + asked.pending);
    }
    EXPECT_EQ(prompts, c.prompts);
  }
}

// A cancel drops the command under way whole, changes nothing of the
// session, prints no message of its own, and the run goes on.
TEST_F(CommandLoopTest, ACancelledCommandIsDroppedAndTheRunGoesOn) {
  const std::string cancel(ScriptedReader::kCancel);
  struct Case {
    const char* where;
    Lines script;  // after a login; E follows
    const char* hotelsAfter;
  } cases[] = {
      {"at the menu", {cancel}, kTivoli},
      {"in RG at the e-mail", {"RG", "ana", "Ana", "Rua", cancel}, kTivoli},
      {"in AH after the name", {"AH", "Porto", "Rio", "d", cancel}, kTivoli},
      {"in RH at the comment",
       {"RH", "Lisboa", "Tivoli", "4", cancel},
       kTivoli},
      {"at Min", {"HP", "Lisboa", cancel}, kTivoli},
      {"at Max", {"HP", "Lisboa", "10", cancel}, kTivoli},
      // The session stays open: AH still works after it.
      {"in LOGIN at the user name",
       {"LOGIN", cancel, "AH", "Porto", "Rio", "d", "4", "90"},
       "Lisboa\nTivoli\nCentral\n5\n120\nPorto\nRio\nd\n4\n90\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    TempFolder scratch;
    writeFile(scratch / "RegistoUsers.txt", kBob);
    writeFile(scratch / "RegistoHoteis.txt", kTivoli);
    Lines script = {"LOGIN", "bob", "SECRET"};
    script.insert(script.end(), c.script.begin(), c.script.end());
    script.push_back("E");
    ScriptedReader reader(script);
    SessionResult result = runScriptedSession(scratch.path(), reader);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.find("unavaible"), std::string::npos) << result.out;
    EXPECT_EQ(readFile(scratch / "RegistoUsers.txt"), kBob);
    EXPECT_EQ(readFile(scratch / "RegistoHoteis.txt"), c.hotelsAfter);
    EXPECT_EQ(readFile(scratch / "RegistoAvaHoteis.txt"), "");
    EXPECT_FALSE(fileExists(scratch / "reviews.journal"));
    // The menu once more than the commands, and the last read is E's.
    ASSERT_FALSE(reader.asked().empty());
    EXPECT_EQ(reader.asked().back().prompt, "Opcao: ");
  }
}

// Cancelled at the password, a logged-out session stays logged out.
TEST_F(CommandLoopTest, ALoginCancelledAtThePasswordLogsNobodyIn) {
  store(kAccountsFile, kBob);
  ScriptedReader reader(
      {"LOGIN", "bob", std::string(ScriptedReader::kCancel), "AH"});
  SessionResult result = runScriptedSession(folder.path(), reader);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.out.ends_with("no user logged\n")) << result.out;
}

namespace {

// Counts the nodes the run has made each time the menu asks for a command.
class NodeCountingReader : public ScriptedReader {
 public:
  using ScriptedReader::ScriptedReader;

  void expect(std::string_view prompt, const AnswerKind& kind,
              std::string_view pending) override {
    if (prompt == "Opcao: ") roomAtMenu.push_back(nodePool().nodeRoomLeft());
    ScriptedReader::expect(prompt, kind, pending);
  }

  std::vector<std::size_t> roomAtMenu;
};

// `records` records of `width` values each, made from `record`.
std::string recordsOf(int records, int width,
                      const std::function<std::string(int record)>& record) {
  std::string text;
  for (int i = 0; i < records; ++i) text += record(i);
  EXPECT_EQ(occurrences(text, "\n"), records * width);
  return text;
}

}  // namespace

// A list gets its nodes when a command first walks it, never before, and a
// list a command only hands records over to gets none. Each file holds more
// values than all files before it together, so the nodes a command made
// tell which lists it parsed.
TEST_F(CommandLoopTest, EachCommandParsesOnlyTheListsItWalks) {
  const std::string files[kDataFileCount] = {
      "bob\nBob\nRua\nbob@x\n",
      std::string(kBob) + "eve\neve@x\nOTHER\n",
      std::string(kTivoli) + "Porto\nRio\nd\n4\n90\nFaro\nMar\nd\n3\n50\n",
      recordsOf(7, 4, [](int) { return "Lisboa\nTivoli\n4\nok\n"; }),
      recordsOf(12, 5,
                [](int i) {
                  return "Faro\nTasca " + std::to_string(i) +
                         "\nRua\nPeixe\n15\n";
                }),
      recordsOf(29, 4, [](int) { return "Faro\nTasca 0\n3\nboa\n"; }),
  };
  std::size_t values[kDataFileCount];
  for (int file = 0; file < kDataFileCount; ++file) {
    values[file] = static_cast<std::size_t>(occurrences(files[file], "\n"));
  }
  struct Case {
    std::string input;  // after a LOGIN when `loggedIn`
    bool loggedIn;
    std::vector<int> parses;
    std::size_t made;  // the nodes of its own records
  } cases[] = {
      {kRegisterAna, false, {kAccountsFile}, 7},
      {kLoginBob, false, {kAccountsFile}, 0},
      {"LOGOUT\n", false, {}, 0},
      {"XY\n", false, {}, 0},
      {"AH\nLisboa\nNovo\nCentral\n4\n90\n", true, {kHotelsFile}, 5},
      {"AR\nFaro\nNova\nRua\nPeixe\n15\n", true, {kRestaurantsFile}, 5},
      {"RH\nLisboa\nTivoli\n5\nBom\n", true, {kHotelsFile}, 4},
      {"RR\nFaro\nTasca 0\n4\nBoa\n", true, {kRestaurantsFile}, 4},
      {"HS\nLisboa\n5\n", false, {kHotelsFile}, 0},
      {"HP\nLisboa\n50 200\n", false, {kHotelsFile}, 0},
      {"RK\nFaro\nPeixe\n", false, {kRestaurantsFile}, 0},
      {"RP\nFaro\n10 20\n", false, {kRestaurantsFile}, 0},
      {"CH\nLisboa\nTivoli\n", false, {kHotelReviewsFile}, 0},
      {"CR\nFaro\nTasca 0\n", false, {kRestaurantReviewsFile}, 0},
  };
  for (const Case& c : cases) {
    TempFolder here;
    writeDataFiles(here.path(), {std::begin(files), std::end(files)});
    std::string input =
        (c.loggedIn ? std::string(kLoginBob) : "") + c.input + "E\n";
    NodeCountingReader reader(linesOf(input));
    SessionResult result = runScriptedSession(here.path(), reader);
    EXPECT_EQ(result.err, "") << c.input;
    // From the menu before the command to the one before E.
    std::size_t first = c.loggedIn ? 1 : 0;
    ASSERT_GT(reader.roomAtMenu.size(), first + 1) << c.input;
    std::size_t expected = c.made;
    for (int file : c.parses) expected += values[file];
    EXPECT_EQ(reader.roomAtMenu[first] - reader.roomAtMenu.back(), expected)
        << c.input;
  }
}

// RH hands a review over to the hotel reviews, which no command walked yet;
// a CH later parses them (or, piped, searches their bytes) and must show, and
// the save write, what a run that had parsed them first (by a CH of a hotel not
// there) shows and writes. With and without the last line end, and with CR LF.
TEST_F(CommandLoopTest, RecordsHandedOverToAListNotParsedKeepTheirPlace) {
  const std::string reviews[] = {
      "Lisboa\nTivoli\n4\nok\n",
      "Lisboa\nTivoli\n4\nok",
      "Lisboa\r\nTivoli\r\n4\r\nok\r\n",
  };
  const std::string rate = "RH\nLisboa\nTivoli\n5\nBom\n";
  const std::string show = "CH\nLisboa\nTivoli\n";
  const std::string parseFirst = "CH\nNowhere\nNada\n";
  for (const std::string& loaded : reviews) {
    for (const std::string& after : {show, std::string()}) {
      std::string session = std::string(kLoginBob) + rate + after + "E\n";
      SessionResult runs[2];
      std::vector<std::string> saved[2];
      for (int parsedFirst = 0; parsedFirst < 2; ++parsedFirst) {
        TempFolder here;
        writeDataFiles(here.path(), {"", kBob, kTivoli, loaded, "", ""});
        runs[parsedFirst] =
            runSession(here.path(), (parsedFirst ? parseFirst : "") + session);
        saved[parsedFirst] = readDataFiles(here.path());
      }
      // The walk of the hotel reviews at the start adds its own lines.
      TempFolder none;
      std::string walked = runSession(none.path(), parseFirst + "E\n").out;
      walked.resize(walked.size() - kMenu.size());
      EXPECT_EQ(runs[0].exitCode, 0) << loaded << after;
      EXPECT_EQ(walked + runs[0].out, runs[1].out) << loaded << after;
      EXPECT_EQ(saved[0], saved[1]) << loaded << after;
      EXPECT_EQ(saved[0][kHotelReviewsFile],
                "Lisboa\nTivoli\n4\nok\nLisboa\nTivoli\n5\nBom\n")
          << loaded << after;
      if (!after.empty()) {
        EXPECT_NE(runs[0].out.find("Lisboa\nTivoli\n4\nok\n"
                                   "Lisboa\nTivoli\n5\nBom\n"),
                  std::string::npos)
            << loaded;
      }
    }
  }
}

// Piped, CH searches the bytes of a review file no command parsed, then
// the reviews handed over since, and across the seam between the two; a
// file whose lines do not all end in a bare LF is parsed instead. Either
// way it lists what the walk over the same values as nodes lists.
TEST_F(CommandLoopTest, ReviewsSearchedAsBytesListAsTheirNodesDo) {
  const std::string handed = "Lisboa\nTivoli\n5\nBom\n";
  struct Case {
    std::string loaded;
    std::string city;
    std::string name;
  } cases[] = {
      {"Lisboa\nTivoli\n4\nok\nPorto\nMar\n3\nLisboa\n", "Lisboa", "Tivoli"},
      {"Porto\nMar\n3\nTivoli\n", "Tivoli", "Lisboa"},
      {"x\nLisboa\n", "Lisboa", "Lisboa"},
      {"Porto\nLisboa\nTivoli\n", "Lisboa", "Tivoli"},
      {"", "Lisboa", "Tivoli"},
      {"Lisboa\r\nTivoli\r\n4\r\nok\r\n", "Lisboa", "Tivoli"},
      {"Porto\r\nMar\r\n3\r\nTivoli\r\n", "Tivoli", "Lisboa"},
      {"Lisboa\nTivoli\n4\nok", "Lisboa", "Tivoli"},
  };
  for (const Case& c : cases) {
    TempFolder here;
    writeDataFiles(here.path(), {"", kBob, kTivoli, c.loaded, "", ""});
    SessionResult result =
        runSession(here.path(), concat({kLoginBob, "RH\n", handed, "CH\n",
                                        c.city, "\n", c.name, "\nE\n"}));
    EXPECT_EQ(result.exitCode, 0) << c.loaded;
    EXPECT_EQ(result.err, "") << c.loaded;
    StringList values = listOfLines(c.loaded);
    for (const std::string& value : linesOf(handed)) values.append(value);
    std::ostringstream byNodes;
    ASSERT_TRUE(printPairBlocks(values.head, c.city, c.name, byNodes));
    // Between the name's prompt and the last menu.
    std::size_t from = result.out.rfind("Hotel: ") + 7;
    ASSERT_GE(result.out.size(), from + kMenu.size()) << c.loaded;
    EXPECT_EQ(result.out.substr(from, result.out.size() - kMenu.size() - from),
              byNodes.str())
        << c.loaded;
  }
}
