// The service's mail: each account's capability and e-mail preferences, its own mail server
// (password sealed at rest), the operator's relay, and the scheduler that sends reminders and
// notices through the outbox.
//
// Delivery guarantees. Every message is an outbox row with a unique key; a reminder's key is its
// identity (owner, activity, lead time) plus the instant it is due, so each occurrence is
// enqueued once however often its row is pushed, and a moved reminder is a new occurrence that
// cancels the pending old one. A scheduler takes due rows with one conditional update, so of two
// service processes on one database only one sends a row. Just before sending, the row is judged
// again against the synchronised rows: a reminder that moved, changed channel or was removed,
// and an activity completed or deleted, send nothing. A failure the server reports is retried
// with doubling waits; a row whose sender died mid-send is closed, not sent again, because
// whether it left is unknown and a reminder must not arrive twice.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mail/secret_box.h"
#include "mail/smtp.h"
#include "mail/store.h"
#include "storage.h"

namespace pluro::server::mail {

// The operator's relay, "Pluro's sending": available to every account when set.
struct Relay {
  SmtpServer server;
  std::string fromEmail;
  std::string fromName = "Pluro";
};

struct MailOptions {
  std::optional<Relay> relay;
  // Accounts' own servers may be on loopback or private addresses (a private deployment, the
  // tests); off on the open internet.
  bool allowInternalHosts = false;
  std::string caFile;                 // extra trusted certificates; empty = the system's
  bool scheduler = true;              // run the sending thread
  std::int64_t pollMs = 15'000;       // how often due rows are looked for
  std::int64_t retryBaseMs = 60'000;  // first wait after a failure; doubles, up to an hour
  int maxAttempts = 8;
  std::int64_t lateLimitMs = 6LL * 60 * 60 * 1000;  // a reminder this late is dropped, not sent
};

// A reminder row as a push stored it.
struct PushedReminder {
  std::string owner;
  std::string rowKey;
  std::string taskId;
  std::string channel;
  std::optional<std::int64_t> remindAt;
  bool deleted = false;
};

class Mailer {
 public:
  Mailer(Storage& storage, std::shared_ptr<MailStore> store, const std::string& secret, MailOptions options,
         std::function<std::int64_t()> clock);
  ~Mailer();
  Mailer(const Mailer&) = delete;
  Mailer& operator=(const Mailer&) = delete;

  nlohmann::json capability(const std::string& userId);
  nlohmann::json preferences(const std::string& userId);
  // Whether a push by this account may store live e-mail reminders.
  bool acceptsEmailReminders(const std::string& userId);

  MailStore& store() { return *store_; }
  const SecretBox& box() const { return box_; }
  const MailOptions& options() const { return options_; }
  std::int64_t now() const { return clock_(); }

  // The account's server as a sender, with its password opened; nothing without a password that opens.
  std::optional<SmtpServer> userServer(const SmtpRecord& record) const;
  // The address notices go to: the profile's notification e-mail, else the account's.
  std::string recipient(const std::string& userId);
  std::string language(const std::string& userId);

  // Schedules (or cancels) the occurrences of reminders a push stored, for `recipient`.
  void remindersPushed(const std::string& recipient, const std::vector<PushedReminder>& reminders);
  // Puts the notice of a new activity in the outbox when the account wants it; false when not.
  bool taskCreated(const std::string& userId, const nlohmann::json& facts);

  // One pass of the scheduler: sends what is due now. The thread calls it every `pollMs`.
  void runDue();
  // Wakes the scheduler at once (after a push scheduled something due).
  void wake();

  // The outbox key of one reminder occurrence.
  static std::string reminderKey(const std::string& owner, const std::string& rowKey, std::int64_t remindAt);

 private:
  struct Sender {
    SmtpServer server;
    std::string fromEmail;
    std::string fromName;
  };
  // The sender the account would use now, or why there is none.
  std::optional<Sender> sender(const std::string& userId, std::string& why);
  nlohmann::json profile(const std::string& userId);
  void schedule(const std::string& recipient, const std::vector<PushedReminder>& reminders);
  void deliver(const OutboxItem& item);
  void loop();

  Storage& storage_;
  std::shared_ptr<MailStore> store_;
  SecretBox box_;
  MailOptions options_;
  std::function<std::int64_t()> clock_;
  std::string worker_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool woken_ = false;
  std::thread thread_;
};

}  // namespace pluro::server::mail
