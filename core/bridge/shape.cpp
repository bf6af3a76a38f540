/*
 * Builds the trees that describe JSON answers and walks them for three purposes: printing a shape
 * as JSON, comparing a value with it, and finding record names that have no definition. The
 * builders in `shape` fill the one field that goes with each compound type, and the walkers switch
 * on that type and recurse through `members` or `item`. Records are held by name, so the
 * comparison and the search look them up in the caller's `RecordShapes`, while the description
 * prints just the name. Nothing is kept between calls.
 */
#include "bridge/shape.h"

#include <set>

namespace pluro::bridge {

Shape::Shape(ShapeType type) : type(type) {}

namespace shape {

Shape object(std::vector<ShapeMember> members) {
  Shape s(ShapeType::Object);
  s.members = std::move(members);
  return s;
}

Shape list(Shape item) {
  Shape s(ShapeType::List);
  // Copies of this shape share the one item, which is const so that no copy can alter another's.
  // The walkers dereference `item` unchecked, so a List or Map must have it set.
  s.item = std::make_shared<const Shape>(std::move(item));
  return s;
}

Shape map(Shape item) {
  Shape s(ShapeType::Map);
  s.item = std::make_shared<const Shape>(std::move(item));
  return s;
}

Shape record(std::string name) {
  Shape s(ShapeType::Record);
  s.record = std::move(name);
  return s;
}

Shape nullable(Shape shape) {
  shape.nullable = true;
  return shape;
}

}  // namespace shape

namespace {

const char* typeName(ShapeType type) {
  switch (type) {
    case ShapeType::Text: return "text";
    case ShapeType::Integer: return "integer";
    case ShapeType::Number: return "number";
    case ShapeType::Boolean: return "boolean";
    case ShapeType::Null: return "null";
    case ShapeType::Any: return "any";
    case ShapeType::Object: return "object";
    case ShapeType::List: return "list";
    case ShapeType::Map: return "map";
    case ShapeType::Record: return "record";
  }
  return "any";
}

// The JSON kind of a value, in the words of the shapes.
const char* kindOf(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::string: return "text";
    case nlohmann::json::value_t::boolean: return "boolean";
    // The library stores signed and unsigned whole numbers as separate kinds; shapes make no such
    // distinction.
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer";
    case nlohmann::json::value_t::number_float: return "number";
    case nlohmann::json::value_t::object: return "object";
    case nlohmann::json::value_t::array: return "list";
    default: return "something else";
  }
}

// Looks at the outermost kind only. Number also takes whole numbers, so 3 fits it, but Integer
// refuses 3.0. Map and Record need just an object here; `shapeMismatch` checks what is inside.
bool fitsKind(ShapeType type, const nlohmann::json& value) {
  switch (type) {
    case ShapeType::Text: return value.is_string();
    case ShapeType::Integer: return value.is_number_integer();
    case ShapeType::Number: return value.is_number();
    case ShapeType::Boolean: return value.is_boolean();
    case ShapeType::Null: return value.is_null();
    case ShapeType::Any: return true;
    case ShapeType::Object:
    case ShapeType::Map:
    case ShapeType::Record: return value.is_object();
    case ShapeType::List: return value.is_array();
  }
  return false;
}

void collectUnresolved(const Shape& shape, const RecordShapes& records, std::set<std::string>& seen,
                       std::vector<std::string>& missing) {
  switch (shape.type) {
    case ShapeType::Object:
      for (const auto& member : shape.members) collectUnresolved(member.shape, records, seen, missing);
      break;
    case ShapeType::List:
    case ShapeType::Map: collectUnresolved(*shape.item, records, seen, missing); break;
    case ShapeType::Record:
      // Marking the name before following it ends the walk on records that refer to themselves or
      // each other, and reports a missing name once however often it is used.
      if (!seen.insert(shape.record).second) break;
      if (auto it = records.find(shape.record); it != records.end()) {
        collectUnresolved(it->second, records, seen, missing);
      } else {
        missing.push_back(shape.record);
      }
      break;
    default: break;
  }
}

}  // namespace

nlohmann::ordered_json describeShape(const Shape& shape) {
  nlohmann::ordered_json out = {{"type", typeName(shape.type)}, {"nullable", shape.nullable}};
  switch (shape.type) {
    case ShapeType::Object: {
      nlohmann::ordered_json members = nlohmann::ordered_json::array();
      for (const auto& member : shape.members) {
        nlohmann::ordered_json described = {{"name", member.name}, {"optional", member.optional}};
        const nlohmann::ordered_json shape = describeShape(member.shape);
        // The member's own description is merged beside its name, not nested: an optional text
        // `note` gives {"name":"note","optional":true,"type":"text","nullable":false}.
        for (const auto& [key, value] : shape.items()) described[key] = value;
        members.push_back(std::move(described));
      }
      out["members"] = std::move(members);
      break;
    }
    case ShapeType::List:
    case ShapeType::Map: out["item"] = describeShape(*shape.item); break;
    case ShapeType::Record: out["record"] = shape.record; break;
    default: break;
  }
  return out;
}

std::optional<std::string> shapeMismatch(const Shape& shape, const nlohmann::json& value, const RecordShapes& records,
                                         const std::string& where) {
  // Must come before the kind check, which would refuse null for a nullable text or object.
  if (value.is_null() && (shape.nullable || shape.type == ShapeType::Null || shape.type == ShapeType::Any)) {
    return std::nullopt;
  }
  if (!fitsKind(shape.type, value)) {
    return where + ": is " + kindOf(value) + ", not " + typeName(shape.type);
  }
  switch (shape.type) {
    case ShapeType::Object:
      for (const auto& member : shape.members) {
        auto it = value.find(member.name);
        if (it == value.end()) {
          // Optional covers absence only: a member present as null still needs a nullable shape.
          if (member.optional) continue;
          return where + "." + member.name + ": is missing";
        }
        if (auto problem = shapeMismatch(member.shape, *it, records, where + "." + member.name)) return problem;
      }
      // The loop above sees declared members only, so extra keys need this second pass. An Object
      // without members therefore fits only {}.
      for (const auto& [key, _] : value.items()) {
        bool declared = false;
        for (const auto& member : shape.members) declared = declared || member.name == key;
        if (!declared) return where + "." + key + ": is not in the shape";
      }
      return std::nullopt;
    case ShapeType::List:
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (auto problem = shapeMismatch(*shape.item, value[i], records, where + "[" + std::to_string(i) + "]")) {
          return problem;
        }
      }
      return std::nullopt;
    case ShapeType::Map:
      for (const auto& [key, item] : value.items()) {
        if (auto problem = shapeMismatch(*shape.item, item, records, where + "[" + key + "]")) return problem;
      }
      return std::nullopt;
    case ShapeType::Record: {
      auto it = records.find(shape.record);
      // Found only when a value gets this far: an empty list of an undefined record passes,
      // whereas `unresolvedRecords` reports it without any value.
      if (it == records.end()) return where + ": refers to the unknown record " + shape.record;
      // The path stays the same, as a record adds no level to the JSON. Null was already settled
      // by the reference's own `nullable`, not the record's.
      return shapeMismatch(it->second, value, records, where);
    }
    default: return std::nullopt;
  }
}

// Names come in the order the walk first meets them, not sorted.
std::vector<std::string> unresolvedRecords(const Shape& shape, const RecordShapes& records) {
  std::set<std::string> seen;
  std::vector<std::string> missing;
  collectUnresolved(shape, records, seen, missing);
  return missing;
}

}  // namespace pluro::bridge
