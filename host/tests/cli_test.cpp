// The command line as a person or a script meets it: the real program started as a process,
// without a display, on a data folder of its own; and the pieces it reads arguments with.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/texts.h"
#include "cli/when.h"
#include "core.h"

using nlohmann::json;
using namespace pluro::host::cli;

namespace {

// The one space of a fresh database.
constexpr const char* kPersonalSpace = "00000000-0000-4000-8000-000000000001";

struct Outcome {
  // Stays -1 for a run that was killed or crashed, so it can't be mistaken for one of the
  // program's own exit codes.
  int exit = -1;
  std::string out;
  std::string err;
};

// Runs the program with no display at all, in the zone and language given.
Outcome pluro(const QString& dataDir, const QStringList& arguments, const QString& lang = "es_ES.UTF-8") {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // LC_ALL and LC_MESSAGES take precedence over LANG, so a value inherited from the developer's
  // shell would override the language asked for here.
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LC_ALL", "LC_MESSAGES"}) {
    environment.remove(variable);
  }
  environment.insert("LANG", lang);
  // Fixes the local zone, on which the expected instants of the due dates depend.
  environment.insert("TZ", "Europe/Madrid");
  // No service is reachable here: a sync that got as far as the network would say so.
  environment.insert("PLURO_SERVER_URL", "http://127.0.0.1:9");
  process.setProcessEnvironment(environment);
  QStringList all = arguments;
  // An empty folder name leaves the option out; the help test runs the program that way.
  if (!dataDir.isEmpty()) all << "--data-dir" << dataDir;
  process.start(PLURO_BIN, all);
  // A program that hangs is killed after a minute, and the second wait collects it so that its
  // exit status can be read.
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
  }
  // exitCode() means something only after a normal exit, hence the check on the status first.
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
}

// Reads the list through the program itself, so a comparison before and after covers whole records
// as a script would see them.
json tasksIn(const QString& dataDir) {
  const Outcome run = pluro(dataDir, {"list", "--json"});
  EXPECT_EQ(run.exit, 0) << run.err;
  return json::parse(run.out);
}

class CommandLine : public ::testing::Test {
 protected:
  QString data() const { return dir_.path(); }
  // A space made the way the window makes one, through the core on the same database.
  void createSpace(const std::string& name) {
    // The core lives only until the end of this function, so it has closed the database before the
    // program is started on it.
    pluro::Core core(pluro::CoreOptions{(dir_.path() + "/mirel.db").toStdString(), nullptr});
    ASSERT_TRUE(core.dispatcher().call("createSpace", {{"name", name}}).ok);
  }

 private:
  QTemporaryDir dir_;
};

TEST_F(CommandLine, AddsListsAndCompletesAnActivityOnTheWindowsDatabase) {
  createSpace("Trabajo");
  // The three loose words must be joined with spaces into one text, and TRABAJO must find the
  // space called Trabajo whatever the case.
  Outcome added =
      pluro(data(), {"add", "Preparar", "la", "reunión", "--space", "TRABAJO", "--due", "2030-05-17 09:30", "--json"});
  ASSERT_EQ(added.exit, 0) << added.err;
  const json task = json::parse(added.out);
  EXPECT_EQ(task["text"], "Preparar la reunión");
  // Madrid is two hours ahead of UTC in May, so this is 07:30 UTC.
  EXPECT_EQ(task["dueAt"], 1905233400000);  // 09:30 in Madrid, summer time
  EXPECT_EQ(task["done"], false);
  const std::string id = task["id"];

  // The list in both forms: the records as the core keeps them, and the table for people.
  json listed = tasksIn(data());
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed[0]["id"], id);
  EXPECT_EQ(listed[0]["spaceId"], task["spaceId"]);
  Outcome table = pluro(data(), {"list"});
  ASSERT_EQ(table.exit, 0) << table.err;
  EXPECT_EQ(table.out.substr(0, table.out.find('\n')),
            "ID                                    HECHA  VENCE             "
            "ESPACIO  ACTIVIDAD");
  // The nine spaces are the two between columns, the five of an empty HECHA column and two more.
  EXPECT_NE(table.out.find(id + "         2030-05-17 09:30  Trabajo  Preparar la reunión\n"), std::string::npos)
      << table.out;
  // The new activity went to Trabajo, so Personal is empty; in JSON that is still a valid empty
  // array, not silence.
  EXPECT_EQ(pluro(data(), {"list", "--space", "personal", "--json"}).out, "[]\n");
  EXPECT_EQ(pluro(data(), {"spaces"}).out, "Personal\nTrabajo\n");

  // Done, twice: the second time it stays done instead of being opened again.
  for (int time = 0; time < 2; ++time) {
    Outcome done = pluro(data(), {"done", QString::fromStdString(id)});
    EXPECT_EQ(done.exit, 0) << done.err;
    EXPECT_EQ(tasksIn(data())[0]["done"], true);
  }
  EXPECT_NE(pluro(data(), {"list"}).out.find(id + "  ✓"), std::string::npos);
}

