// Credential store against a real Secret Service (the binary runs in its own session bus
// with a throw-away gnome-keyring), link opening with a recording opener, and the choice
// of the notification settings tool with a recording program starter.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/registry.h"
#include "services.h"

using namespace pluro::host;
using nlohmann::json;

namespace {

// Keys unique to this run, so a leftover keyring can never answer for them.
std::string uniqueKey(const std::string& name) {
  // In process 4711 the name "nested" becomes "pluro-test-4711-nested". Within one run only the
  // name tells keys apart, so two tests must not pass the same one.
  return "pluro-test-" + std::to_string(QCoreApplication::applicationPid()) + "-" + name;
}

// The directory is declared before the services because their initializer reads its path.
// Destruction runs in reverse, so the services are gone before the directory is removed.
struct Fixture {
  QTemporaryDir dir;
  HostServices services{{DataLocations::resolve(dir.path()), {}, nullptr}};

  pluro::bridge::Answer call(const std::string& name, const json& args) {
    return services.core().registry().run(name, args);
  }
};

// One call and what it must answer: the value, or a failure (with the exact text when given).
struct Step {
  std::string command;
  json args;  // "key" is added by the case
  // A step that leaves this out still checks something: the command must succeed and answer null,
  // as a set, a delete and a get of an absent key do.
  json value = nullptr;
  // When set, the value is not looked at; the step only needs a refusal with some error text.
  bool fails = false;
};

// The name is both the trace label and part of the stored key, so it has to be unique among the
// cases.
struct KeychainCase {
  const char* name;
  std::vector<Step> steps;
};

}  // namespace

TEST(Keychain, CommandsAgainstTheSecretService) {
  // A braced list of pairs whose first items are strings becomes a JSON object, so {{"value",
  // "first"}} is {"value": "first"}. Steps run in order and build on what earlier ones stored: the
  // get in "set-without-value" proves that the refused set left "kept" alone.
  const std::vector<KeychainCase> cases{
      {"never-written", {{"keychain_get", json::object()}}},
      {"set-twice",
       {{"keychain_set", {{"value", "first"}}},
        {"keychain_set", {{"value", "second"}}},
        {"keychain_get", json::object(), "second"}}},
      {"delete-missing", {{"keychain_delete", json::object()}, {"keychain_get", json::object()}}},
      {"delete-existing",
       {{"keychain_set", {{"value", "gone soon"}}},
        {"keychain_delete", json::object()},
        {"keychain_get", json::object()}}},
      {"non-ascii",
       {{"keychain_set", {{"value", "contraseña ✓ 鍵 🔑"}}}, {"keychain_get", json::object(), "contraseña ✓ 鍵 🔑"}}},
      // A missing argument is refused by the registry before the store is touched.
      {"set-without-value",
       {{"keychain_set", {{"value", "kept"}}},
        {"keychain_set", json::object(), nullptr, true},
        {"keychain_get", json::object(), "kept"}}},
  };

  // All cases share this one store, so only their keys keep one case from reading what another
  // wrote.
  Fixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = uniqueKey(c.name);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i) + " " + c.steps[i].command);
      // The table is const, so the key goes into a copy of the step's arguments.
      json args = c.steps[i].args;
      args["key"] = key;
      auto answer = f.call(c.steps[i].command, args);
      if (c.steps[i].fails) {
        EXPECT_FALSE(answer.ok);
        EXPECT_FALSE(answer.error.empty());
      } else {
        // A failed assertion leaves the whole test, which skips the remaining cases and the
        // cleanup below. The process id in the key limits what such a leftover can affect.
        ASSERT_TRUE(answer.ok) << answer.error;
        EXPECT_EQ(answer.valueJson(), c.steps[i].value);
      }
    }
    // The answer is ignored because some cases have already deleted their key, and the
    // "delete-missing" case covers that situation.
    f.call("keychain_delete", {{"key", key}});
  }
}

