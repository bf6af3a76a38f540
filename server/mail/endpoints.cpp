// The nine mail and notification calls of the service. Each answers the account's own data only;
// the password is taken, sealed and never answered; the calls that make the service send mail
// (the test, the notice of a new activity) are rate-limited per account.
#include <nlohmann/json.hpp>

#include <stdexcept>

#include "mail/texts.h"
#include "protocol/limits.h"
#include "protocol/values.h"
#include "service.h"

namespace pluro::server {
namespace {

using json = nlohmann::json;

// A refusal meant for the client: the status goes out as it is and the text becomes the JSON
// `message`. The helpers below throw it from any depth, so a handler stops at its first bad field.
struct MailRefusal : std::runtime_error {
  MailRefusal(int status, const std::string& message) : std::runtime_error(message), status(status) {}
  int status;
};

void answer(httplib::Response& res, const json& body, int status = 200) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

// Runs a handler's body, answering its refusals; other failures go to the service's wrapper.
template <typename F>
void guarded(httplib::Response& res, F&& body) {
  // Catches MailRefusal alone, although its base is std::runtime_error: a storage or crypto
  // failure must pass through and not be shown to the client as a refusal. The bodies run in place
  // and call `answer` as their last step, so a refusal never follows an answer already written.
  try {
    body();
  } catch (const MailRefusal& refusal) {
    answer(res, json{{"message", refusal.what()}}, refusal.status);
  }
}

json objectBody(const httplib::Request& req) {
  // The HTTP server admits bodies up to the size of a push, so this smaller limit has to be
  // checked here, and before parsing, so that an oversized body costs no JSON work.
  if (req.body.size() > protocol::limits::kMaxRequestBytes) {
    throw MailRefusal(413, "El cuerpo de la petición es demasiado grande.");
  }
  // An empty body reads as `{}`, which lets a call whose members are optional be made without one;
  // required members are still refused later by textMember. With exceptions off, malformed JSON
  // gives a discarded value, answered 400 below together with arrays and bare values.
  json body = req.body.empty() ? json::object() : json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object())
    throw MailRefusal(400, "El cuerpo de la petición debe ser un objeto JSON.");
  return body;
}

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Text of blanks only must leave here: `substr` throws std::out_of_range when it starts at npos.
  if (first == std::string::npos) return {};
  // For "  ana \n" the first kept index is 2 and the last is 4, so 4 - 2 + 1 = 3 characters are
  // taken.
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A text member, NUL-free and within `limit` bytes; absent reads as empty.
std::string textMember(const json& body, const char* name, std::size_t limit, bool required) {
  const auto it = body.find(name);
  // An explicit null counts as absent. `required` asks only for presence: an empty string passes,
  // so a caller that needs content must check for it, as saveSmtpConfig does with the username.
  if (it == body.end() || it->is_null()) {
    if (required) throw MailRefusal(400, std::string("Falta el campo ") + name + ".");
    return {};
  }
  if (!it->is_string()) throw MailRefusal(400, std::string("El campo ") + name + " no es texto.");
  std::string value = it->get<std::string>();
  // JSON can carry a NUL as an escape, and code that later reads the value as a C string would see
  // only the part before it.
  if (value.find('\0') != std::string::npos) {
    throw MailRefusal(400, std::string("El campo ") + name + " contiene un carácter nulo.");
  }
  // The limit counts UTF-8 bytes, not letters ("á" takes two), and applies before the caller
  // trims, so surrounding blanks count too.
  if (value.size() > limit) throw MailRefusal(400, std::string("El campo ") + name + " es demasiado largo.");
  return value;
}

// The client's view of a stored server. The password appears only as `hasPassword`; keep the
// sealed text out of any member added here, since three handlers send this object as it is.
json configJson(const mail::SmtpRecord& r) {
  return json{{"host", r.host},
              {"port", r.port},
              {"security", r.security},
              {"username", r.username},
              {"fromName", r.fromName},
              {"fromEmail", r.fromEmail},
              {"isVerified", r.isVerified},
              {"lastTestedAt", r.lastTestedAt ? json(*r.lastTestedAt) : json(nullptr)},
              {"hasPassword", r.sealedPassword.has_value()}};
}

bool validHost(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  for (const char c : host) {
    // `char` may be signed, and then a byte of a non-ASCII name would be negative and never reach
    // 0x80; the cast makes that comparison work.
    const auto u = static_cast<unsigned char>(c);
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == ':' || c == '_' || u >= 0x80;
    if (!ok) return false;
  }
  return true;
}

// The mail calls that send: a test now and then, and a notice per new activity, no more.
const RatePolicy kTestsPerAccount{10, 60LL * 60 * 1000, 60LL * 60 * 1000, 24LL * 60 * 60 * 1000};
// Notices are counted only once queued, while tests are counted before they are sent, whatever
// their result.
const RatePolicy kNoticesPerAccount{200, 60LL * 60 * 1000, 60LL * 60 * 1000, 24LL * 60 * 60 * 1000};

}  // namespace