// The last Sunday of March is the day the clocks change, at 02:00, so midnight still has the
// winter offset: 23:00 UTC of the day before. Using the offset of the afternoon would give
// 1901138400000, an hour too early.
TEST_F(CommandLine, AnActivityWithoutASpaceGoesToTheFirstAndADayWithoutTimeIsLocalMidnight) {
  Outcome added = pluro(data(), {"add", "Regar las plantas", "--due", "2030-03-31", "--json"});
  ASSERT_EQ(added.exit, 0) << added.err;
  const json task = json::parse(added.out);
  EXPECT_EQ(task["spaceId"], kPersonalSpace);
  EXPECT_EQ(task["dueAt"], 1901142000000);  // midnight in Madrid, still winter time
  // The column shows the day alone, without 00:00, and is padded with spaces up to the next one.
  EXPECT_NE(pluro(data(), {"list"}).out.find(" 2030-03-31  "), std::string::npos);
}

TEST_F(CommandLine, ExportsTheBackupToAFileOrToStandardOutput) {
  ASSERT_EQ(pluro(data(), {"add", "Llamar a Ana"}).exit, 0);
  const QString file = data() + "/copia.json";
  Outcome exported = pluro(data(), {"export", "--json", file});
  ASSERT_EQ(exported.exit, 0) << exported.err;
  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const json backup = json::parse(saved.readAll().toStdString());
  EXPECT_EQ(backup["app"], "pluro");
  ASSERT_EQ(backup["tasks"].size(), 1U);
  EXPECT_EQ(backup["tasks"][0]["text"], "Llamar a Ana");
  // A dash in place of the file name sends the backup to standard output. Only the tasks are
  // compared, so the rest may differ between two runs.
  EXPECT_EQ(json::parse(pluro(data(), {"export", "--json", "-"}).out)["tasks"], backup["tasks"]);
}

// Each refusal and each usage error: its exit code, a text on standard error in the person's
// language, nothing on standard output, and the data unchanged.
TEST_F(CommandLine, RefusalsAndUsageErrorsHaveTheirExitCodesAndChangeNothing) {
  // Two names that differ only in case are both accepted, which makes --space CASA ambiguous
  // further down.
  createSpace("Casa");
  createSpace("casa");
  ASSERT_EQ(pluro(data(), {"add", "Una"}).exit, 0);
  // Taken after the setup, so that anything a refused command writes shows up as a difference at
  // the end.
  const json before = tasksIn(data());
  struct Case {
    QStringList arguments;
    int exit;
  };
  // kExitRefused is for well-formed commands that the data or the session doesn't allow;
  // kExitUsage is for arguments that are wrong in themselves. So an unknown id in the right form
  // is refused, while no-es-un-id is a usage error.
  const std::vector<Case> cases = {
      {{"done", "00000000-0000-4000-8000-0000000000ff"}, kExitRefused},  // no such activity
      {{"add", "Otra", "--space", "Oficina"}, kExitRefused},             // no such space
      {{"add", "Otra", "--space", "CASA"}, kExitRefused},                // two spaces have that name
      {{"list", "--space", "nada"}, kExitRefused},
      {{"sync"}, kExitRefused},  // nobody signed in on this computer
      {{"add", "Otra", "--due", "ayer"}, kExitUsage},
      {{"add", "Otra", "--due", "2030-02-30"}, kExitUsage},
      {{"add", "Otra", "--due", "2030-05-17 24:00"}, kExitUsage},
      {{"add", "Otra", "--due"}, kExitUsage},
      {{"add", "Otra", "--prisa"}, kExitUsage},
      {{"add"}, kExitUsage},
      {{"done"}, kExitUsage},
      {{"done", "no-es-un-id"}, kExitUsage},
      {{"list", "sobra"}, kExitUsage},
      {{"list", "--json=sí"}, kExitUsage},
      {{"export"}, kExitUsage},
  };
  for (const auto& c : cases) {
    // Both languages must give the same code; with 16 cases that makes 32 runs before the data is
    // compared again.
    for (const QString lang : {"es_ES.UTF-8", "en_US.UTF-8"}) {
      const std::string name = (c.arguments.join(' ') + " in " + lang).toStdString();
      Outcome run = pluro(data(), c.arguments, lang);
      EXPECT_EQ(run.exit, c.exit) << name << ": " << run.err;
      EXPECT_EQ(run.out, "") << name;
      // rfind with position 0 matches only at the very start, so the message has to open with the
      // program and the subcommand.
      EXPECT_EQ(run.err.rfind("pluro " + c.arguments[0].toStdString() + ": ", 0), 0U) << name << ": " << run.err;
    }
  }
  EXPECT_EQ(tasksIn(data()), before);

  // The texts follow the locale; the core's own texts come from the interface's catalogue.
  EXPECT_NE(pluro(data(), {"add", "Otra", "--space", "Oficina"}, "en_GB.UTF-8").err.find("There is no space"),
            std::string::npos);
  // A folder with no activities, since the fixture's own has one and its export would succeed.
  QTemporaryDir empty;
  EXPECT_EQ(pluro(empty.path(), {"export", "--json", "-"}, "en_GB.UTF-8").err,
            "pluro export: There are no activities to export.\n");
  EXPECT_EQ(pluro(empty.path(), {"export", "--json", "-"}).err, "pluro export: No hay actividades para exportar.\n");
}

