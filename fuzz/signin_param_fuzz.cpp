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
  // A decoded value is never longer than the address it came from.
  if (value && value->size() > address.size()) __builtin_trap();
  return 0;
}
