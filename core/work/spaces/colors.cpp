/*
 * Picks colours from the fixed palette, by number or by hashing an id. The id is decoded from
 * UTF-8 into code points, hashed as UTF-16 units and reduced to a palette index, so equal ids get
 * equal colours. A valid stored colour takes precedence over the derived one.
 */
#include "work/spaces/colors.h"

#include <vector>

#include "store/read.h"

namespace pluro::work {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes UTF-8 into code points; every byte that does not start a well-formed sequence
// (overlong forms, surrogates and values above U+10FFFF included) yields U+FFFD.
std::vector<char32_t> codePoints(std::string_view text) {
  std::vector<char32_t> points;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t point = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
      points.push_back(lead);
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, point = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, point = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, point = lead & 0x07, minimum = 0x10000;
    } else {
      points.push_back(kReplacement);
      ++i;
      continue;
    }
    // Checks that the last byte of the sequence lies inside the text before the loop reads it.
    bool ok = i + static_cast<std::size_t>(extra) < text.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) ok = false;
      point = (point << 6) | (next & 0x3F);
    }
    // Only one byte is skipped on failure, so the overlong pair C0 80 yields two replacements: one
    // for the lead and one for the stray 80.
    if (!ok || point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
      points.push_back(kReplacement);
      ++i;
      continue;
    }
    points.push_back(point);
    i += 1 + extra;
  }
  return points;
}

}  // namespace

std::string paletteColor(std::int64_t n) {
  const auto size = static_cast<std::int64_t>(kPalette.size());
  // The remainder of a negative number is negative, so the size is added: -1 gives -1, then 7, the
  // slate.
  return std::string(kPalette[static_cast<std::size_t>(((n % size) + size) % size)]);
}

std::uint32_t autoColorHash(std::string_view id) {
  std::uint32_t h = 2166136261u;
  auto mix = [&h](std::uint32_t unit) {
    h ^= unit;
    h *= 16777619u;  // unsigned arithmetic wraps modulo 2^32
  };
  for (char32_t point : codePoints(id)) {
    if (point >= 0x10000) {
      // U+1F600 leaves the offset F600, which mixes in as D83D and then DE00.
      const char32_t offset = point - 0x10000;
      mix(0xD800 + (offset >> 10));
      mix(0xDC00 + (offset & 0x3FF));
    } else {
      mix(point);
    }
  }
  h ^= h >> 16;
  h *= 2246822507u;
  h ^= h >> 13;
  h *= 3266489909u;
  h ^= h >> 16;
  return h;
}

// The remainder by 7 gives 0 to 6, which leaves out the last entry.
std::string autoColor(std::string_view id) { return std::string(kPalette[autoColorHash(id) % (kPalette.size() - 1)]); }

std::string spaceColor(std::string_view id, const std::optional<std::string>& color) {
  if (color && store::isValidColor(*color)) return *color;
  return autoColor(id);
}

}  // namespace pluro::work
