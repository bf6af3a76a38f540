#include "bridge/events.h"

namespace pluro::bridge {

const std::vector<EventDescription>& eventCatalogue() {
  static const std::vector<EventDescription> events = {
      {event::kActivityChange,
       "{ tipo: 'creada'; tarea: Task } | { tipo: 'guardada'; tarea: Task } | { tipo: 'borrada'; id: string } | "
       "{ tipo: 'varias' }"},
      {event::kAfterSync, "null"},         // a sync applied at least one pulled row
      {event::kPeopleReload, "null"},      // the cached people of shared spaces changed
      {event::kRemindersChanged, "null"},  // what should be armed as reminder alarms may have changed
      {event::kDeepLink, "string[]"},      // addresses opened with the pluro scheme while running
      // the session or sync state changed
      {event::kSyncStatus,
       "{ status: 'signed-out' | 'authenticating' | 'syncing' | 'idle' | 'error'; pending: number; "
       "lastSyncedAt: number | null; error: string | null; isSignedIn: boolean; booting: boolean; "
       "email: string | null; userId: string | null; pendingRestore: number | null; sharedByMe: string[] }"},
      {"invites-changed", "null"},         // the received invitations may have changed: read them again
      {event::kAttendanceChange, "null"},  // an attendance session was opened, closed or repaired
      {event::kScheduleChange, "null"},    // a schedule block or slot was written
  };
  return events;
}

std::function<void()> EventBus::subscribe(Listener listener) {
  std::lock_guard lock(mutex_);
  int id = next_++;
  listeners_.emplace_back(id, std::move(listener));
  return [this, id] {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
  };
}

namespace {
// The active hold of this thread, with the bus it holds for.
thread_local EventBus::Hold* activeHold = nullptr;
thread_local const EventBus* activeBus = nullptr;
}  // namespace

EventBus::Hold::Hold(EventBus& bus) : bus_(bus) {
  if (!activeHold) {
    activeHold = this;
    activeBus = &bus;
    outermost_ = true;
  }
}

EventBus::Hold::~Hold() {
  if (outermost_) {
    activeHold = nullptr;
    activeBus = nullptr;
  }
}

void EventBus::Hold::release() {
  if (!outermost_) return;
  activeHold = nullptr;
  activeBus = nullptr;
  outermost_ = false;
  for (const auto& [name, payload] : held_) bus_.publish(name, payload);
  held_.clear();
  for (const auto& job : jobs_) bus_.runJob(job);
  jobs_.clear();
}

void EventBus::whenDelivered(std::function<void()> job) {
  if (activeHold && activeBus == this) {
    activeHold->jobs_.push_back(std::move(job));
    return;
  }
  runJob(job);
}

void EventBus::runJob(const std::function<void()>& job) {
  try {
    job();
  } catch (const std::exception& error) {
    log_("Error en el trabajo que sigue a un cambio: " + std::string(error.what()));
  }
}

void EventBus::publish(const std::string& name, const nlohmann::json& payload) {
  if (activeHold && activeBus == this) {
    activeHold->held_.emplace_back(name, payload);
    return;
  }
  std::vector<std::pair<int, Listener>> current;
  {
    std::lock_guard lock(mutex_);
    current = listeners_;
  }
  for (const auto& [id, listener] : current) {
    try {
      listener(name, payload);
    } catch (const std::exception& error) {
      log_((name == event::kActivityChange ? "Error avisando de un cambio de actividad: "
                                           : "Error avisando del evento " + name + ": ") +
           std::string(error.what()));
    }
  }
}

}  // namespace pluro::bridge
