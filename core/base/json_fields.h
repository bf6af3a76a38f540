#pragma once
// Reading the fields of a record argument: a missing or null field takes the default; a field
// of another type is refused with a text naming the field and the record, so a record of
// the wrong shape fails before anything is written.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/errors.h"

namespace pluro::base {

using json = nlohmann::json;

class Fields {
 public:
  Fields(const json& value, const char* kind) : value_(value), kind_(kind) {
    if (!value.is_object()) fail(std::string(kind_) + " debe ser un objeto");
  }

  std::string text(const char* name, const std::string& fallback = "") const {
    const json* v = find(name);
    if (!v) return fallback;
    if (!v->is_string()) wrong(name, "un texto");
    return v->get<std::string>();
  }
  std::optional<std::string> optionalText(const char* name) const {
    const json* v = find(name);
    if (!v) return std::nullopt;
    if (!v->is_string()) wrong(name, "un texto o null");
    return v->get<std::string>();
  }
  std::optional<std::int64_t> optionalInteger(const char* name) const {
    const json* v = find(name);
    if (!v) return std::nullopt;
    if (!v->is_number()) wrong(name, "un número o null");
    return v->is_number_integer() ? v->get<std::int64_t>() : static_cast<std::int64_t>(v->get<double>());
  }
  std::int64_t integer(const char* name) const { return optionalInteger(name).value_or(0); }
  double number(const char* name) const {
    const json* v = find(name);
    if (!v) return 0;
    if (!v->is_number()) wrong(name, "un número");
    return v->get<double>();
  }
  bool boolean(const char* name) const {
    const json* v = find(name);
    if (!v) return false;
    if (!v->is_boolean()) wrong(name, "un booleano");
    return v->get<bool>();
  }
  const json* array(const char* name) const {
    const json* v = find(name);
    if (v && !v->is_array()) wrong(name, "una lista");
    return v;
  }

 private:
  const json* find(const char* name) const {
    auto it = value_.find(name);
    if (it == value_.end() || it->is_null()) return nullptr;
    return &*it;
  }
  [[noreturn]] void wrong(const char* name, const char* expected) const {
    fail(std::string("El campo «") + name + "» de " + kind_ + " debe ser " + expected);
  }
  [[noreturn]] static void fail(const std::string& text) { throw base::CommandError(text); }

  const json& value_;
  const char* kind_;
};

}  // namespace pluro::base
