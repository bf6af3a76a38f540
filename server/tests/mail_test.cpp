// The service's mail against a real SMTP server on 127.0.0.1: the account's mail server is saved
// with its password sealed, tested by a real message, and mirrored to its computers without the
// password; e-mail reminders are sent once at their time, follow later edits, and survive a
// restart of the service without going out twice.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "mail/smtp.h"
#include "mail/store.h"
#include "server_fixture.h"
#include "smtp_sink.h"

namespace pluro::server::testing {
namespace {

// Drives the mail service over HTTP and judges it by what a local SMTP sink receives. The fixture
// tests run the service in this process and move its clock with advanceClock, while the program
// test spawns separate processes and waits in real time, and the message test only composes text.
// The JSON builders use fixed ids, so pushing a row again edits the earlier one. An account has to
// save a mail server and pass its test before an e-mail reminder is accepted, and that test leaves
// a message in the sink, which the waits count too. Checks that nothing was sent first give the
// scheduler time to run.
constexpr const char* kSpace = "00000000-0000-4000-8000-000000000001";
constexpr const char* kUser = "ana.smtp";
constexpr const char* kPassword = "s3creto-del-buzon";
constexpr std::int64_t kMinute = 60'000;

// Milliseconds since the epoch on the machine's real clock. advanceClock does not move it, so a
// test that has already advanced the service must add clockOffset_ to get the time the service
// sees.
std::int64_t wallNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

json space() {
  return {{"id", kSpace},     {"owner_id", ""},     {"name", "Trabajo"},  {"position", 0},        {"icon", nullptr},
          {"color", nullptr}, {"created_at", 1000}, {"updated_at", 1000}, {"deleted_at", nullptr}};
}

// The id is fixed, so later pushes edit this one activity, and the tests give each later version a
// larger updatedAt. An empty dueAt becomes a JSON null, an activity without a due date. Because
// done defaults to false, pushing the task again without it also reopens a completed one.
json task(std::int64_t updatedAt, std::optional<std::int64_t> dueAt, bool done = false) {
  return {{"id", uid("t1")},
          {"space_id", kSpace},
          {"block_id", nullptr},
          {"status_id", nullptr},
          {"parent_id", nullptr},
          {"text", "Pay the rent"},
          {"notes", ""},
          {"done", done},
          {"pinned", false},
          {"priority", nullptr},
          {"position", 1},
          {"timer_ms", 0},
          {"elapsed_ms", 0},
          {"started_at", nullptr},
          {"finished_at", nullptr},
          {"running_since", nullptr},
          {"due_at", dueAt ? json(*dueAt) : json(nullptr)},
          {"repeat_rule", nullptr},
          {"created_at", 1000},
          {"updated_at", updatedAt},
          {"deleted_at", nullptr}};
}

// remind_at is taken as given and is not worked out from the lead of 15 minutes. Tests can
// therefore place it one minute before the due date, and that is the time at which the message is
// expected.
json reminder(std::int64_t updatedAt, std::optional<std::int64_t> remindAt, const std::string& channel = "email") {
  return {{"id", uid("r1")},       {"task_id", uid("t1")},    {"lead_amount", 15},
          {"lead_unit", "minute"}, {"channel", channel},      {"remind_at", remindAt ? json(*remindAt) : json(nullptr)},
          {"created_at", 1000},    {"updated_at", updatedAt}, {"deleted_at", nullptr}};
}

// The language picks the wording of the mails ("Reminder:" or "Recordatorio:"), and the time zone
// is expected in the reminder's text beside the due date.
json profile(const std::string& language, std::int64_t updatedAt = 1000) {
  return {{"display_name", "Ana"},  {"notify_email", "ana@example.test"}, {"avatar", nullptr},
          {"language", language},   {"time_zone", "Europe/Madrid"},       {"created_at", 1000},
          {"updated_at", updatedAt}};
}

class MailTest : public ServerFixture {
 protected:
  void SetUp() override {
    // The sink is started before the service because smtpFields() needs its port. If it did not
    // start, the fatal assertion below ends SetUp and the test body is skipped.
    sink_ = std::make_unique<SmtpSink>(std::filesystem::temp_directory_path() / ("pluro-mail-" + randomToken()), kUser,
                                       kPassword);
    ASSERT_GT(sink_->port(), 0) << "the SMTP server did not start (python3-aiosmtpd)";
    ServerFixture::SetUp();
  }
  void configure(ServiceOptions& options) override {
    options.mailStore = mail::openMailStore(database_->address());
    options.mail.allowInternalHosts = true;  // the SMTP server is on loopback
    // With a pass every 50 ms, the 400 ms of settle() leave room for about eight of them. Raising
    // this value means lengthening settle() too, or the checks that nothing was sent would prove
    // little.
    options.mail.pollMs = 50;
    options.mail.retryBaseMs = 200;
  }

