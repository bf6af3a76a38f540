/*
 * Describes the columns of spaces, blocks, statuses and tags once, in a constant table per record,
 * and derives from it the reading of rows, the JSON in both directions and the column description
 * given to other code. The public functions pick the table of their record type and hand it to a
 * shared function of the store, so a changed column is changed in a table and not in each reader
 * and writer. A column that the record carries also needs its member in records.h, since the table
 * points at it. The only state is the four descriptions, each built at first use.
 */
#include "work/spaces/records.h"

#include <array>

#include "store/fields.h"
#include "store/read.h"
#include "work/spaces/icons.h"

namespace pluro::work {

using namespace pluro::store;

namespace {

using store::Kind;
using store::Sync;
using store::Writer;

// The field tables, in the order of the JSON records. The columns a record does not carry
// (a position kept by the store's ordering, the row's times) come last.
constexpr auto kSpaceFields = std::to_array<store::Field<Space>>({
    {"id", "id", &Space::id, Kind::Id, Sync::Row, Writer::Insert},
    {"owner_id", "ownerId", &Space::ownerId, Kind::Owner, Sync::Row, Writer::Insert},
    {"name", "name", &Space::name, Kind::Name, Sync::Sent},
    {"icon", "icon", &Space::icon, Kind::Icon, Sync::Sent, Writer::Save, {}, isKnownIcon},
    {"color", "color", &Space::color, Kind::Color, Sync::Sent, Writer::Save, {}, isValidColor},
    {"position", {}, {}, Kind::Position, Sync::Sent},
    {"created_at", {}, {}, Kind::Stamp, Sync::Row, Writer::Other},
    {"updated_at", {}, {}, Kind::Stamp, Sync::Row, Writer::Other},
});

// The space is marked Writer::Insert, like the id and the owner: a block stays in the space it was
// created in, and a save touches its name and colour. The last entry of that line names the table
// the id refers to. The colour is a plain string here, so a block always carries one, while a
// space may have none.
constexpr auto kBlockFields = std::to_array<store::Field<Block>>({
    {"id", "id", &Block::id, Kind::Id, Sync::Row, Writer::Insert},
    {"owner_id", "ownerId", &Block::ownerId, Kind::Owner, Sync::Row, Writer::Insert},
    {"space_id", "spaceId", &Block::spaceId, Kind::Space, Sync::Sent, Writer::Insert, {}, nullptr, "spaces"},
    {"name", "name", &Block::name, Kind::Name, Sync::Sent},
    {"color", "color", &Block::color, Kind::Color, Sync::Sent},
    {"position", {}, {}, Kind::Position, Sync::Sent},
    {"created_at", {}, {}, Kind::Stamp, Sync::Row, Writer::Other},
    {"updated_at", {}, {}, Kind::Stamp, Sync::Row, Writer::Other},
});

// Statuses alone have a flag column, is_final. The position has neither a JSON key nor a member,
// so code that needs the order must take it from the order of the query, not from the record.
constexpr auto kStatusFields = std::to_array<store::Field<Status>>({
    {"id", "id", &Status::id, Kind::Id, Sync::Row, Writer::Insert},
    {"owner_id", "ownerId", &Status::ownerId, Kind::Owner, Sync::Row, Writer::Insert},
    {"space_id", "spaceId", &Status::spaceId, Kind::Space, Sync::Sent, Writer::Insert, {}, nullptr, "spaces"},
    {"name", "name", &Status::name, Kind::Name, Sync::Sent},
    {"color", "color", &Status::color, Kind::Color, Sync::Sent},
    {"is_final", "isFinal", &Status::isFinal, Kind::Flag, Sync::Sent},
    {"position", {}, {}, Kind::Position, Sync::Sent},
    {"created_at", {}, {}, Kind::Stamp, Sync::Row, Writer::Other},
    {"updated_at", {}, {}, Kind::Stamp, Sync::Row, Writer::Other},
});

// Tags have no position column, unlike the other three tables: their lists are ordered by name, so
// there is nothing to reorder.
constexpr auto kTagFields = std::to_array<store::Field<Tag>>({
    {"id", "id", &Tag::id, Kind::Id, Sync::Row, Writer::Insert},
    {"owner_id", "ownerId", &Tag::ownerId, Kind::Owner, Sync::Row, Writer::Insert},
    {"space_id", "spaceId", &Tag::spaceId, Kind::Space, Sync::Sent, Writer::Insert, {}, nullptr, "spaces"},
    {"name", "name", &Tag::name, Kind::Name, Sync::Sent},
    {"color", "color", &Tag::color, Kind::Color, Sync::Sent},
    {"created_at", {}, {}, Kind::Stamp, Sync::Row, Writer::Other},
    {"updated_at", {}, {}, Kind::Stamp, Sync::Row, Writer::Other},
});

// Takes the record type from the field table, so a table and a record that don't belong together
// fail to compile. The text is added to the end of out, which is never cleared, so a caller can
// build a list in one string; separators between records are the caller's work.
template <typename Fields, typename R = typename Fields::value_type::Record>
void appendRecord(std::string& out, const Fields& fields, const R& record) {
  out += '{';
  store::appendMembers(out, fields, record);
  out += '}';
}

}  // namespace

// The description is built at the first call and kept until the program ends, so callers may hold
// the reference. The same goes for the three functions below.
const store::TableInfo& spaceTable() {
  static const store::TableInfo info = store::describe("spaces", kSpaceFields);
  return info;
}
const store::TableInfo& blockTable() {
  static const store::TableInfo info = store::describe("blocks", kBlockFields);
  return info;
}
const store::TableInfo& statusTable() {
  static const store::TableInfo info = store::describe("statuses", kStatusFields);
  return info;
}
const store::TableInfo& tagTable() {
  static const store::TableInfo info = store::describe("tags", kTagFields);
  return info;
}

// A query for these readers selects the columns that have a member in the table; the position and
// the times can be left out, as the space queries do.
Space spaceFromRow(const Row& row) { return store::recordFromRow(kSpaceFields, row); }
Block blockFromRow(const Row& row) { return store::recordFromRow(kBlockFields, row); }
Status statusFromRow(const Row& row) { return store::recordFromRow(kStatusFields, row); }
Tag tagFromRow(const Row& row) { return store::recordFromRow(kTagFields, row); }

json toJson(const Space& s) { return store::recordJson(kSpaceFields, s); }
json toJson(const Block& b) { return store::recordJson(kBlockFields, b); }
json toJson(const Status& s) { return store::recordJson(kStatusFields, s); }
json toJson(const Tag& t) { return store::recordJson(kTagFields, t); }

void appendJson(std::string& out, const Space& s) { appendRecord(out, kSpaceFields, s); }
void appendJson(std::string& out, const Block& b) { appendRecord(out, kBlockFields, b); }
void appendJson(std::string& out, const Status& s) { appendRecord(out, kStatusFields, s); }
void appendJson(std::string& out, const Tag& t) { appendRecord(out, kTagFields, t); }

// The Spanish phrase passed along tells which kind of record was being read. A field of the wrong
// type throws, so the caller gets either a whole record or none.
Space spaceFromJson(const json& value) { return store::recordFromJson(kSpaceFields, value, "el espacio"); }
Block blockFromJson(const json& value) { return store::recordFromJson(kBlockFields, value, "el bloque"); }
Status statusFromJson(const json& value) { return store::recordFromJson(kStatusFields, value, "el status"); }
Tag tagFromJson(const json& value) { return store::recordFromJson(kTagFields, value, "el tag"); }

}  // namespace pluro::work
