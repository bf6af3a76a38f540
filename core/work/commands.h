#pragma once
// How the work domains declare their commands: store commands receive the operation
// context (the open database, the call's one time, the event bus), rules receive the time.
// Each domain's commands.cpp only maps arguments to its functions through these.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bridge/command_set.h"
#include "work/context.h"

namespace pluro::work {

struct Task;

// A declaring helper: it may go once the commands are declared; they keep only the services.
class Commands {
 public:
  using json = nlohmann::json;
  using Body = std::function<json(Op&, const json&)>;

  Commands(bridge::Registry& registry, WorkServices& services);

  void read(std::string name, std::vector<bridge::Arg> args, bridge::Shape answer, Body body);
  void write(std::string name, std::vector<bridge::Arg> args, bridge::Shape answer, Body body);
  void readText(std::string name, std::vector<bridge::Arg> args, bridge::Shape answer,
                std::function<bridge::JsonText(Op&, const json&)> body);
  void pure(std::string name, std::vector<bridge::Arg> args, bridge::Shape answer,
            std::function<json(const json&, std::int64_t now)> body);
  // A write on the live activity named by the `id` argument (added first), loaded with its
  // tags; answers null without calling `body` when there is none, so its answer is nullable.
  void onActivity(std::string name, std::vector<bridge::Arg> args, bridge::Shape answer,
                  std::function<json(Op&, const json&, const Task&)> body);

  // A named record that answers refer to with bridge::shape::record(name).
  void record(std::string name, bridge::Shape shape) { set_.record(std::move(name), std::move(shape)); }

  // A rule for every argument member called `name` (see bridge/conventions.h).
  void memberRule(std::string name, bridge::MemberRule rule) { set_.memberRule(std::move(name), std::move(rule)); }

  WorkServices& services() { return services_; }

 private:
  bridge::CommandSet set_;
  WorkServices& services_;
};

}  // namespace pluro::work
