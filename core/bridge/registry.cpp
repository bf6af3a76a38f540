/*
 * Holds the commands and records by name, checks arguments against a command's declaration, and
 * turns whatever a handler returns or throws into an Answer. A call goes through find,
 * checkArguments and invoke in that order; run does all three, and the dispatcher calls them
 * separately so that invoke can happen on another thread. The text helpers supply the words for
 * refusals and for the description. Registration is strict: a repeated name throws.
 */
#include "bridge/registry.h"

namespace pluro::bridge {

// The last two values are required and nullable. A required argument must be there and not null,
// an optional one may be missing or null, and a nullable one must be there but may be null.
Arg required(std::string name, ArgType type) { return {std::move(name), type, true, false}; }
Arg optional(std::string name, ArgType type) { return {std::move(name), type, false, true}; }
Arg nullable(std::string name, ArgType type) { return {std::move(name), type, true, true}; }

// An argument with its own check also leaves the naming conventions, contents included, so the
// check has to cover all that matters about the value.
Arg checked(Arg arg, MemberRule check) {
  arg.check = std::move(check);
  return arg;
}

// Leaves the conventions with nothing in their place: only presence, null and type are still
// tested.
Arg exempt(Arg arg) {
  arg.exempt = true;
  return arg;
}

// The comparison is exact, including case. With the values "a" and "b", the text "c" is refused
// with a message ending in "a, b".
MemberRule oneOf(std::vector<std::string> values) {
  return [values = std::move(values)](std::string_view name, const json& value) -> std::optional<std::string> {
    if (!value.is_string()) return std::nullopt;
    for (const auto& v : values) {
      if (v == value.get_ref<const std::string&>()) return std::nullopt;
    }
    std::string list;
    for (const auto& v : values) list += (list.empty() ? "" : ", ") + v;
    return "El argumento «" + std::string(name) + "» debe ser uno de: " + list;
  };
}

Answer Answer::success(json value) {
  Answer answer;
  answer.ok = true;
  answer.value = std::move(value);
  return answer;
}
// A present text, even an empty one, marks the answer as already written JSON; valueJson and
// serialize then ignore value.
Answer Answer::successText(std::string text) {
  Answer answer;
  answer.ok = true;
  answer.text = std::move(text);
  return answer;
}
// With no status and null data, both members are left out of the JSON.
Answer Answer::failure(std::string error, std::string code) {
  return failure(std::move(error), base::Failure{std::move(code), std::nullopt, nullptr});
}
Answer Answer::failure(std::string error, base::Failure details) {
  Answer answer;
  answer.error = std::move(error);
  answer.code = std::move(details.code);
  answer.status = details.status;
  answer.data = std::move(details.data);
  return answer;
}
Answer Answer::failureOf(const std::exception& error) { return failure(error.what(), base::failureOf(error)); }

// Parsing throws if the text is not valid JSON, so a text handler must produce a complete JSON
// value.
json Answer::valueJson() const { return text ? json::parse(*text) : value; }

json Answer::toJson() const {
  if (ok) return {{"ok", true}, {"value", valueJson()}};
  json out = {{"ok", false}, {"error", error}, {"code", code}};
  if (status) out["status"] = *status;
  if (!data.is_null()) out["data"] = data;
  return out;
}

// Built as a string so that a text answer is inserted exactly as written, without being parsed and
// with its members in their order. A null id pointer leaves the id out; id 7 with the value true
// gives {"id":7,"ok":true,"value":true}.
std::string Answer::serialize(const json* id) const {
  // The replace mode puts a substitute character where text is not valid UTF-8; the default mode
  // would throw while the answer is being written.
  const auto dump = [](const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); };
  std::string out = "{";
  if (id) out += "\"id\":" + dump(*id) + ",";
  if (!ok) {
    out += R"("ok":false,"error":)" + dump(error) + R"(,"code":)" + dump(code);
    if (status) out += R"(,"status":)" + std::to_string(*status);
    if (!data.is_null()) out += R"(,"data":)" + dump(data);
    return out + "}";
  }
  out += R"("ok":true,"value":)";
  out += text ? *text : dump(value);
  return out + "}";
}

namespace {

// These words complete the sentence "debe ser …" shown to the user; argTypeName gives the separate
// names used in the description.
const char* typeName(ArgType type) {
  switch (type) {
    case ArgType::Text: return "un texto";
    case ArgType::Integer: return "un número entero";
    case ArgType::Number: return "un número";
    case ArgType::Boolean: return "un booleano";
    case ArgType::Object: return "un objeto";
    case ArgType::Array: return "una lista";
    case ArgType::Any: return "un valor";
  }
  return "un valor";
}

bool fits(const json& value, ArgType type) {
  switch (type) {
    case ArgType::Text: return value.is_string();
    case ArgType::Integer:
      if (value.is_number_integer()) return true;
      // JavaScript has one number type; 3.0 is accepted as the integer 3.
      // Only a whole number inside the 64-bit range converts: converting one outside it is
      // undefined, and a text like 1e24 must be refused, not wrapped.
      if (!value.is_number_float()) return false;
      {
        const double d = value.get<double>();
        constexpr double kLimit = 9223372036854775808.0;  // 2^63
        // The range is tested before the cast, which is evaluated only if both bounds hold. The
        // upper bound is exclusive because 2^63 is one more than the largest 64-bit integer. 3.5
        // becomes 3 and differs, so it is refused; NaN fails the first comparison.
        return d >= -kLimit && d < kLimit && d == static_cast<double>(static_cast<long long>(d));
      }
    case ArgType::Number: return value.is_number();
    case ArgType::Boolean: return value.is_boolean();
    case ArgType::Object: return value.is_object();
    case ArgType::Array: return value.is_array();
    case ArgType::Any: return true;
  }
  return false;
}

}  // namespace

