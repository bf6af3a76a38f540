// Native alarms: the waiting engine against a fake clock that the test moves by hand, the
// four bridge commands, and one real notification received by a D-Bus listener of the
// test's own (the binary runs inside its own session bus).

#include <gtest/gtest.h>

#include "qt_wait.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QObject>
#include <QTemporaryDir>
#include <QVariantMap>
#include <condition_variable>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "alarms/alarm_engine.h"
#include "bridge/registry.h"
#include "services.h"

using namespace pluro::host;
using nlohmann::json;

namespace {

constexpr std::int64_t kStart = 1'700'000'000'000;  // the fake wall clock's first reading
constexpr std::int64_t kSecond = 1000;

// A wall clock and a monotonic clock that only move when the test says so. Sleeps are
// measured on the monotonic one, as the real sleeps are; `jumpWall` changes the wall clock
// alone, like a user or a time daemon setting the system time.
class FakeTime final : public AlarmTime {
 public:
  std::int64_t nowMs() override {
    std::function<void()> hook;
    std::int64_t now;
    {
      std::lock_guard lock(mutex_);
      now = wall_;
      hook = std::exchange(onNextRead_, nullptr);
    }
    if (hook) hook();
    return now;
  }

  void sleepFor(std::int64_t ms, std::stop_token stop) override {
    std::unique_lock lock(mutex_);
    sleeps_.push_back(ms);
    const std::int64_t wakeAt = elapsed_ + ms;
    auto entry = wakeAts_.insert(wakeAt);
    changed_.wait(lock, stop, [&] { return elapsed_ >= wakeAt; });
    wakeAts_.erase(entry);
  }

  void advance(std::int64_t ms) {
    std::lock_guard lock(mutex_);
    elapsed_ += ms;
    wall_ += ms;
    changed_.notify_all();
  }

  void jumpWall(std::int64_t ms) {
    std::lock_guard lock(mutex_);
    wall_ += ms;
  }

  // Runs `hook` once, on the next reading of the wall clock, just after the value is taken.
  void onNextRead(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    onNextRead_ = std::move(hook);
  }

  // Sleepers whose time has not come yet; one whose time came counts as awake at once.
  std::size_t sleeping() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::distance(wakeAts_.upper_bound(elapsed_), wakeAts_.end()));
  }

  std::vector<std::int64_t> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::int64_t wall_ = kStart;
  std::int64_t elapsed_ = 0;
  std::multiset<std::int64_t> wakeAts_;
  std::vector<std::int64_t> sleeps_;
  std::function<void()> onNextRead_;
};

// Polls a condition that other threads make true; the bound only keeps a broken build from
// hanging, the outcome never depends on how fast the machine is.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 20000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// An engine on a fake clock with a notifier that records "title|body" and fails for any
// alarm titled "fails".
struct Harness {
  AlarmCounters counters;
  std::shared_ptr<FakeTime> time = std::make_shared<FakeTime>();
  std::mutex shownMutex;
  std::vector<std::string> shownList;
  std::unique_ptr<AlarmEngine> engine = std::make_unique<AlarmEngine>(
      counters,
      [this](const QString& title, const QString& body) {
        if (title == "fails") throw std::runtime_error("notification service gone");
        std::lock_guard lock(shownMutex);
        shownList.push_back((title + "|" + body).toStdString());
      },
      time);

  ~Harness() { engine.reset(); }  // before the counters and the clock it uses

  // Waits until every live task sleeps on the fake clock or has ended, so nothing is left to
  // happen until the test moves the clock.
  void settle() {
    ASSERT_TRUE(eventually([&] { return engine->activeTasks() == time->sleeping(); }))
        << engine->activeTasks() << " tasks, " << time->sleeping() << " sleeping";
  }

  std::vector<std::string> shown() {
    std::lock_guard lock(shownMutex);
    return shownList;
  }
};

