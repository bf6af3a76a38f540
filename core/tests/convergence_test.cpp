// Three computers of one account against the real sync service on 127.0.0.1: a seeded random
// mix of edits (the same activities on two computers, deletions of what another edits,
// subtasks, tags, spaces, comments) and syncs in random order, then syncs until quiet. Every
// computer and the service must then hold the same rows. PLURO_SYNC_SEED=N runs only seed N,
// with every operation printed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sync_world.h"

namespace pluro::testing {
namespace {

TEST(Convergence, ThreeComputersOfOneAccountEndWithTheSameRowsAsTheService) {
  if (const char* one = std::getenv("PLURO_SYNC_SEED"); one && *one) {
    ConvergenceOptions options;
    options.verbose = true;
    const std::string failure = runConvergence(std::stoull(one), options);
    EXPECT_TRUE(failure.empty()) << failure;
    return;
  }
  for (std::uint64_t seed : {1, 2, 3, 4}) {
    const std::string failure = runConvergence(seed);
    EXPECT_TRUE(failure.empty()) << failure;
  }
}

}  // namespace
}  // namespace pluro::testing
