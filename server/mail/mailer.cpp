/*
 * Decides whether and through which server an account's mail goes out, and keeps a persistent
 * outbox that one background thread empties. Pushed reminders and new activities become outbox
 * items with keys derived from their content; loop wakes on a timer or on wake(), and runDue
 * claims the due items and hands them to deliver. Deliver checks the account and, for a reminder,
 * its current rows again before composing the text, because much may change between queueing and
 * sending. The mutex guards only the stop and wake flags; the outbox itself lives in the store.
 */
#include "mail/mailer.h"

#include <algorithm>
#include <cstdio>

#include "crypto.h"
#include "mail/texts.h"

namespace pluro::server::mail {
namespace {

using json = nlohmann::json;

constexpr std::int64_t kLeaseMs = 5LL * 60 * 1000;  // longer than one send can take (30 s)
constexpr std::int64_t kMaxRetryWaitMs = 60LL * 60 * 1000;
// A reminder pushed long after its time (a computer that was offline) is not sent late.
constexpr std::int64_t kStalePushMs = 60LL * 60 * 1000;

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A missing row, unreadable JSON and a non-object all become an empty object, so callers test
// `empty()` once instead of telling the three apart.
json parsedData(const std::optional<StoredRow>& row) {
  if (!row) return json::object();
  json data = json::parse(row->data, nullptr, false);
  return data.is_object() ? data : json::object();
}

// An empty object counts as live, so a caller must rule out a missing row first, as deliver does.
bool live(const json& data) { return !data.contains("deleted_at") || data["deleted_at"].is_null(); }

std::string textOf(const json& data, const char* field) {
  const auto it = data.find(field);
  return it != data.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void logLine(const std::string& line) { std::fprintf(stderr, "pluro-server: mail: %s\n", line.c_str()); }

}  // namespace

Mailer::Mailer(Storage& storage, std::shared_ptr<MailStore> store, const std::string& secret, MailOptions options,
               std::function<std::int64_t()> clock)
    : storage_(storage),
      store_(std::move(store)),
      box_(secret),
      options_(std::move(options)),
      clock_(std::move(clock)),
      worker_(newUuid()) {
  // Started in the constructor's body, when every member is already initialised, since loop uses
  // the store and the clock at once. Without the scheduler nothing is sent unless runDue is called
  // directly.
  if (options_.scheduler) thread_ = std::thread([this] { loop(); });
}

// Sets the flag under the mutex so that loop cannot check it, miss the change and then sleep
// through the notification. The join waits for a pass in progress, which may be in the middle of a
// send, before the members it uses are destroyed.
Mailer::~Mailer() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Mailer::wake() {
  {
    const std::lock_guard lock(mutex_);
    // The flag remembers a wake that arrives while a pass is running and nobody is waiting; the
    // notification alone would be lost.
    woken_ = true;
  }
  wake_.notify_all();
}

void Mailer::loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // The pass runs unlocked: it can spend long on the network, and wake and the destructor need
    // the mutex meanwhile. An exception leaving this thread would end the process, hence the catch
    // around it.
    lock.unlock();
    try {
      runDue();
    } catch (const std::exception& error) {
      // The database may be away for a moment; the next pass tries again.
      logLine(std::string("pass failed: ") + error.what());
    }
    lock.lock();
    // With the predicate already true the wait returns at once, so a wake during the pass leads
    // straight to another one. The flag is cleared after the wait, before that next pass looks for
    // work.
    wake_.wait_for(lock, std::chrono::milliseconds(options_.pollMs), [this] { return stopping_ || woken_; });
    woken_ = false;
  }
}

json Mailer::profile(const std::string& userId) { return parsedData(storage_.row(userId, "user_profile", "1")); }

std::string Mailer::language(const std::string& userId) {
  return textOf(profile(userId), "language") == "en" ? "en" : "es";
}