  json smtpFields(const std::string& password = kPassword) const {
    json fields{{"host", "127.0.0.1"}, {"port", sink_->port()}, {"security", "none"},
                {"username", kUser},   {"fromName", "Ana"},     {"fromEmail", "ana@example.test"}};
    // An empty argument leaves the key out altogether rather than sending an empty password. That
    // is how the tests save again while keeping the stored password, and how they save with none
    // at all.
    if (!password.empty()) fields["password"] = password;
    return fields;
  }
  Reply push(const Account& who, const json& changes) {
    return call("POST", "/desktop/sync/push", {{"changes", changes}}, who.accessToken);
  }
  // An account with a tested mail server and the given profile language.
  Account readyAccount(const std::string& language) {
    // The order matters: the server is saved, then tested, because e-mail reminders are denied
    // until the test succeeds. The test leaves one message in the sink, so callers wait for two
    // messages to see their first reminder. The checks are EXPECT because a fatal ASSERT cannot be
    // used in a function that returns a value.
    Account ana = signUp("ana@example.test");
    EXPECT_EQ(call("POST", "/desktop/smtp-config", smtpFields(), ana.accessToken).status, 200);
    EXPECT_TRUE(
        call("POST", "/desktop/smtp-config/test", json::object(), ana.accessToken).body.value("success", false));
    EXPECT_EQ(push(ana, {{"user_profile", {profile(language)}}, {"spaces", {space()}}}).status, 200);
    return ana;
  }
  // Picks messages by the activity's text in the subject, which leaves the server's test message
  // out. It matches reminders in either language and also the notice of a new activity, so a test
  // using both would have to tell them apart by the full subject.
  std::vector<ReceivedMail> reminders() const {
    std::vector<ReceivedMail> found;
    for (auto& mail : sink_->messages()) {
      if (mail.header("Subject").find("Pay the rent") != std::string::npos) found.push_back(mail);
    }
    return found;
  }
  // Waits for the scheduler to have had several passes.
  static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(400)); }

  std::unique_ptr<SmtpSink> sink_;
};

