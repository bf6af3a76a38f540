#pragma once
// Where the core writes its diagnostic lines. Never handed secrets: callers log ids,
// counts and error texts, not tokens, passwords or contents.

#include <functional>
#include <string>

namespace pluro::base {

using Logger = std::function<void(const std::string&)>;

// Writes a line to standard error.
void logToStderr(const std::string& line);

}  // namespace pluro::base
