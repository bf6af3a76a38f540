/*
 * Runs one subcommand from the terminal against the core and turns its outcome into an exit code.
 * run finds the subcommand, parse checks the arguments against its table of options, and then a
 * core is opened on the resolved database and the matching function does the work, mostly through
 * Calls. The functions report failure by throwing UsageError or Refusal; run catches both and
 * prints them to standard error, which leaves standard output to results and help.
 */
#include "cli/cli.h"

#include <QCoreApplication>
#include <QSaveFile>
#include <QString>

#include <cctype>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app_paths.h"
#include "base/calendar.h"
#include "base/errors.h"
#include "cli/texts.h"
#include "cli/when.h"
#include "core.h"
#include "platform/credentials.h"

namespace pluro::host::cli {

namespace {

using nlohmann::json;

// A usage error: the text says what was wrong with the arguments.
struct UsageError {
  // Already translated when thrown; run prints it as it stands and adds the hint about --help.
  std::string text;
};

// An operation that did not happen: the text says why; the exit code is that of a refusal
// unless the bridge refused the arguments before running anything.
struct Refusal {
  // Also translated by whoever throws it; run prints it without the hint.
  std::string text;
  int exit = kExitRefused;
};

// The name keeps its leading dashes because parse compares it with the argument as typed. Whether
// a value follows is set per subcommand: --json takes a file in export and is a plain flag in the
// others.
struct Option {
  const char* name;
  bool takesValue;
};

struct Subcommand {
  const char* name;
  std::vector<Option> options;
  const char* help;  // the Spanish source text of its --help
};

// Lookup, parsing and help read this table. A new entry also needs its branch in run, where a name
// that no branch matches ends up in sync. --data-dir is not listed because parse adds it to each
// subcommand.
const std::vector<Subcommand>& subcommands() {
  static const std::vector<Subcommand> all = {
      {"add",
       {{"--space", true}, {"--due", true}, {"--json", false}},
       "Uso: pluro add TEXTO [--space NOMBRE] [--due CUANDO] [--json] [--data-dir DIR]\n"
       "Añade una actividad con ese texto.\n"
       "  --space NOMBRE  el espacio, por su nombre (sin distinguir mayúsculas); si no, el primero\n"
       "  --due CUANDO    vence: today, tomorrow (hoy, mañana) o AAAA-MM-DD, con HH:MM detrás si\n"
       "                  tiene hora; en la zona horaria de este ordenador\n"
       "  --json          escribe la actividad creada como JSON\n"},
      {"list",
       {{"--space", true}, {"--json", false}},
       "Uso: pluro list [--space NOMBRE] [--json] [--data-dir DIR]\n"
       "Muestra las actividades: id, si está hecha, vencimiento, espacio y texto.\n"
       "  --space NOMBRE  solo las de ese espacio\n"
       "  --json          una lista JSON de actividades, tal como las guarda Pluro\n"},
      {"done",
       {{"--json", false}},
       "Uso: pluro done ID [--json] [--data-dir DIR]\n"
       "Marca como hecha la actividad de ese id (el de «pluro list»).\n"
       "  --json          escribe la actividad como JSON\n"},
      {"export",
       {{"--json", true}},
       "Uso: pluro export --json ARCHIVO [--data-dir DIR]\n"
       "Guarda la copia de seguridad en JSON (la misma que exporta la ventana) en ARCHIVO;\n"
       "con «-» la escribe en la salida estándar.\n"},
      {"spaces",
       {{"--json", false}},
       "Uso: pluro spaces [--json] [--data-dir DIR]\n"
       "Muestra los nombres de los espacios, uno por línea, en el orden de la barra lateral.\n"
       "  --json          una lista JSON de espacios\n"},
      {"sync",
       {{"--json", false}},
       "Uso: pluro sync [--json] [--data-dir DIR]\n"
       "Sincroniza con el servicio usando la sesión iniciada en la ventana.\n"
       "  --json          escribe el estado de la sesión tras sincronizar como JSON\n"},
  };
  return all;
}

// The pointer leads into the static table, so it stays valid after the call; null means the name
// is unknown.
const Subcommand* findSubcommand(const std::string& name) {
  for (const auto& subcommand : subcommands()) {
    if (name == subcommand.name) return &subcommand;
  }
  return nullptr;
}

// The subcommand's name and where it stands among the arguments, when there is one.
std::optional<int> subcommandIndex(int argc, char** argv) {
  // The subcommand stands first or right after "--data-dir DIR": in "pluro --data-dir /x list" the
  // index is 3. If --data-dir is the last argument, i passes argc and the bound check below yields
  // nothing.
  int i = 1;
  if (i < argc && std::string(argv[i]) == "--data-dir") i += 2;
  if (i < argc && findSubcommand(argv[i])) return i;
  return std::nullopt;
}

// Options that take a value go to values and the others to flags, both under their dashed names. A
// repeated option keeps its last value. --data-dir is kept apart in dataDir, which stays empty
// when it is not given.
struct Arguments {
  const Subcommand* subcommand = nullptr;
  QString dataDir;
  bool help = false;
  std::map<std::string, std::string> values;
  std::set<std::string> flags;
  std::vector<std::string> positional;

