#pragma once
// The one registry of bridge commands. A command has an exact, case-sensitive name, the
// list of its named arguments with their JSON types, the shape of its answer (bridge/shape.h),
// the lane it runs on and a handler `json -> json`. Arguments are checked before the handler
// runs, so a missing or mistyped argument fails with a descriptive text (code
// `invalid_arguments`) and changes nothing. A handler fails by throwing: CommandError carries
// a text meant for the user and its code, any other exception its own message with the code
// `internal`.

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "bridge/conventions.h"
#include "bridge/shape.h"

namespace pluro::bridge {

using json = nlohmann::json;

enum class ArgType { Text, Integer, Number, Boolean, Object, Array, Any };

struct Arg {
  std::string name;
  ArgType type;
  bool required = true;
  bool nullable = false;
  // A rule of this argument's own, checked after its type (an enumeration, say).
  MemberRule check{};
  // Left out of the naming conventions: a text that only looks like one of their names.
  bool exempt = false;
};

// Shorthands for argument lists.
Arg required(std::string name, ArgType type);
Arg optional(std::string name, ArgType type);
Arg nullable(std::string name, ArgType type);  // required, but null is accepted
// The argument with a rule of its own.
Arg checked(Arg arg, MemberRule check);
// The argument left out of the naming conventions (checked by its command instead).
Arg exempt(Arg arg);
// A rule admitting only the listed texts.
MemberRule oneOf(std::vector<std::string> values);

// Whether a command changes stored data. A reading store command runs in a deferred
// transaction, which never takes the write lock; a writing one in an immediate transaction.
enum class Access { Read, Write };

// Where a command runs.
enum class Lane {
  Immediate,  // on the calling thread, to completion (short platform commands)
  Store,      // on the core's serial executor: every store operation, one at a time
  Blocking,   // on the worker pool: waits, transfers, file work
};

// A failure's text travels with its code (base/errors.h); the type belongs to the domain.
using base::CommandError;

// A value already written as JSON text. Long lists are answered this way: building a JSON
// tree of ten thousand records costs more than reading them from the database.
struct JsonText {
  std::string text;
};

using Handler = std::function<json(const json& args)>;
using TextHandler = std::function<JsonText(const json& args)>;

struct Command {
  std::string name;
  std::vector<Arg> args;
  Shape answer;  // what the handler answers when it succeeds
  Lane lane = Lane::Store;
  Access access = Access::Write;
  Handler handler{};  // one of the two
  TextHandler textHandler{};
  // Whether the naming conventions check the arguments (every command declared through
  // CommandSet but the platform's, whose arguments are paths, addresses and keys).
  bool conventional = false;
  const Conventions* conventions = nullptr;  // set by the registry for a conventional command
};

// The outcome of one call: a JSON value (as a tree, or as text from a text handler) or a
// failure: its text, its code (base::failure) and, when known, the HTTP status and details.
struct Answer {
  bool ok = false;
  json value;                       // null when the value came as text
  std::optional<std::string> text;  // the value as JSON text, from a text handler
  std::string error;                // the failure's text, shown to the user
  std::string code;                 // the failure's code; empty on success
  std::optional<long> status;       // a failed service answer's HTTP status
  json data;                        // the failure's details (an object), or null

  static Answer success(json value);
  static Answer successText(std::string text);
  static Answer failure(std::string error, std::string code);
  static Answer failure(std::string error, base::Failure details);
  // The failure of an exception: its message, and the code it carries (`internal` unless
  // it is a CommandError).
  static Answer failureOf(const std::exception& error);
  // The value as a tree, parsing the text form when that is what the command produced.
  json valueJson() const;
  // {"ok":true,"value":…} or {"ok":false,"error":"text","code":"…"} with "status" and
  // "data" when the failure has them.
  json toJson() const;
  // The same as JSON text, with an "id" member first when given; never builds a tree from
  // a text value.
  std::string serialize(const json* id = nullptr) const;
};

class Registry {
 public:
  // Adds a command; a second command of the same name is a programming error.
  void add(Command command);
  const Command* find(std::string_view name) const;
  // Every registered name, sorted.
  std::vector<std::string> names() const;

  // The failure text for arguments that do not fit the command, or nothing when they fit
  // (answered with the code `invalid_arguments`).
  static std::optional<std::string> checkArguments(const Command& command, const json& args);

  // Every command, sorted by name.
  std::vector<const Command*> commands() const;

  // Declares a named record that answers refer to (shape::record(name)); its shape is an
  // object. A second record of the same name is a programming error.
  void addRecord(std::string name, Shape shape);
  const RecordShapes& records() const { return records_; }

  // The rules of argument names for conventional commands; domains add theirs before the
  // first call.
  Conventions& conventions() { return conventions_; }

  // Looks the command up, checks the arguments and runs the handler on this thread.
  Answer run(std::string_view name, const json& args) const;
  // Runs an already found command whose arguments were checked.
  static Answer invoke(const Command& command, const json& args);

 private:
  std::map<std::string, Command, std::less<>> commands_;
  RecordShapes records_;
  Conventions conventions_;
};

std::string unknownCommandText(std::string_view name);

// Names of the enumerations as the command description writes them.
const char* argTypeName(ArgType type);  // text, integer, number, boolean, object, array, any
const char* laneName(Lane lane);        // immediate, store, blocking
const char* accessName(Access access);  // read, write

}  // namespace pluro::bridge
