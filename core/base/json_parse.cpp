/*
 * Checks JSON text from outside before and during parsing. parseBounded tests the size first, then
 * scans the nesting, and only then runs the parser, so an oversized or too deep text never reaches
 * it. If the parser fails, replaceLoneSurrogates gets one chance to mend the text for a second
 * attempt. Both scanners walk the raw bytes and track whether they are inside a string, since
 * brackets and escapes mean something different there.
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
        // With maxDepth 1, "[[1]]" fails at its second bracket, while "[1,[" inside quotes is
        // never counted.
        if (++depth > maxDepth) return false;
        break;
      case ']':
      case '}':
        // A stray closing bracket must not take the depth below zero, or later openings would get
        // extra levels; the parser rejects the mismatch itself.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return true;
}

namespace {

// The code unit of a \uXXXX escape starting at `at` (the backslash), or -1.
int escapedUnit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const char c = text[i];
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return -1;
    }
    unit = unit * 16 + digit;
  }
  return unit;
}

bool isHigh(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::optional<std::string> replaceLoneSurrogates(std::string_view text) {
  std::string out;
  bool changed = false;
  bool inString = false;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!inString) {
      if (c == '"') inString = true;
      continue;
    }
    if (c == '"') {
      inString = false;
      continue;
    }
    if (c != '\\') continue;
    const int unit = escapedUnit(text, i);
    if (unit < 0) {
      ++i;  // another escape: its character cannot start one
      continue;
    }
    // Past the end of the text escapedUnit gives -1, which is not low, so a high surrogate that
    // ends the text counts as lone.
    if (isHigh(unit) && isLow(escapedUnit(text, i + 6))) {
      i += 11;  // a whole pair
      continue;
    }
    if (isHigh(unit) || isLow(unit)) {
      out.append(text.substr(copied, i - copied));
      // Six characters replace six, so the repaired text keeps the length and nesting already
      // checked.
      out.append("\\ufffd");
      copied = i + 6;
      changed = true;
    }
    // Five here plus the loop's own step pass the six-character escape.
    i += 5;
  }
  if (!changed) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

ParsedJson parseBounded(std::string_view text, std::size_t maxBytes) {
  if (text.size() > maxBytes) return {std::nullopt, JsonProblem::TooLarge};
  if (!nestingWithin(text, limits::kMaxJsonDepth)) return {std::nullopt, JsonProblem::TooDeep};
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) {
    // Only a text that failed is looked at again, so well-formed ones pay nothing for it.
    if (auto repaired = replaceLoneSurrogates(text)) value = nlohmann::json::parse(*repaired, nullptr, false);
  }
  if (value.is_discarded()) return {std::nullopt, JsonProblem::Invalid};
  // On success `problem` still reads Invalid, so callers must test `value` first.
  return {std::move(value), JsonProblem::Invalid};
}

}  // namespace pluro::base
