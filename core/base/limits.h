#pragma once
// The limits every input is held to, in one place. The bridge refuses arguments beyond them
// before a command runs, the import keeps to them, the transports refuse frames beyond the
// size and depth, and `pluro --describe-commands` prints them so that the interface's fields
// (ui/src/work/limits.ts) keep to the same figures.

#include <cstddef>
#include <cstdint>

namespace pluro::base::limits {

// Arrays and objects inside one another. JSON values are copied, compared and written by
// recursion, one stack frame per level; no real document comes near this depth.
inline constexpr int kMaxJsonDepth = 256;
// One bridge frame (request or backup text), in bytes of UTF-8.
inline constexpr std::size_t kMaxFrameBytes = std::size_t{64} * 1024 * 1024;
// Names and one-line texts (activity texts, names of spaces, blocks, statuses and tags), in
// characters (Unicode code points).
inline constexpr std::size_t kMaxNameLength = 10'000;
// Long texts (activity notes, comment bodies), in characters.
inline constexpr std::size_t kMaxLongTextLength = 1'000'000;
// Instants, in epoch milliseconds: from 1970-01-01T00:00:00Z up to 2200-01-01T00:00:00Z.
inline constexpr std::int64_t kMinTime = 0;
inline constexpr std::int64_t kMaxTime = 7'258'118'400'000;

}  // namespace pluro::base::limits