// Serve mode calls the commands from a slot while the main event loop runs; each job's own
// loop then nests inside it.
TEST(Keychain, WorksFromInsideTheRunningEventLoop) {
  Fixture f;
  const std::string key = uniqueKey("nested");
  json got;
  // A zero timer does not fire on creation but once exec() below is turning the loop, which is
  // what puts these calls inside it. The captured locals stay alive because exec() returns only
  // after the lambda has asked it to quit.
  QTimer::singleShot(0, [&] {
    f.call("keychain_set", {{"key", key}, {"value", "token"}});
    // The complete answer is kept, so the single comparison at the end covers both the success
    // flag and the value.
    got = f.call("keychain_get", {{"key", key}}).toJson();
    f.call("keychain_delete", {{"key", key}});
    // Without this exec() would never return and the test would hang instead of failing.
    QCoreApplication::quit();
  });
  QCoreApplication::exec();
  EXPECT_EQ(got, (json{{"ok", true}, {"value", "token"}}));
}

// The account session reaches the store from worker threads that run no event loop, one
// after another: a job started on one of them must still finish after another thread's job.
TEST(Keychain, ServesCallsFromSeveralThreadsInTurn) {
  Fixture f;
  auto& store = f.services.credentials();
  const std::string key = uniqueKey("threads");
  std::optional<std::string> read;
  // Joining at once makes each thread finish before the next starts. The calls therefore never
  // overlap, and the result can be passed through a plain local without a lock.
  std::thread([&] { store.set(key, "from a worker"); }).join();
  std::thread([&] { read = store.get(key); }).join();
  std::thread([&] { store.remove(key); }).join();
  EXPECT_EQ(read, "from a worker");
  // This last read comes from the main thread, so it also shows that a removal made on a worker is
  // visible elsewhere.
  EXPECT_EQ(store.get(key), std::nullopt);
}

namespace {

// Ownership of the opener passes to the services, so it records into a list that belongs to the
// test. That list must outlive every call that may open something.
class RecordingOpener final : public Opener {
 public:
  RecordingOpener(std::vector<QUrl>& opened, QString failure) : opened_(opened), failure_(std::move(failure)) {}
  bool openUrl(const QUrl& url, QString* error) override {
    // A non-empty failure text selects refusal: the text goes to the caller's error and the
    // address is not recorded.
    if (!failure_.isEmpty()) {
      *error = failure_;
      return false;
    }
    opened_.push_back(url);
    return true;
  }

 private:
  std::vector<QUrl>& opened_;
  QString failure_;
};

}  // namespace

TEST(Links, EachKeyOpensItsBuildTimeAddress) {
  // The table holds no address of its own, only the pairing of key and macro, so changing an
  // address needs no change here.
  const std::map<std::string, QString> expected{
      {"terms", PLURO_LINK_TERMS},         {"terms-es", PLURO_LINK_TERMS_ES},
      {"privacy", PLURO_LINK_PRIVACY},     {"privacy-es", PLURO_LINK_PRIVACY_ES},
      {"licenses", PLURO_LINK_LICENSES},   {"licenses-es", PLURO_LINK_LICENSES_ES},
      {"download", PLURO_LINK_DOWNLOAD},   {"download-es", PLURO_LINK_DOWNLOAD_ES},
      {"instagram", PLURO_LINK_INSTAGRAM}, {"tiktok", PLURO_LINK_TIKTOK},
  };
  Fixture f;
  std::vector<QUrl> opened;
  f.services.setOpener(std::make_unique<RecordingOpener>(opened, QString()));
  for (const auto& [key, address] : expected) {
    SCOPED_TRACE(key);
    // The opener stays installed for all keys. Without clearing, the second key would find two
    // entries and fail the size check.
    opened.clear();
    auto answer = f.call("open_pluro_link", {{"link", key}});
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.valueJson(), nullptr);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(address));
  }
}

