/*
 * Wraps each command's body in a handler for the bridge's registry, so that the body gets an `Op`
 * opened for that one call instead of the raw call. Registering only stores the handler; the body
 * runs later, with the call's arguments and time. Handlers hold the services by reference, so
 * these must outlive them.
 */
#include "work/commands.h"

#include "bridge/args.h"
#include "work/activities/activity_store.h"

namespace pluro::work {

Commands::Commands(bridge::Registry& registry, WorkServices& services)
    : set_(registry, services.store.clock()), services_(services) {}

namespace {
// Dereferences the zone on each call, so it must be set before a command runs, though not yet when
// one is registered.
Op open(WorkServices& services, std::int64_t now) {
  return Op{services.store.db(), now, services.events, services.repeat, *services.zone};
}
}  // namespace

void Commands::read(std::string name, std::vector<bridge::Arg> args, bridge::Shape answer, Body body) {
  set_.read(std::move(name), std::move(args), std::move(answer),
            [&services = services_, body = std::move(body)](const bridge::Call& call) {
              Op op = open(services, call.now);
              return body(op, call.args);
            });
}

void Commands::write(std::string name, std::vector<bridge::Arg> args, bridge::Shape answer, Body body) {
  set_.write(std::move(name), std::move(args), std::move(answer),
             [&services = services_, body = std::move(body)](const bridge::Call& call) {
               Op op = open(services, call.now);
               return body(op, call.args);
             });
}

void Commands::readText(std::string name, std::vector<bridge::Arg> args, bridge::Shape answer,
                        std::function<bridge::JsonText(Op&, const json&)> body) {
  set_.readText(std::move(name), std::move(args), std::move(answer),
                [&services = services_, body = std::move(body)](const bridge::Call& call) {
                  Op op = open(services, call.now);
                  return body(op, call.args);
                });
}

void Commands::pure(std::string name, std::vector<bridge::Arg> args, bridge::Shape answer,
                    std::function<json(const json&, std::int64_t)> body) {
  // No `Op` is opened here: the body works from its arguments and the call's time alone.
  set_.pure(std::move(name), std::move(args), std::move(answer),
            [body = std::move(body)](const bridge::Call& call) { return body(call.args, call.now); });
}

void Commands::onActivity(std::string name, std::vector<bridge::Arg> args, bridge::Shape answer,
                          std::function<json(Op&, const json&, const Task&)> body) {
  // `id` goes first, so a caller lists only its further arguments; the answer becomes nullable
  // because an unknown id yields null without running the body.
  args.insert(args.begin(), bridge::required("id", bridge::ArgType::Text));
  write(std::move(name), std::move(args), bridge::shape::nullable(std::move(answer)),
        [body = std::move(body)](Op& op, const json& a) -> json {
          // Read before the body runs, so the body holds the record as it was before its own
          // changes.
          auto task = getTaskWithTags(op, bridge::text(a, "id"));
          if (!task) return nullptr;
          return body(op, a, *task);
        });
}

}  // namespace pluro::work