std::string Mailer::recipient(const std::string& userId) {
  std::string notify = trim(textOf(profile(userId), "notify_email"));
  // The profile's notification address wins when it is plausible; otherwise the account's own is
  // used. The result is empty when the user does not exist, which callers must expect.
  if (plausibleAddress(notify)) return notify;
  const auto user = storage_.userById(userId);
  return user ? user->email : std::string();
}

// Answers nothing both when no password is stored and when it does not open with the current
// secret, so a caller never gets a server with an empty password by mistake.
std::optional<SmtpServer> Mailer::userServer(const SmtpRecord& record) const {
  if (!record.sealedPassword) return std::nullopt;
  auto password = box_.open(*record.sealedPassword, record.userId);
  if (!password) return std::nullopt;
  SmtpServer server;
  server.host = record.host;
  server.port = record.port;
  server.security = record.security;
  server.username = record.username;
  server.password = std::move(*password);
  server.internalAllowed = options_.allowInternalHosts;
  server.caFile = options_.caFile;
  return server;
}

json Mailer::capability(const std::string& userId) {
  const auto record = store_->smtp(userId);
  const Preferences prefs = store_->preferences(userId);
  const bool hasSmtp = record && record->sealedPassword && !record->host.empty();
  const bool verified = hasSmtp && record->isVerified;
  const bool managed = options_.relay.has_value();
  // The relay is used when preferred, or when the account has no usable server of its own. An
  // unverified server still counts as its own: with `preferManaged` off there is no fallback to
  // the relay, and the answer is `smtp`, SMTP_NOT_VERIFIED, not allowed. Sender repeats this
  // choice; change both together.
  const bool useManaged = managed && (prefs.preferManaged || !hasSmtp);
  json transport = nullptr;
  if (useManaged) {
    transport = "managed";
  } else if (hasSmtp) {
    transport = "smtp";
  }
  bool allowed = useManaged || verified;
  std::string reason = "ok";
  if (!useManaged && hasSmtp && !verified) {
    reason = "SMTP_NOT_VERIFIED";
  } else if (transport.is_null()) {
    // A missing transport is reported ahead of the reminder switch, so REMINDER_EMAIL_DISABLED
    // appears only when mail could otherwise be sent.
    reason = "SMTP_NOT_CONFIGURED";
  } else if (!prefs.reminderEmailEnabled) {
    reason = "REMINDER_EMAIL_DISABLED";
    allowed = false;
  }
  return json{{"allowed", allowed},
              {"reason", reason},
              {"transport", transport},
              {"hasVerifiedSmtp", verified},
              {"managedAvailable", managed},
              {"preferManaged", prefs.preferManaged},
              {"canChoose", managed && hasSmtp},
              {"reminderEmailEnabled", prefs.reminderEmailEnabled}};
}

json Mailer::preferences(const std::string& userId) {
  return json{{"capability", capability(userId)},
              {"taskCreatedEmailEnabled", store_->preferences(userId).taskCreatedEmailEnabled}};
}

bool Mailer::acceptsEmailReminders(const std::string& userId) { return capability(userId)["allowed"].get<bool>(); }

// Unlike capability, it ignores the reminder switch, because notices of new activities pass
// through here too. When it answers nothing, `why` holds the reason that deliver stores with the
// dropped item.
std::optional<Mailer::Sender> Mailer::sender(const std::string& userId, std::string& why) {
  const auto record = store_->smtp(userId);
  const Preferences prefs = store_->preferences(userId);
  const bool hasSmtp = record && record->sealedPassword && !record->host.empty();
  if (options_.relay && (prefs.preferManaged || !hasSmtp)) {
    return Sender{options_.relay->server, options_.relay->fromEmail, options_.relay->fromName};
  }
  if (!hasSmtp) {
    why = "no mail server";
    return std::nullopt;
  }
  if (!record->isVerified) {
    why = "mail server not tested";
    return std::nullopt;
  }
  auto server = userServer(*record);
  if (!server) {
    why = "stored password does not open (was the service secret changed?)";
    return std::nullopt;
  }
  return Sender{std::move(*server), record->fromEmail, record->fromName};
}

