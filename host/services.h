#pragma once
// The host's platform services and shared state, created once at start-up in this order:
// file dialogs, notifications, deep links, then the SQL service (the core's store, which
// opens the database and applies the migrations on first use, not here). Then the two
// alarm generation counters, at 0.

#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>

#include "alarms/alarm_engine.h"
#include "app_paths.h"
#include "core.h"
#include "platform/credentials.h"
#include "platform/deep_links.h"
#include "platform/file_dialogs.h"
#include "platform/notifications.h"
#include "platform/opener.h"

namespace pluro::host {

// Generation counters of the two alarm channels; changed only by atomic increments.
struct AlarmCounters {
  std::atomic<std::uint64_t> alarmClock{0};     // pomodoro phase alarms
  std::atomic<std::uint64_t> reminderClock{0};  // reminder alarms
};

struct HostOptions {
  DataLocations locations;
  QStringList arguments;                     // the program's arguments (for launch addresses)
  std::shared_ptr<const base::Clock> clock;  // the system clock when empty
};

class HostServices {
 public:
  explicit HostServices(HostOptions options);
  ~HostServices();

  const DataLocations& locations() const { return locations_; }
  FileDialogs& fileDialogs() { return *fileDialogs_; }
  Notifications& notifications() { return *notifications_; }
  DeepLinks& deepLinks() { return *deepLinks_; }
  CredentialStore& credentials() { return *credentials_; }
  Opener& opener() { return *opener_; }
  ProgramStarter& programStarter() { return *programStarter_; }
  Core& core() { return *core_; }
  AlarmCounters& alarms() { return alarms_; }
  // The engine that waits for and shows the armed alarms of both channels.
  AlarmEngine& alarmEngine() { return *alarmEngine_; }

  // Tests replace the services that would need a person or a desktop.
  void setFileDialogs(std::unique_ptr<FileDialogs> dialogs) { fileDialogs_ = std::move(dialogs); }
  void setNotifications(std::unique_ptr<Notifications> n) { notifications_ = std::move(n); }
  void setCredentials(std::unique_ptr<CredentialStore> store) { credentials_ = std::move(store); }
  void setOpener(std::unique_ptr<Opener> opener) { opener_ = std::move(opener); }
  void setProgramStarter(std::unique_ptr<ProgramStarter> starter) { programStarter_ = std::move(starter); }

 private:
  DataLocations locations_;
  std::unique_ptr<Core> core_;  // owns the event bus the deep links announce on
  std::unique_ptr<FileDialogs> fileDialogs_;
  std::unique_ptr<Notifications> notifications_;
  std::unique_ptr<DeepLinks> deepLinks_;
  std::unique_ptr<CredentialStore> credentials_;
  std::unique_ptr<Opener> opener_;
  std::unique_ptr<ProgramStarter> programStarter_;
  AlarmCounters alarms_;
  // Last, so it is destroyed first: its tasks use the counters and the notifications.
  std::unique_ptr<AlarmEngine> alarmEngine_;
};

}  // namespace pluro::host