Alarm alarm(std::int64_t at, const char* title) { return {at, title, QString("en ") + title}; }

using Shown = std::vector<std::string>;

}  // namespace

TEST(AlarmEngine, ShowsTheListInTheOrderReceivedWithoutSorting) {
  Harness h;
  h.engine->arm(AlarmChannel::Pomodoro, {alarm(kStart + 10 * kSecond, "A"), alarm(kStart + 5 * kSecond, "B")});
  h.settle();
  EXPECT_EQ(h.time->sleeps(), std::vector<std::int64_t>{10000});
  EXPECT_TRUE(h.shown().empty());

  h.time->advance(10 * kSecond);
  h.settle();
  // B was due before A but comes after it in the list: shown right after A.
  EXPECT_EQ(h.shown(), (Shown{"A|en A", "B|en B"}));
  EXPECT_EQ(h.engine->activeTasks(), 0u);
}

TEST(AlarmEngine, LateAlarmsAreShownAtOnceAndAFailedOneIsDropped) {
  Harness h;
  h.engine->arm(AlarmChannel::Reminders, {alarm(kStart - 60 * kSecond, "A"), alarm(kStart, "fails"),
                                          alarm(std::numeric_limits<std::int64_t>::min(), "C")});
  h.settle();
  EXPECT_EQ(h.shown(), (Shown{"A|en A", "C|en C"}));
  EXPECT_TRUE(h.time->sleeps().empty());
}

TEST(AlarmEngine, SleepsAtMostThirtySecondsAndRereadsTheWallClockAfterEach) {
  Harness h;
  auto slice = [&] {
    h.time->advance(30 * kSecond);
    h.settle();
  };
  h.engine->arm(AlarmChannel::Pomodoro, {alarm(kStart + 100 * kSecond, "A"), alarm(kStart + 200 * kSecond, "B"),
                                         alarm(std::numeric_limits<std::int64_t>::max(), "far")});
  h.settle();
  slice();
  EXPECT_EQ(h.time->sleeps(), (std::vector<std::int64_t>{30000, 30000}));

  // The wall clock jumps a minute forward during the second slice: at its end A is 20 s late
  // and shown, where without the jump it would still be 40 s away.
  h.time->jumpWall(60 * kSecond);
  slice();
  EXPECT_EQ(h.shown(), Shown{"A|en A"});

  // Then it goes back 100 s: B, due after three more slices before, now needs six.
  h.time->jumpWall(-100 * kSecond);
  for (int i = 0; i < 5; ++i) slice();
  EXPECT_EQ(h.shown(), Shown{"A|en A"});
  slice();
  EXPECT_EQ(h.shown(), (Shown{"A|en A", "B|en B"}));

  auto sleeps = h.time->sleeps();
  EXPECT_EQ(sleeps.size(), 9u);  // the last one waits for "far"
  for (auto ms : sleeps) EXPECT_EQ(ms, 30000);
  EXPECT_EQ(h.engine->activeTasks(), 1u);
}

TEST(AlarmEngine, ArmingAgainReplacesEverythingPending) {
  Harness h;
  h.engine->arm(AlarmChannel::Pomodoro, {alarm(kStart + 10 * kSecond, "A"), alarm(kStart + 20 * kSecond, "B"),
                                         alarm(kStart + 30 * kSecond, "C")});
  h.settle();
  h.time->advance(1 * kSecond);
  h.engine->arm(AlarmChannel::Pomodoro, {alarm(kStart + 6 * kSecond, "D"), alarm(kStart + 16 * kSecond, "E")});
  h.settle();
  EXPECT_EQ(h.engine->activeTasks(), 2u);  // the first task lingers until its next wake-up
  EXPECT_EQ(h.counters.alarmClock.load(), 2u);

  // Past every time of both lists: only the second list is ever shown.
  h.time->advance(40 * kSecond);
  h.settle();
  EXPECT_EQ(h.shown(), (Shown{"D|en D", "E|en E"}));
  EXPECT_EQ(h.engine->activeTasks(), 0u);
}

