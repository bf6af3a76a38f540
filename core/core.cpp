#include "core.h"

#include "agenda/commands.h"
#include "attendance/commands.h"
#include "base/errors.h"
#include "io/commands.h"
#include "reports/commands.h"
#include "schedule/commands.h"
#include "search/commands.h"
#include "session/calendar_feed.h"
#include "session/commands.h"
#include "session/mail_commands.h"
#include "sharing/commands.h"
#include "storage/cloud_files.h"
#include "work/activities/commands.h"
#include "work/commands.h"
#include "work/planning/commands.h"
#include "work/profile/commands.h"
#include "work/spaces/commands.h"
#include "work/time/commands.h"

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
      work_{store_, events_, options.timeZone ? options.timeZone : base::TimeZone::system(), {}} {
  work::Commands commands(registry_, work_);
  work::registerSpaceCommands(commands);
  work::registerActivityCommands(commands);
  work::registerTimeCommands(commands);
  work::registerPlanningCommands(commands);
  work::registerProfileCommands(commands);
  io::registerBackupCommands(commands);
  agenda::registerAgendaCommands(commands);
  reports::registerReportCommands(commands);
  attendance::registerAttendanceCommands(commands);
  schedule::registerScheduleCommands(commands);
  search::registerSearchCommands(commands);

  accounts_ = std::make_unique<session::Accounts>(options.databasePath, events_, *clock_, [this] {
    // The engine's own connection needs the migrated database: open it where the store lives.
    dispatcher().runOnStoreLane([this] { store_.db(); });
  });
  accounts_->engine().setLog(options.log);
  bridge::CommandSet accountCommands(registry_, *clock_);
  session::registerSessionCommands(accountCommands, *accounts_);
  session::registerCalendarFeedCommands(accountCommands, *accounts_);
  sharing::registerSharingCommands(accountCommands, accounts_->sharing());
  session::registerMailCommands(accountCommands, *accounts_);
  storage::registerCloudFileCommands(accountCommands, cloudFileServices());
  log_ = options.log;
  notices_->session = &accounts_->session();
  work_.noticeOfNewTask = [this](nlohmann::json notice) { sendNoticeOfNewTask(std::move(notice)); };
}

Core::~Core() {
  {
    std::lock_guard lock(notices_->mutex);
    notices_->session = nullptr;
  }
  trashExpiry_.reset();
  accounts_.reset();
  dispatcher_.reset();
}

void Core::startTrashExpiry() {
  if (trashExpiry_) return;
  trashExpiry_ = std::make_unique<work::TrashExpiry>([this] {
    // The store's own purge, with the cutoff of the core's clock at each run.
    const bridge::Answer answer = dispatcher().call("purgeExpired", nlohmann::json::object());
    if (!answer.ok) log_("No se pudo vaciar la papelera caducada: " + answer.error);
  });
}

bridge::Answer Core::inStoreTransaction(bridge::Access access, const std::function<bridge::Answer()>& call) {
  // Every store command is one transaction: a failure part-way leaves nothing half written,
  // and its announcements go out only once its writes are committed. Reads take no write
  // lock, so they never hold up a writer on another connection.
  try {
    bridge::EventBus::Hold hold(events_);
    store::Transaction transaction(
        store_.db(), access == bridge::Access::Read ? store::Transaction::Mode::Read : store::Transaction::Mode::Write);
    bridge::Answer answer = call();
    if (!answer.ok) return answer;  // the transaction rolls back and the held events are dropped
    transaction.commit();
    hold.release();
    return answer;
  } catch (const std::exception& error) {
    // The store could not be opened, or the transaction could not begin or commit (a full
    // disk shows here when the commit is what needs the room).
    return bridge::Answer::failureOf(error);
  }
}

void Core::sendNoticeOfNewTask(nlohmann::json notice) {
  // After the commit (never for a rolled-back creation), and off the store lane: the call
  // waits on the network.
  events_.whenDelivered([this, notice = std::move(notice)]() mutable {
    dispatcher().runInBackground([route = notices_, log = log_, notice = std::move(notice)] {
      std::lock_guard lock(route->mutex);
      if (!route->session) return;
      try {
        route->session->notifyTaskCreated(notice);  // nothing while signed out
      } catch (const std::exception& error) {
        log(std::string("No se pudo enviar el aviso de la nueva actividad: ") + error.what());
      }
    });
  });
}

storage::CloudFileServices Core::cloudFileServices() {
  auto write = [this](const std::function<nlohmann::json(work::Op&)>& step) {
    nlohmann::json out;
    std::optional<bridge::Answer> failed;
    dispatcher().runOnStoreLane([&] {
      bridge::Answer answer = inStoreTransaction(bridge::Access::Write, [&] {
        work::Op op = work::beginOp(work_);
        out = step(op);
        return bridge::Answer::success(nullptr);
      });
      if (!answer.ok) failed = std::move(answer);
    });
    if (failed) throw base::CommandError(failed->error, failed->code);
    return out;
  };
  // Host commands run on the calling thread (already off the store lane), never queued
  // behind the pool that runs the caller.
  auto host = [this](const std::string& command, const nlohmann::json& args) {
    bridge::Answer answer = registry_.run(command, args);
    if (!answer.ok) {
      throw base::CommandError(answer.error, base::Failure{answer.code, answer.status, answer.data});
    }
    return answer.valueJson();
  };
  return storage::CloudFileServices{write, host, accounts_->session(), accounts_->client()};
}

bridge::Dispatcher& Core::dispatcher() {
  if (!dispatcher_) {
    dispatcher_ = std::make_unique<bridge::Dispatcher>(
        registry_, [this](bridge::Access access, const std::function<bridge::Answer()>& call) {
          return inStoreTransaction(access, call);
        });
  }
  return *dispatcher_;
}

}  // namespace pluro
