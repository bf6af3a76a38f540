/*
 * Writes a diagnostic line to standard error, flushed at once.
 */
#include "base/log.h"

#include <iostream>

namespace pluro::base {

void logToStderr(const std::string& line) { std::cerr << line << std::endl; }

}  // namespace pluro::base
