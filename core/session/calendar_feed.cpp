/*
 * Registers three commands that read, create and remove the account's calendar feed through the
 * service client. Each runs on the blocking lane inside userFacing, asks the service, and checks
 * the answer before shaping the reply. Nothing is kept here between calls, so each command asks
 * the service afresh.
 */
#include "session/calendar_feed.h"

#include "bridge/command_set.h"
#include "session/accounts.h"
#include "session/user_facing.h"
#include "sync/endpoints.h"

namespace pluro::session {

using bridge::Access;
using bridge::Lane;
using nlohmann::json;
namespace shape = bridge::shape;

namespace {

constexpr const char* kNoFeedAnswer = "El servidor no dio la dirección del calendario.";

// Turns a missing answer or one that is not a JSON object into a refusal by the service, so
// callers can look up fields without checking the type first.
json answerObject(const sync::api::Answer& answer) {
  if (!answer || !answer->is_object()) {
    throw sync::SyncError(kNoFeedAnswer, std::nullopt, std::nullopt, std::nullopt, base::failure::kServiceRefused);
  }
  return *answer;
}

}  // namespace

void registerCalendarFeedCommands(bridge::CommandSet& set, Accounts& accounts) {
  sync::ServiceClient& client = accounts.client();
  set.platform("calendarFeed", {},
               shape::object({{"exists", shape::boolean()}, {"createdAt", shape::nullable(shape::integer())}}),
               Lane::Blocking, Access::Read, [&client](const json&) {
                 return userFacing([&] {
                   const json answer = answerObject(sync::api::calendarFeed(client));
                   const auto created = answer.find("createdAt");
                   // A creation time that is missing or not an integer becomes null, which the
                   // declared shape allows; a missing `exists` reads as false.
                   return json{{"exists", answer.value("exists", false)},
                               {"createdAt",
                                created != answer.end() && created->is_number_integer() ? *created : json(nullptr)}};
                 });
               });
  // The whole address, for a calendar program to subscribe to: the service's own base address
  // and the path it answered. The token in it is shown to the person only here.
  set.platform("createCalendarFeed", {}, shape::object({{"url", shape::text()}, {"createdAt", shape::integer()}}),
               Lane::Blocking, Access::Write, [&client](const json&) {
                 return userFacing([&] {
                   const json answer = answerObject(sync::api::createCalendarFeed(client));
                   const auto path = answer.find("path");
                   const auto created = answer.find("createdAt");
                   // Stricter than the read: without a usable path there is no address to give.
                   // The search from position 0 matches just at the start, so "/feeds/x" passes
                   // and "x/feeds/" is refused.
                   if (path == answer.end() || !path->is_string() ||
                       path->get<std::string>().rfind("/feeds/", 0) != 0 || created == answer.end() ||
                       !created->is_number_integer()) {
                     throw sync::SyncError(kNoFeedAnswer, std::nullopt, std::nullopt, std::nullopt,
                                           base::failure::kServiceRefused);
                   }
                   // The path brings its own leading slash, so trailing ones are cut from the
                   // base: a base ending in "//" still joins to "/feeds/x" with a single slash.
                   std::string base = client.baseAddress();
                   while (!base.empty() && base.back() == '/') base.pop_back();
                   return json{{"url", base + path->get<std::string>()}, {"createdAt", *created}};
                 });
               });
  set.platform("removeCalendarFeed", {}, shape::null(), Lane::Blocking, Access::Write, [&client](const json&) {
    // The return type is spelled out because a bare nullptr would be deduced as std::nullptr_t and
    // not as a JSON null.
    return userFacing([&]() -> json {
      sync::api::deleteCalendarFeed(client);
      return nullptr;
    });
  });
}

}  // namespace pluro::session
