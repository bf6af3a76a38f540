#pragma once
// The limits every input is held to, in one place, shared by the application and the sync
// service. The bridge refuses arguments beyond them before a command runs, the import keeps
// to them, the transports refuse frames beyond the size and depth, the service refuses pushed
// rows beyond them and the sync engine brings pulled rows within them; `pluro
// --describe-commands` prints them so that the interface's fields (ui/src/work/limits.ts)
// keep to the same figures.

#include <cstddef>
#include <cstdint>

namespace pluro::protocol::limits {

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
// How far ahead of the service's clock a pushed row's `updated_at` may be: computers' clocks
// drift, but a row stamped far in the future would win every later edit by last-write-wins.
inline constexpr std::int64_t kMaxClockSkewMs = 5LL * 60 * 1000;
// A position in a list (spaces, blocks, statuses, activities): any finite number within this.
inline constexpr double kMaxPosition = 1e15;

// Request bodies the service reads, in bytes. A push carries rows that may each be several MB
// (notes of kMaxLongTextLength characters, a profile photo as a data address); every other
// request is a handful of short fields. The HTTP layer refuses anything beyond kMaxPushBytes
// before reading it; the handlers refuse the rest beyond kMaxRequestBytes. Both answer 413.
inline constexpr std::size_t kMaxPushBytes = std::size_t{32} * 1024 * 1024;
inline constexpr std::size_t kMaxRequestBytes = std::size_t{1} * 1024 * 1024;
// What the client puts in one push: at most this many rows, and rows of at most this many bytes
// of JSON together (a single larger row goes alone). Far enough below kMaxPushBytes that the
// framing and a row of the largest legal size still fit.
inline constexpr std::size_t kPushBatchBytes = std::size_t{8} * 1024 * 1024;
inline constexpr std::size_t kPushBatchRows = 5'000;
static_assert(kPushBatchBytes * 2 < kMaxPushBytes, "a batch and its largest row must fit one push");

}  // namespace pluro::protocol::limits
