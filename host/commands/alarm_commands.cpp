// Commands that arm and disarm the native alarms of the pomodoro and reminder channels.
#include "alarms/alarm_engine.h"
#include "bridge/command_set.h"
#include "commands/commands.h"
#include "services.h"

namespace pluro::host {

using bridge::Access;
using bridge::ArgType;
using bridge::Lane;
namespace shape = bridge::shape;
using nlohmann::json;

void registerAlarmCommands(HostServices& services, bridge::CommandSet& set) {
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
  set.platform("pomodoro_arm", {bridge::required("alarms", ArgType::Array)}, shape::null(), Lane::Immediate,
               Access::Write, arm(AlarmChannel::Pomodoro));
  set.platform("pomodoro_disarm", {}, shape::null(), Lane::Immediate, Access::Write, disarm(AlarmChannel::Pomodoro));
  set.platform("reminders_arm", {bridge::required("alarms", ArgType::Array)}, shape::null(), Lane::Immediate,
               Access::Write, arm(AlarmChannel::Reminders));
  set.platform("reminders_disarm", {}, shape::null(), Lane::Immediate, Access::Write, disarm(AlarmChannel::Reminders));

  // How many alarms of each channel's current list are still to be shown: what the user can
  // expect to see, and what a check of the switches of the notification settings reads.
  set.platform("alarms_pending", {}, shape::object({{"pomodoro", shape::integer()}, {"reminders", shape::integer()}}),
               Lane::Immediate, Access::Read, [&services](const json&) -> json {
                 return {{"pomodoro", services.alarmEngine().pending(AlarmChannel::Pomodoro)},
                         {"reminders", services.alarmEngine().pending(AlarmChannel::Reminders)}};
               });

  // Shows one notification now, with the default sound, and answers whether the desktop's
  // notification service took it. The settings' test button uses it.
  set.platform("notification_show", {bridge::required("title", ArgType::Text), bridge::required("body", ArgType::Text)},
               shape::boolean(), Lane::Blocking, Access::Write, [&services](const json& args) -> json {
                 return services.notifications().showNow(QString::fromStdString(args.at("title").get<std::string>()),
                                                         QString::fromStdString(args.at("body").get<std::string>()));
               });
}

}  // namespace pluro::host
