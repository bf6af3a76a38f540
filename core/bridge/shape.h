#pragma once
// The shape of a command's answer: what JSON kinds it holds, member by member. Every command
// declares one; `--describe-commands` prints them, and the interface's answer types are
// checked against them. A record (an activity, a space…) is described once by name and
// answers refer to it, so a record's shape lives beside the record, not in each answer.
//
// A Shape has no default: a declaration cannot leave its answer out.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace pluro::bridge {

enum class ShapeType {
  Text,
  Integer,
  Number,
  Boolean,
  Null,  // only null: the command answers nothing
  Any,   // not described further: a value passed through as another party wrote it
  Object,
  List,
  Map,  // an object keyed by ids, every member of one shape
  Record,
};

struct ShapeMember;

struct Shape {
  explicit Shape(ShapeType type);  // out of line: ShapeMember is not complete here

  ShapeType type;
  bool nullable = false;
  std::vector<ShapeMember> members;   // of an Object, in the order the writer writes them
  std::shared_ptr<const Shape> item;  // of a List or a Map
  std::string record;                 // the name a Record refers to
};

struct ShapeMember {
  std::string name;
  Shape shape;
  bool optional = false;  // may be left out of the object
};

// The vocabulary, for declarations: `shape::nullable(shape::record("task"))`,
// `shape::object({{"ownerId", shape::text()}, shape::optional("liveSync", shape::boolean())})`.
namespace shape {
inline Shape text() { return Shape(ShapeType::Text); }
inline Shape integer() { return Shape(ShapeType::Integer); }
inline Shape number() { return Shape(ShapeType::Number); }
inline Shape boolean() { return Shape(ShapeType::Boolean); }
inline Shape null() { return Shape(ShapeType::Null); }
inline Shape any() { return Shape(ShapeType::Any); }
Shape object(std::vector<ShapeMember> members);
Shape list(Shape item);
Shape map(Shape item);
Shape record(std::string name);
// The same shape, or null.
Shape nullable(Shape shape);
// A member that may be left out.
inline ShapeMember optional(std::string name, Shape shape) { return {std::move(name), std::move(shape), true}; }
}  // namespace shape

// Named records, by name.
using RecordShapes = std::map<std::string, Shape, std::less<>>;

// The shape as the description prints it: {type, nullable} and, by type, `members` (each with
// its `name` and `optional`), `item`, or `record`.
nlohmann::ordered_json describeShape(const Shape& shape);

// Where `value` departs from `shape` ("answer.tags[0].name: is a number, not text"), or
// nothing when it fits: kinds, nulls, missing and unexpected members, at any depth, records
// resolved through `records`.
std::optional<std::string> shapeMismatch(const Shape& shape, const nlohmann::json& value, const RecordShapes& records,
                                         const std::string& where = "answer");

// The name of every record `shape` refers to that `records` lacks (records followed through).
std::vector<std::string> unresolvedRecords(const Shape& shape, const RecordShapes& records);

// The shape of a record member from its C++ type, for records written from a field table: a
// text, a whole number, a number, a flag, or any of them optional (null when absent).
template <typename T>
Shape shapeOf() {
  if constexpr (std::is_same_v<T, std::string>) {
    return shape::text();
  } else if constexpr (std::is_same_v<T, bool>) {
    return shape::boolean();
  } else if constexpr (std::is_integral_v<T>) {
    return shape::integer();
  } else if constexpr (std::is_floating_point_v<T>) {
    return shape::number();
  } else {
    static_assert(std::is_same_v<T, std::optional<typename T::value_type>>, "no JSON kind for this member type");
    return shape::nullable(shapeOf<typename T::value_type>());
  }
}

// The same for a field table's pointer to member.
template <typename Record, typename T>
Shape shapeOfMember(T Record::*) {
  return shapeOf<T>();
}

}  // namespace pluro::bridge
