#include "storage/persistence.h"

#include <gtest/gtest.h>

#include <sstream>

#include "testing/journal_helpers.h"
#include "testing/session.h"

namespace {

// The six lists a run keeps, and its persistence over them.
struct RunLists {
  explicit RunLists(const std::string& folder)
      : store(
            folder,
            {&lists[0], &lists[1], &lists[2], &lists[3], &lists[4], &lists[5]},
            testCheck()) {}

  // Runs a step of `store` and says what it did and failed at on `err`, as
  // the command loop does.
  bool said(bool (Persistence::*step)(std::vector<Status>&, Notices&)) {
    std::vector<Status> failures;
    Notices notices;
    bool ok = (store.*step)(failures, notices);
    for (const Notice& notice : notices) err << lineOf(notice);
    for (const Status& failure : failures) err << describe(failure);
    return ok;
  }

  std::ostringstream err;
  StringList lists[kDataFileCount];
  Persistence store;
};

}  // namespace

// A committed command survives a run that never saves, and the next run's
// save puts it into the files once and lets the journal go.
TEST(PersistenceTest, ACommittedCommandOutlivesARunThatNeverSaves) {
  TempFolder folder;
  writeDataFiles(folder.path(),
                 {"", "", "Faro\nMar\nPraia\n4\n80\n", "", "", ""});
  {
    RunLists first(folder.path());
    ASSERT_TRUE(first.said(&Persistence::open)) << first.err.str();
    EXPECT_EQ(valuesOf(first.store.lists()[kHotelsFile]->head),
              (Values{"Faro", "Mar", "Praia", "4", "80"}));
    StringList hotel = listOf({"Faro", "Novo", "Perto", "5", "90"});
    JournalChain chain{kHotelsFile, hotel.head};
    ASSERT_TRUE(first.store.commit("AH", {&chain, 1}).ok());
    first.store.lists()[kHotelsFile]->splice(hotel.head);
    first.store.beforeWaiting();
    // Ends here, as a killed run would: no save.
  }
  RunLists second(folder.path());
  ASSERT_TRUE(second.said(&Persistence::open));
  EXPECT_EQ(second.err.str(),
            "reviews: brought back 1 command of an earlier run\n");
  ASSERT_TRUE(second.said(&Persistence::save)) << second.err.str();
  EXPECT_EQ(readDataFiles(folder.path())[kHotelsFile],
            "Faro\nMar\nPraia\n4\n80\nFaro\nNovo\nPerto\n5\n90\n");
  EXPECT_EQ(folderEntries(folder.path()), runEntries());
}

// While one run has the folder, another cannot open it.
TEST(PersistenceTest, OneOpenRunPerFolder) {
  TempFolder folder;
  RunLists first(folder.path());
  ASSERT_TRUE(first.said(&Persistence::open));
  RunLists second(folder.path());
  EXPECT_FALSE(second.said(&Persistence::open));
  EXPECT_NE(second.err.str().find("is in use by another run"),
            std::string::npos)
      << second.err.str();
}