  std::optional<std::string> value(const std::string& name) const {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
  bool flag(const std::string& name) const { return flags.count(name) > 0; }
};

// Walks the arguments from 1 and steps over the subcommand itself, so a --data-dir before it
// follows the same rules as one after it. `at` must come from subcommandIndex, because the table
// entry found for it is used at once.
Arguments parse(int argc, char** argv, int at, const Texts& tr) {
  Arguments parsed;
  parsed.subcommand = findSubcommand(argv[at]);
  std::vector<Option> options = parsed.subcommand->options;
  options.push_back({"--data-dir", true});
  bool onlyPositional = false;
  for (int i = 1; i < argc; ++i) {
    if (i == at) continue;
    std::string arg = argv[i];
    // A lone "-" and an empty argument are shorter than two characters, so both count as
    // positional.
    if (onlyPositional || arg.size() < 2 || arg[0] != '-') {
      parsed.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyPositional = true;
      continue;
    }
    // Help is noted and the loop goes on, so the remaining arguments are still checked: "list
    // --help --foo" is a usage error.
    if (arg == "--help" || arg == "-h") {
      parsed.help = true;
      continue;
    }
    std::optional<std::string> inlineValue;
    // Splits at the first '=', so the value may contain more of them: "--json=a=b.json" gives
    // --json and "a=b.json". Arguments with a single dash are not split.
    if (auto equals = arg.find('='); arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      inlineValue = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
    }
    const Option* option = nullptr;
    for (const auto& candidate : options) {
      if (arg == candidate.name) option = &candidate;
    }
    if (!option) throw UsageError{tr("Opción desconocida: {option}", {{"option", arg}})};
    if (!option->takesValue) {
      if (inlineValue) throw UsageError{tr("{option} no lleva valor", {{"option", arg}})};
      parsed.flags.insert(arg);
      continue;
    }
    std::string value;
    if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < argc) {
      // The next argument is taken whatever it looks like, which lets "--json -" name the standard
      // output. Advancing i keeps the loop from reading it a second time.
      value = argv[++i];
    } else {
      throw UsageError{tr("Falta el valor de {option}", {{"option", arg}})};
    }
    if (arg == "--data-dir") {
      parsed.dataDir = QString::fromLocal8Bit(value.c_str());
    } else {
      parsed.values[arg] = value;
    }
  }
  return parsed;
}

// Calls a command through the core's dispatcher and answers its value; a failure becomes a
// refusal with the core's text, in the person's language when the catalogue has it.
class Calls {
 public:
  Calls(Core& core, const Texts& tr) : core_(core), tr_(tr) {}

  // Returns the whole answer and not just its value, so that list can print the JSON text it may
  // already carry.
  bridge::Answer answer(const std::string& name, json args) {
    bridge::Answer answer = core_.dispatcher().call(name, std::move(args));
    if (!answer.ok) {
      const bool usage = answer.code == base::failure::kInvalidArguments;
      throw Refusal{tr_(answer.error), usage ? kExitUsage : kExitRefused};
    }
    return answer;
  }
  json value(const std::string& name, json args = json::object()) { return answer(name, std::move(args)).valueJson(); }

