#pragma once
// Records of the work items as the interface sees them: plain structs read tolerantly from
// their rows, written as JSON in camelCase, and read from JSON arguments with type checks
// (a record argument of the wrong shape fails with a text and changes nothing).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/database.h"

namespace pluro::work {

using nlohmann::json;

inline constexpr const char* kSeedSpaceId = "00000000-0000-4000-8000-000000000001";

struct Space {
  std::string id;
  std::string ownerId;
  std::string name;
  std::optional<std::string> icon;   // a name of the icon set
  std::optional<std::string> color;  // #rrggbb, or automatic
};

struct Block {
  std::string id;
  std::string ownerId;
  std::string spaceId;
  std::string name;
  std::string color;
};

struct Status {
  std::string id;
  std::string ownerId;
  std::string spaceId;
  std::string name;
  std::string color;
  bool isFinal = false;
};

struct Tag {
  std::string id;
  std::string ownerId;
  std::string spaceId;
  std::string name;
  std::string color;
};

// An activity or a subtask.
struct Task {
  std::string id;
  std::string ownerId;
  std::string text;
  bool done = false;
  std::optional<std::int64_t> startedAt;
  std::optional<std::int64_t> finishedAt;
  std::int64_t elapsedMs = 0;
  std::optional<std::int64_t> runningSince;
  std::optional<std::string> statusId;
  std::string spaceId = kSeedSpaceId;
  std::optional<std::string> blockId;
  std::optional<std::string> parentId;
  std::optional<std::int64_t> dueAt;
  std::optional<std::string> repeat;
  std::string notes;
  std::optional<std::string> priority;  // low, medium, high, urgent
  bool pinned = false;
  double position = 0;
  std::int64_t timerMs = 0;
  std::optional<std::string> createdBy;
  std::vector<Tag> tags;
  std::int64_t createdAt = 0;
  std::int64_t updatedAt = 0;
};

const std::vector<std::string_view>& priorities();  // low, medium, high, urgent

// Reading rows (columns of their tables).
Space spaceFromRow(const store::Row& row);
Block blockFromRow(const store::Row& row);
Status statusFromRow(const store::Row& row);
Tag tagFromRow(const store::Row& row);
Task taskFromRow(const store::Row& row);  // without tags

// The column list that taskFromRow expects, for SELECTs of `tasks`.
extern const char* const kTaskColumns;
// Reads the current row of a statement that selected exactly kTaskColumns, in that order
// (the fast path for long lists).
Task taskFromStatement(const store::Statement& statement);

json toJson(const Space& space);
json toJson(const Block& block);
json toJson(const Status& status);
json toJson(const Tag& tag);
json toJson(const Task& task);
// The same record as toJson, written straight to JSON text.
void appendJson(std::string& out, const Task& task);
// The same, with the `tags` member given as ready JSON text (an array), ignoring task.tags.
void appendJson(std::string& out, const Task& task, std::string_view tagsJson);
void appendJson(std::string& out, const Tag& tag);

// Reading record arguments; throw bridge::CommandError naming the bad field.
Space spaceFromJson(const json& value);
Block blockFromJson(const json& value);
Status statusFromJson(const json& value);
Tag tagFromJson(const json& value);
Task taskFromJson(const json& value);

}  // namespace pluro::work