TEST_F(MailTest, ASavedServerIsTestedWithARealMessageAndMirroredWithoutItsPassword) {
  const Account ana = signUp("ana@example.test");
  const Reply saved = call("POST", "/desktop/smtp-config", smtpFields(), ana.accessToken);
  ASSERT_EQ(saved.status, 200) << saved.body.dump();
  EXPECT_EQ(saved.body["hasPassword"], true);
  EXPECT_EQ(saved.body["isVerified"], false);
  EXPECT_FALSE(saved.body.contains("password"));
  EXPECT_EQ(call("GET", "/desktop/reminders/email-capability", nullptr, ana.accessToken).body["reason"],
            "SMTP_NOT_VERIFIED");

  const Reply tested = call("POST", "/desktop/smtp-config/test", json::object(), ana.accessToken);
  ASSERT_EQ(tested.status, 200) << tested.body.dump();
  EXPECT_EQ(tested.body["success"], true) << tested.body.dump();
  EXPECT_EQ(tested.body["config"]["isVerified"], true);
  EXPECT_TRUE(tested.body["config"]["lastTestedAt"].is_number_integer());
  // The message arrived, sent with the login and the password that was saved.
  const auto mails = sink_->waitFor(1, std::chrono::seconds(5));
  // Fatal, since the lines below index the first message.
  ASSERT_EQ(mails.size(), 1U);
  EXPECT_EQ(mails[0].header("X-Sink-Login"), kUser);
  EXPECT_EQ(mails[0].header("X-Sink-Rcpt"), "ana@example.test");
  EXPECT_NE(mails[0].body().find("127.0.0.1"), std::string::npos);

  const json capability = call("GET", "/desktop/reminders/email-capability", nullptr, ana.accessToken).body;
  EXPECT_EQ(capability["allowed"], true);
  EXPECT_EQ(capability["reason"], "ok");
  EXPECT_EQ(capability["transport"], "smtp");
  EXPECT_EQ(capability["hasVerifiedSmtp"], true);
  EXPECT_EQ(capability["managedAvailable"], false);

  // The computers' mirror: the settings and the test's outcome, no password.
  const Reply pulled = call("GET", "/desktop/sync/pull?since=0", nullptr, ana.accessToken);
  ASSERT_EQ(pulled.body["changes"]["mail_config"].size(), 1U) << pulled.body.dump();
  const json mirror = pulled.body["changes"]["mail_config"][0];
  EXPECT_EQ(mirror["host"], "127.0.0.1");
  EXPECT_EQ(mirror["is_verified"], true);
  // The whole answer is searched as text, so the password would be found in any table or field,
  // not just in mail_config.
  EXPECT_EQ(pulled.body.dump().find(kPassword), std::string::npos);

  // Saving again without a password keeps the stored one; changing the login asks for a new test.
  json changed = smtpFields("");
  changed["username"] = "otra";
  const Reply resaved = call("POST", "/desktop/smtp-config", changed, ana.accessToken);
  EXPECT_EQ(resaved.body["hasPassword"], true);
  EXPECT_EQ(resaved.body["isVerified"], false);

  // Nowhere in the database file, or its journal, is the password in the clear.
  if (!onPostgres()) {
    std::string bytes;
    // SQLite may keep recent writes in the -wal file until a checkpoint, so reading the main file
    // alone could miss them. A file that does not exist simply adds no bytes.
    for (const auto& name : {"service.db", "service.db-wal"}) {
      std::ifstream in(dir_ / name, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      bytes += text.str();
    }
    // Guards the next check: if the files were not read, the password would be absent for the
    // wrong reason. The login is stored readable, so finding it shows that these bytes do hold the
    // account's settings.
    ASSERT_NE(bytes.find("ana.smtp"), std::string::npos) << "the file read is not the service's database";
    EXPECT_EQ(bytes.find(kPassword), std::string::npos);
  }

  EXPECT_EQ(call("DELETE", "/desktop/smtp-config", nullptr, ana.accessToken).status, 200);
  EXPECT_TRUE(call("GET", "/desktop/smtp-config", nullptr, ana.accessToken).body.is_null());
}

// The cases share one account that has no mail server during the whole loop, since the saves in
// the table are refused. The reads after the loop then show that no refused call left a partial
// change behind.
TEST_F(MailTest, RefusedCallsSayWhyAndChangeNothing) {
  const Account ana = signUp("ana@example.test");
  struct Case {
    const char* what;
    const char* method;
    const char* path;
    json body;
    int status;
    const char* message;
  };
  json blankSender = smtpFields();
  // Spaces only, so the sender must be judged by its content and not merely by being a non-empty
  // string.
  blankSender["fromEmail"] = "  ";
  json noPassword = smtpFields("");
  json badPort = smtpFields();
  badPort["port"] = 70000;
  // Each row holds a label, the request and the exact status and message expected. In "both
  // preferences" the request also carries a preference that can be switched on by itself; it must
  // be refused as a whole, and the later read confirms that taskCreatedEmailEnabled is still
  // false.
  const std::vector<Case> cases = {
      {"test without a server", "POST", "/desktop/smtp-config/test", json::object(), 400,
       "No hay servidor SMTP configurado."},
      {"blank sender", "POST", "/desktop/smtp-config", blankSender, 400, "El correo del remitente no es válido."},
      {"no password at all", "POST", "/desktop/smtp-config", noPassword, 400,
       "Falta la contraseña del servidor de correo."},
      {"port out of range", "POST", "/desktop/smtp-config", badPort, 400,
       "El puerto debe ser un número del 1 al 65535."},
      {"both preferences",
       "PUT",
       "/desktop/notifications/preferences",
       {{"reminderEmailEnabled", false}, {"taskCreatedEmailEnabled", true}},
       400,
       "No hay nada que actualizar."},
      {"no preference", "PUT", "/desktop/notifications/preferences", json::object(), 400,
       "No hay nada que actualizar."},
      {"managed without a relay",
       "PUT",
       "/desktop/reminders/email-transport",
       {{"transport", "managed"}},
       409,
       "Este servidor no ofrece el envío de Pluro."},
      {"notice of another's activity",
       "POST",
       "/desktop/notifications/task-created",
       {{"taskId", uid("nope")}, {"title", "x"}, {"tags", json::array()}, {"spaceColor", "#fff"}},
       404,
       "Esa actividad no existe o no es tuya."},
  };
  for (const auto& c : cases) {
    // Adds the case's label to any failure reported in this pass, as the assertions are the same
    // lines for all the rows.
    SCOPED_TRACE(c.what);
    const Reply reply = call(c.method, c.path, c.body, ana.accessToken);
    EXPECT_EQ(reply.status, c.status) << reply.body.dump();
    EXPECT_EQ(reply.body.value("message", ""), c.message);
  }
  EXPECT_TRUE(call("GET", "/desktop/smtp-config", nullptr, ana.accessToken).body.is_null());
  const json prefs = call("GET", "/desktop/notifications/preferences", nullptr, ana.accessToken).body;
  EXPECT_EQ(prefs["taskCreatedEmailEnabled"], false);
  EXPECT_EQ(prefs["capability"]["reminderEmailEnabled"], true);
  EXPECT_EQ(prefs["capability"]["preferManaged"], false);
  // This call carries no access token, hence the 401.
  EXPECT_EQ(call("GET", "/desktop/reminders/email-capability").status, 401);

  // With a server saved, the test goes to the account's own address only.
  ASSERT_EQ(call("POST", "/desktop/smtp-config", smtpFields(), ana.accessToken).status, 200);
  const Reply stranger = call("POST", "/desktop/smtp-config/test", {{"to", "someone@else.test"}}, ana.accessToken);
  EXPECT_EQ(stranger.status, 400);
  EXPECT_TRUE(sink_->messages().empty());
}

TEST_F(MailTest, AnEmailReminderIsRefusedUntilTheServerIsTestedThenSentOnceInTheProfilesLanguage) {
  Account ana = signUp("ana@example.test");
  ASSERT_EQ(call("POST", "/desktop/smtp-config", smtpFields(), ana.accessToken).status, 200);
  ASSERT_EQ(push(ana, {{"user_profile", {profile("en")}}, {"spaces", {space()}}}).status, 200);
  const std::int64_t due = wallNow() + 10 * kMinute;
  // Only the reminder is denied. The activity pushed with it is kept, which is why the later push
  // can send the reminder alone and the mail still carries the activity's text.
  const Reply refused = push(ana, {{"tasks", {task(2000, due)}}, {"task_reminders", {reminder(2000, due - kMinute)}}});
  EXPECT_EQ(refused.body["results"]["task_reminders"][0]["status"], "denied") << refused.body.dump();

  ASSERT_TRUE(call("POST", "/desktop/smtp-config/test", json::object(), ana.accessToken).body.value("success", false));
  const Reply pushed = push(ana, {{"task_reminders", {reminder(3000, due - kMinute)}}});
  ASSERT_EQ(pushed.body["results"]["task_reminders"][0]["status"], "ok") << pushed.body.dump();

  settle();
  EXPECT_TRUE(reminders().empty()) << "sent before its time";
  // The reminder stands at due - 1 minute, which is 10 - 1 = 9 minutes after the time read above.
  // Moving the clock by 9 minutes therefore just reaches it, while the due date itself is still
  // ahead.
  advanceClock(9 * kMinute);
  const auto mails = sink_->waitFor(2, std::chrono::seconds(5));  // the test message and the reminder
  settle();
  const auto sent = reminders();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].header("Subject"), "Reminder: Pay the rent");
  EXPECT_NE(sent[0].body().find("Due: "), std::string::npos) << sent[0].body();
  EXPECT_NE(sent[0].body().find("Space: Trabajo"), std::string::npos) << sent[0].body();
  EXPECT_NE(sent[0].body().find("(Europe/Madrid)"), std::string::npos) << sent[0].body();

  // Pushed again, unchanged, it is the same occurrence and is not sent again.
  push(ana, {{"task_reminders", {reminder(4000, due - kMinute)}}});
  settle();
  EXPECT_EQ(reminders().size(), 1U);
}

