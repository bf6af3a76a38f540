/*
 * Builds the core first, then the desktop services and the alarm engine, and finally registers the
 * bridge commands against the finished object.
 */
#include "services.h"

#include "commands/commands.h"

namespace pluro::host {

HostServices::HostServices(HostOptions options) : locations_(std::move(options.locations)) {
  // Reads the path from `locations_` because `options.locations` has already been moved from.
  core_ = std::make_unique<Core>(CoreOptions{locations_.databasePath.toStdString(), std::move(options.clock)});
  fileDialogs_ = std::make_unique<QtFileDialogs>();
  notifications_ = std::make_unique<DBusNotifications>();
  // Needs the core's event bus, so the core must already exist.
  deepLinks_ = std::make_unique<DeepLinks>(core_->events(), options.arguments);
  credentials_ = std::make_unique<KeychainCredentialStore>();
  opener_ = std::make_unique<DesktopOpener>();
  programStarter_ = std::make_unique<QProcessStarter>();
  // Shows through whatever notification service is current, so a test's replacement is used.
  alarmEngine_ = std::make_unique<AlarmEngine>(
      alarms_, [this](const QString& title, const QString& body) { notifications().show(title, body); });
  // Last, so no command is registered while a service pointer is still null.
  registerHostCommands(*this);
}

// Members go in reverse order, so the deep links end before the core whose bus they hold.
HostServices::~HostServices() = default;

}  // namespace pluro::host
