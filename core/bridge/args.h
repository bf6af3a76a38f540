#pragma once
// Reading command arguments inside handlers. The registry has already checked presence and
// JSON types, so these only convert; a handler that needs a finer rule (a non-empty id, a
// known enumeration) throws CommandError with a text for the user (code `invalid_arguments`
// for a refused argument).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/registry.h"

namespace pluro::bridge {

inline std::string text(const json& args, const char* name) { return args.at(name).get<std::string>(); }

inline std::optional<std::string> optionalText(const json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

inline std::int64_t integer(const json& args, const char* name) {
  const json& value = args.at(name);
  return value.is_number_integer() ? value.get<std::int64_t>() : static_cast<std::int64_t>(value.get<double>());
}

inline std::optional<std::int64_t> optionalInteger(const json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || it->is_null()) return std::nullopt;
  return it->is_number_integer() ? it->get<std::int64_t>() : static_cast<std::int64_t>(it->get<double>());
}

inline std::optional<bool> optionalBoolean(const json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || it->is_null()) return std::nullopt;
  return it->get<bool>();
}

// An id argument that must not be empty.
inline std::string id(const json& args, const char* name) {
  std::string value = text(args, name);
  if (value.empty())
    throw CommandError(std::string("El argumento «") + name + "» no puede estar vacío",
                       base::failure::kInvalidArguments);
  return value;
}

// A list argument whose members must all be texts.
inline std::vector<std::string> textList(const json& list, const char* name) {
  std::vector<std::string> out;
  for (const auto& item : list) {
    if (!item.is_string())
      throw CommandError(std::string("«") + name + "» debe ser una lista de textos", base::failure::kInvalidArguments);
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace pluro::bridge
