#include "app/command_loop.h"

#include <gtest/gtest.h>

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

enum File { kProfiles, kAccounts, kHotels, kHotelReviews, kRestaurants,
            kRestaurantReviews };

class CommandLoopTest : public ::testing::Test {
 protected:
  void store(File file, const std::string& content) {
    writeFile(folder / kFileNames[file], content);
  }
  std::string stored(File file) { return readFile(folder / kFileNames[file]); }
  SessionResult run(const std::string& input) {
    return runSession(folder.path(), input);
  }

  static constexpr const char* kFileNames[] = {
      "BaseDados.txt", "RegistoUsers.txt", "RegistoHoteis.txt",
      "RegistoAvaHoteis.txt", "RegistoRest.txt", "RegistoAvaRest.txt"};
  TempFolder folder;
};

}  // namespace

TEST_F(CommandLoopTest, RegistrationReachesBothFiles) {
  SessionResult result = run(std::string(kRegisterAna) + "E\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, menus(1) + kRegisterPrompts + menus(1));
  EXPECT_EQ(stored(kProfiles), "ana\nAna Silva\nRua 1\nana@x\n");
  Lines accounts = linesOf(stored(kAccounts));
  ASSERT_EQ(accounts.size(), 3u);
  EXPECT_EQ(accounts[0], "ana");
  EXPECT_EQ(accounts[1], "ana@x");
  EXPECT_TRUE(isPassword(accounts[2])) << accounts[2];
}

TEST_F(CommandLoopTest, TwoRegistrationsAreStoredOnceEachInOrder) {
  store(kAccounts, kBob);
  store(kProfiles, "bob\nBob\nRua\nbob@x\n");
  SessionResult result =
      run(std::string(kRegisterAna) + "RG\nrui\nRui\nRua 2\nrui@x\n" +
          "LOGIN\nrui\nwrong\nE\n");
  EXPECT_EQ(result.exitCode, 0);
  // The new user is known at once, though the password is not this one.
  EXPECT_NE(result.out.find("Username: Password: password mismatchs\n"),
            std::string::npos);
  EXPECT_EQ(stored(kProfiles),
            "bob\nBob\nRua\nbob@x\nana\nAna Silva\nRua 1\nana@x\n"
            "rui\nRui\nRua 2\nrui@x\n");
  Lines accounts = linesOf(stored(kAccounts));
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
      SessionResult result = runSession(
          fresh.path(),
          std::string(kRegisterAna) + before + command + "\nLisboa\nE\n");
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
    SessionResult result = runSession(
        fresh.path(), std::string(kLoginBob) + kAddTivoli +
                          "AR\nBraga\nSopa\nRua\nTipica\n9\n" + c.refused +
                          "more\nE\n");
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
  store(kAccounts, kBob);
  store(kHotels, "Porto\nDouro\nRio\n3\n90\n");
  SessionResult result = run(
      std::string(kLoginBob) + kAddTivoli + "AH\nLisboa\nSol\nVista\n4\n80\n" +
      "RH\nLisboa\nTivoli\n5\nBom\nRH\nLisboa\nTivoli\n3\n\n" +
      "CH\nLisboa\nTivoli\nE\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(stored(kHotels), std::string("Porto\nDouro\nRio\n3\n90\n") +
                                 kTivoli + "Lisboa\nSol\nVista\n4\n80\n");
  const char* reviews = "Lisboa\nTivoli\n5\nBom\nLisboa\nTivoli\n3\n\n";
  EXPECT_EQ(stored(kHotelReviews), reviews);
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
    std::vector<std::string> before = {"p\n", kBob, kTivoli, "", "Braga\nSopa\nRua\nTipica\n9\n", ""};
    writeDataFiles(fresh.path(), before);
    SessionResult result = runSession(fresh.path(), input);
    EXPECT_EQ(result.exitCode, 0) << input;
    EXPECT_EQ(readDataFiles(fresh.path()), before) << input;
  }
}

TEST_F(CommandLoopTest, LoginThenEverythingElseWorks) {
  store(kAccounts, kBob);
  SessionResult result = run(std::string(kLoginBob) + "LOGIN\nbob\n" +
                             "AH\nLisboa\n");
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