// One account and one sink serve the three parts, so the messages add up: the count reaches 1
// after the moved reminder and must stay there. Counting minutes from the start, the clock stands
// at 10, 70, 100 and 130 after the successive advances.
TEST_F(MailTest, AReminderFollowsItsActivityMovedCompletedOrSwitchedToTheDesktop) {
  Account ana = readyAccount("es");
  const std::int64_t due = wallNow() + 10 * kMinute;
  ASSERT_EQ(push(ana, {{"tasks", {task(2000, due)}}, {"task_reminders", {reminder(2000, due - kMinute)}}})
                .body["results"]["task_reminders"][0]["status"],
            "ok");
  // The due date moves an hour later: nothing at the old time, one message at the new one.
  push(ana, {{"tasks", {task(3000, due + 60 * kMinute)}}, {"task_reminders", {reminder(3000, due + 59 * kMinute)}}});
  advanceClock(10 * kMinute);
  settle();
  EXPECT_TRUE(reminders().empty()) << "sent at the old time";
  advanceClock(60 * kMinute);
  sink_->waitFor(2, std::chrono::seconds(5));
  settle();
  ASSERT_EQ(reminders().size(), 1U);
  EXPECT_EQ(reminders()[0].header("Subject"), "Recordatorio: Pay the rent");
  EXPECT_NE(reminders()[0].body().find("Fecha límite: "), std::string::npos) << reminders()[0].body();

  // Completed before its time: nothing.
  const std::int64_t later = wallNow() + clockOffset_ + 30 * kMinute;
  push(ana, {{"tasks", {task(4000, later)}}, {"task_reminders", {reminder(4000, later - kMinute)}}});
  // Only the task is pushed, and the reminder's row stays as it was. Completing the activity must
  // be enough to hold the message back.
  push(ana, {{"tasks", {task(5000, later, true)}}});
  advanceClock(30 * kMinute);
  settle();
  EXPECT_EQ(reminders().size(), 1U) << "sent for a completed activity";

  // Reopened, then its e-mail reminder deleted: nothing either.
  const std::int64_t again = wallNow() + clockOffset_ + 30 * kMinute;
  push(ana, {{"tasks", {task(6000, again)}}, {"task_reminders", {reminder(6000, again - kMinute)}}});
  json removed = reminder(7000, again - kMinute);
  // A deletion travels as an ordinary push of the row with deleted_at filled in and a newer
  // updated_at, not as a separate call.
  removed["deleted_at"] = 7000;
  push(ana, {{"task_reminders", {removed}}});
  advanceClock(30 * kMinute);
  settle();
  EXPECT_EQ(reminders().size(), 1U) << "sent for a deleted reminder";
}

