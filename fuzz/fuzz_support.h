#pragma once
// What the fuzz targets share: one core on a throwaway database, built on first use and
// kept for the whole run (a fresh database per input would cost more than the input).

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core.h"

namespace pluro::fuzz {

inline Core& sharedCore() {
  static std::unique_ptr<Core> core = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "pluro-fuzz-XXXXXX").string();
    const char* dir = ::mkdtemp(pattern.data());
    if (!dir) std::abort();
    CoreOptions options;
    options.databasePath = std::string(dir) + "/mirel.db";
    options.log = [](const std::string&) {};
    return std::make_unique<Core>(std::move(options));
  }();
  return *core;
}

}  // namespace pluro::fuzz