 private:
  Core& core_;
  const Texts& tr_;
};

// A missing key, a null or a value of another type gives an empty string, so callers print a blank
// where a direct get would throw.
std::string textOf(const json& record, const char* key) {
  auto found = record.find(key);
  return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The space a person named: matched by name without regard to case, and only when one space
// has it.
json spaceNamed(Calls& calls, const std::string& name, const Texts& tr) {
  // Both names are trimmed, and QString folds case beyond ASCII, so «ámbito» finds «Ámbito», which
  // a byte comparison would miss.
  const QString wanted = QString::fromStdString(name).trimmed();
  std::vector<json> matches;
  for (const auto& space : calls.value("listSpaces")) {
    if (QString::fromStdString(textOf(space, "name")).trimmed().compare(wanted, Qt::CaseInsensitive) == 0) {
      matches.push_back(space);
    }
  }
  if (matches.empty()) throw Refusal{tr("No hay ningún espacio llamado «{name}».", {{"name", name}})};
  if (matches.size() > 1) {
    throw Refusal{tr("Hay {count} espacios llamados «{name}»; cambia el nombre de uno en la ventana para elegirlo.",
                     {{"count", std::to_string(matches.size())}, {"name", name}})};
  }
  return matches.front();
}

// 7 gives "07" and 12 stays "12". Callers pass hours and minutes.
std::string twoDigits(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

// A due date as the table shows it: the day, and the time when it has one.
std::string shownInstant(const base::TimeZone& zone, std::int64_t instant) {
  const auto local = base::calendar::toLocal(zone, instant);
  std::string shown = base::calendar::localDay(zone, instant);
  if (base::calendar::hasTime(zone, instant)) shown += " " + twoDigits(local.hour) + ":" + twoDigits(local.minute);
  return shown;
}

// The width of a UTF-8 text in characters (every code point counts one).
std::size_t widthOf(const std::string& text) {
  std::size_t width = 0;
  // Continuation bytes have the form 10xxxxxx and add nothing: "añade" takes 6 bytes and has width
  // 5.
  for (unsigned char c : text) width += (c & 0xC0) != 0x80 ? 1 : 0;
  return width;
}

// The first pass finds the widest cell of each column and the second prints. Rows may differ in
// length, as widths grows to the longest.
void printTable(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    widths.resize(std::max(widths.size(), row.size()), 0);
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], widthOf(row[i]));
  }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Fills the column and adds a gap of two: a cell of width 3 in a column of width 5 is
      // followed by 4 spaces. The width found above is at least that of this cell, so the unsigned
      // subtraction cannot wrap. The last cell gets no padding, which avoids trailing blanks.
      if (i + 1 < row.size()) line += std::string(widths[i] - widthOf(row[i]) + 2, ' ');
    }
    std::cout << line << "\n";
  }
}

