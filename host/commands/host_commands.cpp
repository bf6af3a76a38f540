// Every host command, declared into the core's registry in one place.
#include "bridge/command_set.h"
#include "commands/commands.h"
#include "services.h"

namespace pluro::host {

void registerHostCommands(HostServices& services) {
  // Platform declarations keep no reference to the set, so it need not outlive this call.
  bridge::CommandSet set(services.core().registry(), services.core().clock());
  registerPlatformCommands(services, set);
  registerAccountCommands(services, set);
  registerAlarmCommands(services, set);
  registerExportCommands(services, set);
  registerAttachmentCommands(services, set);
  registerUpdateCommands(services, set);
}

}  // namespace pluro::host
