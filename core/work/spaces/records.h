#pragma once
// Records of a space and its structure (blocks, statuses, tags) as the interface sees them:
// plain structs read tolerantly from their rows, written as JSON in camelCase, and read
// from JSON arguments with type checks.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "store/database.h"
#include "store/fields.h"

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

// Each record's field table (store/fields.h, held by records.cpp) is the one description of
// its columns: the readers and writers below, the backup and the sync lists follow it. These
// give the tables without their members: each column's JSON key, kind and sync travel.
const store::TableInfo& spaceTable();
const store::TableInfo& blockTable();
const store::TableInfo& statusTable();
const store::TableInfo& tagTable();

// Reading rows (columns of their tables).
Space spaceFromRow(const store::Row& row);
Block blockFromRow(const store::Row& row);
Status statusFromRow(const store::Row& row);
Tag tagFromRow(const store::Row& row);

json toJson(const Space& space);
json toJson(const Block& block);
json toJson(const Status& status);
json toJson(const Tag& tag);
// The same records, written straight to JSON text.
void appendJson(std::string& out, const Space& space);
void appendJson(std::string& out, const Block& block);
void appendJson(std::string& out, const Status& status);
void appendJson(std::string& out, const Tag& tag);

// Reading record arguments; throw base::CommandError naming the bad field.
Space spaceFromJson(const json& value);
Block blockFromJson(const json& value);
Status statusFromJson(const json& value);
Tag tagFromJson(const json& value);

}  // namespace pluro::work
