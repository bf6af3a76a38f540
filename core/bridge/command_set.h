#pragma once
// The one way to declare commands. Each declaration gives the command's name, its arguments,
// the shape of its answer (bridge/shape.h), what it does to stored data (reads or writes) and
// where it runs; store commands and rules get the optional `now`
// argument (epoch ms; the core's clock when absent) so every row one call writes shares one
// time. The store lane's transaction is not the declaration's business: the dispatcher
// wraps every store command in one, whenever it was registered.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/time_source.h"
#include "bridge/registry.h"

namespace pluro::bridge {

// What a handler receives: the checked arguments and the call's one current time.
struct Call {
  const json& args;
  std::int64_t now;
};

// A declaring helper: it may go once the commands are declared; they keep only the clock.
class CommandSet {
 public:
  CommandSet(Registry& registry, const base::Clock& clock) : registry_(registry), clock_(clock) {}

  // Store commands, run one at a time on the store lane.
  void read(std::string name, std::vector<Arg> args, Shape answer, std::function<json(const Call&)> body);
  void write(std::string name, std::vector<Arg> args, Shape answer, std::function<json(const Call&)> body);
  // A read whose answer is long enough to be written straight to JSON text.
  void readText(std::string name, std::vector<Arg> args, Shape answer, std::function<JsonText(const Call&)> body);
  // A rule computed from its arguments alone (and the time), answered on the caller's thread.
  void pure(std::string name, std::vector<Arg> args, Shape answer, std::function<json(const Call&)> body);
  // A command of the desktop platform: its lane and access as given, no `now`.
  void platform(std::string name, std::vector<Arg> args, Shape answer, Lane lane, Access access, Handler body);
  // The same with an answer written as JSON text, for answers whose members must keep their
  // order (a JSON tree sorts them by key).
  void platformText(std::string name, std::vector<Arg> args, Shape answer, Lane lane, Access access, TextHandler body);

  // A named record that answers refer to with shape::record(name).
  void record(std::string name, Shape shape) { registry_.addRecord(std::move(name), std::move(shape)); }

  // A rule for every argument member called `name`, for the domain's own values.
  void memberRule(std::string name, MemberRule rule) { registry_.conventions().add(std::move(name), std::move(rule)); }

  const base::Clock& clock() const { return clock_; }

 private:
  void add(std::string name, std::vector<Arg> args, Shape answer, Lane lane, Access access,
           std::function<json(const Call&)> body);

  Registry& registry_;
  const base::Clock& clock_;
};

}  // namespace pluro::bridge