TEST_F(CommandLine, EverySubcommandExplainsItselfInThePersonsLanguage) {
  for (const char* subcommand : {"add", "list", "done", "export", "spaces", "sync"}) {
    // No data folder is passed: help has to work without one.
    Outcome spanish = pluro({}, {subcommand, "--help"});
    Outcome english = pluro({}, {subcommand, "--help"}, "en_US.UTF-8");
    EXPECT_EQ(spanish.exit, 0);
    EXPECT_EQ(english.exit, 0);
    EXPECT_EQ(spanish.out.rfind(std::string("Uso: pluro ") + subcommand, 0), 0U) << spanish.out;
    EXPECT_EQ(english.out.rfind(std::string("Usage: pluro ") + subcommand, 0), 0U) << english.out;
  }
}

// Another process keeps the database open, as a running window does, and writes while
// several command lines add at once: every write lands, and the open one sees them at its
// next read.
TEST_F(CommandLine, SeveralProcessesWriteTheSameDatabaseWhileAnotherReadsIt) {
  // This core stays open throughout the test, so it stands for the window beside the processes.
  pluro::Core window(pluro::CoreOptions{(data() + "/mirel.db").toStdString(), nullptr});
  // Reads once before anybody writes, so the last read shows whether the open core notices changes
  // made by other processes.
  ASSERT_TRUE(window.dispatcher().call("listTasks", json::object()).ok);
  // QProcess can be neither copied nor moved, so the vector holds pointers.
  std::vector<std::unique_ptr<QProcess>> adding;
  for (int i = 0; i < 4; ++i) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    process->setProcessEnvironment(environment);
    // start() returns without waiting for the program to finish, so the four can overlap with one
    // another and with the window's writes below.
    process->start(PLURO_BIN, {"add", QString("Desde la terminal %1").arg(i), "--data-dir", data()});
    adding.push_back(std::move(process));
  }
  for (int i = 0; i < 10; ++i) {
    auto answer = window.dispatcher().call(
        "addTask", {{"ownerId", ""}, {"spaceId", kPersonalSpace}, {"text", "Desde la ventana"}});
    ASSERT_TRUE(answer.ok) << answer.error;
  }
  for (auto& process : adding) {
    // All four must be done before the final read, or a late write would be missed by the count.
    ASSERT_TRUE(process->waitForFinished(60000));
    EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
  }
  const json seen = window.dispatcher().call("listTasks", json::object()).valueJson();
  int fromTerminal = 0;
  // The comparison is true only for a text that begins with the prefix, and true adds 1.
  for (const auto& task : seen) fromTerminal += task["text"].get<std::string>().rfind("Desde la terminal", 0) == 0;
  EXPECT_EQ(fromTerminal, 4);
  // Four from the terminal and ten from the window; fewer would mean a lost write.
  EXPECT_EQ(seen.size(), 14U);
}

