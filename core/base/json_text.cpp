/*
 * Appends JSON values to the caller's string, so a long answer grows in one buffer; commas and
 * brackets are left to the caller. Strings are scanned once and copied in whole stretches between
 * escapes, with utf8Length deciding which bytes above ASCII pass unchanged. Absent optionals and
 * non-finite numbers become null.
 */
#include "base/json_text.h"

#include <charconv>
#include <cmath>

namespace pluro::base::jsontext {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not valid.
std::size_t utf8Length(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  std::size_t length;
  std::uint32_t point;
  if (c < 0x80) return 1;
  // C0 and C1 could only begin overlong forms of ASCII, so they end in 0, as do stray continuation
  // bytes.
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    point = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    point = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    point = c & 0x07;
  } else {
    return 0;
  }
  if (i + length > s.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    point = (point << 6) | (byte(i + k) & 0x3F);
  }
  // The bit pattern alone is not enough: E0 80 80 decodes to 0, an overlong form, and ED A0 80 to
  // the surrogate U+D800.
  if ((length == 3 && (point < 0x800 || (point >= 0xD800 && point <= 0xDFFF))) ||
      (length == 4 && (point < 0x10000 || point > 0x10FFFF))) {
    return 0;
  }
  return length;
}

}  // namespace

void string(std::string& out, std::string_view value) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the pending stretch of characters that need no escaping
  auto flush = [&](std::size_t end) {
    if (end > run) out.append(value.data() + run, end - run);
  };
  for (std::size_t i = 0; i < value.size();) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      std::size_t length = utf8Length(value, i);
      if (length != 0) {
        i += length;
        continue;
      }
      flush(i);
      out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is not valid UTF-8
      // Only one byte is skipped, so the next is judged anew: E2 28 gives U+FFFD and then a plain
      // parenthesis.
      run = ++i;
      continue;
    }
    flush(i);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        // Two hex digits are enough, as only control characters below 0x20 get here: 0x1F ends in
        // 1f.
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
    run = ++i;
  }
  flush(value.size());
  out += '"';
}

void number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[32];
  // The shortest text that reads back as the same double, with a decimal point whatever the
  // locale.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void integer(std::string& out, std::int64_t value) {
  // Room enough: the longest value, -9223372036854775808, takes 20 characters.
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void boolean(std::string& out, bool value) { out += value ? "true" : "false"; }

void optionalString(std::string& out, const std::optional<std::string>& value) {
  if (value) {
    string(out, *value);
  } else {
    out += "null";
  }
}

void optionalInteger(std::string& out, const std::optional<std::int64_t>& value) {
  if (value) {
    integer(out, *value);
  } else {
    out += "null";
  }
}

}  // namespace pluro::base::jsontext
