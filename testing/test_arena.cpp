// The arena the tests' own lists live in, current for the whole test
// program; a session run in-process keeps its lists in one of its own.

#include <gtest/gtest.h>

#include <memory>

#include "core/list_arena.h"

namespace {

class TestArena : public ::testing::Environment {
 public:
  void SetUp() override { arena_ = std::make_unique<ListArena>(); }
  void TearDown() override { arena_.reset(); }

 private:
  std::unique_ptr<ListArena> arena_;
};

::testing::Environment* const kTestArena =
    ::testing::AddGlobalTestEnvironment(new TestArena);

}  // namespace
