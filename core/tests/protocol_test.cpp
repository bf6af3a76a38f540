// The wire protocol against both things it must agree with on this side: the client's wrappers
// (every endpoint of the table has exactly one, and it sends the members the table names) and
// the local schema (every synchronised column exists with the same NOT NULL rule).
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "protocol/endpoints.h"
#include "protocol/tables.h"
#include "scripted_server.h"
#include "store/store.h"
#include "sync/endpoints.h"
#include "sync/service_client.h"
#include "test_support.h"

namespace pluro::sync {
namespace {

using nlohmann::json;
using pluro::testing::MemoryCredentialStore;
using pluro::testing::Recorded;
using pluro::testing::Reply;
using pluro::testing::ScriptedServer;

// The endpoint of the table a recorded request was sent to, or nothing.
const protocol::EndpointEntry* endpointOf(const Recorded& r) {
  // The first entry with the same method and a matching pattern wins. regex_match must cover the
  // whole path, so a route does not match a longer path that merely begins like it.
  for (const auto& entry : protocol::endpoints()) {
    if (protocol::methodName(entry.method) == r.method &&
        std::regex_match(r.path, std::regex(protocol::routePattern(entry)))) {
      return &entry;
    }
  }
  return nullptr;
}

// The names of a query text "a=1&b=2".
std::set<std::string> queryNames(const std::string& query) {
  std::set<std::string> names;
  std::size_t at = 0;
  while (at < query.size()) {
    // When no further '&' is found, the end falls back to the size of the text. For "a=1&b=2" the
    // first part ends at 3 and the next starts at 4; the second ends at 7, which puts the position
    // at 8 and ends the loop.
    const auto end = std::min(query.find('&', at), query.size());
    const auto part = query.substr(at, end - at);
    // A part without '=' counts whole as a name. Names are not decoded, and a repeated one is kept
    // once.
    names.insert(part.substr(0, part.find('=')));
    at = end + 1;
  }
  return names;
}

// The members a request must and may carry, judged against the table's list.
void expectMembers(const std::vector<protocol::Member>& declared, const std::set<std::string>& sent,
                   const std::string& where) {
  SCOPED_TRACE(where);
  // Checks both ways: each declared member that is not optional must have been sent, and each sent
  // one must be declared. The expectations do not stop the test, so one run reports every mismatch
  // of a request.
  std::set<std::string> allowed;
  for (const auto& member : declared) {
    allowed.emplace(member.name);
    if (!member.optional) {
      EXPECT_TRUE(sent.count(std::string(member.name))) << "missing " << member.name;
    }
  }
  for (const auto& name : sent) EXPECT_TRUE(allowed.count(name)) << "not in the protocol: " << name;
}

TEST(Protocol, EveryEndpointHasOneClientCallThatSendsTheMembersTheTableNames) {
  ScriptedServer server;
  MemoryCredentialStore credentials;
  ServiceClient client(server.address(), credentials);
  // Every call gets an empty object, so no reply can hand the client an access token; the
  // authorization check below relies on that.
  server.script([](const Recorded&) { return Reply::json(json::object()); });
  // refreshSession() takes no argument, so the token it sends has to be in the credential store
  // beforehand.
  credentials.set(kRefreshTokenKey, "stored-refresh");
  const std::optional<std::string> some("x");

  // Every wrapper, once, with its optional members given: an optional member that a wrapper
  // sends under another name would show as not in the protocol.
  api::registerAccount(client, "a@b.c", "password", "Pluro");
  api::login(client, "a@b.c", "password", "Pluro", some);
  api::loginWithGoogle(client, json{{"code", "c"}, {"codeVerifier", "v"}, {"redirectUri", "r"}}, "Pluro", some);
  api::restore(client, "restore", "Pluro", some);
  client.refreshSession();
  api::logout(client, "refresh");
  api::passwordStatus(client);
  api::changePassword(client, "new-password", some);
  api::deleteAccount(client);
  api::push(client, json::object());
  api::pull(client, 7, some);
  api::sharedOwners(client);
  // The blank in the id, here and in removeMember, makes the path carry an encoded segment that
  // must still match its route.
  api::spaceMembers(client, "space 1", some);
  api::sharedByMe(client);
  api::invite(client, "space", "a@b.c");
  api::cancelInvite(client, "invite");
  api::receivedInvites(client);
  api::acceptInvite(client, "invite");
  api::rejectInvite(client, "invite");
  api::removeMember(client, "space", "user 1", some);
  api::attachmentUploadUrl(client, "file", "task", 3, "text/plain");
  api::attachmentUploadComplete(client, "file", "task");
  api::attachmentDownloadUrl(client, "file", "task");
  api::storageUsage(client);
  api::emailCapability(client);
  api::setEmailTransport(client, "managed");
  api::notificationPreferences(client);
  api::setNotificationPreference(client, "taskCreatedEmailEnabled", true);
  api::notifyTaskCreated(client, json{{"title", "t"},
                                      {"tags", json::array()},
                                      {"taskId", "id"},
                                      {"space", "s"},
                                      {"spaceColor", "#fff"},
                                      {"block", "b"},
                                      {"priority", "low"}});
  api::smtpConfig(client);
  api::saveSmtpConfig(client, json{{"host", "h"},
                                   {"port", 25},
                                   {"security", "starttls"},
                                   {"username", "u"},
                                   {"fromName", "n"},
                                   {"fromEmail", "e"},
                                   {"password", "p"}});
  api::testSmtpConfig(client, some);
  api::deleteSmtpConfig(client);
  api::sendFeedback(client, "idea", "body", some);
  api::calendarFeed(client);
  api::createCalendarFeed(client);
  api::deleteCalendarFeed(client);

  std::map<protocol::Endpoint, int> calls;
  for (const auto& r : server.requests()) {
    const auto* entry = endpointOf(r);
    // This one stops the test, because the entry is dereferenced right after.
    ASSERT_NE(entry, nullptr) << r.method << " " << r.path << " is not in the protocol";
    ++calls[entry->id];
    const std::string where = r.method + " " + r.path;
    expectMembers(entry->query, queryNames(r.query), where + " (query)");
    const json body = r.json();
    std::set<std::string> members;
    // A request whose body is not an object counts as having no members: right for an endpoint
    // that declares none, and reported as missing members for one that requires some.
    if (body.is_object()) {
      for (const auto& [name, value] : body.items()) members.insert(name);
    }
    expectMembers(entry->request, members, where + " (body)");
    EXPECT_EQ(r.headers.count("authorization"), 0u) << where << ": no access token is held";
  }
  // Walks the table and not the recorded calls, so an endpoint without a wrapper also shows up:
  // calls[] gives 0 for it. A 2 would mean that two wrappers reach the same endpoint.
  for (const auto& entry : protocol::endpoints()) {
    EXPECT_EQ(calls[entry.id], 1) << protocol::methodName(entry.method) << " " << entry.path;
  }
}

TEST(Protocol, PathSegmentsAreEncodedAndCountedExactly) {
  const auto& members = protocol::endpoint(protocol::Endpoint::RemoveMember);
  // The slash inside an argument becomes %2F; left as it is, it would add a segment and the path
  // would no longer match the pattern below, where each argument is a run without slashes.
  EXPECT_EQ(protocol::pathOf(members, {"a b", "c/d"}), "/desktop/spaces/a%20b/members/c%2Fd");
  EXPECT_EQ(protocol::routePattern(members), "/desktop/spaces/([^/]+)/members/([^/]+)");
  // Too few arguments and too many are both programming errors: this route needs two and gets one,
  // and Push needs none and gets one.
  EXPECT_THROW(protocol::pathOf(members, {"only one"}), std::logic_error);
  EXPECT_THROW(protocol::pathOf(protocol::endpoint(protocol::Endpoint::Push), {"extra"}), std::logic_error);
}

TEST(Protocol, EverySynchronisedColumnIsInTheLocalSchemaWithTheSameNotNullRule) {
  pluro::testing::TempDir dir;
  base::ManualClock clock(pluro::testing::kTestNow);
  store::Store store(dir.file("mirel.db"), clock);
  for (const auto& table : protocol::syncTables()) {
    std::map<std::string, bool> schema;  // column to NOT NULL
    // notnull is a keyword in SQLite, so the column has to be quoted, and it gets a plain name for
    // reading it back.
    for (const auto& row :
         store.db().query("SELECT name, \"notnull\" AS nn FROM pragma_table_info(?)", {std::string(table.name)})) {
      schema[store::asText(row.get("name")).value_or("")] = store::asInt(row.get("nn")).value_or(0) != 0;
    }
    ASSERT_FALSE(schema.empty()) << table.name;
    // Columns that only come down are held to the same rule as those that go up, since both are
    // written to the local table.
    for (const auto* list : {&table.sent, &table.receivedOnly}) {
      for (const auto& column : *list) {
        SCOPED_TRACE(std::string(table.name) + "." + std::string(column.name));
        ASSERT_TRUE(schema.count(std::string(column.name)));
        // Compared in both directions: a local column stricter than the protocol fails here just
        // as a looser one does.
        EXPECT_EQ(schema[std::string(column.name)], column.notNull);
        // A column that refers to another table must name one that is synchronised too.
        if (column.check == protocol::Check::Id && !column.references.empty()) {
          EXPECT_NE(protocol::findTable(column.references), nullptr);
        }
      }
    }
    // Key columns need only exist; their NOT NULL rule is not compared here.
    for (const auto key : protocol::keyColumns(table)) EXPECT_TRUE(schema.count(std::string(key))) << key;
  }
}

}  // namespace
}  // namespace pluro::sync
