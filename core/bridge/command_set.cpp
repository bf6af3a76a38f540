/*
 * Turns each short declaration into one registry entry, fixing the lane, the access and the kind
 * of handler on the way. read, write and pure go through add, which wraps the body so that it
 * receives a Call with the time already resolved; readText builds the same wrapper for a text
 * answer. The two platform forms pass their handler on as given. Nothing runs here: the wrappers
 * are called later by Registry::invoke.
 */
#include "bridge/command_set.h"

#include "bridge/args.h"

namespace pluro::bridge {

namespace {
// The call's time: the `now` argument when given, else the clock's.
std::int64_t nowOf(const base::Clock& clock, const json& args) {
  return optionalInteger(args, "now").value_or(clock.nowMs());
}
}  // namespace

void CommandSet::add(std::string name, std::vector<Arg> args, Shape answer, Lane lane, Access access,
                     std::function<json(const Call&)> body) {
  // Appended after the declared arguments, so it comes last in the description, and being optional
  // it may be missing or null.
  args.push_back(optional("now", ArgType::Integer));
  // The clock is captured by reference to the object itself, not through this CommandSet, so it
  // must outlive the registered commands.
  registry_.add({std::move(name), std::move(args), std::move(answer), lane, access,
                 [&clock = clock_, body = std::move(body)](const json& a) {
                   // Call refers to the arguments without copying them, so a body must not keep
                   // the Call after it returns.
                   return body(Call{a, nowOf(clock, a)});
                 },
                 nullptr, true});
}

void CommandSet::read(std::string name, std::vector<Arg> args, Shape answer, std::function<json(const Call&)> body) {
  add(std::move(name), std::move(args), std::move(answer), Lane::Store, Access::Read, std::move(body));
}

void CommandSet::write(std::string name, std::vector<Arg> args, Shape answer, std::function<json(const Call&)> body) {
  add(std::move(name), std::move(args), std::move(answer), Lane::Store, Access::Write, std::move(body));
}

void CommandSet::pure(std::string name, std::vector<Arg> args, Shape answer, std::function<json(const Call&)> body) {
  add(std::move(name), std::move(args), std::move(answer), Lane::Immediate, Access::Read, std::move(body));
}

void CommandSet::readText(std::string name, std::vector<Arg> args, Shape answer,
                          std::function<JsonText(const Call&)> body) {
  args.push_back(optional("now", ArgType::Integer));
  // The plain handler stays null: Registry::invoke picks the text handler when there is one.
  registry_.add({std::move(name), std::move(args), std::move(answer), Lane::Store, Access::Read, nullptr,
                 [&clock = clock_, body = std::move(body)](const json& a) {
                   return body(Call{a, nowOf(clock, a)});
                 },
                 true});
}

void CommandSet::platform(std::string name, std::vector<Arg> args, Shape answer, Lane lane, Access access,
                          Handler body) {
  registry_.add({std::move(name), std::move(args), std::move(answer), lane, access, std::move(body), nullptr});
}

void CommandSet::platformText(std::string name, std::vector<Arg> args, Shape answer, Lane lane, Access access,
                              TextHandler body) {
  registry_.add({std::move(name), std::move(args), std::move(answer), lane, access, nullptr, std::move(body)});
}

}  // namespace pluro::bridge