// The form of every id: 8-4-4-4-12 hexadecimal digits.
bool looksLikeId(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Each group is followed by one dash: 8, then 8+1+4 = 13, 18 and 23. With 32 digits and 4
    // dashes the length is 36.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // isxdigit is undefined for negative values other than EOF, and a char above 127 may be
    // negative, hence the cast.
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// Demands exactly count positional arguments. `missing` is source text, translated here; with a
// count of 0 it cannot be used, so callers pass "". When there are too many, the message names the
// first surplus one, which sits at index count.
void requirePositional(const Arguments& arguments, std::size_t count, const char* missing, const Texts& tr) {
  if (arguments.positional.size() < count) throw UsageError{tr(missing)};
  if (arguments.positional.size() > count) {
    throw UsageError{tr("Sobra el argumento «{argument}»", {{"argument", arguments.positional[count]}})};
  }
}

int add(Calls& calls, const Arguments& arguments, const Texts& tr) {
  if (arguments.positional.empty()) throw UsageError{tr("Falta el texto de la actividad")};
  // The words of the text may come as one argument or several.
  std::string text;
  // "pluro add Comprar pan" and "pluro add 'Comprar pan'" both give "Comprar pan".
  for (const auto& word : arguments.positional) text += (text.empty() ? "" : " ") + word;

  json args = {{"text", text}};
  if (auto due = arguments.value("--due")) {
    // today and tomorrow depend on the zone and the current time, so both are passed in. The date
    // is checked before the first command is called, so an invalid one leaves the store without a
    // new task.
    const auto zone = base::TimeZone::system();
    auto instant = parseWhen(*due, *zone, base::SystemClock().nowMs());
    if (!instant) {
      throw UsageError{
          tr("Fecha no válida: «{when}» (usa today, tomorrow, AAAA-MM-DD o AAAA-MM-DD HH:MM)", {{"when", *due}})};
    }
    args["dueAt"] = *instant;
  }
  json space;
  if (auto name = arguments.value("--space")) {
    space = spaceNamed(calls, *name, tr);
  } else {
    const json spaces = calls.value("listSpaces");
    if (spaces.empty()) throw Refusal{tr("No hay ningún espacio donde añadir la actividad.")};
    space = spaces.front();
  }
  // The owner goes along with the id, because a space is identified here by the pair, as in the
  // name lookup of list.
  args["ownerId"] = textOf(space, "ownerId");
  args["spaceId"] = textOf(space, "id");
  const json task = calls.value("addTask", args);
  // An answer that is not an object means no task was created, which is reported as an empty text.
  if (!task.is_object()) throw Refusal{tr("El texto de la actividad no puede estar vacío")};
  if (arguments.flag("--json")) {
    std::cout << task.dump() << "\n";
  } else {
    std::cout << tr("Añadida «{text}» a {space}: {id}",
                    {{"text", textOf(task, "text")}, {"space", textOf(space, "name")}, {"id", textOf(task, "id")}})
              << "\n";
  }
  return kExitOk;
}

int list(Calls& calls, const Arguments& arguments, const Texts& tr) {
  requirePositional(arguments, 0, "", tr);
  const json spaces = calls.value("listSpaces");
  // Kept as an Answer, not as parsed JSON, for the --json output below. A name given with --space
  // is resolved first, so an unknown one ends in a Refusal instead of an empty list.
  bridge::Answer answer = [&] {
    if (auto name = arguments.value("--space")) {
      const json space = spaceNamed(calls, *name, tr);
      return calls.answer("listSpaceTasks", {{"spaceId", textOf(space, "id")}, {"ownerId", textOf(space, "ownerId")}});
    }
    return calls.answer("listTasks", json::object());
  }();
  if (arguments.flag("--json")) {
    // Text that the answer already carries is written as it is, without being parsed and
    // serialized again.
    std::cout << (answer.text ? *answer.text : answer.value.dump()) << "\n";
    return kExitOk;
  }
  const json tasks = answer.valueJson();
  if (tasks.empty()) {
    std::cout << tr("No hay actividades.") << "\n";
    return kExitOk;
  }
  // Maps owner and id to a name, so each row finds its space without searching the list again.
  std::map<std::pair<std::string, std::string>, std::string> spaceNames;
  for (const auto& space : spaces) spaceNames[{textOf(space, "ownerId"), textOf(space, "id")}] = textOf(space, "name");
  const auto zone = base::TimeZone::system();
  std::vector<std::vector<std::string>> rows = {{tr("ID"), tr("HECHA"), tr("VENCE"), tr("ESPACIO"), tr("ACTIVIDAD")}};
  for (const auto& task : tasks) {
    const auto due = task.find("dueAt");
    const bool subtask = task.contains("parentId") && task["parentId"].is_string();
    // Building each row tolerates gaps: a due date that is missing or not an integer leaves its
    // cell blank, and operator[] yields an empty name for a space that is not in the map, so the
    // task is still shown.
    rows.push_back({textOf(task, "id"), task.value("done", false) ? "✓" : "",
                    due != task.end() && due->is_number_integer() ? shownInstant(*zone, due->get<std::int64_t>()) : "",
                    spaceNames[{textOf(task, "ownerId"), textOf(task, "spaceId")}],
                    (subtask ? "↳ " : "") + textOf(task, "text")});
  }
  printTable(rows);
  return kExitOk;
}

int spaces(Calls& calls, const Arguments& arguments, const Texts& tr) {
  requirePositional(arguments, 0, "", tr);
  const json all = calls.value("listSpaces");
  if (arguments.flag("--json")) {
    std::cout << all.dump() << "\n";
    return kExitOk;
  }
  // Names are printed in the order the core returns them; an empty list prints nothing and still
  // exits with kExitOk.
  for (const auto& space : all) std::cout << textOf(space, "name") << "\n";
  return kExitOk;
}

int done(Calls& calls, const Arguments& arguments, const Texts& tr) {
  requirePositional(arguments, 1, "Falta el id de la actividad", tr);
  const std::string& id = arguments.positional.front();
  // The form is checked before the core is asked, so a mistyped id is a usage error while a
  // well-formed but unknown one is a refusal.
  if (!looksLikeId(id)) throw UsageError{tr("No es un id de actividad: «{id}»", {{"id", id}})};
  json task = calls.value("getTask", {{"id", id}});
  if (!task.is_object()) throw Refusal{tr("No hay ninguna actividad con el id {id}.", {{"id", id}})};
  // The commands below toggle, so the current state is read first: calling one on a finished task
  // would mark it as not done.
  const bool already = task.value("done", false);
  if (!already) {
    // Subtasks have a toggle command of their own; a parentId that is a string marks them.
    const bool subtask = task.contains("parentId") && task["parentId"].is_string();
    task = calls.value(subtask ? "toggleSubtaskDone" : "toggleTaskDone", {{"id", id}});
    // Checked again because the toggle is a separate call and its answer replaces the task read
    // before.
    if (!task.is_object()) throw Refusal{tr("No hay ninguna actividad con el id {id}.", {{"id", id}})};
  }
  if (arguments.flag("--json")) {
    std::cout << task.dump() << "\n";
  } else {
    // A task that was done already is reported as such and is still a success, so a script can
    // repeat the command.
    std::cout << tr(already ? "«{text}» ya estaba hecha." : "Hecha: «{text}».", {{"text", textOf(task, "text")}})
              << "\n";
  }
  return kExitOk;
}

int exportBackup(Calls& calls, const Arguments& arguments, const Texts& tr) {
  requirePositional(arguments, 0, "", tr);
  auto file = arguments.value("--json");
  // In this subcommand --json carries the destination, so it is required.
  if (!file) throw UsageError{tr("Falta --json ARCHIVO: dónde guardar la copia")};
  const json backup = calls.value("exportBackup");
  if (!backup.is_string()) throw Refusal{tr("No hay actividades para exportar.")};
  // A reference into backup, which avoids a second copy of a possibly large text; backup must
  // outlive its use.
  const auto& contents = backup.get_ref<const std::string&>();
  if (*file == "-") {
    std::cout << contents << "\n";
    return kExitOk;
  }
  // Replaced whole or not at all, as the window's export.
  QSaveFile out(QString::fromLocal8Bit(file->c_str()));
  // The order matters: commit is reached only after all the bytes were accepted. If an earlier
  // step fails, out is destroyed without a commit, which discards the temporary file and leaves an
  // existing target as it was.
  if (!out.open(QIODevice::WriteOnly) ||
      out.write(contents.data(), static_cast<qint64>(contents.size())) != static_cast<qint64>(contents.size()) ||
      !out.commit()) {
    throw Refusal{
        tr("No se pudo guardar {file}: {reason}", {{"file", *file}, {"reason", out.errorString().toStdString()}})};
  }
  return kExitOk;
}

// Takes the core itself and not Calls, because it works on the account session and not through a
// dispatcher command.
int sync(Core& core, const Arguments& arguments, const Texts& tr) {
  requirePositional(arguments, 0, "", tr);
  // The same start as the window's: the stored session is resumed (its refresh token from the
  // credential store) and a sync runs.
  auto& session = core.accounts().session();
  session.resume();
  const json state = session.state();
  // Holds the session's error, translated, or nothing when the field is missing or not a string.
  auto failure = [&]() -> std::optional<std::string> {
    auto error = state.find("error");
    if (error != state.end() && error->is_string()) return tr(error->get<std::string>());
    return std::nullopt;
  }();
  // Without a session the recorded error is preferred, as it says more than the general advice to
  // sign in. An error while signed in is a refusal too, checked next.
  if (!state.value("isSignedIn", false)) {
    throw Refusal{failure ? *failure
                          : tr("No has iniciado sesión: inicia sesión en la ventana de Pluro y vuelve a probar.")};
  }
  if (failure) throw Refusal{*failure};
  if (arguments.flag("--json")) {
    // Writes a chosen part of the state. The four keys must be present, because operator[] on a
    // const json cannot create a missing one.
    std::cout << json{{"status", state["status"]},
                      {"email", state["email"]},
                      {"lastSyncedAt", state["lastSyncedAt"]},
                      {"pending", state["pending"]}}
                     .dump()
              << "\n";
    return kExitOk;
  }
  std::string when;
  if (state["lastSyncedAt"].is_number_integer()) {
    const auto zone = base::TimeZone::system();
    const auto at = state["lastSyncedAt"].get<std::int64_t>();
    // Built here and not with shownInstant, which leaves out the time when hasTime is false; a
    // sync moment is shown with its time in each case.
    const auto local = base::calendar::toLocal(*zone, at);
    when = base::calendar::localDay(*zone, at) + " " + twoDigits(local.hour) + ":" + twoDigits(local.minute);
  }
  std::cout << tr("Sincronizado ({when}); cambios pendientes: {pending}.",
                  {{"when", when}, {"pending", std::to_string(state.value("pending", 0))}})
            << "\n";
  return kExitOk;
}

}  // namespace

