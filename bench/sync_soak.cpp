// The convergence scenario over many seeds (`pluro_sync_soak [FIRST [COUNT]]`, by default seeds
// 1 to 300): three computers of one account against the reference service on loopback. Prints
// each failing seed with its last operations; exits with 1 when any failed.
#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>

#include "sync_world.h"

int main(int argc, char** argv) {
  const std::uint64_t first = argc > 1 ? std::stoull(argv[1]) : 1;
  const std::uint64_t count = argc > 2 ? std::stoull(argv[2]) : 300;
  const auto start = std::chrono::steady_clock::now();
  int failed = 0;
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    const std::string failure = pluro::testing::runConvergence(seed);
    if (!failure.empty()) {
      ++failed;
      std::cout << failure << "\n\n" << std::flush;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << count << " seeds from " << first << ", " << failed << " failed, " << seconds << " s\n";
  return failed ? 1 : 0;
}