TEST_F(MailTest, TheNoticeOfANewActivityGoesOutOnlyWhenSwitchedOnAndOncePerActivity) {
  Account ana = readyAccount("en");
  push(ana, {{"tasks", {task(2000, std::nullopt)}}});
  const json notice{{"taskId", uid("t1")},
                    {"title", "Pay the rent"},
                    {"tags", {"home"}},
                    {"space", "Trabajo"},
                    {"spaceColor", "#3F6FE6"}};
  // Nothing is queued while the preference is off, its state for a new account. This attempt must
  // not use up the activity's single notice, since the same request is queued once the preference
  // is on.
  EXPECT_EQ(call("POST", "/desktop/notifications/task-created", notice, ana.accessToken).body["queued"], false);
  const Reply on =
      call("PUT", "/desktop/notifications/preferences", {{"taskCreatedEmailEnabled", true}}, ana.accessToken);
  EXPECT_EQ(on.body["taskCreatedEmailEnabled"], true);
  EXPECT_EQ(call("POST", "/desktop/notifications/task-created", notice, ana.accessToken).body["queued"], true);
  // The same taskId a second time: the notice has already been queued, so the answer is false even
  // though the preference is still on.
  EXPECT_EQ(call("POST", "/desktop/notifications/task-created", notice, ana.accessToken).body["queued"], false);
  sink_->waitFor(2, std::chrono::seconds(5));
  settle();
  const auto sent = reminders();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].header("Subject"), "New activity: Pay the rent");
  EXPECT_NE(sent[0].body().find("Tags: home"), std::string::npos);
}

