#include "storage/journal_plan.h"

#include <gtest/gtest.h>

#include "testing/journal_helpers.h"
#include "testing/session.h"

namespace {

const std::vector<std::string> kWritten = {"p\nP\n", "a\nA\n", "h\nH\n",
                                           "",       "",       "r\n"};

JournalCommand command(std::size_t seq, std::vector<JournalValues> chains) {
  JournalCommand made;
  made.seq = seq;
  made.id.number = seq;
  made.chains = std::move(chains);
  return made;
}

// A mark of the files at `seq`, covering what came before it.
JournalMark mark(const std::vector<std::string>& files, std::size_t seq) {
  return {fingerprintsOf(files), seq, {}, seq};
}

// A mark, a registration, a hotel, a mark of a save about to replace the
// files, then a hotel review.
JournalContents sample() {
  JournalContents contents;
  contents.marks.push_back(mark(kLoaded, 0));
  contents.commands.push_back(command(1, {{kProfilesFile, {"u", "U", "R", "e"}},
                                          {kAccountsFile, {"u", "e", "P"}}}));
  contents.commands.push_back(
      command(2, {{kHotelsFile, {"Faro", "Mar", "D", "3", "80"}}}));
  contents.marks.push_back(mark(kWritten, 3));
  contents.commands.push_back(
      command(4, {{kHotelReviewsFile, {"Faro", "Mar", "5", "Bom"}}}));
  return contents;
}

// The files on disk holding `files`, as settling compares them.
FilesOnDisk onDisk(const std::vector<std::string>& files) {
  return {fingerprintsOf(files), fingerprintsOf(files, savedFingerprintOf)};
}

std::string fatesOf(const SettlePlan& plan) {
  std::string fates;
  for (const CommandPlan& entry : plan.commands) {
    switch (entry.fate) {
      case Fate::kApply:
        fates += "A";
        break;
      case Fate::kInFiles:
        fates += "-";
        break;
      case Fate::kHeldBack:
        fates += entry.afterDamage ? "D" : "H";
        break;
      case Fate::kTwice:
        fates += "2";
        break;
    }
  }
  return fates;
}

}  // namespace

// Each file gets the commands after the last mark it equals; a file that
// equals none holds back the commands touching it, whole; damage holds
// back what follows it.
TEST(JournalPlanTest, EachFileSettlesOnItsOwn) {
  struct Case {
    const char* what;
    std::vector<std::string> onDisk;
    std::size_t damageAt;  // a damaged entry at this place, 0 for none
    std::string fates;     // per command: Apply, - (in files), Held, Damage
    int heldFor;           // the file the first held command waits for
    std::size_t registrationChains;
  } cases[] = {
      {"as loaded", kLoaded, 0, "AAA", -1, 2},
      {"all replaced", kWritten, 0, "--A", -1, 0},
      {"profiles replaced, the rename of accounts lost",
       {"p\nP\n", "a\n", "h\nH\n", "", "", "r\n"},
       0,
       "A-A",
       -1,
       1},
      {"accounts edited by hand",
       {"p\n", "a\nX\n", "h\n", "", "", "r\n"},
       0,
       "HAA",
       kAccountsFile,
       0},
      {"restaurants converted to CR LF",
       {"p\n", "a\n", "h\n", "", "", "r\r\n"},
       0,
       "AAA",
       -1,
       2},
      // The same values in another form: no edit.
      {"hotels without their last LF",
       {"p\n", "a\n", "h", "", "", "r\n"},
       0,
       "AAA",
       -1,
       2},
      {"all replaced, then converted to CR LF",
       {"p\r\nP\r\n", "a\r\nA\r\n", "h\r\nH\r\n", "", "", "r\r\n"},
       0,
       "--A",
       -1,
       0},
      {"a blank line added to hotels",
       {"p\n", "a\n", "h\n\n", "", "", "r\n"},
       0,
       "AHA",
       kHotelsFile,
       2},
      {"hotels edited by hand",
       {"p\n", "a\n", "h\nX\n", "", "", "r\n"},
       0,
       "AHA",
       kHotelsFile,
       2},
      {"damage after the hotel", kLoaded, 3, "AAD", -1, 2},
      {"damage before everything", kLoaded, 1, "DDD", -1, 0},
  };
  for (const Case& c : cases) {
    JournalContents contents = sample();
    if (c.damageAt > 0) {
      contents.damaged.push_back({c.damageAt, 1, "x"});
      for (JournalCommand& entry : contents.commands) {
        if (entry.seq >= c.damageAt) ++entry.seq;
      }
      for (JournalMark& each : contents.marks) {
        if (each.seq >= c.damageAt) {
          ++each.seq;
          ++each.through;
        }
      }
    }
    SettlePlan plan = planSettling(contents, onDisk(c.onDisk));
    EXPECT_EQ(fatesOf(plan), c.fates) << c.what;
    int heldFor = -1;
    for (const CommandPlan& entry : plan.commands) {
      if (entry.fate == Fate::kHeldBack && heldFor < 0) heldFor = entry.file;
    }
    EXPECT_EQ(heldFor, c.heldFor) << c.what;
    EXPECT_EQ(plan.commands[0].chains.size(), c.registrationChains) << c.what;
    if (c.damageAt > 0) {
      EXPECT_EQ(plan.damageKept, std::vector<bool>{true}) << c.what;
    }
  }
}

TEST(JournalPlanTest, DamageAlreadyInEveryFileIsNotKept) {
  JournalContents contents = sample();
  contents.damaged.push_back({1, 1, "x"});
  for (JournalCommand& entry : contents.commands) ++entry.seq;
  contents.marks[1] = mark(kWritten, 4);
  SettlePlan plan = planSettling(contents, onDisk(kWritten));
  EXPECT_EQ(plan.damageKept, std::vector<bool>{false});
}
