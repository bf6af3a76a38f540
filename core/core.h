#pragma once
// The core of the application: the store, the command registry with every core operation,
// the event bus and the dispatcher that runs commands on their lanes. The host adds its
// platform commands to the same registry before the first dispatch.

#include <memory>
#include <mutex>
#include <string>

#include "base/time_source.h"
#include "bridge/dispatcher.h"
#include "bridge/events.h"
#include "bridge/registry.h"
#include "session/accounts.h"
#include "storage/cloud_files.h"
#include "store/store.h"
#include "work/activities/trash_expiry.h"
#include "work/context.h"

namespace pluro {

inline constexpr const char* kProductName = "Pluro";
inline constexpr const char* kVersion = PLURO_VERSION;  // from the VERSION file
inline constexpr const char* kBundleIdentifier = "com.brintel.mirel";
inline constexpr const char* kUrlScheme = "pluro";

struct CoreOptions {
  std::string databasePath;
  std::shared_ptr<const base::Clock> clock;  // the system clock when empty
  base::Logger log = base::logToStderr;
  std::shared_ptr<const base::TimeZone> timeZone{};  // the computer's zone when empty
};

class Core {
 public:
  explicit Core(CoreOptions options);
  ~Core();

  bridge::Registry& registry() { return registry_; }
  bridge::EventBus& events() { return events_; }
  const base::Clock& clock() const { return *clock_; }
  // Only the store lane may touch the store.
  store::Store& store() { return store_; }
  work::WorkServices& work() { return work_; }
  // Created on first use; the registry must be complete by then.
  bridge::Dispatcher& dispatcher();
  // The account, its session and the sync engine; the host lends them its credential store.
  session::Accounts& accounts() { return *accounts_; }
  // Removes the expired trash now (before returning) and then once a day while the core
  // lives. For the running application, not its one-shot tools; the registry must be
  // complete. A second call does nothing.
  void startTrashExpiry();

 private:
  bridge::Answer inStoreTransaction(bridge::Access access, const std::function<bridge::Answer()>& call);
  // What the cloud attachment commands run their steps with.
  storage::CloudFileServices cloudFileServices();
  // Sends the notice of a new activity on the worker pool; see work::WorkServices.
  void sendNoticeOfNewTask(nlohmann::json notice);

  // The session the notices go through, while there is one: a notice still queued when the
  // core closes finds none and is dropped.
  struct NoticeRoute {
    std::mutex mutex;
    session::AccountSession* session = nullptr;
  };

  std::shared_ptr<const base::Clock> clock_;
  bridge::EventBus events_;
  store::Store store_;
  work::WorkServices work_;
  bridge::Registry registry_;
  std::unique_ptr<bridge::Dispatcher> dispatcher_;
  std::unique_ptr<session::Accounts> accounts_;     // its threads use the dispatcher: goes first
  std::unique_ptr<work::TrashExpiry> trashExpiry_;  // uses the dispatcher too
  std::shared_ptr<NoticeRoute> notices_ = std::make_shared<NoticeRoute>();
  base::Logger log_;
};

}  // namespace pluro
