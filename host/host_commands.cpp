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

  // Native alarms. Arming only validates the list and starts a waiting task, so all four run
  // on the calling thread: an arm followed by a disarm then always takes effect in that
  // order. A malformed list fails before the channel's counter moves.
  auto arm = [&services](AlarmChannel channel) {
    return [&services, channel](const json& args) -> json {
      services.alarmEngine().arm(channel, parseAlarms(args.at("alarms")));
      return nullptr;
    };
  };
  auto disarm = [&services](AlarmChannel channel) {
    return [&services, channel](const json&) -> json {
      services.alarmEngine().disarm(channel);
      return nullptr;
    };
  };
  registry.add({"pomodoro_arm", {bridge::required("alarms", ArgType::Array)}, Lane::Immediate, arm(AlarmChannel::Pomodoro)});
  registry.add({"pomodoro_disarm", {}, Lane::Immediate, disarm(AlarmChannel::Pomodoro)});
  registry.add({"reminders_arm", {bridge::required("alarms", ArgType::Array)}, Lane::Immediate, arm(AlarmChannel::Reminders)});
  registry.add({"reminders_disarm", {}, Lane::Immediate, disarm(AlarmChannel::Reminders)});
}

}  // namespace pluro::host
