/*
 * Checks the path of a command from its name and JSON arguments to its answer, and the delivery of
 * events to listeners. The registry finds the command by exact name, checks the arguments against
 * its declaration and only then runs the handler, turning a refusal or a CommandError into an
 * answer. The dispatcher puts store commands in a queue in front of that, so their handlers never
 * overlap. The event bus is tested apart: a listener that throws must not silence the others, and
 * a hold keeps events back until it is released.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bridge/dispatcher.h"
#include "bridge/events.h"
#include "bridge/registry.h"

using namespace pluro::bridge;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The handlers capture this object, so it has to stay in place while its registry is in use; the
// atomic counter already rules out copying it. runs goes up before a handler does anything else,
// so 0 means that no counting handler was entered.
struct CountingRegistry {
  Registry registry;
  std::atomic<int> runs{0};

  CountingRegistry() {
    registry.add({"keychain_set",
                  {required("key", ArgType::Text), required("value", ArgType::Text)},
                  shape::text(),
                  Lane::Immediate,
                  Access::Write,
                  [this](const json& args) {
                    ++runs;
                    return json(args["key"].get<std::string>() + "=" + args["value"].get<std::string>());
                  }});
    // Mixes the three kinds of argument: required, nullable (must be present but may be null) and
    // optional (may be left out).
    registry.add(
        {"addReminder",
         {required("taskId", ArgType::Text), required("amount", ArgType::Integer), nullable("dueAt", ArgType::Integer),
          optional("now", ArgType::Integer), optional("tags", ArgType::Array), optional("flag", ArgType::Boolean)},
         shape::integer(),
         Lane::Store,
         Access::Write,
         [this](const json& args) {
           ++runs;
           return json(args["amount"].get<long long>());
         }});
    registry.add({"failing", {}, shape::null(), Lane::Store, Access::Write, [](const json&) -> json {
                    throw CommandError("No se pudo: disco lleno");
                  }});
  }
};

}  // namespace

TEST(Registry, RefusesArgumentsThatDoNotFitBeforeTheHandlerRuns) {
  struct Case {
    const char* command;
    json args;
    const char* error;  // empty = accepted
  };
  // Whole numbers count by value, not by spelling: 3.0 passes and 3.5 does not. 1.7e24 and -1e300
  // have no fraction but do not fit in 64 bits, so they are refused too. An undeclared extra
  // member is let through, dueAt may be null but not absent, and an optional argument may be null.
  const std::vector<Case> cases = {
      {"keychain_set", {{"key", "k"}, {"value", "v"}}, ""},
      {"keychain_set", {{"key", "k"}}, "Falta el argumento «value» de keychain_set"},
      {"keychain_set", {{"key", "k"}, {"value", 5}}, "El argumento «value» de keychain_set debe ser un texto"},
      {"keychain_set", {{"key", "k"}, {"value", nullptr}}, "El argumento «value» de keychain_set no puede ser nulo"},
      {"keychain_set", json::array({"k", "v"}), "Los argumentos de keychain_set deben ser un objeto JSON"},
      {"keychain_set", {{"key", "k"}, {"value", "v"}, {"extra", 1}}, ""},
      {"addReminder", {{"taskId", "t"}, {"amount", 3}, {"dueAt", nullptr}}, ""},
      {"addReminder", {{"taskId", "t"}, {"amount", 3.0}, {"dueAt", 5}}, ""},
      {"addReminder", {{"taskId", "t"}, {"amount", 3.5}, {"dueAt", 5}}, "debe ser un número entero"},
      {"addReminder", {{"taskId", "t"}, {"amount", 3.0}, {"dueAt", 1.7e24}}, "debe ser un número entero"},
      {"addReminder", {{"taskId", "t"}, {"amount", -1e300}, {"dueAt", 5}}, "debe ser un número entero"},
      {"addReminder", {{"taskId", "t"}, {"amount", "3"}, {"dueAt", 5}}, "debe ser un número entero"},
      {"addReminder", {{"taskId", "t"}, {"amount", 3}}, "Falta el argumento «dueAt»"},
      {"addReminder", {{"taskId", "t"}, {"amount", 3}, {"dueAt", 1}, {"now", nullptr}}, ""},
      {"addReminder", {{"taskId", "t"}, {"amount", 3}, {"dueAt", 1}, {"tags", {{"a", 1}}}}, "debe ser una lista"},
      {"addReminder", {{"taskId", "t"}, {"amount", 3}, {"dueAt", 1}, {"flag", 1}}, "debe ser un booleano"},
  };
  for (const auto& c : cases) {
    // A new fixture for each case, so the counter speaks of that case alone.
    CountingRegistry fixture;
    Answer answer = fixture.registry.run(c.command, c.args);
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(answer.ok) << c.args.dump() << " -> " << answer.error;
      EXPECT_EQ(fixture.runs, 1);
    } else {
      EXPECT_FALSE(answer.ok) << c.args.dump();
      EXPECT_THAT(answer.error, HasSubstr(c.error));
      EXPECT_EQ(fixture.runs, 0) << "the handler ran for " << c.args.dump();
    }
  }
}

TEST(Registry, NamesAreExactAndCaseSensitive) {
  CountingRegistry fixture;
  // Differences in case, a trailing blank and an empty name are all unknown commands: nothing is
  // trimmed or folded before the search.
  for (const char* name : {"Keychain_set", "KEYCHAIN_SET", "keychain_set ", "keychainSet", ""}) {
    Answer answer = fixture.registry.run(name, {{"key", "k"}, {"value", "v"}});
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_EQ(answer.error, std::string("Comando desconocido: ") + name);
  }
  EXPECT_EQ(fixture.runs, 0);
  // Names come sorted, not in the order of registration, where keychain_set was the first.
  EXPECT_THAT(fixture.registry.names(), ElementsAre("addReminder", "failing", "keychain_set"));
  // Registering a name twice throws instead of replacing the earlier command.
  EXPECT_THROW(fixture.registry.add(
                   {"failing", {}, shape::null(), Lane::Store, Access::Write, [](const json&) { return json(); }}),
               std::logic_error);
}

TEST(Registry, AnswersCarryTheValueOrTheHandlersTextUnchanged) {
  CountingRegistry fixture;
  EXPECT_EQ(fixture.registry.run("keychain_set", {{"key", "a"}, {"value", "b"}}).toJson(),
            json({{"ok", true}, {"value", "a=b"}}));
  // A CommandError's text reaches the caller as it is, with the code "refused" added.
  EXPECT_EQ(fixture.registry.run("failing", json::object()).toJson(),
            json({{"ok", false}, {"error", "No se pudo: disco lleno"}, {"code", "refused"}}));
}

TEST(Dispatcher, RunsStoreCommandsOneAtATimeInArrivalOrder) {
  Registry registry;
  // A plain vector with no lock: it depends on the very thing under test, that handlers run one at
  // a time.
  std::vector<int> order;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  registry.add(
      {"step", {required("n", ArgType::Integer)}, shape::null(), Lane::Store, Access::Write, [&](const json& args) {
         // A count above 1 means that a handler came in before another had left; the short sleep
         // widens the window in which that would be noticed.
         if (++inside > 1) overlapped = true;
         std::this_thread::sleep_for(std::chrono::milliseconds(1));
         order.push_back(args["n"].get<int>());
         --inside;
         return json(nullptr);
       }});
  Dispatcher dispatcher(registry);
  std::atomic<int> answered{0};
  for (int i = 0; i < 20; ++i) dispatcher.dispatch("step", {{"n", i}}, [&](Answer) { ++answered; });
  // This call waits for its answer and arrives last, so when it returns the twenty before it have
  // run and been answered. Its own answer is not counted, hence 20 there and 21 steps in the
  // order.
  EXPECT_TRUE(dispatcher.call("step", {{"n", 20}}).ok);
  EXPECT_EQ(answered, 20);
  EXPECT_FALSE(overlapped);
  std::vector<int> expected;
  for (int i = 0; i <= 20; ++i) expected.push_back(i);
  EXPECT_EQ(order, expected);

  // A refused argument must not reach the handler, so the order stays at 21 entries.
  Answer refused = dispatcher.call("step", {{"n", "x"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(order.size(), 21u);
}

TEST(EventBus, AThrowingListenerIsLoggedAndTheOthersStillHearTheEvent) {
  std::vector<std::string> logged;
  EventBus bus([&](const std::string& line) { logged.push_back(line); });
  std::vector<std::string> heard;
  auto first = bus.subscribe([&](const std::string& name, const json&) { heard.push_back("first " + name); });
  // The listener that throws sits between the other two, so the third one hearing the event shows
  // that delivery goes on past it.
  bus.subscribe([](const std::string&, const json&) { throw std::runtime_error("boom"); });
  bus.subscribe([&](const std::string& /*name*/, const json& payload) {
    heard.push_back("third " + (payload.is_object() ? payload.value("tipo", "") : std::string()));
  });
  bus.publish(event::kActivityChange, {{"tipo", "varias"}});
  EXPECT_THAT(heard, ElementsAre("first activity-change", "third varias"));
  EXPECT_THAT(logged, ElementsAre("Error avisando de un cambio de actividad: boom"));

  // subscribe() returns the function that ends that subscription.
  first();  // unsubscribe
  heard.clear();
  bus.publish(event::kAfterSync, nullptr);
  // A null payload gives the third listener an empty text, which leaves only the blank after its
  // name.
  EXPECT_THAT(heard, ElementsAre("third "));
}

TEST(EventBus, AHoldDeliversOnReleaseAndDropsOtherwise) {
  EventBus bus;
  std::vector<std::string> heard;
  bus.subscribe([&](const std::string& name, const json&) { heard.push_back(name); });
  {
    EventBus::Hold hold(bus);
    bus.publish("first", nullptr);
    {
      // Releasing the inner hold delivers nothing yet: "second" joins "first" under the outer one,
      // and both go out in order when that is released.
      EventBus::Hold inner(bus);  // the outer hold keeps holding
      bus.publish("second", nullptr);
      inner.release();
    }
    EXPECT_TRUE(heard.empty());
    hold.release();
  }
  EXPECT_THAT(heard, ElementsAre("first", "second"));
  {
    // Leaving the block without release() discards what was held, and the event published
    // afterwards is delivered at once.
    EventBus::Hold dropped(bus);
    bus.publish("rolled back", nullptr);
  }
  bus.publish("after", nullptr);
  EXPECT_THAT(heard, ElementsAre("first", "second", "after"));
}
