// Commands that save what the interface exports where the user chooses: the JSON backup
// as text and the activities workbook.
#include <QFile>
#include <QSaveFile>

#include "bridge/command_set.h"
#include "commands/commands.h"
#include "commands/workbook.h"
#include "services.h"

namespace pluro::host {

using bridge::Access;
using bridge::ArgType;
using bridge::Lane;
namespace shape = bridge::shape;
using nlohmann::json;

void registerExportCommands(HostServices& services, bridge::CommandSet& set) {
  // Saves a text the interface built (the JSON backup, the calendar file) where the user
  // chooses, offering the kind its suggested name ends with. The dialog runs on the window's
  // thread while this waits on the worker pool; the file is replaced whole or not at all.
  set.platform(
      "export_text", {bridge::required("contents", ArgType::Text), bridge::required("name", ArgType::Text)},
      shape::nullable(shape::text()), Lane::Blocking, Access::Write, [&services](const json& args) -> json {
        const QString name = QString::fromStdString(args["name"].get<std::string>());
        const FileFilter filter = name.endsWith(QStringLiteral(".ics"), Qt::CaseInsensitive)
                                      ? FileFilter{"iCalendar", {"ics"}}
                                      : FileFilter{"JSON", {"json"}};
        auto path = services.fileDialogs().saveFile(name, {filter});
        if (!path) return nullptr;
        QSaveFile file(*path);
        if (!file.open(QIODevice::WriteOnly)) throw base::CommandError(file.errorString().toStdString());
        const auto& contents = args["contents"].get_ref<const std::string&>();
        if (file.write(contents.data(), static_cast<qint64>(contents.size())) != static_cast<qint64>(contents.size()) ||
            !file.commit()) {
          throw base::CommandError(file.errorString().toStdString());
        }
        return path->toStdString();
      });

  // Writes the activities workbook where the user chooses. Rows are checked before the
  // dialog opens, so a malformed list never asks the user for anything.
  set.platform("export_tasks_xlsx", {bridge::required("tasks", ArgType::Array)}, shape::nullable(shape::text()),
               Lane::Blocking, Access::Write, [&services](const json& args) -> json {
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
}

}  // namespace pluro::host