// A mail server that requires STARTTLS with a certificate of its own making: refused while the
// service does not trust it, accepted once its certificate is trusted.
class MailTlsTest : public MailTest {
 protected:
  // Goes straight to ServerFixture::SetUp and leaves out MailTest::SetUp, which would put a sink
  // without a certificate in sink_. The certificate and key must be written before the sink
  // starts, as it is given their paths.
  void SetUp() override {
    certDir_ = std::filesystem::temp_directory_path() / ("pluro-mail-tls-" + randomToken());
    std::filesystem::create_directories(certDir_);
    cert_ = (certDir_ / "cert.pem").string();
    key_ = (certDir_ / "key.pem").string();
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
        "subjectAltName=IP:127.0.0.1 -keyout " +
        key_ + " -out " + cert_ + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "openssl could not make a certificate";
    sink_ = std::make_unique<SmtpSink>(certDir_ / "mail", kUser, kPassword, cert_, key_);
    ASSERT_GT(sink_->port(), 0);
    ServerFixture::SetUp();
  }
  // The fixture is taken down before its directory is removed. The error_code overload keeps a
  // failed removal from throwing out of the teardown.
  void TearDown() override {
    MailTest::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(certDir_, ignored);
  }
  void configure(ServiceOptions& options) override {
    MailTest::configure(options);
    // Depends on trusted_ at the moment the service is configured, so changing the flag has no
    // effect on a service that is already running.
    if (trusted_) options.mail.caFile = cert_;
  }
  // The flag is set first so that configure() sees it when start() builds the service again. The
  // server is stopped and released before the service, and the service before the storage, so
  // nothing is destroyed while something above it still runs. The database is kept, so the
  // account, its token and its saved mail server remain usable afterwards.
  void restartTrusting() {
    trusted_ = true;
    server_->stop();
    server_.reset();
    service_.reset();
    storage_.reset();
    start();
  }

  std::filesystem::path certDir_;
  std::string cert_;
  std::string key_;
  bool trusted_ = false;
};

TEST_F(MailTlsTest, TheServersCertificateIsVerifiedOverStarttls) {
  const Account ana = signUp("ana@example.test");
  json fields = smtpFields();
  fields["security"] = "starttls";
  ASSERT_EQ(call("POST", "/desktop/smtp-config", fields, ana.accessToken).status, 200);
  const Reply untrusted = call("POST", "/desktop/smtp-config/test", json::object(), ana.accessToken);
  // A failed test is told in the body, with success false and a message, and the account stays
  // unverified.
  EXPECT_EQ(untrusted.body["success"], false);
  EXPECT_EQ(untrusted.body["message"], "El certificado del servidor de correo no es válido.");
  EXPECT_EQ(untrusted.body["config"]["isVerified"], false);
  EXPECT_TRUE(sink_->messages().empty());

  restartTrusting();
  // Neither the sign-up nor the settings are repeated: the only difference from the failed test is
  // the trusted certificate.
  const Reply trusted = call("POST", "/desktop/smtp-config/test", json::object(), ana.accessToken);
  EXPECT_EQ(trusted.body["success"], true) << trusted.body.dump();
  const auto mails = sink_->waitFor(1, std::chrono::seconds(5));
  ASSERT_EQ(mails.size(), 1U);
  EXPECT_EQ(mails[0].header("X-Sink-Login"), kUser);
}

// The program itself, killed with SIGKILL around a reminder's time and started again.
struct Program {
  pid_t pid = -1;
  int port = 0;
};

