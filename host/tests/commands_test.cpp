// The host's part of the bridge contract: which commands the host adds to the core's
// registry and, for each, its arguments, answer, lane and access, read from the same
// description --describe-commands prints. Moving a command to another lane, renaming an argument or
// declaring a query as a write is a change of contract, so it has to show up here.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bridge/describe.h"
#include "core.h"
#include "services.h"

using namespace pluro::host;
using nlohmann::json;

namespace {

struct Expected {
  const char* name;
  const char* access;  // "read": its only effect is its answer
  const char* lane;
  std::vector<std::string> args;  // "name:type"; every host argument is required and not nullable
  // The answer's shape in short: a type, `?` when null is admitted, `[]` for a list of,
  // `{member:shape,…}` for an object.
  const char* answer;
};

const std::vector<Expected> kHostCommands{
    {"alarms_pending", "read", "immediate", {}, "{pomodoro:integer,reminders:integer}"},
    {"attachments_delete", "write", "immediate", {"path:text"}, "null"},
    {"attachments_disk_usage", "read", "blocking", {}, "integer"},
    {"attachments_download", "write", "blocking", {"attachmentId:text", "extension:text", "url:text"}, "text"},
    {"attachments_open", "write", "immediate", {"path:text"}, "null"},
    {"attachments_pick",
     "write",
     "blocking",
     {"attachmentId:text"},
     "{file_name:text,mime_type:text,size_bytes:integer,local_path:text}?"},
    {"attachments_size", "read", "immediate", {"path:text"}, "integer"},
    {"attachments_upload", "write", "blocking", {"path:text", "url:text", "mimeType:text"}, "null"},
    {"export_tasks_xlsx", "write", "blocking", {"tasks:array"}, "text?"},
    {"export_text", "write", "blocking", {"contents:text", "name:text"}, "text?"},
    {"getVersion", "read", "immediate", {}, "text"},
    {"get_current", "read", "immediate", {}, "text[]?"},
    {"google_sign_in", "write", "blocking", {"clientId:text"}, "{code:text,codeVerifier:text,redirectUri:text}"},
    {"is_permission_granted", "read", "blocking", {}, "boolean"},
    {"keychain_delete", "write", "immediate", {"key:text"}, "null"},
    {"keychain_get", "read", "immediate", {"key:text"}, "text?"},
    {"keychain_set", "write", "immediate", {"key:text", "value:text"}, "null"},
    {"latest_desktop_version", "read", "blocking", {}, "text"},
    {"notification_show", "write", "blocking", {"title:text", "body:text"}, "boolean"},
    {"open_pluro_link", "write", "immediate", {"link:text"}, "null"},
    {"open_system_notification_settings", "write", "immediate", {}, "null"},
    {"pomodoro_arm", "write", "immediate", {"alarms:array"}, "null"},
    {"pomodoro_disarm", "write", "immediate", {}, "null"},
    {"reminders_arm", "write", "immediate", {"alarms:array"}, "null"},
    {"reminders_disarm", "write", "immediate", {}, "null"},
};

// The description of every command, by name.
std::map<std::string, json> describedCommands(const pluro::bridge::Registry& registry) {
  const auto description = pluro::bridge::describe(registry, pluro::kVersion);
  std::map<std::string, json> byName;
  for (const auto& command : description["commands"])
    byName[command["name"].get<std::string>()] = json::parse(command.dump());
  return byName;
}

// A described answer in the short form of Expected::answer.
std::string shortShape(const json& shape) {
  const std::string type = shape["type"];
  std::string out = type;
  if (type == "list") out = shortShape(shape["item"]) + "[]";
  if (type == "record") out = shape["record"];
  if (type == "object") {
    out = "{";
    for (const auto& member : shape["members"]) {
      if (out.size() > 1) out += ",";
      out += member["name"].get<std::string>() + (member["optional"].get<bool>() ? "?:" : ":") + shortShape(member);
    }
    out += "}";
  }
  return shape["nullable"].get<bool>() ? out + "?" : out;
}

}  // namespace

TEST(HostCommands, AreExactlyTheHostsContract) {
  QTemporaryDir dir;
  HostServices services{{DataLocations::resolve(dir.path()), {}, nullptr}};
  pluro::CoreOptions bareOptions;
  bareOptions.databasePath = (dir.path() + "/bare.db").toStdString();
  pluro::Core bare(bareOptions);

  const auto all = describedCommands(services.core().registry());
  const auto core = describedCommands(bare.registry());
  std::set<std::string> added;
  for (const auto& [name, _] : all) {
    if (!core.count(name)) added.insert(name);
  }
  std::set<std::string> expected;
  for (const auto& command : kHostCommands) expected.insert(command.name);
  EXPECT_EQ(added, expected) << "the host adds other commands than its contract names";

  for (const auto& command : kHostCommands) {
    SCOPED_TRACE(command.name);
    ASSERT_TRUE(all.count(command.name));
    const json& described = all.at(command.name);
    EXPECT_EQ(described["access"], command.access);
    EXPECT_EQ(described["lane"], command.lane);
    json args = json::array();
    for (const std::string& arg : command.args) {
      const auto colon = arg.find(':');
      args.push_back(
          {{"name", arg.substr(0, colon)}, {"nullable", false}, {"required", true}, {"type", arg.substr(colon + 1)}});
    }
    EXPECT_EQ(described["args"], args);
    EXPECT_EQ(shortShape(described["answer"]), command.answer);
  }
}

TEST(HostCommands, EveryCommandOfTheWholeRegistryAnswersAShapeWhoseRecordsAreDescribed) {
  QTemporaryDir dir;
  HostServices services{{DataLocations::resolve(dir.path()), {}, nullptr}};
  const auto& registry = services.core().registry();
  ASSERT_FALSE(registry.commands().empty());
  for (const pluro::bridge::Command* command : registry.commands()) {
    EXPECT_EQ(pluro::bridge::unresolvedRecords(command->answer, registry.records()), std::vector<std::string>{})
        << command->name;
  }
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