// The decision is made on the raw argv. A subcommand counts as the first argument or after
// --data-dir and its value; a link that merely contains such a word, or one that comes before it,
// doesn't start the command line.
TEST(CommandLineArguments, OnlyASubcommandsExactNameWhereItStandsStartsTheCommandLine) {
  struct Case {
    std::vector<std::string> arguments;
    bool commandLine;
  };
  const std::vector<Case> cases = {
      {{"add", "x"}, true},
      {{"list"}, true},
      {{"--data-dir", "/tmp/d", "done", "x"}, true},
      {{"sync", "--data-dir", "/tmp/d"}, true},
      {{}, false},
      {{"pluro://task/list"}, false},
      {{"pluro://add"}, false},
      {{"--data-dir", "/tmp/d", "pluro://task/123"}, false},
      {{"--data-dir", "list"}, false},  // a folder called "list"
      {{"pluro://task/1", "list"}, false},
      {{"serve"}, false},
      {{"List"}, false},
      {{"--list-commands"}, false},
  };
  for (const auto& c : cases) {
    // Owns the characters that argv points to, program name included. It is complete before the
    // first pointer is taken, because growing the vector afterwards could move the strings.
    std::vector<std::string> owned = {"pluro"};
    owned.insert(owned.end(), c.arguments.begin(), c.arguments.end());
    std::vector<char*> argv;
    for (auto& argument : owned) argv.push_back(argument.data());
    EXPECT_EQ(isCommandLine(static_cast<int>(argv.size()), argv.data()), c.commandLine) << owned.back();
  }
}

TEST(CommandLineDates, TheWordsAndFormsOfADueDateInTheLocalZone) {
  const auto madrid = pluro::base::TimeZone::named("Europe/Madrid");
  // A fixed "now" keeps the words for days independent of the date on which the test runs.
  const std::int64_t noonOnMay17 = 1905242400000;  // 2030-05-17 12:00 in Madrid
  struct Case {
    const char* text;
    // Empty when the text must be refused rather than read as some nearby date.
    std::optional<std::int64_t> instant;
  };
  // With that noon, today is midnight in Madrid, 1905199200000, and tomorrow is 86400000 more. A
  // time is added to the day: 09:30 is 34200000 ms, giving 1905233400000. The hour may have one
  // digit, but the month may not, and 24:00 or a day the month doesn't have is refused instead of
  // rolling over.
  const std::vector<Case> cases = {
      {"today", 1905199200000},
      {"hoy", 1905199200000},
      {"Today", 1905199200000},
      {"tomorrow", 1905285600000},
      {"mañana", 1905285600000},
      {"MAÑANA", 1905285600000},
      {"manana", 1905285600000},
      {"hoy 09:30", 1905233400000},
      {"tomorrow 18:00", 1905264000000 + 86400000},
      {"2030-05-17 09:30", 1905233400000},
      {"2030-05-17T09:30", 1905233400000},
      {"2030-05-17 9:30", 1905233400000},
      {"2030-12-31 23:59", 1924988340000},
      {"2030-03-31", 1901142000000},
      {"", std::nullopt},
      {"ayer", std::nullopt},
      {"2030-02-30", std::nullopt},
      {"2030-13-01", std::nullopt},
      {"2030-5-17", std::nullopt},
      {"2030-05-17 24:00", std::nullopt},
      {"2030-05-17 12:60", std::nullopt},
      {"2030-05-17 12", std::nullopt},
      {"2030-05-17 12:00 extra", std::nullopt},
  };
  // Prints the text of the case that fails, since the instants alone wouldn't tell which one it
  // was.
  for (const auto& c : cases) EXPECT_EQ(parseWhen(c.text, *madrid, noonOnMay17), c.instant) << c.text;
}

TEST(CommandLineTexts, TheInterfacesCatalogueIsReadAsItIsWritten) {
  // Gathers what could mislead a simple reader: quotes, braces and an apostrophe inside comments,
  // a bare key, an apostrophe within double quotes, and a value on the line after its key. The
  // last entry comes after the closing brace and must be left out.
  const std::string source =
      "// A comment with 'quotes': {braces}\n"
      "export const EN: Readonly<Record<string, string>> = {\n"
      "  // Group: it's a comment\n"
      "  Cargando: 'Loading',\n"
      "  'Ese espacio no existe.': \"That space doesn't exist.\",\n"
      "  'No se pudo leer o escribir la base de datos en el disco.':\n"
      "    \"The database couldn't be read.\",\n"
      "  'hora|Hora': 'Time',\n"
      "};\n"
      "'Después': 'After',\n";
  const std::map<std::string, std::string> expected = {
      {"Cargando", "Loading"},
      {"Ese espacio no existe.", "That space doesn't exist."},
      {"No se pudo leer o escribir la base de datos en el disco.", "The database couldn't be read."},
      {"hora|Hora", "Time"},
  };
  // Compares the whole map, so an entry too many fails as surely as one missing.
  EXPECT_EQ(parseCatalogue(source), expected);
}

}  // namespace

int main(int argc, char** argv) {
  // The core variant of the application needs no display, so the tests run where there is none.
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
