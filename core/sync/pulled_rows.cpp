#include "sync/pulled_rows.h"

#include <algorithm>
#include <limits>

#include "protocol/tables.h"
#include "protocol/values.h"

namespace pluro::sync {

using nlohmann::json;
using protocol::Check;
using protocol::Column;
using protocol::ColumnKind;
using store::Value;

namespace {

// The longest text kept of a row's own members (id, owner, times) while it is set aside: far
// beyond any valid one, so a value cut to it is as unusable as the whole was.
constexpr std::size_t kMaxKeptMember = 128;
// Where an attachment's file is when the row does not say so usably: on this computer.
constexpr const char* kDefaultStorage = "local";

std::string quoted(std::string_view name) { return "«" + std::string(name) + "»"; }

[[noreturn]] void unusable(const std::string& why) { throw UnusableRow(why); }

// A JSON number as stored; an unsigned one beyond int64 stays a (large) real.
Value numberOf(const json& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<double>(n);
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return value.get<double>();
}

// A value of a kind that fits its column, as stored.
Value storedOf(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return static_cast<std::int64_t>(value.get<bool>() ? 1 : 0);
  return numberOf(value);
}

bool isKeyColumn(const SyncTable& table, std::string_view column) {
  return std::find(table.key.begin(), table.key.end(), column) != table.key.end();
}

// The value of a column of the row as stored, within its limits. `member` is null when the row
// does not hold the column or holds it as null; a value of another kind counts as null.
Value columnValue(const SyncTable& table, const Column& column, const json* member) {
  if (member && member->is_null()) member = nullptr;
  if (member && !protocol::fitsKind(column.kind, *member)) member = nullptr;
  if (column.kind == ColumnKind::Bool) {
    const bool set = member && (member->is_boolean() ? member->get<bool>() : *member == 1);
    return static_cast<std::int64_t>(set ? 1 : 0);
  }
  if (member) {
    auto problem = protocol::valueProblem(column, *member);
    if (!problem) return storedOf(*member);
    switch (column.check) {
      case Check::Name:
      case Check::LongText:
        return protocol::withinCharacters(member->get_ref<const std::string&>(),
                                          *protocol::maxCharacters(column.check));
      case Check::Duration:
      case Check::Position: return static_cast<std::int64_t>(0);
      case Check::Priority:
      case Check::RepeatRule: return nullptr;
      case Check::Storage: return std::string(kDefaultStorage);
      case Check::Time:
      case Check::Id:
        if (!column.notNull) return nullptr;
        unusable(*problem);
      case Check::LeadUnit:
      case Check::Channel: unusable(*problem);
      case Check::None: break;  // any value of its kind keeps it
    }
    return storedOf(*member);
  }
  if (!column.notNull) return nullptr;
  // A required column without a usable value: a neutral one of its kind, unless the value names
  // a row, an instant or the row's identity, which nothing can stand for.
  if (isKeyColumn(table, column.name)) unusable("Falta " + quoted(column.name));
  switch (column.check) {
    case Check::Id:
    case Check::Time:
    case Check::LeadUnit:
    case Check::Channel: unusable("Falta " + quoted(column.name));
    case Check::Storage: return std::string(kDefaultStorage);
    default: break;
  }
  if (column.kind == ColumnKind::Text) return std::string();
  return static_cast<std::int64_t>(0);
}

const json* memberOf(const json& row, std::string_view name) {
  auto it = row.find(name);
  return it == row.end() ? nullptr : &*it;
}

// A row's own instant: within the range, else nothing.
std::optional<Value> instantOf(std::string_view name, const json* member) {
  if (!member || protocol::timeProblem(name, *member)) return std::nullopt;
  return numberOf(*member);
}

}  // namespace

std::string localOwner(const json& row, const std::string& userId) {
  const json* owner = memberOf(row, "owner_id");
  if (!owner || !owner->is_string()) return {};
  const auto& text = owner->get_ref<const std::string&>();
  return text == userId ? std::string() : text;
}

void bindPulledRow(const SyncTable& table, const json& row, const std::string& userId, BoundRow& out) {
  const protocol::Table& wire = *table.protocol;
  const std::size_t optional = wire.sent.size() + wire.receivedOnly.size();
  if (optional > 63) throw std::logic_error("too many columns in " + table.name);
  out.carried = 0;
  out.values.clear();
  out.parentSlot = BoundRow::kNone;

  if (table.singleton) {
    out.values.emplace_back(static_cast<std::int64_t>(1));
  } else {
    const json* id = memberOf(row, "id");
    const bool uuid = id && id->is_string() && protocol::isUuid(id->get_ref<const std::string&>());
    // A link or a reminder is keyed by what it joins; its id is only carried along.
    if (!uuid && wire.key == protocol::RowKey::Id) unusable(quoted("id") + " no es un identificador (UUID)");
    out.values.push_back(uuid ? Value(id->get<std::string>()) : Value(nullptr));
    std::string owner = localOwner(row, userId);
    if (!owner.empty() && !protocol::isUuid(owner)) unusable(quoted("owner_id") + " no es un identificador (UUID)");
    out.values.emplace_back(std::move(owner));
  }

  // A sent column the row does not hold keeps the local value of an existing row, and the
  // column's default in a new one.
  for (std::size_t i = 0; i < wire.sent.size(); ++i) {
    const Column& column = wire.sent[i];
    const json* member = memberOf(row, column.name);
    if (!member) continue;
    out.carried |= std::uint64_t{1} << i;
    Value value = columnValue(table, column, member);
    // An activity cannot be its own parent: that one is top-level.
    if (column.references == wire.name && !table.singleton && value == out.values.front()) value = nullptr;
    if (column.references == wire.name && !store::isNull(value)) out.parentSlot = out.values.size();
    out.values.push_back(std::move(value));
  }
  for (std::size_t i = 0; i < wire.receivedOnly.size(); ++i) {
    const Column& column = wire.receivedOnly[i];
    const json* member = memberOf(row, column.name);
    if (!member && column.kind != ColumnKind::Bool) continue;
    out.carried |= std::uint64_t{1} << (wire.sent.size() + i);
    out.values.push_back(columnValue(table, column, member));
  }

  auto updated = instantOf("updated_at", memberOf(row, "updated_at"));
  if (!updated) unusable(quoted("updated_at") + " no es una fecha entre 1970 y 2200");
  auto created = instantOf("created_at", memberOf(row, "created_at"));
  out.values.push_back(created ? std::move(*created) : *updated);
  out.values.push_back(std::move(*updated));
  if (!table.singleton) {
    const json* deleted = memberOf(row, "deleted_at");
    if (deleted && !deleted->is_null()) {
      auto at = instantOf("deleted_at", deleted);
      if (!at) unusable(quoted("deleted_at") + " no es una fecha entre 1970 y 2200");
      out.values.push_back(std::move(*at));
    } else {
      out.values.emplace_back(nullptr);
    }
  }
  out.values.emplace_back(static_cast<std::int64_t>(0));
  const json* seq = memberOf(row, "server_seq");
  out.values.push_back(seq && seq->is_number_integer() ? numberOf(*seq) : Value(nullptr));
}

json keptForm(const SyncTable& table, const json& row) {
  const protocol::Table& wire = *table.protocol;
  json kept = json::object();
  // The row's own members: a text cut far beyond any valid one, and in place of an array or an
  // object a short text, which is as unusable for them.
  for (const char* name : {"id", "owner_id", "created_at", "updated_at", "deleted_at", "server_seq"}) {
    const json* member = memberOf(row, name);
    if (!member) continue;
    if (member->is_string()) {
      kept[name] = protocol::withinCharacters(member->get_ref<const std::string&>(), kMaxKeptMember);
    } else if (member->is_structured()) {
      kept[name] = "…";
    } else {
      kept[name] = *member;
    }
  }
  // Columns: a value within its limits as it is, a text cut to its length, and null for any
  // other, which binds the same way (dropped, neutral or unusable alike).
  for (const auto* list : {&wire.sent, &wire.receivedOnly}) {
    for (const Column& column : *list) {
      const json* member = memberOf(row, column.name);
      if (!member) continue;
      const std::string name(column.name);
      const bool usable = !member->is_null() && protocol::fitsKind(column.kind, *member);
      if (usable && !protocol::valueProblem(column, *member)) {
        kept[name] = *member;
      } else if (auto limit = protocol::maxCharacters(column.check); usable && limit) {
        kept[name] = protocol::withinCharacters(member->get_ref<const std::string&>(), *limit);
      } else {
        kept[name] = nullptr;
      }
    }
  }
  return kept;
}

std::string keyText(const SyncTable& table, const json& row) {
  json key = json::array();
  for (const auto& column : table.key) {
    const json* member = memberOf(row, column);
    key.push_back(member ? *member : json(nullptr));
  }
  return key.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace pluro::sync
