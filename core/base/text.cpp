#include "base/text.h"

#include <array>
#include <climits>
#include <clocale>
#include <cwchar>
#include <cwctype>

namespace pluro::base {

namespace {

// The white space that trimming removes: the same set as the interface's String.trim.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
    "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
    "\xEF\xBB\xBF",
};

}  // namespace

std::string trim(std::string_view text) {
  std::string_view rest = text;
  for (bool found = true; found && !rest.empty();) {
    found = false;
    for (auto space : kWhiteSpace) {
      if (rest.starts_with(space)) {
        rest.remove_prefix(space.size());
        found = true;
      }
      if (rest.ends_with(space)) {
        rest.remove_suffix(space.size());
        found = true;
      }
    }
  }
  return std::string(rest);
}

std::string lowerCase(const std::string& text) {
  // The C.UTF-8 locale gives Unicode case mapping without touching the process locale: it is
  // switched on for this thread only, for the length of the call.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  std::string lower;
  if (!utf8) {
    for (char c : text) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    return lower;
  }
  struct Scoped {
    locale_t previous;
    ~Scoped() { uselocale(previous); }
  } scoped{uselocale(utf8)};
  std::mbstate_t state{};
  std::size_t at = 0;
  while (at < text.size()) {
    wchar_t wide = 0;
    std::size_t used = std::mbrtowc(&wide, text.data() + at, text.size() - at, &state);
    if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2)) {
      lower.push_back(text[at++]);  // not UTF-8: kept as it is
      state = {};
      continue;
    }
    if (used == 0) used = 1;  // an embedded NUL
    char out[MB_LEN_MAX];
    std::mbstate_t outState{};
    std::size_t written = std::wcrtomb(out, static_cast<wchar_t>(std::towlower(static_cast<wint_t>(wide))), &outState);
    if (written == static_cast<std::size_t>(-1)) {
      lower.append(text, at, used);
    } else {
      lower.append(out, written);
    }
    at += used;
  }
  return lower;
}

}  // namespace pluro::base
