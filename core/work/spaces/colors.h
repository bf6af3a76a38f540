#pragma once
// The colours of spaces, blocks, statuses and tags. A space without a chosen colour is
// painted with a colour derived from its id; the derivation is exact so that every device
// (and the interface, which mirrors it) paints the same space the same way.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pluro::work {

// The eight colours offered for a space, in picker order; the last one is the slate.
inline constexpr std::array<std::string_view, 8> kPalette = {
    "#2563eb", "#7c3aed", "#db2777", "#ea580c", "#16a34a", "#0891b2", "#ca8a04", "#64748b",
};

// The palette entry at n modulo 8 (a negative n wraps the same way).
std::string paletteColor(std::int64_t n);

// 32-bit FNV-1a over the UTF-16 code units of the id, then the MurmurHash3 32-bit finaliser.
// The id is UTF-8; characters outside the basic plane count as their two surrogate units, and
// a malformed byte counts as U+FFFD (ids reach the core as JSON text, which is well formed).
std::uint32_t autoColorHash(std::string_view id);

// The automatic colour of an id: one of the first seven palette entries (never the slate).
std::string autoColor(std::string_view id);

// The colour to paint a space with: its stored colour when valid, else autoColor(id).
std::string spaceColor(std::string_view id, const std::optional<std::string>& color);

}  // namespace pluro::work
