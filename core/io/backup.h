#pragma once
// The JSON backup of the user's work and its import.
//
// exportBackup {now?}: the backup as JSON text — one object {app, version, exportedAt,
//   spaces, blocks, statuses, tags, tasks} written with two-space indentation, members in
//   that order, every live row of every owner (shared spaces included), activities newest
//   first with their tags. Null when there is no live activity: there is nothing worth
//   saving, and the interface shows its "empty" result instead of a save dialog.
// importBackup {text, now?}: adds what a backup holds to the local data as the user's own
//   rows and never replaces anything: every insert is an insert-or-ignore, tag links are
//   only added or revived. Answers the number of activities the backup holds once blank
//   ones are skipped (not the number actually inserted), so importing twice reports the same
//   count. Text that is not JSON is refused and nothing is written.

#include <cstdint>
#include <optional>
#include <string>

#include "work/context.h"

namespace pluro::io {

using work::Op;

// The backup text, or nothing when there is no live activity.
std::optional<std::string> exportBackup(Op& op);
// Imports a backup text; the number of activities it holds. Throws CommandError for text
// that is not JSON.
std::int64_t importBackup(Op& op, const std::string& text);

}  // namespace pluro::io
