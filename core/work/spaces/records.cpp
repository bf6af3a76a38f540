/*
 * Turns spaces, blocks, statuses and tags into structs from database rows or JSON, and back into
 * JSON. Rows are read by snake_case column name, JSON by camelCase key. The functions keep no
 * state, so they can be called in any order.
 */
#include "work/spaces/records.h"

#include "base/json_fields.h"
#include "base/json_text.h"
#include "store/read.h"
#include "work/spaces/icons.h"

namespace pluro::work {

using namespace pluro::store;
using base::Fields;
using store::toJson;

Space spaceFromRow(const Row& row) {
  // The values fill the struct by position, so their order must follow its fields; nearly all are
  // strings, and two swapped ones would still compile.
  return {readText(row, "id"), readText(row, "owner_id"), readText(row, "name"),
          readOptionalEnum(row, "icon", iconSet()), readColor(row, "color")};
}

Block blockFromRow(const Row& row) {
  return {readText(row, "id"), readText(row, "owner_id"), readText(row, "space_id"), readText(row, "name"),
          readText(row, "color")};
}

Status statusFromRow(const Row& row) {
  return {readText(row, "id"),   readText(row, "owner_id"), readText(row, "space_id"),
          readText(row, "name"), readText(row, "color"),    readBool(row, "is_final")};
}

Tag tagFromRow(const Row& row) {
  return {readText(row, "id"), readText(row, "owner_id"), readText(row, "space_id"), readText(row, "name"),
          readText(row, "color")};
}

json toJson(const Space& s) {
  // Icon and colour are optional, so they go through the store's toJson, which the using
  // declaration above makes visible here.
  return {{"id", s.id}, {"ownerId", s.ownerId}, {"name", s.name}, {"icon", toJson(s.icon)}, {"color", toJson(s.color)}};
}

json toJson(const Block& b) {
  return {{"id", b.id}, {"ownerId", b.ownerId}, {"spaceId", b.spaceId}, {"name", b.name}, {"color", b.color}};
}

json toJson(const Status& s) {
  return {{"id", s.id},     {"ownerId", s.ownerId}, {"spaceId", s.spaceId},
          {"name", s.name}, {"color", s.color},     {"isFinal", s.isFinal}};
}

json toJson(const Tag& t) {
  return {{"id", t.id}, {"ownerId", t.ownerId}, {"spaceId", t.spaceId}, {"name", t.name}, {"color", t.color}};
}

// Writes the tag straight into text, without building a json object. It carries the same five keys
// as toJson for a tag, so a new field belongs in both. The text is added after what `out` already
// holds, which lets a caller join several records.
void appendJson(std::string& out, const Tag& g) {
  namespace jt = base::jsontext;
  out += '{';
  jt::key(out, "id");
  jt::string(out, g.id);
  out += ',';
  jt::key(out, "ownerId");
  jt::string(out, g.ownerId);
  out += ',';
  jt::key(out, "spaceId");
  jt::string(out, g.spaceId);
  out += ',';
  jt::key(out, "name");
  jt::string(out, g.name);
  out += ',';
  jt::key(out, "color");
  jt::string(out, g.color);
  out += '}';
}

Space spaceFromJson(const json& value) {
  Fields f(value, "el espacio");
  Space s{f.text("id"), f.text("ownerId"), f.text("name"), f.optionalText("icon"), f.optionalText("color")};
  // An unknown icon name is dropped instead of failing the whole record; the test for a value
  // comes first because an empty optional can't be dereferenced.
  if (s.icon && !isKnownIcon(*s.icon)) s.icon.reset();
  if (s.color && !isValidColor(*s.color)) s.color.reset();
  return s;
}

Block blockFromJson(const json& value) {
  Fields f(value, "el bloque");
  return {f.text("id"), f.text("ownerId"), f.text("spaceId"), f.text("name"), f.text("color")};
}

Status statusFromJson(const json& value) {
  Fields f(value, "el status");
  return {f.text("id"), f.text("ownerId"), f.text("spaceId"), f.text("name"), f.text("color"), f.boolean("isFinal")};
}

Tag tagFromJson(const json& value) {
  Fields f(value, "el tag");
  return {f.text("id"), f.text("ownerId"), f.text("spaceId"), f.text("name"), f.text("color")};
}

}  // namespace pluro::work