TEST(AlarmEngine, DisarmAndAnEmptyListBothCancelThePendingAlarms) {
  const std::vector<std::pair<const char*, std::function<void(AlarmEngine&)>>> cancels = {
      {"disarm", [](AlarmEngine& e) { e.disarm(AlarmChannel::Pomodoro); }},
      {"empty arm", [](AlarmEngine& e) { e.arm(AlarmChannel::Pomodoro, {}); }},
  };
  for (const auto& [name, cancel] : cancels) {
    SCOPED_TRACE(name);
    Harness h;
    h.engine->arm(AlarmChannel::Pomodoro, {alarm(kStart + 10 * kSecond, "A")});
    h.settle();
    cancel(*h.engine);
    EXPECT_EQ(h.counters.alarmClock.load(), 2u);
    EXPECT_EQ(h.engine->activeTasks(), 1u);  // no new task: only the stale one, still asleep
    h.time->advance(10 * kSecond);
    h.settle();
    EXPECT_TRUE(h.shown().empty());
    EXPECT_EQ(h.engine->activeTasks(), 0u);
  }
}

TEST(AlarmEngine, ChannelsAreIndependent) {
  Harness h;
  h.engine->arm(AlarmChannel::Pomodoro, {alarm(kStart + 10 * kSecond, "P1"), alarm(kStart + 30 * kSecond, "P2")});
  h.engine->arm(AlarmChannel::Reminders, {alarm(kStart + 20 * kSecond, "R1")});
  h.settle();
  h.time->advance(10 * kSecond);
  h.settle();
  EXPECT_EQ(h.shown(), Shown{"P1|en P1"});  // arming the reminders left the pomodoro list alone

  h.engine->disarm(AlarmChannel::Pomodoro);
  h.time->advance(20 * kSecond);
  h.settle();
  EXPECT_EQ(h.shown(), (Shown{"P1|en P1", "R1|en R1"}));
  EXPECT_EQ(h.counters.alarmClock.load(), 2u);
  EXPECT_EQ(h.counters.reminderClock.load(), 1u);
}

TEST(AlarmEngine, PendingCountsTheCurrentListUntilShownReplacedOrDisarmed) {
  Harness h;
  EXPECT_EQ(h.engine->pending(AlarmChannel::Reminders), 0u);
  h.engine->arm(AlarmChannel::Reminders, {alarm(kStart + 10 * kSecond, "A"), alarm(kStart + 20 * kSecond, "B")});
  h.engine->arm(AlarmChannel::Pomodoro, {alarm(kStart + 10 * kSecond, "P")});
  h.settle();
  EXPECT_EQ(h.engine->pending(AlarmChannel::Reminders), 2u);

  h.time->advance(10 * kSecond);
  h.settle();
  EXPECT_EQ(h.engine->pending(AlarmChannel::Reminders), 1u);  // A shown, B still waits
  EXPECT_EQ(h.engine->pending(AlarmChannel::Pomodoro), 0u);

  h.engine->arm(AlarmChannel::Reminders, {alarm(kStart + 60 * kSecond, "C"), alarm(kStart + 70 * kSecond, "D"),
                                          alarm(kStart + 80 * kSecond, "E")});
  EXPECT_EQ(h.engine->pending(AlarmChannel::Reminders), 3u);  // the new list, not the old one's rest
  h.engine->disarm(AlarmChannel::Reminders);
  EXPECT_EQ(h.engine->pending(AlarmChannel::Reminders), 0u);
  h.engine->arm(AlarmChannel::Reminders, {alarm(kStart + 60 * kSecond, "F")});
  h.engine->arm(AlarmChannel::Reminders, {});
  EXPECT_EQ(h.engine->pending(AlarmChannel::Reminders), 0u);
}