TEST(Links, UnknownKeysAndRefusalsFailWithTheirTexts) {
  struct Case {
    std::string link;
    QString openerFailure;
    std::string error;
  };
  // Keys must match exactly: a different case, a trailing space or an empty key is unknown, and
  // the error repeats the key as given. The last case has a valid key and fails in the opener,
  // whose text follows the prefix.
  const std::vector<Case> cases{
      {"Terms", {}, "Enlace desconocido: Terms"},
      {"PRIVACY-ES", {}, "Enlace desconocido: PRIVACY-ES"},
      {"terms ", {}, "Enlace desconocido: terms "},
      {"facebook", {}, "Enlace desconocido: facebook"},
      {"", {}, "Enlace desconocido: "},
      {"privacy", "sin navegador", "No se pudo abrir el navegador: sin navegador"},
  };
  Fixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    std::vector<QUrl> opened;
    f.services.setOpener(std::make_unique<RecordingOpener>(opened, c.openerFailure));
    auto answer = f.call("open_pluro_link", {{"link", c.link}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, c.error);
    // For an unknown key this shows that the opener was never asked to open anything.
    EXPECT_TRUE(opened.empty());
  }
}

namespace {

class RecordingStarter final : public ProgramStarter {
 public:
  RecordingStarter(std::vector<std::string> installed, QString failure, std::vector<std::string>& started)
      : installed_(std::move(installed)), failure_(std::move(failure)), started_(started) {}

  // Only the given list decides what is installed; the disk is not consulted, so results do not
  // depend on the machine. The invented /usr/bin path shows up in the expected start lines.
  QString findExecutable(const QString& program) override {
    for (const auto& name : installed_)
      if (program.toStdString() == name) return "/usr/bin/" + program;
    return {};
  }
  bool startDetached(const QString& program, const QStringList& arguments, QString* error) override {
    if (!failure_.isEmpty()) {
      *error = failure_;
      return false;
    }
    // Path and arguments are joined by spaces, giving "/usr/bin/systemsettings kcm_notifications",
    // or the bare path when there are no arguments.
    started_.push_back((QStringList{program} + arguments).join(' ').toStdString());
    return true;
  }

 private:
  std::vector<std::string> installed_;
  QString failure_;
  std::vector<std::string>& started_;
};

// Sets XDG_CURRENT_DESKTOP for one case and puts the previous value back afterwards.
class DesktopVariable {
 public:
  // Both members read the environment before the body changes it. The flag is needed because
  // qgetenv gives an empty result for an unset variable as well as for an empty one.
  explicit DesktopVariable(const char* value)
      : had_(qEnvironmentVariableIsSet("XDG_CURRENT_DESKTOP")), previous_(qgetenv("XDG_CURRENT_DESKTOP")) {
    if (value)
      qputenv("XDG_CURRENT_DESKTOP", value);
    else
      qunsetenv("XDG_CURRENT_DESKTOP");
  }
  ~DesktopVariable() {
    if (had_)
      qputenv("XDG_CURRENT_DESKTOP", previous_);
    else
      qunsetenv("XDG_CURRENT_DESKTOP");
  }

 private:
  bool had_;
  QByteArray previous_;
};

}  // namespace

