// The sign-in redirect's query decoding: a key (up to the first newline) and the address the
// browser sent. Whatever the address, decoding stays within it and ends.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "signin/google_sign_in.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  const std::string_view key = newline == std::string_view::npos ? std::string_view("code") : input.substr(0, newline);
  const std::string_view address = newline == std::string_view::npos ? input : input.substr(newline + 1);
  auto value = pluro::host::param(address, key);
  // Escapes only shrink the text, but each byte above 0x7F is read as one character and
  // written back as two bytes of UTF-8, so a value is at most twice the address's length.
  if (value && value->size() > 2 * address.size()) __builtin_trap();
  return 0;
}
