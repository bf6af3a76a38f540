// The repeat-rule text: a text either does not parse, or parses to a rule whose text is
// exactly the text it came from (there is one way to write each rule).

#include <cstddef>
#include <cstdint>
#include <string>

#include "work/planning/repeat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto rule = pluro::work::parseRepeat(text);
  if (rule && pluro::work::formatRepeat(*rule) != text) __builtin_trap();
  return 0;
}