std::string Mailer::reminderKey(const std::string& owner, const std::string& rowKey, std::int64_t remindAt) {
  // The time is part of the key, so the same reminder pushed twice gives the same key and a moved
  // one gives another. The line breaks keep neighbouring fields from running together: "ab" with
  // "c" differs from "a" with "bc".
  return "reminder:" + sha256Hex(owner + '\n' + rowKey + '\n' + std::to_string(remindAt));
}

void Mailer::remindersPushed(const std::string& recipient, const std::vector<PushedReminder>& reminders) {
  // The push is already stored: a mail table that fails now loses the schedule, not the rows.
  try {
    schedule(recipient, reminders);
  } catch (const std::exception& error) {
    logLine(std::string("reminders not scheduled: ") + error.what());
  }
}

void Mailer::schedule(const std::string& recipient, const std::vector<PushedReminder>& reminders) {
  const std::int64_t at = now();
  bool dueSoon = false;
  for (const auto& r : reminders) {
    // Hashed without the time, so it names the reminder across all its times and lets pending
    // entries for earlier ones be found.
    const std::string ref = sha256Hex(r.owner + '\n' + r.rowKey);
    // Pushed at 10:00, a reminder for 08:59 is cancelled, while one for exactly 09:00 is still
    // queued. The test for a missing time must precede the comparison that reads it.
    if (r.deleted || r.channel != "email" || !r.remindAt || *r.remindAt < at - kStalePushMs) {
      store_->cancelPending(ref);
      continue;
    }
    const std::string key = reminderKey(r.owner, r.rowKey, *r.remindAt);
    store_->cancelPending(ref, key);
    OutboxItem item;
    item.key = key;
    item.userId = recipient;
    item.kind = "reminder";
    item.ref = ref;
    // Holds only identifiers: deliver reads the title, due date and space when sending, so later
    // edits appear in the message.
    item.payload = json{{"owner", r.owner}, {"rowKey", r.rowKey}, {"taskId", r.taskId}}.dump();
    item.sendAt = *r.remindAt;
    store_->enqueue(item, at);
    // The thread is woken once after the whole batch, and only if something falls due before its
    // next regular pass would come.
    dueSoon = dueSoon || *r.remindAt <= at + options_.pollMs;
  }
  if (dueSoon) wake();
}

bool Mailer::taskCreated(const std::string& userId, const json& facts) {
  if (!store_->preferences(userId).taskCreatedEmailEnabled) return false;
  OutboxItem item;
  // One notice per activity: a client that posts again after a lost answer sends nothing more.
  item.key = "task-created:" + sha256Hex(userId + '\n' + facts.value("taskId", std::string()));
  item.userId = userId;
  item.kind = "task-created";
  item.payload = facts.dump();
  item.sendAt = now();
  const bool added = store_->enqueue(item, item.sendAt);
  if (added) wake();
  return added;
}

void Mailer::runDue() {
  const std::int64_t at = now();
  if (const int closed = store_->closeInterrupted(at); closed > 0) {
    logLine(std::to_string(closed) + " message(s) interrupted while sending were closed without resending");
  }
  for (;;) {
    // The due time stays fixed for the whole pass, so items falling due meanwhile wait for the
    // next one. A batch of fewer than 20 means that nothing more was due, which ends the loop.
    const auto items = store_->claimDue(at, at + kLeaseMs, worker_, 20);
    for (const auto& item : items) {
      try {
        deliver(item);
      } catch (const std::exception& error) {
        // One item's failure is noted on that item and the rest of the batch goes on.
        store_->markRetry(item.key, now() + options_.retryBaseMs, error.what());
      }
    }
    if (items.size() < 20) break;
  }
}

