#include "core.h"

#include "io/backup.h"
#include "work/activities/comments.h"
#include "work/planning/reminder_store.h"
#include "work/planning/repeat.h"
#include "work/time/sessions.h"
#include "work/activities/actions.h"
#include "work/spaces/spaces.h"
#include "work/spaces/structure.h"
#include "work/activities/activity_store.h"
#include "work/activities/trash.h"

namespace pluro {

namespace {
std::shared_ptr<const base::Clock> orSystemClock(std::shared_ptr<const base::Clock> clock) {
  return clock ? std::move(clock) : std::make_shared<base::SystemClock>();
}
}  // namespace

Core::Core(CoreOptions options)
    : clock_(orSystemClock(std::move(options.clock))),
      events_(options.log),
      store_(options.databasePath, *clock_, store::schemaMigrations(), options.log),
      work_{store_, events_, {}} {
  work::registerSpaceCommands(registry_, work_);
  work::registerStructureCommands(registry_, work_);
  work::registerTaskCommands(registry_, work_);
  work::registerRepeatCommands(registry_, work_);
  work::registerReminderCommands(registry_, work_);
  work::registerSessionCommands(registry_, work_);
  work::registerCommentCommands(registry_, work_);
  work::registerSpaceViewCommands(registry_, work_);
  work::registerTrashCommands(registry_, work_);
  io::registerBackupCommands(registry_, work_);

  // Every store operation is one transaction: a failure part-way leaves nothing half
  // written, and its announcements go out only once its writes are committed.
  auto atomically = [this](auto handler) {
    return [this, handler](const bridge::json& args) {
      bridge::EventBus::Hold hold(events_);
      store::Transaction transaction(store_.db());
      auto result = handler(args);
      transaction.commit();
      hold.release();
      return result;
    };
  };
  registry_.decorate(
      bridge::Lane::Store, [&](bridge::Handler handler) -> bridge::Handler { return atomically(std::move(handler)); },
      [&](bridge::TextHandler handler) -> bridge::TextHandler { return atomically(std::move(handler)); });
}

Core::~Core() { dispatcher_.reset(); }

bridge::Dispatcher& Core::dispatcher() {
  if (!dispatcher_) dispatcher_ = std::make_unique<bridge::Dispatcher>(registry_);
  return *dispatcher_;
}

}  // namespace pluro
