#pragma once
// A record's field table: the one description of a record's columns, from which its readers
// (a stored row, a statement's row, a JSON argument), its JSON writers, the backup's export
// and import and the lists of columns that travel in sync all follow. A record declares one
// constexpr array of Field<Record> in the order of its JSON record; a new column is one line
// there (and its member in the struct), and every reader and writer picks it up.
//
// A field may also be a column the record does not carry (no JSON key, no member): the
// position of a space, or the times of a row, which the store keeps and sync sends. Readers
// and writers of the record skip it; the backup and the sync lists still see it.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_fields.h"
#include "base/json_text.h"
#include "store/database.h"
#include "store/read.h"

namespace pluro::store {

// How a column travels between this computer and the sync service.
enum class Sync {
  Row,       // the row's identity and times (id, owner, created, updated): every synchronised row carries them
  Sent,      // sent with a pushed row and stored from a pulled one
  Received,  // set by the service: stored from a pulled row, never sent
  Local,     // never leaves this computer
};

// What a column holds, which decides how a value read from outside (a backup) is brought
// within the limits every command keeps to.
enum class Kind {
  Id,         // the record's own id, in UUID form
  Owner,      // whose row it is
  Space,      // the space the record belongs to
  Reference,  // the id of another record (of the table `refers` names), or none
  Name,       // a short text (a name, an activity's text)
  LongText,   // a long text (notes)
  Flag,       // true or false
  Time,       // an instant, or none
  Amount,     // a number of milliseconds
  Position,   // a place in an ordering
  Choice,     // a text among known ones (`accepts`), or none
  Color,      // a colour
  Icon,       // a name of the icon set, or none
  Rule,       // a repeat rule, or none
  Integer,    // a whole number (a weekday, a minute of the day)
  Author,     // who created it: set by the service
  Stamp,      // a creation or change time: set by the store's write conventions
};

// Who writes a column.
enum class Writer {
  Insert,  // set once when the record is created: who and where it is
  Save,    // set on creation and by every save
  Other,   // by the service, or by the store's write conventions
};

// A field of a record, by the type of its member; std::monostate for a column the record
// does not carry.
template <typename R>
using Member = std::variant<std::monostate, std::string R::*, std::optional<std::string> R::*, bool R::*,
                            std::int64_t R::*, std::optional<std::int64_t> R::*, double R::*, int R::*>;

template <typename R>
struct Field {
  using Record = R;
  std::string_view column;
  std::string_view key;  // in the JSON record; empty for a column the record does not carry
  Member<R> member;
  Kind kind;
  Sync sync;
  Writer writer = Writer::Save;
  // A text's value when the row holds NULL or the JSON record lacks it.
  std::string_view fallback = {};
  // When set, the only values an optional text may hold; any other reads as none.
  bool (*accepts)(std::string_view) = nullptr;
  // For a reference, the table of the record it names.
  std::string_view refers = {};

  bool carried() const { return !key.empty(); }
  bool nullable() const {
    return std::holds_alternative<std::optional<std::string> R::*>(member) ||
           std::holds_alternative<std::optional<std::int64_t> R::*>(member);
  }
};

// A field table without its members: what another part of the program (the sync tables, the
// backup's tests) needs to know of a record's columns.
struct ColumnInfo {
  std::string_view column;
  std::string_view key;  // empty for a column the record does not carry
  Kind kind;
  Sync sync;
  bool (*accepts)(std::string_view);
  std::string_view refers;
  bool nullable;  // the record's member may hold none
};

struct TableInfo {
  std::string_view table;
  std::vector<ColumnInfo> columns;  // in the field table's order