std::string unknownCommandText(std::string_view name) { return "Comando desconocido: " + std::string(name); }

void Registry::add(Command command) {
  // Copied because the command is moved on insertion, and the name is still needed as the key and
  // for the error text.
  std::string name = command.name;
  // Points at this registry's own table, so rules added after the command still apply, and the
  // registry must stay at its address while its commands are in use.
  if (command.conventional) command.conventions = &conventions_;
  if (!commands_.emplace(name, std::move(command)).second) {
    throw std::logic_error("command registered twice: " + name);
  }
}

void Registry::addRecord(std::string name, Shape shape) {
  if (shape.type != ShapeType::Object) throw std::logic_error("a record's shape is an object: " + name);
  const std::string key = name;
  if (!records_.emplace(std::move(name), std::move(shape)).second) {
    throw std::logic_error("record declared twice: " + key);
  }
}

const Command* Registry::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<const Command*> Registry::commands() const {
  std::vector<const Command*> list;
  for (const auto& [name, command] : commands_) list.push_back(&command);
  return list;
}

// These names, like those of laneName and accessName, go into the output of describe, so changing
// one changes what its readers see.
const char* argTypeName(ArgType type) {
  switch (type) {
    case ArgType::Text: return "text";
    case ArgType::Integer: return "integer";
    case ArgType::Number: return "number";
    case ArgType::Boolean: return "boolean";
    case ArgType::Object: return "object";
    case ArgType::Array: return "array";
    case ArgType::Any: return "any";
  }
  return "any";
}

const char* laneName(Lane lane) {
  switch (lane) {
    case Lane::Immediate: return "immediate";
    case Lane::Store: return "store";
    case Lane::Blocking: return "blocking";
  }
  return "store";
}

const char* accessName(Access access) { return access == Access::Read ? "read" : "write"; }

std::vector<std::string> Registry::names() const {
  std::vector<std::string> names;
  for (const auto& [name, command] : commands_) names.push_back(name);
  return names;
}

// Goes from presence to null to type to the argument's own check, and returns the first failure.
// The conventions come last, over the whole object, so by then every declared argument has passed
// its type test.
std::optional<std::string> Registry::checkArguments(const Command& command, const json& args) {
  if (!args.is_object()) {
    return "Los argumentos de " + command.name + " deben ser un objeto JSON";
  }
  for (const auto& arg : command.args) {
    auto it = args.find(arg.name);
    if (it == args.end()) {
      if (arg.required) return "Falta el argumento «" + arg.name + "» de " + command.name;
      continue;
    }
    if (it->is_null()) {
      // An argument of type Any takes null even when it is not marked nullable.
      if (arg.nullable || arg.type == ArgType::Any) continue;
      return "El argumento «" + arg.name + "» de " + command.name + " no puede ser nulo";
    }
    if (!fits(*it, arg.type)) {
      return "El argumento «" + arg.name + "» de " + command.name + " debe ser " + typeName(arg.type);
    }
    // A check is reached only with a value that is not null and has the declared type.
    if (arg.check) {
      if (auto problem = arg.check(arg.name, *it)) return problem;
    }
  }
  if (command.conventions) {
    std::vector<std::string> skip;
    for (const auto& arg : command.args) {
      // With a plain "id" and a checked "priority", the list is just "priority": the conventions
      // judge "id" and leave the other alone.
      if (arg.exempt || arg.check) skip.push_back(arg.name);
    }
    return command.conventions->check(args, skip);
  }
  return std::nullopt;
}

// Expects arguments that checkArguments has accepted. Handler exceptions become failure answers
// here, which matters on the worker threads, where nothing above would catch them.
Answer Registry::invoke(const Command& command, const json& args) {
  try {
    if (command.textHandler) return Answer::successText(command.textHandler(args).text);
    return Answer::success(command.handler(args));
  } catch (const std::exception& error) {
    return Answer::failureOf(error);
  } catch (...) {
    // Something thrown that is not a std::exception carries no readable text, so the answer names
    // only the command.
    return Answer::failure("Error interno en " + command.name, base::failure::kInternal);
  }
}

// Runs on the calling thread whatever the command's lane, and without the dispatcher's store scope
// around it.
Answer Registry::run(std::string_view name, const json& args) const {
  const Command* command = find(name);
  if (!command) return Answer::failure(unknownCommandText(name), base::failure::kUnknownCommand);
  if (auto problem = checkArguments(*command, args)) {
    return Answer::failure(*problem, base::failure::kInvalidArguments);
  }
  return invoke(*command, args);
}

}  // namespace pluro::bridge
