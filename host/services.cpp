#include "services.h"

namespace pluro::host {

HostServices::HostServices(HostOptions options) : locations_(std::move(options.locations)) {
  core_ = std::make_unique<Core>(CoreOptions{locations_.databasePath.toStdString(), std::move(options.clock)});
  fileDialogs_ = std::make_unique<QtFileDialogs>();
  notifications_ = std::make_unique<DBusNotifications>();
  deepLinks_ = std::make_unique<DeepLinks>(core_->events(), options.arguments);
  registerHostCommands(*this);
}

HostServices::~HostServices() = default;

}  // namespace pluro::host
