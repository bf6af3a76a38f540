/*
 * Checks text by size, then nesting, then syntax, so a JSON tree is built only for text within
 * both limits.
 */
#include "base/json_parse.h"

#include "base/limits.h"

namespace pluro::base {

bool nestingWithin(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;  // the escaped character, whatever it is, cannot end the string
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '[':
      case '{':
        if (++depth > maxDepth) return false;
        break;
      case ']':
      case '}':
        // A stray closing bracket must not take the depth below zero, or later openings would be
        // undercounted; the parser rejects such text afterwards.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return true;
}

ParsedJson parseBounded(std::string_view text, std::size_t maxBytes) {
  if (text.size() > maxBytes) return {std::nullopt, JsonProblem::TooLarge};
  if (!nestingWithin(text, limits::kMaxJsonDepth)) return {std::nullopt, JsonProblem::TooDeep};
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return {std::nullopt, JsonProblem::Invalid};
  // There is no problem code for success, so callers must test the value first.
  return {std::move(value), JsonProblem::Invalid};
}

}  // namespace pluro::base
