// The desktop program.
//
//   pluro [--data-dir DIR] [pluro://…]            the application window
//   pluro serve [--port N] [--data-dir DIR]        no window: the interface over HTTP and the
//                                                  bridge as a WebSocket on 127.0.0.1
//   pluro --list-commands                          the bridge's command names, one per line
//   pluro --describe-commands                      the bridge's contract as JSON: every command with
//                                                  its arguments, access and lane; every event
//   pluro add|list|done|export|spaces|sync …              the command line over the same core, without a
//                                                  display (host/cli/cli.h)

#include <QtWebEngineCore/qtwebenginecoreglobal.h>
#include <QApplication>
#include <cstdio>
#include <iostream>
#include <optional>

#include "bridge/describe.h"
#include "bridge/serve_server.h"
#include "cli/cli.h"
#include "platform/single_instance.h"
#include "services.h"
#include "window/main_window.h"
#include "window/ui_resources.h"

namespace {

struct Options {
  bool serve = false;
  bool listCommands = false;
  bool describeCommands = false;
  bool help = false;
  quint16 port = 0;
  QString dataDir;
  QStringList rest;  // launch addresses and anything else
};

std::optional<Options> parse(int argc, char** argv, std::string* error) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char* name) -> std::optional<std::string> {
      if (i + 1 >= argc) {
        *error = std::string("Falta el valor de ") + name;
        return std::nullopt;
      }
      return std::string(argv[++i]);
    };
    if (arg == "serve" && i == 1) {
      options.serve = true;
    } else if (arg == "--list-commands") {
      options.listCommands = true;
    } else if (arg == "--describe-commands" || arg == "--list-events") {
      options.describeCommands = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--data-dir") {
      auto v = value("--data-dir");
      if (!v) return std::nullopt;
      options.dataDir = QString::fromStdString(*v);
    } else if (arg == "--port") {
      auto v = value("--port");
      if (!v) return std::nullopt;
      bool ok = false;
      uint port = QString::fromStdString(*v).toUInt(&ok);
      if (!ok || port > 65535) {
        *error = "Puerto no válido: " + *v;
        return std::nullopt;
      }
      options.port = static_cast<quint16>(port);
    } else {
      options.rest << QString::fromStdString(arg);
    }
  }
  return options;
}

bool hasDisplay() {
  return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
         qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv) {
  // A subcommand is recognised only by its exact name where the subcommand stands, so an
  // address (pluro://…) or any other argument goes on to the window as before.
  if (pluro::host::cli::isCommandLine(argc, argv)) return pluro::host::cli::run(argc, argv);

  std::string error;
  auto options = parse(argc, argv, &error);
  if (!options) {
    std::cerr << "pluro: " << error << std::endl;
    return 2;
  }
  if (options->help) {
    std::cout << "Uso: pluro [--data-dir DIR] [pluro://…]\n"
                 "     pluro serve [--port N] [--data-dir DIR]\n"
                 "     pluro add TEXTO [--space NOMBRE] [--due CUANDO] [--json]\n"
                 "     pluro list [--space NOMBRE] [--json]\n"
                 "     pluro done ID [--json]\n"
                 "     pluro export --json ARCHIVO\n"
                 "     pluro spaces [--json]\n"
                 "     pluro sync [--json]\n"
                 "     pluro --list-commands\n"
                 "     pluro --describe-commands\n";
    return 0;
  }

  using namespace pluro::host;
  auto locations = DataLocations::resolve(options->dataDir);

  if (options->listCommands || options->describeCommands) {
    HostServices services({locations, options->rest, nullptr});
    if (options->describeCommands) {
      std::cout << pluro::bridge::describe(services.core().registry(), pluro::kVersion).dump(2) << "\n";
    } else {
      for (const auto& name : services.core().registry().names()) std::cout << name << "\n";
    }
    return 0;
  }

  // One window per data folder: a second launch hands its addresses over and leaves, before
  // it needs a display of its own.
  SingleInstance instance(SingleInstance::keyFor(locations.dataDir));
  if (!options->serve) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    if (instance.forwardToRunning(DeepLinks::addressesIn(arguments))) return 0;
  }

  if (options->serve && !hasDisplay()) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!options->serve && !hasDisplay()) {
    std::cerr << "pluro: No se pudo crear la ventana: no hay pantalla (DISPLAY o WAYLAND_DISPLAY)" << std::endl;
    return 1;
  }

  registerUiScheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(pluro::kProductName));
  QApplication::setApplicationVersion(QString::fromUtf8(pluro::kVersion));
  QApplication::setDesktopFileName(QString::fromUtf8(pluro::kBundleIdentifier));
  initUiResources();

  // Testing aid, like the dialog answers below: the core's clock runs this many milliseconds
  // ahead of (or behind) the computer's, so a test can start the program "a month later".
  std::shared_ptr<const pluro::base::Clock> clock;
  if (options->serve) {
    if (const QString shift = qEnvironmentVariable("PLURO_TEST_CLOCK_SHIFT_MS"); !shift.isEmpty()) {
      bool valid = false;
      const qint64 ms = shift.toLongLong(&valid);
      if (!valid) {
        std::cerr << "pluro: PLURO_TEST_CLOCK_SHIFT_MS no es un número entero de milisegundos" << std::endl;
        return 1;
      }
      clock = std::make_shared<pluro::base::ShiftedClock>(ms);
    }
  }
  HostServices services({locations, options->rest, clock});
  // The host's commands are registered: expired trash goes now, and then once a day.
  services.core().startTrashExpiry();

  if (options->serve) {
    // Testing aid: the dialogs answer from a list a test prepared instead of asking a person,
    // who is not there in this mode. Only here: the window always asks through the desktop.
    if (const QString list = qEnvironmentVariable("PLURO_TEST_DIALOG_ANSWERS"); !list.isEmpty()) {
      QString listError;
      auto scripted = ScriptedFileDialogs::fromFile(list, &listError);
      if (!scripted) {
        std::cerr << "pluro: No se pudo leer PLURO_TEST_DIALOG_ANSWERS: " << listError.toStdString() << std::endl;
        return 1;
      }
      services.setFileDialogs(std::move(scripted));
    }
    // Testing aid: the maker's pages are written to a file instead of opening a browser.
    if (const QString log = qEnvironmentVariable("PLURO_TEST_OPENED_LINKS"); !log.isEmpty())
      services.setOpener(std::make_unique<FileLogOpener>(log));
    ServeServer server(services.core());
    QString listenError;
    if (!server.listen(options->port, &listenError)) {
      std::cerr << "pluro: No se pudo escuchar en 127.0.0.1: " << listenError.toStdString() << std::endl;
      return 1;
    }
    // A later launch on the same data folder hands its pluro: addresses to this run, whose
    // clients hear them as deep-link events, as the window would.
    instance.listen([&](const QStringList& addresses) { services.deepLinks().deliver(addresses); });
    std::cout << "PLURO_SERVE_URL=" << server.pageUrl().toStdString() << std::endl;
    return app.exec();
  }

  MainWindow window(services);
  instance.listen([&](const QStringList& addresses) {
    services.deepLinks().deliver(addresses);
    window.show();
    window.raise();
    window.activateWindow();
  });
  bool firstLoad = true;
  QObject::connect(&window, &MainWindow::interfaceLoaded, &app, [&](bool ok) {
    if (firstLoad && !ok) {
      std::cerr << "pluro: No se pudo mostrar la interfaz en la ventana" << std::endl;
      QCoreApplication::exit(1);
    }
    firstLoad = false;
  });
  window.show();
  window.load();
  return app.exec();
}
