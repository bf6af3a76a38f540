#pragma once
// What every work operation needs: the open database, the one current time of the
// operation, and the event bus for activity-change announcements.

#include <cstdint>
#include <functional>

#include <nlohmann/json.hpp>

#include "bridge/events.h"
#include "base/time_source.h"
#include "store/database.h"
#include "store/store.h"

namespace pluro::work {

struct Task;
struct Op;

// The repeat step of a save, run when an activity goes from open to done or back. The repeat
// rules fill it (a repeating activity hands its rule to its next occurrence when completed,
// and gets it back when reopened while that occurrence is untouched).
struct RepeatHooks {
  // Before the row is written: given the stored row and the record being saved, the rule to
  // store.
  std::function<std::optional<std::string>(Op&, const Task& stored, const Task& saving)> ruleToStore;
  // After the row is written and announced.
  std::function<void(Op&, const Task& stored, const Task& saved)> afterSave;
};

// Long-lived services of the work operations.
struct WorkServices {
  store::Store& store;
  bridge::EventBus& events;
  RepeatHooks repeat;
};

struct Op {
  store::Database& db;
  std::int64_t now;
  bridge::EventBus& events;
  RepeatHooks& repeat;
};

// Starts an operation: opens the store and fixes its time (the `now` argument when given,
// else the store's clock).
inline Op beginOp(WorkServices& services, const nlohmann::json& args) {
  std::int64_t now = services.store.clock().nowMs();
  auto it = args.find("now");
  if (it != args.end() && it->is_number()) now = it->is_number_integer() ? it->get<std::int64_t>()
                                                                         : static_cast<std::int64_t>(it->get<double>());
  return Op{services.store.db(), now, services.events, services.repeat};
}

}  // namespace pluro::work
