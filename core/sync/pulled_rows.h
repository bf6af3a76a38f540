#pragma once
// A pulled row brought within the wire protocol's limits before it is stored. The service is
// not trusted to have kept them (an older service, another implementation, rows stored
// before the limits): every value is judged by its column's kind and check in the protocol's
// table, and what breaks a limit is brought within it the way an imported backup is (texts
// cut, unknown values and unusable times dropped, neutral values for required columns). A row
// whose key or a required instant cannot be made valid is refused whole (UnusableRow).

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/database.h"
#include "sync/tables.h"

namespace pluro::sync {

// A pulled row that no value within the limits can stand for: its id or owner is not a UUID,
// a required id, instant or reminder key is missing or unusable. The text says which member.
class UnusableRow : public std::runtime_error {
 public:
  explicit UnusableRow(const std::string& message) : std::runtime_error(message) {}
};

// A pulled row as its upsert binds it: the key (`id` 1 for a singleton; `id` and `owner_id` in
// local form otherwise), the columns it carries (sent ones in wire order, then the received-only
// ones), `created_at`, `updated_at`, `deleted_at` (not for singletons), `sync_dirty` 0 and
// `server_seq`.
struct BoundRow {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // Bit i: the i-th sent column is carried; then the received-only columns.
  std::uint64_t carried = 0;
  std::vector<store::Value> values;
  // Where in `values` an activity's parent is, when the row carries one that is not null.
  std::size_t parentSlot = kNone;
};

// Binds `row` of `table` into `out` (reused from row to row), within the limits; throws
// UnusableRow. `userId` is the signed-in user, whose own rows are stored with owner ''.
void bindPulledRow(const SyncTable& table, const nlohmann::json& row, const std::string& userId, BoundRow& out);

// The row's owner in local form, as bindPulledRow stores it (without judging it).
std::string localOwner(const nlohmann::json& row, const std::string& userId);

// The row as it is kept while set aside: only the members its table knows, texts within their
// limits, and in place of any other value beyond them one that binds the same way. Binding
// this form gives what binding the row gives, so a row is judged the same when tried again.
nlohmann::json keptForm(const SyncTable& table, const nlohmann::json& row);

// The row's key besides its owner, as JSON text (the key members in key order; `[]` for a
// singleton): two versions of one row have the same.
std::string keyText(const SyncTable& table, const nlohmann::json& row);

}  // namespace pluro::sync