TEST(AlarmEngine, AStaleTaskShowsNothingEvenWhenTheChangeComesAfterItsLastCheck) {
  Harness h;
  // The disarm lands after the task checked its generation and while it reads the clock, to
  // find the alarm due: the check right before showing must catch it.
  h.time->onNextRead([&] { h.engine->disarm(AlarmChannel::Reminders); });
  h.engine->arm(AlarmChannel::Reminders, {alarm(kStart - kSecond, "A"), alarm(kStart, "B")});
  h.settle();
  EXPECT_TRUE(h.shown().empty());
  EXPECT_EQ(h.engine->activeTasks(), 0u);
}

TEST(AlarmEngine, DestroyingTheEngineWakesAndEndsSleepingTasks) {
  Harness h;
  h.engine->arm(AlarmChannel::Pomodoro, {alarm(kStart + 10 * kSecond, "A")});
  h.engine->arm(AlarmChannel::Reminders, {alarm(kStart + 10 * kSecond, "R")});
  h.settle();
  h.engine.reset();  // returns only once both tasks have ended
  h.time->advance(10 * kSecond);
  EXPECT_TRUE(h.shown().empty());
}

TEST(AlarmRecords, DecodeEveryElementOrFailNamingTheFirstBadOne) {
  auto list = parseAlarms(
      json::parse(R"([{"at": 1700000000000, "title": "Descanso terminado", "body": "Empieza Enfoque: 25 min."},
                                          {"at": -5.0, "title": "ñ", "body": ""}])"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].at, 1700000000000);
  EXPECT_EQ(list[0].title, "Descanso terminado");
  EXPECT_EQ(list[0].body, "Empieza Enfoque: 25 min.");
  EXPECT_EQ(list[1].at, -5);
  EXPECT_EQ(list[1].title, QString::fromUtf8("ñ"));

  const std::vector<std::pair<const char*, const char*>> bad = {
      {R"(5)", "debe ser un objeto"},
      {R"({"title": "t", "body": "b"})", "falta «at»"},
      {R"({"at": 1.5, "title": "t", "body": "b"})", "«at» debe ser un número entero"},
      {R"({"at": "1", "title": "t", "body": "b"})", "«at» debe ser un número entero"},
      {R"({"at": 9223372036854775808, "title": "t", "body": "b"})", "«at» debe ser un número entero"},
      {R"({"at": 1, "body": "b"})", "falta «title»"},
      {R"({"at": 1, "title": "t", "body": null})", "«body» debe ser un texto"},
  };
  for (const auto& [element, problem] : bad) {
    SCOPED_TRACE(element);
    json input = json::array({{{"at", 1}, {"title", "ok"}, {"body", "ok"}}, json::parse(element)});
    try {
      parseAlarms(input);
      ADD_FAILURE() << "accepted";
    } catch (const pluro::base::CommandError& error) {
      std::string text = error.what();
      EXPECT_NE(text.find("La alarma 2"), std::string::npos) << text;
      EXPECT_NE(text.find(problem), std::string::npos) << text;
    }
  }
}

namespace {

struct Notification {
  QString app, summary, body;
  QVariantMap hints;
};

// Stands in for the desktop's notification daemon on the test's private session bus.
class NotificationListener : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  QList<Notification> received;

 public slots:
  uint Notify(const QString& app, uint replacesId, const QString& icon, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap& hints, int timeout) {
    Q_UNUSED(replacesId);
    Q_UNUSED(icon);
    Q_UNUSED(actions);
    Q_UNUSED(timeout);
    received.append({app, summary, body, hints});
    return static_cast<uint>(received.size());
  }
};

json call(HostServices& services, const char* name, json args) {
  auto answer = services.core().registry().run(name, args);
  if (!answer.ok) return {{"error", answer.error}};
  return answer.valueJson();
}

}  // namespace