// Must be called inside `guarded` in these handlers, because a service without mail reports it by
// throwing the 503 refusal. The reference stays owned by the service.
mail::Mailer& Service::mailer() {
  if (!mailer_) throw MailRefusal(503, "Este servidor no tiene el correo activado.");
  return *mailer_;
}

// Reduces a pushed row to what the mail schedule needs. Columns of another type or left out keep
// the defaults of PushedReminder, so schedule can treat a row without a usable time or channel as
// one that sends nothing.
mail::PushedReminder Service::pushedReminder(const std::string& owner, const Table& table, const PreparedRow& row) {
  mail::PushedReminder pushed;
  pushed.owner = owner;
  pushed.rowKey = row.rowKey;
  pushed.deleted = row.deletedAt.has_value();
  // `table.sent` and `row.values` run in parallel: the value at an index belongs to the column at
  // the same index. Stopping at the shorter one keeps both reads in range, and a null pointer
  // marks a column without a value.
  for (std::size_t i = 0; i < table.sent.size() && i < row.values.size(); ++i) {
    const json* value = row.values[i];
    if (!value) continue;
    const std::string_view name = table.sent[i].name;
    if (name == "task_id" && value->is_string()) pushed.taskId = value->get<std::string>();
    if (name == "channel" && value->is_string()) pushed.channel = value->get<std::string>();
    if (name == "remind_at" && value->is_number_integer()) pushed.remindAt = value->get<std::int64_t>();
  }
  return pushed;
}

// Keeps a copy of the mail settings, without any password, among the account's ordinary rows. No
// record means the settings were deleted: the row is then overwritten with a default SmtpRecord's
// values rather than removed.
void Service::writeMailMirror(const std::string& userId, const std::optional<mail::SmtpRecord>& record) {
  const mail::SmtpRecord shown = record.value_or(mail::SmtpRecord{});
  const std::int64_t at = now();
  const json data{{"host", shown.host},
                  {"port", shown.port},
                  {"security", shown.security},
                  {"username", shown.username},
                  {"from_name", shown.fromName},
                  {"from_email", shown.fromEmail},
                  {"is_verified", shown.isVerified},
                  {"last_tested_at", shown.lastTestedAt ? json(*shown.lastTestedAt) : json(nullptr)},
                  {"created_at", record ? shown.createdAt : at},
                  {"updated_at", at}};
  // Taking the sequence number and writing the row belong in one transaction, so that a number is
  // not used up by a row that failed to be stored. The fixed key "1" means each account has one
  // such row, replaced by every write.
  storage_.transaction([&] {
    StoredRow row;
    row.ownerId = userId;
    row.table = "mail_config";
    row.rowKey = "1";
    row.seq = storage_.nextSeq(userId);
    row.updatedAt = at;
    row.data = data.dump();
    storage_.upsertRow(row);
  });
}

void Service::emailCapability(const httplib::Request& req, httplib::Response& res) {
  const auto caller = authenticate(req, res);
  if (!caller) return;
  guarded(res, [&] { answer(res, mailer().capability(caller->userId)); });
}

void Service::setEmailTransport(const httplib::Request& req, httplib::Response& res) {
  const auto caller = authenticate(req, res);
  if (!caller) return;
  guarded(res, [&] {
    auto& m = mailer();
    const json body = objectBody(req);
    const std::string transport = textMember(body, "transport", 16, true);
    if (transport != "managed" && transport != "smtp") {
      throw MailRefusal(400, "El campo transport debe ser managed o smtp.");
    }
    // Only `managed` is refused for lack of a relay. `smtp` may be chosen before any server is
    // saved; with a relay present, capability still reports `managed` until one is.
    if (transport == "managed" && !m.options().relay) {
      throw MailRefusal(409, "Este servidor no ofrece el envío de Pluro.");
    }
    // Preferences are saved as a whole, so the stored ones are read first and a single member is
    // changed; starting from a fresh object would reset the others.
    mail::Preferences prefs = m.store().preferences(caller->userId);
    prefs.preferManaged = transport == "managed";
    m.store().savePreferences(caller->userId, prefs, now());
    answer(res, m.capability(caller->userId));
  });
}

void Service::notificationPreferences(const httplib::Request& req, httplib::Response& res) {
  const auto caller = authenticate(req, res);
  if (!caller) return;
  guarded(res, [&] { answer(res, mailer().preferences(caller->userId)); });
}

