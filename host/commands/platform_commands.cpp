// Commands about the program and the desktop around it: the version, the addresses that
// launched this run, whether notifications can be shown, the maker's web pages and the
// desktop's notification settings.
#include "bridge/command_set.h"
#include "commands/commands.h"
#include "services.h"

namespace pluro::host {

using bridge::Access;
using bridge::ArgType;
using bridge::Lane;
namespace shape = bridge::shape;
using nlohmann::json;

void registerPlatformCommands(HostServices& services, bridge::CommandSet& set) {
  // The application version query of the window shell.
  set.platform("getVersion", {}, shape::text(), Lane::Immediate, Access::Read,
               [](const json&) { return json(kVersion); });

  // Deep-link service: the addresses that launched this run, or null.
  set.platform("get_current", {}, shape::nullable(shape::list(shape::text())), Lane::Immediate, Access::Read,
               [&services](const json&) -> json {
                 auto current = services.deepLinks().current();
                 if (!current) return nullptr;
                 json list = json::array();
                 for (const auto& address : *current) list.push_back(address.toStdString());
                 return list;
               });

  // Notification service: whether the host can show notifications.
  set.platform("is_permission_granted", {}, shape::boolean(), Lane::Blocking, Access::Read,
               [&services](const json&) { return json(services.notifications().isPermissionGranted()); });

  // The maker's web pages by key, in the default browser; not waited for.
  set.platform("open_pluro_link", {bridge::required("link", ArgType::Text)}, shape::null(), Lane::Immediate,
               Access::Write, [&services](const json& args) -> json {
                 const auto key = args.at("link").get<std::string>();
                 const auto& links = pluroLinks();
                 auto found = links.find(key);
                 if (found == links.end()) throw base::CommandError("Enlace desconocido: " + key);
                 QString error;
                 if (!services.opener().openUrl(QUrl(found->second), &error))
                   throw base::CommandError("No se pudo abrir el navegador: " + error.toStdString());
                 return nullptr;
               });

  // The running desktop's notification settings, started as a separate program.
  set.platform("open_system_notification_settings", {}, shape::null(), Lane::Immediate, Access::Write,
               [&services](const json&) -> json {
                 const QString reason = openNotificationSettings(
                     services.programStarter(), QString::fromLocal8Bit(qgetenv("XDG_CURRENT_DESKTOP")));
                 if (!reason.isEmpty())
                   throw base::CommandError("No se pudo abrir Configuración del sistema: " + reason.toStdString());
                 return nullptr;
               });
}

}  // namespace pluro::host
