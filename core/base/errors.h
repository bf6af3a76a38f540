#pragma once
// A failure meant for the user: its text is shown as it stands (a Spanish source text that
// the interface translates). Any other exception is an internal fault whose message is
// passed on as it is. Domain code throws this; the transports only carry the text.

#include <stdexcept>
#include <string>

namespace pluro::base {

class CommandError : public std::runtime_error {
 public:
  explicit CommandError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace pluro::base