TEST(DeepLinks, LaunchAddressesAnswerTheCurrentQueryAndLaterOnesAreAnnounced) {
  struct Case {
    QStringList arguments;
    json current;
  };
  // Without any launch address the answer is null, not an empty array. The scheme matches in
  // either case, while spelling and order are kept: of the five arguments in the last case, two
  // remain.
  const std::vector<Case> cases{
      {{}, nullptr},
      {{"--data-dir", "/tmp/x"}, nullptr},
      {{"pluro://task/abc"}, {"pluro://task/abc"}},
      {{"--data-dir", "/tmp/x", "PLURO://settings", "https://example.com", "pluro://task/b"},
       {"PLURO://settings", "pluro://task/b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    QTemporaryDir dir;
    // Launch arguments are handed over at construction, so each case needs services of its own.
    HostServices services{{DataLocations::resolve(dir.path()), c.arguments, nullptr}};
    auto answer = services.core().registry().run("get_current", json::object());
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value, c.current);
  }

  QTemporaryDir dir;
  HostServices services{{DataLocations::resolve(dir.path()), {}, nullptr}};
  std::vector<json> heard;
  auto unsubscribe = services.core().events().subscribe([&](const std::string& name, const json& payload) {
    if (name == "deep-link://new-url") heard.push_back(payload);
  });
  services.deepLinks().deliver({"pluro://task/later"});
  // The check follows delivery directly, with no event loop in between, so the announcement has to
  // happen before deliver returns. Its payload is an array even for one address.
  EXPECT_EQ(heard, std::vector<json>{json{"pluro://task/later"}});
  // Arriving later does not make an address a launch address.
  EXPECT_TRUE(services.core().registry().run("get_current", json::object()).value.is_null());
  // The callback writes to a local list that is destroyed before the services, so it is detached
  // while that list still exists.
  unsubscribe();
}

TEST(NotificationSettings, StartsTheToolOfTheRunningDesktop) {
  struct Case {
    const char* desktop;  // nullptr: the variable is not set
    std::vector<std::string> installed;
    QString startFailure;
    std::string started;  // empty when nothing may start
    std::string error;    // empty when the command succeeds
  };
  const std::string prefix = "No se pudo abrir Configuración del sistema: ";
  // The desktop decides, not what is installed: with both tools present, GNOME and KDE each start
  // their own. KDE accepts systemsettings5 when systemsettings is absent, and its error names
  // both.
  const std::vector<Case> cases{
      {"ubuntu:GNOME",
       {"gnome-control-center", "systemsettings"},
       {},
       "/usr/bin/gnome-control-center notifications",
       ""},
      {"KDE", {"gnome-control-center", "systemsettings"}, {}, "/usr/bin/systemsettings kcm_notifications", ""},
      {"KDE", {"systemsettings5"}, {}, "/usr/bin/systemsettings5 kcm_notifications", ""},
      {"X-Cinnamon", {"cinnamon-settings"}, {}, "/usr/bin/cinnamon-settings notifications", ""},
      {"XFCE", {"xfce4-notifyd-config"}, {}, "/usr/bin/xfce4-notifyd-config", ""},
      // An unknown name before a known one is passed over.
      {"Hyprland:GNOME", {"gnome-control-center"}, {}, "/usr/bin/gnome-control-center notifications", ""},
      {"GNOME", {}, {}, "", prefix + "no está instalado gnome-control-center"},
      {"KDE", {}, {}, "", prefix + "no está instalado systemsettings, systemsettings5"},
      {"Hyprland",
       {"gnome-control-center"},
       {},
       "",
       prefix + "el escritorio Hyprland no tiene una herramienta de ajustes conocida"},
      {nullptr,
       {"gnome-control-center"},
       {},
       "",
       prefix + "no se sabe qué escritorio está en uso (XDG_CURRENT_DESKTOP vacío)"},
      {"GNOME",
       {"gnome-control-center"},
       "permiso denegado",
       "",
       prefix + "no se pudo iniciar gnome-control-center (permiso denegado)"},
  };
  Fixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desktop ? c.desktop : "(unset)");
    std::vector<std::string> started;
    f.services.setProgramStarter(std::make_unique<RecordingStarter>(c.installed, c.startFailure, started));
    // This must be set before the command runs and lasts until the end of the pass, when the
    // earlier value returns.
    DesktopVariable desktop(c.desktop);
    auto answer = f.call("open_system_notification_settings", json::object());
    if (c.error.empty()) {
      ASSERT_TRUE(answer.ok) << answer.error;
      // Comparing the whole list also catches a second program being started.
      EXPECT_EQ(started, std::vector<std::string>{c.started});
    } else {
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.error, c.error);
      EXPECT_TRUE(started.empty());
    }
  }
}

int main(int argc, char** argv) {
  // The application object has to exist before any test runs and outlive them all, since the event
  // loop and the timer depend on it.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