// Uses the same search as run, so a true result means that run will find its subcommand.
bool isCommandLine(int argc, char** argv) { return subcommandIndex(argc, argv).has_value(); }

// argc is a reference because QCoreApplication keeps one to it for as long as it lives.
int run(int& argc, char** argv) {
  // Made outside the try block because the handlers below translate with it too.
  const Texts tr(languageFromEnvironment());
  const auto at = subcommandIndex(argc, argv);
  if (!at) return kExitUsage;
  // Copied, and the arguments parsed, before QCoreApplication is created, since that may remove
  // entries from argv. The handlers also need the name.
  const std::string name = argv[*at];
  try {
    const Arguments arguments = parse(argc, argv, *at, tr);
    // Answered before the data folders are resolved and the core is opened, so help works without
    // a database.
    if (arguments.help) {
      std::cout << tr(arguments.subcommand->help);
      return kExitOk;
    }
    const auto locations = DataLocations::resolve(arguments.dataDir);
    // The desktop's credential store speaks D-Bus, which needs an application object; only the
    // subcommand that signs in to the service makes one. It outlives the core that borrows it.
    std::unique_ptr<QCoreApplication> application;
    std::unique_ptr<KeychainCredentialStore> credentials;
    if (name == "sync") {
      application = std::make_unique<QCoreApplication>(argc, argv);
      credentials = std::make_unique<KeychainCredentialStore>();
    }
    Core core(CoreOptions{locations.databasePath.toStdString(), nullptr});
    // Installed before sync runs, because resuming the session needs the stored token. The lambda
    // refers to the local pointer, so it is valid only while run is on the stack.
    if (credentials) core.accounts().useCredentialStore([&credentials] { return credentials.get(); });
    Calls calls(core, tr);
    if (name == "add") return add(calls, arguments, tr);
    if (name == "list") return list(calls, arguments, tr);
    if (name == "spaces") return spaces(calls, arguments, tr);
    if (name == "done") return done(calls, arguments, tr);
    if (name == "export") return exportBackup(calls, arguments, tr);
    return sync(core, arguments, tr);
  } catch (const UsageError& error) {
    std::cerr << "pluro " << name << ": " << error.text << "\n"
              << tr("Prueba «pluro {command} --help».", {{"command", name}}) << "\n";
    return kExitUsage;
  } catch (const Refusal& refusal) {
    std::cerr << "pluro " << name << ": " << refusal.text << "\n";
    return refusal.exit;
  } catch (const std::exception& error) {
    // The store could not be opened, or another fault outside a command: the core's text.
    std::cerr << "pluro " << name << ": " << tr(error.what()) << "\n";
    return kExitRefused;
  }
}

}  // namespace pluro::host::cli
