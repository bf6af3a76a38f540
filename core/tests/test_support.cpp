/*
 * Creates a uniquely named directory under the system's temporary folder and deletes the whole
 * tree on destruction.
 */
#include "test_support.h"

#include <cstdlib>
#include <stdexcept>

namespace pluro::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pluro-test-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so it needs a writable string, which then holds the
  // real path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace pluro::testing
