#pragma once
// Events from the core (and host) to the interface. Every transport subscribes once and
// forwards what it receives. The events of the system are listed once, in eventCatalogue(),
// with the shape of their payloads; `pluro --describe-commands` prints that list.
//
// Listeners run on the thread that emits, in subscription order; one that throws is logged
// and the others still run.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/log.h"

namespace pluro::bridge {

namespace event {
inline constexpr const char* kActivityChange = "activity-change";
inline constexpr const char* kAfterSync = "after-sync";
inline constexpr const char* kPeopleReload = "people-reload";
inline constexpr const char* kRemindersChanged = "reminders-changed";
inline constexpr const char* kDeepLink = "deep-link://new-url";
inline constexpr const char* kSyncStatus = "sync-status";
inline constexpr const char* kAttendanceChange = "attendance-change";
inline constexpr const char* kScheduleChange = "schedule-change";
}  // namespace event

// One event: its name and the shape of its payload, written as a TypeScript type over the
// record types of the interface (Task is the activity record).
struct EventDescription {
  const char* name;
  const char* payload;
};
const std::vector<EventDescription>& eventCatalogue();

class EventBus {
 public:
  using Listener = std::function<void(const std::string& name, const nlohmann::json& payload)>;

  explicit EventBus(base::Logger log = base::logToStderr) : log_(std::move(log)) {}

  // Returns the operation that removes the listener again.
  std::function<void()> subscribe(Listener listener);
  void publish(const std::string& name, const nlohmann::json& payload);
  // Runs `job` once what this thread holds is delivered: at once without a hold, right after
  // the hold's release() (and its announcements) with one; a hold dropped without release()
  // drops the job too. A store command's follow-on work (the notice of a new activity) so
  // happens only once its writes are committed, and never for a change that was rolled back.
  void whenDelivered(std::function<void()> job);

  // Holds back what this thread publishes while the hold lives: release() delivers it, and a
  // hold that goes without release() drops it. A store operation holds its announcements
  // until its writes are committed, so listeners never hear of a change that was rolled
  // back. A hold inside another one leaves the holding to the outer one.
  class Hold {
   public:
    explicit Hold(EventBus& bus);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    void release();

   private:
    EventBus& bus_;
    bool outermost_ = false;
    std::vector<std::pair<std::string, nlohmann::json>> held_;
    std::vector<std::function<void()>> jobs_;
    friend class EventBus;
  };

 private:
  void runJob(const std::function<void()>& job);

  std::mutex mutex_;
  std::vector<std::pair<int, Listener>> listeners_;
  int next_ = 0;
  base::Logger log_;
};

}  // namespace pluro::bridge
