// Commands answered by the host itself, registered into the core's registry.
#include <QFile>
#include <QSaveFile>

#include "attachments.h"
#include "bridge/command_set.h"
#include "platform/sign_in.h"
#include "services.h"
#include "workbook.h"

namespace pluro::host {

using bridge::Access;
using bridge::ArgType;
using bridge::Lane;
using nlohmann::json;

void registerHostCommands(HostServices& services) {
  bridge::CommandSet set(services.core().registry(), services.core().clock());

  // The application version query of the window shell.
  set.platform("getVersion", {}, Lane::Immediate, Access::Read, [](const json&) { return json(kVersion); });

  // Deep-link service: the addresses that launched this run, or null.
  set.platform("get_current", {}, Lane::Immediate, Access::Read, [&services](const json&) -> json {
    auto current = services.deepLinks().current();
    if (!current) return nullptr;
    json list = json::array();
    for (const auto& address : *current) list.push_back(address.toStdString());
    return list;
  });

  // Notification service: whether the host can show notifications.
  set.platform("is_permission_granted", {}, Lane::Blocking, Access::Read,
               [&services](const json&) { return json(services.notifications().isPermissionGranted()); });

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
  set.platform("pomodoro_arm", {bridge::required("alarms", ArgType::Array)}, Lane::Immediate, Access::Write,
               arm(AlarmChannel::Pomodoro));
  set.platform("pomodoro_disarm", {}, Lane::Immediate, Access::Write, disarm(AlarmChannel::Pomodoro));
  set.platform("reminders_arm", {bridge::required("alarms", ArgType::Array)}, Lane::Immediate, Access::Write,
               arm(AlarmChannel::Reminders));
  set.platform("reminders_disarm", {}, Lane::Immediate, Access::Write, disarm(AlarmChannel::Reminders));

  // Credential store. Immediate: each runs its job with a nested event loop on the calling
  // thread, which is the window's thread for both the web channel and serve mode. The
  // store's own description is the failure text; values are never logged.
  auto storeCall = [](auto&& action) -> json {
    try {
      return action();
    } catch (const std::runtime_error& error) {
      throw base::CommandError(error.what());
    }
  };
  set.platform("keychain_get", {bridge::required("key", ArgType::Text)}, Lane::Immediate, Access::Read,
               [&services, storeCall](const json& args) {
                 return storeCall([&]() -> json {
                   auto value = services.credentials().get(args.at("key").get<std::string>());
                   if (!value) return nullptr;
                   return *value;
                 });
               });
  set.platform("keychain_set", {bridge::required("key", ArgType::Text), bridge::required("value", ArgType::Text)},
               Lane::Immediate, Access::Write, [&services, storeCall](const json& args) {
                 return storeCall([&]() -> json {
                   services.credentials().set(args.at("key").get<std::string>(), args.at("value").get<std::string>());
                   return nullptr;
                 });
               });
  set.platform("keychain_delete", {bridge::required("key", ArgType::Text)}, Lane::Immediate, Access::Write,
               [&services, storeCall](const json& args) {
                 return storeCall([&]() -> json {
                   services.credentials().remove(args.at("key").get<std::string>());
                   return nullptr;
                 });
               });

  // The maker's web pages by key, in the default browser; not waited for.
  set.platform("open_pluro_link", {bridge::required("link", ArgType::Text)}, Lane::Immediate, Access::Write,
               [&services](const json& args) -> json {
                 const auto key = args.at("link").get<std::string>();
                 const auto& links = pluroLinks();
                 auto found = links.find(key);
                 if (found == links.end()) throw base::CommandError("Enlace desconocido: " + key);
                 QString error;
                 if (!services.opener().openUrl(QUrl(found->second), &error))
                   throw base::CommandError("No se pudo abrir el navegador: " + error.toStdString());
                 return nullptr;
               });

  // Google sign-in in the system browser. Waits up to five minutes for the browser to come
  // back, so it runs on the worker pool; the browser is opened on the window's thread.
  set.platform("google_sign_in", {bridge::required("clientId", ArgType::Text)}, Lane::Blocking, Access::Write,
               [&services](const json& args) -> json {
                 const GoogleCallback callback =
                     googleSignIn(args["clientId"].get<std::string>(), services.opener(), PLURO_GOOGLE_AUTH_URL);
                 return {{"code", callback.code},
                         {"codeVerifier", callback.codeVerifier},
                         {"redirectUri", callback.redirectUri}};
               });

  // The running desktop's notification settings, started as a separate program.
  set.platform(
      "open_system_notification_settings", {}, Lane::Immediate, Access::Write, [&services](const json&) -> json {
        const QString reason =
            openNotificationSettings(services.programStarter(), QString::fromLocal8Bit(qgetenv("XDG_CURRENT_DESKTOP")));
        if (!reason.isEmpty())
          throw base::CommandError("No se pudo abrir Configuración del sistema: " + reason.toStdString());
        return nullptr;
      });

  // Saves a text the interface built (the JSON backup) where the user chooses. The dialog
  // runs on the window's thread while this waits on the worker pool; the file is replaced
  // whole or not at all.
  set.platform(
      "export_text", {bridge::required("contents", ArgType::Text), bridge::required("name", ArgType::Text)},
      Lane::Blocking, Access::Write, [&services](const json& args) -> json {
        auto path = services.fileDialogs().saveFile(QString::fromStdString(args["name"].get<std::string>()),
                                                    {FileFilter{"JSON", {"json"}}});
        if (!path) return nullptr;
        QSaveFile file(*path);
        if (!file.open(QIODevice::WriteOnly)) throw base::CommandError(file.errorString().toStdString());
        const std::string& contents = args["contents"].get_ref<const std::string&>();
        if (file.write(contents.data(), static_cast<qint64>(contents.size())) != static_cast<qint64>(contents.size()) ||
            !file.commit()) {
          throw base::CommandError(file.errorString().toStdString());
        }
        return path->toStdString();
      });

  // Writes the activities workbook where the user chooses. Rows are checked before the
  // dialog opens, so a malformed list never asks the user for anything.
  set.platform("export_tasks_xlsx", {bridge::required("tasks", ArgType::Array)}, Lane::Blocking, Access::Write,
               [&services](const json& args) -> json {
                 const std::vector<ExportRow> rows = exportRowsFrom(args["tasks"]);
                 auto path = services.fileDialogs().saveFile(QStringLiteral("actividades.xlsx"),
                                                             {FileFilter{"Excel", {"xlsx"}}});
                 if (!path) return nullptr;
                 try {
                   writeTasksXlsx(QFile::encodeName(*path).toStdString(), rows);
                 } catch (const std::runtime_error& error) {
                   throw base::CommandError(error.what());
                 } catch (const std::exception& error) {
                   throw base::CommandError(std::string("Fallo interno al exportar: ") + error.what());
                 }
                 return path->toStdString();
               });

  registerAttachmentCommands(services);
}

}  // namespace pluro::host
