#pragma once
// The command line over the core: the same store, commands and rules as the window, without
// a display.
//
//   pluro add TEXT [--space NAME] [--due WHEN] [--json]
//   pluro list [--space NAME] [--json]
//   pluro done ID [--json]
//   pluro export --json FILE
//   pluro spaces [--json]
//   pluro sync [--json]
// each also with --data-dir DIR (before or after the subcommand) and --help.
//
// Exit codes: 0 done; 1 refused (an unknown id or space, nothing to export, no session, any
// failure of the core or the service); 2 a usage error (unknown option, missing or malformed
// value, an argument the core's bridge refuses before running anything).

namespace pluro::host::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitRefused = 1;
inline constexpr int kExitUsage = 2;

// Whether the arguments ask for a subcommand: the first argument that is not --data-dir (with
// its value) is one of the subcommands' names, exactly. An address such as pluro://task/… never is.
bool isCommandLine(int argc, char** argv);

// Runs the subcommand and answers the process's exit code. Creates no GUI object; only `sync`
// makes a QCoreApplication, which the desktop's credential store needs.
int run(int& argc, char** argv);

}  // namespace pluro::host::cli
