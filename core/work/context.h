#pragma once
// What every work operation needs: the open database, the one current time of the
// operation, the event bus for activity-change announcements, and what the repeat step
// remembers during the run.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "base/time_zone.h"
#include "bridge/events.h"
#include "store/database.h"
#include "store/store.h"

namespace pluro::work {

// What the repeat step remembers during the run: for each completed activity, the
// occurrence created for it and the rule handed over, so that reopening it while that
// occurrence is untouched takes the hand-over back.
struct RepeatMemory {
  struct Link {
    std::string successorId;
    std::string rule;
  };
  std::map<std::string, Link> links;
};

// Long-lived services of the work operations.
struct WorkServices {
  store::Store& store;
  bridge::EventBus& events;
  std::shared_ptr<const base::TimeZone> zone;  // the local calendar's zone
  RepeatMemory repeat;
  // Tells the service of an activity just created here (`title`, `taskId`, `tags`, `space`,
  // `spaceColor`, `block`, `priority`). Called inside the creating store command; the core
  // sends the notice on the worker pool once that command has committed, only while signed
  // in, and a failure is only logged. Empty where nobody sends notices (tools, benchmarks).
  std::function<void(nlohmann::json notice)> noticeOfNewTask{};
};

struct Op {
  store::Database& db;
  std::int64_t now;
  bridge::EventBus& events;
  RepeatMemory& repeat;
  const base::TimeZone& zone;
};

// An operation outside the command path (tools, benchmarks): the store and its clock's time.
inline Op beginOp(WorkServices& services) {
  return Op{services.store.db(), services.store.clock().nowMs(), services.events, services.repeat, *services.zone};
}

}  // namespace pluro::work