void Service::setNotificationPreferences(const httplib::Request& req, httplib::Response& res) {
  const auto caller = authenticate(req, res);
  if (!caller) return;
  guarded(res, [&] {
    auto& m = mailer();
    const json body = objectBody(req);
    const auto reminders = body.find("reminderEmailEnabled");
    const auto created = body.find("taskCreatedEmailEnabled");
    const bool hasReminders = reminders != body.end() && !reminders->is_null();
    const bool hasCreated = created != body.end() && !created->is_null();
    // The two flags are equal when both members are missing and also when both are present, so a
    // call must carry exactly one of them; a null member counts as missing.
    if (hasReminders == hasCreated) throw MailRefusal(400, "No hay nada que actualizar.");
    const auto& flag = hasReminders ? *reminders : *created;
    if (!flag.is_boolean()) throw MailRefusal(400, "La preferencia debe ser verdadera o falsa.");
    mail::Preferences prefs = m.store().preferences(caller->userId);
    (hasReminders ? prefs.reminderEmailEnabled : prefs.taskCreatedEmailEnabled) = flag.get<bool>();
    m.store().savePreferences(caller->userId, prefs, now());
    answer(res, m.preferences(caller->userId));
  });
}

void Service::taskCreated(const httplib::Request& req, httplib::Response& res) {
  const auto caller = authenticate(req, res);
  if (!caller) return;
  guarded(res, [&] {
    auto& m = mailer();
    const json body = objectBody(req);
    const std::string taskId = textMember(body, "taskId", 64, true);
    // The identifier's form is checked before storage is asked, and the lookup uses the caller's
    // own id. A malformed id, an unknown one and another account's activity therefore get the same
    // 404, which reveals nothing about other accounts.
    const auto task = protocol::isUuid(taskId) ? storage_.row(caller->userId, "tasks", taskId) : std::nullopt;
    if (!task) throw MailRefusal(404, "Esa actividad no existe o no es tuya.");
    // The row found above only proves that the activity is the caller's; the texts of the notice
    // come from the request. Mailer::taskCreated keeps these facts as the payload, and deliver
    // reads them back by the same names.
    json facts{{"taskId", taskId},
               {"title", textMember(body, "title", 1000, true)},
               {"space", textMember(body, "space", 300, false)},
               {"block", textMember(body, "block", 300, false)},
               {"priority", textMember(body, "priority", 20, false)},
               {"tags", json::array()}};
    if (const auto tags = body.find("tags"); tags != body.end() && tags->is_array()) {
      for (const auto& tag : *tags) {
        // Unsuitable tags are skipped instead of refusing the notice: non-text, over 300 bytes or
        // containing a NUL. Only accepted tags count towards the 50, so of 60 good ones the first
        // 50 are kept.
        if (tag.is_string() && facts["tags"].size() < 50 && tag.get_ref<const std::string&>().size() <= 300 &&
            tag.get_ref<const std::string&>().find('\0') == std::string::npos) {
          facts["tags"].push_back(tag);
        }
      }
    }
    const std::string key = "mail-notice:" + caller->userId;
    // The rate is checked before queueing but counted only when something was queued. A repeated
    // post for the same activity, or one with these notices switched off, uses up nothing.
    checkRate(key);
    const bool queued = m.taskCreated(caller->userId, facts);
    if (queued) countRate(kNoticesPerAccount, key);
    answer(res, json{{"queued", queued}});
  });
}

void Service::smtpConfig(const httplib::Request& req, httplib::Response& res) {
  const auto caller = authenticate(req, res);
  if (!caller) return;
  guarded(res, [&] {
    const auto record = mailer().store().smtp(caller->userId);
    // An account with no server gets a JSON null with status 200, not a 404.
    answer(res, record ? configJson(*record) : json(nullptr));
  });
}

