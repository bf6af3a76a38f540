#pragma once
// Parsing JSON that comes from outside (bridge frames, backups, service answers) within the
// limits of base/limits.h. The parser itself keeps its own stack, but copying, comparing and
// writing a parsed value recurse once per level, so a value nested tens of thousands deep
// would overflow the stack later, far from where it came in; such text is refused here.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pluro::base {

// Whether no array or object of `text` is nested deeper than `maxDepth` (brackets inside
// strings do not count). Reads the text once and stops at the first level too deep.
bool nestingWithin(std::string_view text, int maxDepth);

// Why a text could not be parsed.
enum class JsonProblem { Invalid, TooDeep, TooLarge };

struct ParsedJson {
  std::optional<nlohmann::json> value;  // set on success
  JsonProblem problem = JsonProblem::Invalid;
};

// `text` with every \u escape of a lone UTF-16 surrogate (a high one not followed by a low
// one, or a low one alone) replaced by \ufffd, the replacement character; nothing when it has
// none. A title cut in the middle of an emoji by a script arrives like that, and the parser
// refuses the whole text for it.
std::optional<std::string> replaceLoneSurrogates(std::string_view text);

// Parses `text` when it is at most `maxBytes` long and nests at most kMaxJsonDepth levels. A lone
// surrogate escape is read as the replacement character rather than failing the whole text.
ParsedJson parseBounded(std::string_view text, std::size_t maxBytes);

}  // namespace pluro::base
