// Commands answered by the host itself, registered into the core's registry.
#include "services.h"

namespace pluro::host {

using bridge::ArgType;
using bridge::Lane;
using nlohmann::json;

void registerHostCommands(HostServices& services) {
  auto& registry = services.core().registry();

  // The application version query of the window shell.
  registry.add({"getVersion", {}, Lane::Immediate, [](const json&) { return json(kVersion); }});

  // Deep-link service: the addresses that launched this run, or null.
  registry.add({"get_current", {}, Lane::Immediate, [&services](const json&) -> json {
                  auto current = services.deepLinks().current();
                  if (!current) return nullptr;
                  json list = json::array();
                  for (const auto& address : *current) list.push_back(address.toStdString());
                  return list;
                }});

  // Notification service: whether the host can show notifications.
  registry.add({"is_permission_granted", {}, Lane::Blocking, [&services](const json&) {
                  return json(services.notifications().isPermissionGranted());
                }});
}

}  // namespace pluro::host