// Starts the server binary with its standard output on a pipe and blocks until it prints its first
// line, from which the port is read. Port 0 lets the system pick a free one, so several programs
// can run side by side. A program that ends without printing, or prints something else, leaves
// port at 0.
Program launch(const std::string& db) {
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // The child writes to the pipe and has no use for the reading end.
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {PLURO_SERVER_BIN, "--port",         "0",  "--db",
                        db.c_str(),       "--mail-poll-ms", "50", "--mail-allow-internal-hosts",
                        nullptr};
  Program program;
  posix_spawn(&program.pid, PLURO_SERVER_BIN, &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copy of the writing end. While it stayed open, fgets would never see
  // the end of the stream if the child died before printing, and the test would hang.
  close(out[1]);
  FILE* stream = fdopen(out[0], "r");
  char line[256] = {};
  if (stream && fgets(line, sizeof line, stream)) {
    const std::string text(line);
    const auto colon = text.rfind(':');
    if (text.rfind("PLURO_SERVER_URL=", 0) == 0 && colon != std::string::npos)
      program.port = std::stoi(text.substr(colon + 1));
  }
  if (stream) fclose(stream);
  return program;
}

// SIGKILL cannot be caught, so the program gets no chance to save or clean up. waitpid then blocks
// until the process is really gone, so the next launch does not overlap with it, and no zombie is
// left.
void killHard(const Program& program) {
  kill(program.pid, SIGKILL);
  waitpid(program.pid, nullptr, 0);
}

// Plays the part of call() for a separately launched program. Anything other than GET is sent as a
// POST. Without an answer it returns a default Reply, and a body that is not JSON becomes a
// discarded value instead of an exception.
Reply send(int port, const std::string& method, const std::string& path, const json& body, const std::string& token) {
  httplib::Client client("127.0.0.1", port);
  const httplib::Headers headers = {{"Authorization", "Bearer " + token}};
  const auto result =
      method == "GET" ? client.Get(path, headers) : client.Post(path, headers, body.dump(), "application/json");
  Reply reply;
  if (!result) return reply;
  reply.status = result->status;
  reply.body = json::parse(result->body, nullptr, false);
  return reply;
}

// The processes come and go while the database and the sink stay, so what has been sent must be
// remembered in the database. The token obtained from the first process is used with the third for
// the same reason.
TEST(MailProgram, AReminderIsSentExactlyOnceAcrossRestartsAroundItsTimeAndBesideASecondProcess) {
  const auto dir = std::filesystem::temp_directory_path() / ("pluro-mail-program-" + randomToken());
  std::filesystem::create_directories(dir);
  const TestDatabase database(dir);
  SmtpSink sink(dir / "mail", kUser, kPassword);
  ASSERT_GT(sink.port(), 0);

  Program first = launch(database.address());
  ASSERT_GT(first.port, 0);
  httplib::Client client("127.0.0.1", first.port);
  const auto registered =
      client.Post("/desktop/auth/register",
                  json{{"email", "ana@example.test"}, {"password", "correct horse"}, {"deviceName", "Test"}}.dump(),
                  "application/json");
  ASSERT_TRUE(registered);
  const std::string token = json::parse(registered->body)["accessToken"];
  json fields{{"host", "127.0.0.1"},  {"port", sink.port()}, {"security", "none"},
              {"username", kUser},    {"fromName", "Ana"},   {"fromEmail", "ana@example.test"},
              {"password", kPassword}};
  ASSERT_EQ(send(first.port, "POST", "/desktop/smtp-config", fields, token).status, 200);
  ASSERT_EQ(send(first.port, "POST", "/desktop/smtp-config/test", json::object(), token).body["success"], true);
  // The clock of a separate process cannot be advanced here, so the time is real and short: 2.5
  // seconds leave room for the push and the kill before it. The due date below is 15 minutes
  // later, matching the reminder's lead.
  const std::int64_t remindAt = wallNow() + 2500;
  const Reply pushed = send(first.port, "POST", "/desktop/sync/push",
                            {{"changes",
                              {{"user_profile", {profile("en")}},
                               {"spaces", {space()}},
                               {"tasks", {task(2000, remindAt + 15 * kMinute)}},
                               {"task_reminders", {reminder(2000, remindAt)}}}}},
                            token);
  ASSERT_EQ(pushed.body["results"]["task_reminders"][0]["status"], "ok") << pushed.body.dump();

  // Killed before the time, started again after it: the reminder still goes out, once.
  killHard(first);
  // Sleeps until 300 ms after the reminder's time, however long the steps before took: if 400 ms
  // have gone, 2100 + 300 = 2400 ms remain. No process is running when the time passes. A negative
  // result returns at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(remindAt - wallNow() + 300));
  Program second = launch(database.address());
  ASSERT_GT(second.port, 0);
  const auto count = [&] {
    int n = 0;
    for (const auto& mail : sink.messages()) n += mail.header("Subject") == "Reminder: Pay the rent" ? 1 : 0;
    return n;
  };
  // Looks every 50 ms for up to 100 rounds, about 5 seconds, and leaves as soon as the message is
  // there.
  for (int i = 0; i < 100 && count() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(count(), 1);

  // Killed just after sending, and started twice over: it is not sent again.
  killHard(second);
  Program third = launch(database.address());
  Program fourth = launch(database.address());
  ASSERT_GT(third.port, 0);
  ASSERT_GT(fourth.port, 0);
  // About 16 passes at 50 ms for each of the two processes, enough for a repeated message to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(count(), 1);

  // Two processes on one database, both looking for due mail every 50 ms: another reminder due
  // now goes out once.
  json another = reminder(3000, wallNow() + 1000);
  another["lead_amount"] = 30;
  const Reply secondPush =
      send(third.port, "POST", "/desktop/sync/push", {{"changes", {{"task_reminders", {another}}}}}, token);
  ASSERT_EQ(secondPush.body["results"]["task_reminders"][0]["status"], "ok") << secondPush.body.dump();
  for (int i = 0; i < 100 && count() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The loop above stops at the second message, so this pause gives the other process time to send
  // a third if both had taken the same reminder.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(count(), 2);
  killHard(third);
  killHard(fourth);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace
}  // namespace pluro::server::testing

namespace pluro::server::testing {
namespace {

// Feeds line breaks followed by a Bcc header into the sender's name and the subject, then reads
// the composed headers line by line. One message covers both concerns: the injected text and a
// subject too long for a single line.
TEST(MailMessage, NoHeaderCanBeInjectedAndLongSubjectsAreFoldedIntoShortEncodedWords) {
  std::string accents;
  // Each é takes two bytes in UTF-8, so this adds 200 bytes, over 260 characters once in Base64.
  // That cannot fit on one line and forces the subject to be folded.
  for (int i = 0; i < 100; ++i) accents += "é";
  const mail::Message message{"Ana\r\nBcc: spy@example.test", "ana@example.test", "to@example.test",
                              "Día\r\nBcc: spy@example.test " + accents, "cuerpo"};
  const std::string text = mail::compose(message, 0, "id@example.test");
  // The + 2 keeps the line break that ends the last header, so the loop below finds an end for
  // that line as well.
  const std::string head = text.substr(0, text.find("\r\n\r\n") + 2);
  // Only a Bcc at the start of a line would be a header of its own. The same letters inside
  // another header's value do no harm and are not searched for.
  EXPECT_EQ(head.find("\r\nBcc:"), std::string::npos) << head;
  std::size_t start = 0;
  // Walks the lines by their breaks: in "A\r\nBC\r\n" the first end is 1, start moves to 3, and
  // the next end is 5. The lengths compared do not include the line break.
  for (std::size_t end = head.find("\r\n"); end != std::string::npos; end = head.find("\r\n", start)) {
    const std::string line = head.substr(start, end - start);
    EXPECT_LE(line.size(), 78U) << line;
    start = end + 2;
  }
  // The space after the line break marks a continuation of the header above it, so the encoded
  // word that follows still belongs to the subject.
  EXPECT_NE(head.find("\r\n =?UTF-8?B?"), std::string::npos) << "the subject goes on folded lines";
}

}  // namespace
}  // namespace pluro::server::testing