TEST(AlarmCommands, AnswerNullAndABadListFailsBeforeTheCounterMoves) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  HostServices services({DataLocations::resolve(dir.path()), {}, nullptr});
  const json future = json::array({{{"at", std::numeric_limits<std::int64_t>::max()}, {"title", "t"}, {"body", "b"}}});
  const json bad = json::array({{{"at", 1}, {"title", "t"}, {"body", "b"}}, {{"at", 1}, {"title", 2}, {"body", "b"}}});

  json failed = call(services, "reminders_arm", {{"alarms", bad}});
  ASSERT_TRUE(failed.contains("error"));
  EXPECT_NE(failed["error"].get<std::string>().find("La alarma 2"), std::string::npos) << failed;
  EXPECT_TRUE(call(services, "pomodoro_arm", json::object()).contains("error"));
  EXPECT_EQ(services.alarms().reminderClock.load(), 0u);
  EXPECT_EQ(services.alarms().alarmClock.load(), 0u);
  EXPECT_EQ(services.alarmEngine().activeTasks(), 0u);

  EXPECT_EQ(call(services, "pomodoro_arm", {{"alarms", future}}), nullptr);
  EXPECT_EQ(call(services, "reminders_arm", {{"alarms", future}}), nullptr);
  EXPECT_EQ(services.alarmEngine().activeTasks(), 2u);
  EXPECT_EQ(call(services, "alarms_pending", json::object()), (json{{"pomodoro", 1}, {"reminders", 1}}));
  EXPECT_EQ(call(services, "pomodoro_disarm", json::object()), nullptr);
  EXPECT_EQ(call(services, "alarms_pending", json::object()), (json{{"pomodoro", 0}, {"reminders", 1}}));
  EXPECT_EQ(call(services, "reminders_disarm", json::object()), nullptr);
  EXPECT_EQ(services.alarms().alarmClock.load(), 2u);
  EXPECT_EQ(services.alarms().reminderClock.load(), 2u);
  // Leaving the scope destroys the services with both (stale) tasks still asleep.
}

TEST(AlarmCommands, ALateReminderReachesTheSessionNotificationService) {
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "pluro-test-notification-daemon");
  if (!bus.isConnected()) GTEST_SKIP() << "no session bus: run under dbus-run-session";
  NotificationListener listener;
  ASSERT_TRUE(bus.registerObject("/org/freedesktop/Notifications", &listener, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(bus.registerService("org.freedesktop.Notifications")) << bus.lastError().message().toStdString();

  {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    HostServices services({DataLocations::resolve(dir.path()), {}, nullptr});
    EXPECT_TRUE(services.notifications().isPermissionGranted());
    // The command waits for the service's answer, which this thread delivers: ask from another.
    auto shownNow = std::async(std::launch::async, [&] {
      return call(services, "notification_show", {{"title", "Ahora"}, {"body", "Ya"}});
    });
    ASSERT_TRUE(pluro::host::testing::waitFor(
        [&] { return shownNow.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 15000));
    EXPECT_EQ(shownNow.get(), true);
    EXPECT_EQ(call(services, "reminders_arm", {{"alarms", json::array({{{"at", 0}, {"title", "T"}, {"body", "B"}}})}}),
              nullptr);
    ASSERT_TRUE(pluro::host::testing::waitFor([&] { return listener.received.size() == 2; }, 15000));
  }

  ASSERT_EQ(listener.received.size(), 2);
  EXPECT_EQ(listener.received.first().summary, "Ahora");
  const Notification& shown = listener.received.last();
  EXPECT_EQ(shown.summary, "T");
  EXPECT_EQ(shown.body, "B");
  EXPECT_FALSE(shown.app.isEmpty());
  EXPECT_FALSE(shown.hints.value("sound-name").toString().isEmpty());

  bus.unregisterService("org.freedesktop.Notifications");
  bus.unregisterObject("/org/freedesktop/Notifications");
  QDBusConnection::disconnectFromBus("pluro-test-notification-daemon");
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

#include "alarms_test.moc"
