/*
 * Carries the mail settings and email preferences between the bridge and the service. One command
 * reads the local copy in the engine's database; the others go to the service, and deleting
 * touches both. Mail records, local or remote, pass through normalRecord, so callers see one set
 * of fields. Failures leave through userFacing as a CommandError with a text to show.
 */
#include "session/mail_commands.h"

#include "base/errors.h"
#include "bridge/command_set.h"
#include "session/accounts.h"
#include "sync/endpoints.h"

namespace pluro::session {

using bridge::Access;
using bridge::ArgType;
using bridge::Lane;
using nlohmann::json;
namespace shape = bridge::shape;

namespace {

constexpr const char* kInvalidAnswer = "La respuesta del servidor no es válida.";

// Gives each failure a text and a failure code. A CommandError is already fit to show and is
// rethrown untouched, which is how the argument checks below keep their own wording; anything else
// is wrapped, with a general text when its message is empty.
template <typename F>
json userFacing(F&& body) {
  try {
    return body();
  } catch (const base::CommandError&) {
    throw;
  } catch (const std::exception& error) {
    throw base::CommandError(*error.what() ? error.what() : sync::text::kUnknown, base::failureOf(error));
  }
}

// For calls where an empty answer makes no sense. fetchMailConfig does not use it, since there no
// answer means no configuration.
json objectAnswer(const sync::api::Answer& answer) {
  if (!answer || !answer->is_object()) {
    throw sync::SyncError(kInvalidAnswer, std::nullopt, std::nullopt, std::nullopt, base::failure::kServiceRefused);
  }
  return *answer;
}

// NULL and non-text columns become an empty string, so a half-filled row still reads.
std::string textOf(const store::Value& value) {
  const auto* text = std::get_if<std::string>(&value);
  return text ? *text : std::string();
}

// The record with every field present and of its type, whatever the service left out.
json normalRecord(const json& raw) {
  // Anything but an object becomes null, which fits the nullable shapes and lets testMailConfig
  // pass on an absent `config`.
  if (!raw.is_object()) return nullptr;
  const auto text = [&](const char* name) {
    return raw.contains(name) && raw[name].is_string() ? raw[name] : json("");
  };
  // Read first as plain JSON to test the type, because value() with a text default throws when the
  // field holds another type. The two flags below are read the same way.
  const std::string security =
      raw.value("security", json("starttls")).is_string() ? raw.value("security", "starttls") : "starttls";
  // Wrong types fall back instead of failing: a port sent as the text "465" becomes 587, and an
  // `isVerified` of 1 becomes false. The security names are matched exactly, so "SSL" turns into
  // "starttls".
  return json{
      {"host", text("host")},
      {"port", raw.contains("port") && raw["port"].is_number_integer() ? raw["port"] : json(587)},
      {"security", security == "ssl" || security == "none" ? security : std::string("starttls")},
      {"username", text("username")},
      {"fromName", text("fromName")},
      {"fromEmail", text("fromEmail")},
      {"isVerified", raw.value("isVerified", json(false)).is_boolean() && raw.value("isVerified", false)},
      {"lastTestedAt",
       raw.contains("lastTestedAt") && raw["lastTestedAt"].is_number_integer() ? raw["lastTestedAt"] : json(nullptr)},
      {"hasPassword", raw.value("hasPassword", json(false)).is_boolean() && raw.value("hasPassword", false)}};
}

// Must list the same fields as normalRecord; a field added to one has to be added to the other.
bridge::Shape recordShape() {
  return shape::object({{"host", shape::text()},
                        {"port", shape::integer()},
                        {"security", shape::text()},
                        {"username", shape::text()},
                        {"fromName", shape::text()},
                        {"fromEmail", shape::text()},
                        {"isVerified", shape::boolean()},
                        {"lastTestedAt", shape::nullable(shape::integer())},
                        {"hasPassword", shape::boolean()}});
}

}  // namespace

// Builds a record under the service's field names from the single local row and normalizes it like
// a remote one. Null when the row does not exist.
json readMailMirror(store::Database& db) {
  const auto row = db.queryOne(
      "SELECT host, port, security, username, from_name, from_email, is_verified, last_tested_at FROM mail_config "
      "WHERE id = 1");
  if (!row) return nullptr;
  const std::string host = textOf(row->get("host"));
  // The local query reads no password, so `hasPassword` is inferred: a host that is not blank
  // counts as having one. A host of spaces alone gives false.
  json raw{{"host", host},
           {"security", textOf(row->get("security"))},
           {"username", textOf(row->get("username"))},
           {"fromName", textOf(row->get("from_name"))},
           {"fromEmail", textOf(row->get("from_email"))},
           {"isVerified", store::asInt(row->get("is_verified")).value_or(0) != 0},
           {"hasPassword", host.find_first_not_of(" \t\r\n") != std::string::npos}};
  // Set just when the column holds a number; otherwise the field stays out and normalRecord
  // supplies 587, or null for the test time.
  if (const auto port = store::asInt(row->get("port"))) raw["port"] = *port;
  if (const auto tested = store::asInt(row->get("last_tested_at"))) raw["lastTestedAt"] = *tested;
  return normalRecord(raw);
}

void registerMailCommands(bridge::CommandSet& set, Accounts& accounts) {
  auto& client = accounts.client();
  auto& engine = accounts.engine();
  // Reads the local copy through the engine's connection without asking the service, so it can lag
  // behind fetchMailConfig until a sync brings the row up to date.
  set.platform("mailConfig", {}, shape::nullable(recordShape()), Lane::Blocking, Access::Read, [&engine](const json&) {
    return userFacing([&] { return engine.withDatabase([](store::Database& db) { return readMailMirror(db); }); });
  });
  set.platform("fetchMailConfig", {}, shape::nullable(recordShape()), Lane::Blocking, Access::Read,
               [&client](const json&) {
                 return userFacing([&]() -> json {
                   const auto answer = sync::api::smtpConfig(client);
                   // An empty answer is a valid result here, no configuration, and becomes null
                   // rather than an error.
                   return answer ? normalRecord(*answer) : json(nullptr);
                 });
               });
  set.platform("saveMailConfig",
               {bridge::required("host", ArgType::Text), bridge::required("port", ArgType::Integer),
                bridge::required("security", ArgType::Text), bridge::required("username", ArgType::Text),
                bridge::required("fromName", ArgType::Text), bridge::required("fromEmail", ArgType::Text),
                bridge::optional("password", ArgType::Text)},
               recordShape(), Lane::Blocking, Access::Write, [&client](const json& a) {
                 return userFacing([&] {
                   // The arguments are const, so a copy is edited. An empty or non-text password
                   // is removed, so the request says nothing about it instead of sending a blank
                   // one; a password of spaces is sent as typed.
                   json fields = a;
                   if (fields.contains("password") &&
                       (!fields["password"].is_string() || fields["password"].get<std::string>().empty())) {
                     fields.erase("password");
                   }
                   // Answers what the service stored, not what was typed. The local copy is not
                   // written here.
                   return normalRecord(objectAnswer(sync::api::saveSmtpConfig(client, fields)));
                 });
               });
  set.platform(
      "testMailConfig", {},
      shape::object(
          {{"success", shape::boolean()}, {"message", shape::text()}, {"config", shape::nullable(recordShape())}}),
      Lane::Blocking, Access::Write, [&client](const json&) {
        return userFacing([&] {
          const json answer = objectAnswer(sync::api::testSmtpConfig(client, std::nullopt));
          // A test that fails is still a normal answer, with `success` false and the service's
          // message; a missing or mistyped flag also counts as false.
          return json{
              {"success", answer.value("success", json(false)).is_boolean() && answer.value("success", false)},
              {"message", answer.value("message", json("")).is_string() ? answer.value("message", "") : std::string()},
              {"config", normalRecord(answer.value("config", json(nullptr)))}};
        });
      });
  set.platform("deleteMailConfig", {}, shape::null(), Lane::Blocking, Access::Write, [&client, &engine](const json&) {
    return userFacing([&]() -> json {
      // The service goes first: if this throws, the local row stays and both sides still agree.
      sync::api::deleteSmtpConfig(client);
      // The mirror goes at once; the pull would only bring it back blank later.
      engine.withDatabase([](store::Database& db) { return db.execute("DELETE FROM mail_config WHERE id = 1"); });
      return nullptr;
    });
  });
  set.platform("setEmailTransport", {bridge::required("transport", ArgType::Text)}, shape::any(), Lane::Blocking,
               Access::Write, [&client](const json& a) {
                 return userFacing([&] {
                   const std::string transport = a["transport"].get<std::string>();
                   // Checked before the request, so an unknown value costs no network call and the
                   // person gets this text.
                   if (transport != "managed" && transport != "smtp") {
                     throw base::CommandError("El envío debe ser «managed» o «smtp»");
                   }
                   return objectAnswer(sync::api::setEmailTransport(client, transport));
                 });
               });
  // The service's object is passed on as it comes, hence the open shape; just its being an object
  // is checked.
  set.platform("notificationPreferences", {}, shape::any(), Lane::Blocking, Access::Read, [&client](const json&) {
    return userFacing([&] { return objectAnswer(sync::api::notificationPreferences(client)); });
  });
  set.platform(
      "setNotificationPreference",
      {bridge::required("preference", ArgType::Text), bridge::required("enabled", ArgType::Boolean)}, shape::any(),
      Lane::Blocking, Access::Write, [&client](const json& a) {
        return userFacing([&] {
          const std::string preference = a["preference"].get<std::string>();
          // The name goes into the request, so just these two are let through; a new preference
          // must be added here as well before it can be set.
          if (preference != "reminderEmailEnabled" && preference != "taskCreatedEmailEnabled") {
            throw base::CommandError("Esa preferencia no existe");
          }
          return objectAnswer(sync::api::setNotificationPreference(client, preference, a["enabled"].get<bool>()));
        });
      });
}

}  // namespace pluro::session
