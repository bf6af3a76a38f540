#pragma once
// The one path that saves an activity. It writes the record's changeable fields (never its
// space, owner, parent, author or creation time), announces it, then applies the two rules
// that follow a save, in this order:
//   - the repeat step, when the activity goes from open to done or back: a repeating
//     activity hands its rule to its next occurrence when completed, and takes it back when
//     reopened while that occurrence is untouched;
//   - the clock's dated stretches, comparing `before` and `after`: started or resumed opens
//     a session, stopped closes the open one, restarted while running opens a new one.
// A caller that changes no clock passes the same record as before and after.

#include <optional>

#include "work/activities/records.h"
#include "work/context.h"

namespace pluro::work {

// Yields the saved record; nothing when no live activity has that id (nothing is written).
std::optional<Task> saveTask(Op& op, const Task& before, const Task& after);

}  // namespace pluro::work