void Service::saveSmtpConfig(const httplib::Request& req, httplib::Response& res) {
  const auto caller = authenticate(req, res);
  if (!caller) return;
  guarded(res, [&] {
    auto& m = mailer();
    const json body = objectBody(req);
    mail::SmtpRecord record;
    record.userId = caller->userId;
    record.host = trim(textMember(body, "host", 253, true));
    if (!validHost(record.host)) throw MailRefusal(400, "El servidor de correo no es válido.");
    const auto port = body.find("port");
    // The range is tested on 64 bits before narrowing to int, so 65537 cannot wrap round to 1. A
    // number written as 587.0 is not an integer to the parser and is refused.
    if (port == body.end() || !port->is_number_integer() || port->get<std::int64_t>() < 1 ||
        port->get<std::int64_t>() > 65535) {
      throw MailRefusal(400, "El puerto debe ser un número del 1 al 65535.");
    }
    record.port = static_cast<int>(port->get<std::int64_t>());
    record.security = textMember(body, "security", 16, true);
    if (record.security != "ssl" && record.security != "starttls" && record.security != "none") {
      throw MailRefusal(400, "La seguridad debe ser ssl, starttls o none.");
    }
    record.username = trim(textMember(body, "username", 254, true));
    if (record.username.empty()) throw MailRefusal(400, "Falta el usuario del servidor de correo.");
    record.fromName = trim(textMember(body, "fromName", 100, false));
    record.fromEmail = trim(textMember(body, "fromEmail", 254, true));
    if (!mail::plausibleAddress(record.fromEmail)) throw MailRefusal(400, "El correo del remitente no es válido.");
    const std::string password = textMember(body, "password", 1024, false);

    // The stored record supplies what the request does not carry: the creation time, the password
    // when none was typed, and the outcome of the last test.
    const auto stored = m.store().smtp(caller->userId);
    const std::int64_t at = now();
    record.createdAt = stored ? stored->createdAt : at;
    record.updatedAt = at;
    if (!password.empty()) {
      // The account id is given to `seal` and again to `open` in Mailer::userServer; the two must
      // stay equal or the stored password can no longer be opened.
      record.sealedPassword = m.box().seal(password, caller->userId);
    } else if (stored && stored->sealedPassword) {
      // An empty password means keep the stored one, since the client is never shown it and cannot
      // send it back. Only a first save, with nothing stored, has to bring one.
      record.sealedPassword = stored->sealedPassword;
    } else {
      throw MailRefusal(400, "Falta la contraseña del servidor de correo.");
    }
    // A test proves one server, one login and one sender: changing any of them asks for a new one.
    const bool same = stored && password.empty() && stored->host == record.host && stored->port == record.port &&
                      stored->security == record.security && stored->username == record.username &&
                      stored->fromEmail == record.fromEmail;
    // Typing a password clears the verification even if it is the same one, as only an empty field
    // counts as unchanged. A new `fromName` alone keeps it.
    record.isVerified = same && stored->isVerified;
    // The time of the last test survives a change of server, so a record may show a test date and
    // still be unverified.
    record.lastTestedAt = stored ? stored->lastTestedAt : std::nullopt;
    m.store().saveSmtp(record);
    writeMailMirror(caller->userId, record);
    answer(res, configJson(record));
  });
}

void Service::testSmtpConfig(const httplib::Request& req, httplib::Response& res) {
  const auto caller = authenticate(req, res);
  if (!caller) return;
  guarded(res, [&] {
    auto& m = mailer();
    const json body = objectBody(req);
    auto record = m.store().smtp(caller->userId);
    if (!record || !record->sealedPassword) throw MailRefusal(400, "No hay servidor SMTP configurado.");
    // The test goes to the account's own address only: the service is no relay for strangers.
    const std::string own = m.recipient(caller->userId);
    const std::string asked = trim(textMember(body, "to", 254, false));
    if (own.empty()) throw MailRefusal(400, "No hay a quién mandar la prueba.");
    // The comparison is exact after trimming, so an address that differs only in letter case is
    // refused. An empty `to` stands for the account's own address.
    if (!asked.empty() && asked != own) throw MailRefusal(400, "La prueba solo se manda a tu propio correo.");
    const std::string key = "mail-test:" + caller->userId;
    checkRate(key);
    // Counted before sending, so failed attempts use up the allowance too; otherwise wrong
    // settings could be tried against outside servers without limit.
    countRate(kTestsPerAccount, key);
    const auto server = m.userServer(*record);
    mail::SendResult result;
    if (!server) {
      result.error = "La contraseña guardada ya no se puede leer. Vuelve a escribirla y guarda.";
    } else {
      const auto text = mail::testText(record->host, m.language(caller->userId));
      result = mail::send(*server, mail::Message{record->fromName, record->fromEmail, own, text.subject, text.body});
    }
    // The latest test decides: a failure withdraws a verification won earlier, and from then on
    // Mailer::sender refuses this server until a test succeeds.
    record->isVerified = result.ok;
    record->lastTestedAt = now();
    m.store().saveSmtp(*record);
    writeMailMirror(caller->userId, record);
    answer(res, json{{"success", result.ok},
                     {"message", result.ok ? "Listo: te mandamos un correo de prueba a " + own + "." : result.error},
                     {"config", configJson(*record)}});
  });
}

void Service::deleteSmtpConfig(const httplib::Request& req, httplib::Response& res) {
  const auto caller = authenticate(req, res);
  if (!caller) return;
  guarded(res, [&] {
    auto& m = mailer();
    // The mirror is blanked only when a record was really removed, so repeating the call writes no
    // new row; the answer is the same either way.
    if (m.store().deleteSmtp(caller->userId)) writeMailMirror(caller->userId, std::nullopt);
    answer(res, json{{"deleted", true}});
  });
}

}  // namespace pluro::server