  // The columns that travel as `sync` says, in the field table's order.
  std::vector<std::string> columnsThatTravel(Sync sync) const {
    std::vector<std::string> out;
    for (const auto& c : columns) {
      if (c.sync == sync) out.emplace_back(c.column);
    }
    return out;
  }
};

template <typename Fields>
TableInfo describe(std::string_view table, const Fields& fields) {
  TableInfo info{table, {}};
  for (const auto& f : fields)
    info.columns.push_back({f.column, f.key, f.kind, f.sync, f.accepts, f.refers, f.nullable()});
  return info;
}

namespace fields_detail {

template <typename... F>
struct Overload : F... {
  using F::operator()...;
};
template <typename... F>
Overload(F...) -> Overload<F...>;

template <typename R>
void dropUnaccepted(const Field<R>& field, std::optional<std::string>& value) {
  if (value && field.accepts && !field.accepts(*value)) value.reset();
}

}  // namespace fields_detail

// Reads one field from a stored row, tolerantly (see store/read.h).
template <typename R>
void readField(const Field<R>& field, R& record, const Row& row) {
  using fields_detail::Overload;
  const std::string_view column = field.column;
  std::visit(Overload{
                 [](std::monostate) {},
                 [&](std::string R::*m) { record.*m = readText(row, column, field.fallback); },
                 [&](std::optional<std::string> R::*m) {
                   record.*m = readOptionalText(row, column);
                   fields_detail::dropUnaccepted(field, record.*m);
                 },
                 [&](bool R::*m) { record.*m = readBool(row, column); },
                 [&](std::int64_t R::*m) { record.*m = readInt(row, column); },
                 [&](std::optional<std::int64_t> R::*m) { record.*m = readOptionalInt(row, column); },
                 [&](double R::*m) { record.*m = readNumber(row, column); },
                 [&](int R::*m) { record.*m = static_cast<int>(readInt(row, column)); },
             },
             field.member);
}

template <typename Fields, typename R = typename Fields::value_type::Record>
R recordFromRow(const Fields& fields, const Row& row) {
  R record;
  for (const auto& field : fields) readField(field, record, row);
  return record;
}

// Reads one field from column `i` of a statement's current row, as readField reads a row.
template <typename R>
void readField(const Field<R>& field, R& record, const Statement& st, int i) {
  using fields_detail::Overload;
  std::visit(Overload{
                 [](std::monostate) {},
                 [&](std::string R::*m) {
                   if (st.isNull(i)) {
                     record.*m = field.fallback;
                   } else {
                     record.*m = st.columnText(i);
                   }
                 },
                 [&](std::optional<std::string> R::*m) {
                   if (st.isNull(i)) return;
                   record.*m = st.columnText(i);
                   fields_detail::dropUnaccepted(field, record.*m);
                 },
                 [&](bool R::*m) { record.*m = !st.isNull(i) && st.columnDouble(i) == 1; },
                 [&](std::int64_t R::*m) { record.*m = st.columnInt(i); },
                 [&](std::optional<std::int64_t> R::*m) {
                   if (!st.isNull(i)) record.*m = st.columnInt(i);
                 },
                 [&](double R::*m) { record.*m = st.columnDouble(i); },
                 [&](int R::*m) { record.*m = static_cast<int>(st.columnInt(i)); },
             },
             field.member);
}

// The field's value as a stored value (a flag as 0 or 1, none as NULL).
template <typename R>
Value valueOf(const Field<R>& field, const R& record) {
  using fields_detail::Overload;
  return std::visit(
      Overload{
          [](std::monostate) { return Value(nullptr); },
          [&](std::string R::*m) { return Value(record.*m); },
          [&](std::optional<std::string> R::*m) { return record.*m ? Value(*(record.*m)) : Value(nullptr); },
          [&](bool R::*m) { return Value(std::int64_t{record.*m}); },
          [&](std::int64_t R::*m) { return Value(record.*m); },
          [&](std::optional<std::int64_t> R::*m) { return record.*m ? Value(*(record.*m)) : Value(nullptr); },
          [&](double R::*m) { return Value(record.*m); },
          [&](int R::*m) { return Value(std::int64_t{record.*m}); },
      },
      field.member);
}

template <typename R>
void copyField(const Field<R>& field, const R& from, R& to) {
  std::visit(fields_detail::Overload{
                 [](std::monostate) {},
                 [&](auto m) { to.*m = from.*m; },
             },
             field.member);
}

// The field's value as JSON text.
template <typename R>
void appendValue(std::string& out, const Field<R>& field, const R& record) {
  namespace jt = base::jsontext;
  using fields_detail::Overload;
  std::visit(Overload{
                 [&](std::monostate) { out += "null"; },
                 [&](std::string R::*m) { jt::string(out, record.*m); },
                 [&](std::optional<std::string> R::*m) { jt::optionalString(out, record.*m); },
                 [&](bool R::*m) { jt::boolean(out, record.*m); },
                 [&](std::int64_t R::*m) { jt::integer(out, record.*m); },
                 [&](std::optional<std::int64_t> R::*m) { jt::optionalInteger(out, record.*m); },
                 [&](double R::*m) { jt::number(out, record.*m); },
                 [&](int R::*m) { jt::integer(out, record.*m); },
             },
             field.member);
}

// `"key":value` for each carried field, separated by commas, without the braces.
template <typename Fields, typename R = typename Fields::value_type::Record>
void appendMembers(std::string& out, const Fields& fields, const R& record) {
  bool first = true;
  for (const auto& field : fields) {
    if (!field.carried()) continue;
    if (!first) out += ',';
    first = false;
    base::jsontext::key(out, field.key);
    appendValue(out, field, record);
  }
}

// The field's value as JSON.
template <typename R>
nlohmann::json jsonOf(const Field<R>& field, const R& record) {
  using fields_detail::Overload;
  return std::visit(Overload{
                        [](std::monostate) { return nlohmann::json(nullptr); },
                        [&](std::optional<std::string> R::*m) { return toJson(record.*m); },
                        [&](std::optional<std::int64_t> R::*m) { return toJson(record.*m); },
                        [&](auto m) { return nlohmann::json(record.*m); },
                    },
                    field.member);
}

template <typename Fields, typename R = typename Fields::value_type::Record>
nlohmann::json recordJson(const Fields& fields, const R& record) {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& field : fields) {
    if (field.carried()) out[std::string(field.key)] = jsonOf(field, record);
  }
  return out;
}