void Mailer::deliver(const OutboxItem& item) {
  const std::int64_t at = now();
  const json payload = json::parse(item.payload, nullptr, false);
  const auto user = storage_.userById(item.userId);
  if (!user || user->purgeAt || !payload.is_object()) {
    store_->markDropped(item.key, "cancelled", "account gone", at);
    return;
  }
  const std::string lang = language(item.userId);
  Text text;
  if (item.kind == "reminder") {
    const std::string owner = payload.value("owner", std::string());
    const json reminder = parsedData(storage_.row(owner, "task_reminders", payload.value("rowKey", std::string())));
    const json task = parsedData(storage_.row(owner, "tasks", payload.value("taskId", std::string())));
    const auto remindAt = reminder.find("remind_at");
    // The stored reminder must still carry the time this item was queued for. If it moved from
    // 09:00 to 10:00, an entry left over for 09:00 is cancelled here even if schedule failed to do
    // it.
    const bool current = !reminder.empty() && live(reminder) && textOf(reminder, "channel") == "email" &&
                         remindAt != reminder.end() && remindAt->is_number_integer() &&
                         remindAt->get<std::int64_t>() == item.sendAt;
    const bool open = !task.empty() && live(task) && !task.value("done", false);
    if (!current || !open) {
      store_->markDropped(item.key, "cancelled", !current ? "reminder changed" : "activity done or deleted", at);
      return;
    }
    if (!store_->preferences(item.userId).reminderEmailEnabled) {
      store_->markDropped(item.key, "cancelled", "e-mail reminders switched off", at);
      return;
    }
    if (at > item.sendAt + options_.lateLimitMs) {
      store_->markDropped(item.key, "dropped", "too late", at);
      return;
    }
    ReminderFacts facts;
    facts.title = textOf(task, "text");
    if (const auto due = task.find("due_at"); due != task.end() && due->is_number_integer()) {
      facts.dueAt = due->get<std::int64_t>();
    }
    // The reminder, task and space are read under their owner, whereas the switch, language, time
    // zone and address are those of `item.userId`, who receives the message and may be someone
    // else.
    facts.space = textOf(parsedData(storage_.row(owner, "spaces", textOf(task, "space_id"))), "name");
    text = reminderText(facts, lang, textOf(profile(item.userId), "time_zone"));
  } else if (item.kind == "task-created") {
    CreatedFacts facts;
    facts.title = payload.value("title", std::string());
    facts.space = payload.value("space", std::string());
    facts.block = payload.value("block", std::string());
    facts.priority = payload.value("priority", std::string());
    if (const auto tags = payload.find("tags"); tags != payload.end() && tags->is_array()) {
      for (const auto& tag : *tags) {
        if (tag.is_string()) facts.tags.push_back(tag.get<std::string>());
      }
    }
    text = taskCreatedText(facts, lang);
  } else {
    store_->markDropped(item.key, "dropped", "unknown kind", at);
    return;
  }

  std::string why;
  const auto from = sender(item.userId, why);
  if (!from) {
    store_->markDropped(item.key, "dropped", why, at);
    return;
  }
  Message message{from->fromName, from->fromEmail, recipient(item.userId), text.subject, text.body};
  const SendResult result = send(from->server, message);
  if (result.ok) {
    store_->markSent(item.key, now());
    return;
  }
  // The attempt just made is added to the earlier ones: with a maximum of 3 and 2 already counted,
  // this failure is the last. A permanent error ends the item at once.
  if (result.permanent || item.attempts + 1 >= options_.maxAttempts) {
    store_->markDropped(item.key, "failed", result.error, now());
    logLine(item.kind + " not sent: " + result.error);
    return;
  }
  std::int64_t wait = options_.retryBaseMs;
  // Doubles the base once per earlier attempt and stops at the cap, so the product cannot
  // overflow. With a base of 60,000 ms, 3 earlier attempts give 480,000; 6 give 3,840,000, cut to
  // one hour below.
  for (int i = 0; i < item.attempts && wait < kMaxRetryWaitMs; ++i) wait *= 2;
  store_->markRetry(item.key, now() + std::min(wait, kMaxRetryWaitMs), result.error);
}

}  // namespace pluro::server::mail
