#pragma once
// Writing JSON text directly, for answers too long to build as a tree first. Strings are
// escaped as JSON requires; bytes that are not valid UTF-8 become U+FFFD, so a damaged text
// in the database can never make an answer unreadable.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pluro::base::jsontext {

void string(std::string& out, std::string_view value);
void number(std::string& out, double value);
void integer(std::string& out, std::int64_t value);
void boolean(std::string& out, bool value);
void optionalString(std::string& out, const std::optional<std::string>& value);
void optionalInteger(std::string& out, const std::optional<std::int64_t>& value);

// `"name":` (the name is the code's own, plain ASCII).
inline void key(std::string& out, std::string_view name) {
  out += '"';
  out += name;
  out += "\":";
}

}  // namespace pluro::base::jsontext