// Reads one field of a record argument; throws base::CommandError naming a field of the
// wrong type.
template <typename R>
void readField(const Field<R>& field, R& record, const base::Fields& f) {
  using fields_detail::Overload;
  if (!field.carried()) return;
  const std::string key(field.key);
  std::visit(Overload{
                 [](std::monostate) {},
                 [&](std::string R::*m) { record.*m = f.text(key.c_str(), std::string(field.fallback)); },
                 [&](std::optional<std::string> R::*m) {
                   record.*m = f.optionalText(key.c_str());
                   fields_detail::dropUnaccepted(field, record.*m);
                 },
                 [&](bool R::*m) { record.*m = f.boolean(key.c_str()); },
                 [&](std::int64_t R::*m) { record.*m = f.integer(key.c_str()); },
                 [&](std::optional<std::int64_t> R::*m) { record.*m = f.optionalInteger(key.c_str()); },
                 [&](double R::*m) { record.*m = f.number(key.c_str()); },
                 [&](int R::*m) { record.*m = static_cast<int>(f.integer(key.c_str())); },
             },
             field.member);
}

template <typename Fields, typename R = typename Fields::value_type::Record>
R recordFromJson(const Fields& fields, const nlohmann::json& value, const char* what) {
  base::Fields f(value, what);
  R record;
  for (const auto& field : fields) readField(field, record, f);
  return record;
}

// The field of the table with JSON key `key`; a key the table lacks is a fault of the program.
template <typename Fields>
const typename Fields::value_type& fieldByKey(const Fields& fields, std::string_view key) {
  for (const auto& field : fields) {
    if (field.key == key) return field;
  }
  throw std::logic_error("no field with the key " + std::string(key));
}

// The table's columns joined by ", ", optionally each qualified by a table alias.
template <typename Fields>
std::string columnList(const Fields& fields, std::string_view alias = {}) {
  std::string out;
  for (const auto& field : fields) {
    if (!out.empty()) out += ", ";
    if (!alias.empty()) out.append(alias).append(".");
    out.append(field.column);
  }
  return out;
}

}  // namespace pluro::store
