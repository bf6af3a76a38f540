/*
 * Reads and writes the schedule's blocks and slots in the database. Writes follow one path:
 * normalise the input, check it against rules.cpp, confirm that the target exists where that
 * matters, write the rows, then announce the change. Failures are thrown as CommandError from the
 * checks, which come before the operation's first write, so refused input leaves the rows as they
 * were. The operations share the database, the event publisher and the time of the write through
 * Op. Queries and writes are limited to owner '', and reads skip rows that have a `deleted_at`.
 */
#include "schedule/store.h"

#include <algorithm>
#include <map>

#include "base/calendar.h"
#include "base/errors.h"
#include "base/text.h"
#include "bridge/events.h"
#include "schedule/rules.h"
#include "store/read.h"
#include "store/rows.h"

namespace pluro::schedule {

namespace calendar = base::calendar;
using base::CommandError;
using work::Op;

namespace {

// The event carries no data, so a listener has to read the schedule again; publish it after the
// rows are written.
void announce(Op& op) { op.events.publish(bridge::event::kScheduleChange, nullptr); }

// Turns a rule's answer into a failure: a text is thrown as it stands, and nothing lets the caller
// go on.
void check(const std::optional<std::string>& problem) {
  if (problem) throw CommandError(*problem);
}

// Makes an empty string the same as no value, so blockProblem() skips it and the column gets NULL.
// Use it for both the check and the write, or the two would judge different values.
std::optional<std::string> orNothing(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  return value;
}

store::Value nullable(const std::optional<std::string>& value) {
  return value ? store::Value(*value) : store::Value(nullptr);
}

// Yields nothing for an unknown or deleted block. The slots come from a second query in day and
// start order, the order that Block promises.
std::optional<Block> liveBlock(Op& op, const std::string& id) {
  auto row = op.db.queryOne(
      "SELECT id, name, color, icon FROM schedule_blocks WHERE owner_id = '' AND id = ? AND deleted_at IS NULL", {id});
  if (!row) return std::nullopt;
  Block block = blockFromRow(*row);
  for (const auto& r : op.db.query("SELECT id, block_id, day, start_minute, end_minute FROM schedule_slots "
                                   "WHERE owner_id = '' AND block_id = ? AND deleted_at IS NULL "
                                   "ORDER BY day, start_minute, id",
                                   {id})) {
    block.slots.push_back(slotFromRow(r));
  }
  return block;
}

Block requireBlock(Op& op, const std::string& id) {
  auto block = liveBlock(op, id);
  if (!block) throw CommandError("El bloque del horario no existe", base::failure::kNotFound);
  return *block;
}

// The block's slots with `changed` put in (replacing the slot of its id, or added) must not overlap.
void checkSlotFits(Op& op, const Slot& changed) {
  // The slot's own limits are tested before the block is read, so a bad time is reported even if
  // the block does not exist.
  check(slotProblem(changed.day, changed.startMinute, changed.endMinute));
  Block block = requireBlock(op, changed.blockId);
  // Drops the stored version of the slot first. Otherwise moving 540–780 to 600–840 would count as
  // overlapping itself. A new slot has a fresh id, so nothing is removed for it.
  std::erase_if(block.slots, [&](const Slot& s) { return s.id == changed.id; });
  block.slots.push_back(changed);
  check(overlapProblem(block.slots));
}

void insertSlot(Op& op, const Slot& slot) {
  store::insertRow(op.db, "schedule_slots",
                   {{"id", slot.id},
                    {"owner_id", std::string()},
                    {"block_id", slot.blockId},
                    {"day", std::int64_t{slot.day}},
                    {"start_minute", std::int64_t{slot.startMinute}},
                    {"end_minute", std::int64_t{slot.endMinute}}},
                   op.now);
}

// Leaves `block_id` alone: a slot stays in the block it was inserted into.
void updateSlot(Op& op, const Slot& slot) {
  store::updateRows(op.db, "schedule_slots",
                    {{"day", std::int64_t{slot.day}},
                     {"start_minute", std::int64_t{slot.startMinute}},
                     {"end_minute", std::int64_t{slot.endMinute}}},
                    {{"owner_id", std::string()}, {"id", slot.id}}, op.now);
}

void writeBlockFields(Op& op, const std::string& id, const std::string& name, const std::optional<std::string>& color,
                      const std::optional<std::string>& icon) {
  store::updateRows(op.db, "schedule_blocks", {{"name", name}, {"color", nullable(color)}, {"icon", nullable(icon)}},
                    {{"owner_id", std::string()}, {"id", id}}, op.now);
}

}  // namespace

std::vector<Block> listSchedule(Op& op) {
  std::vector<Block> blocks;
  // Maps a block's id to its position in `blocks`. Positions stay right while the vector grows,
  // whereas pointers to its elements would not.
  std::map<std::string, std::size_t> index;
  for (const auto& row : op.db.query("SELECT id, name, color, icon FROM schedule_blocks "
                                     "WHERE owner_id = '' AND deleted_at IS NULL ORDER BY name COLLATE NOCASE, id")) {
    index.emplace(store::readText(row, "id"), blocks.size());
    blocks.push_back(blockFromRow(row));
  }
  for (const auto& row : op.db.query("SELECT id, block_id, day, start_minute, end_minute FROM schedule_slots "
                                     "WHERE owner_id = '' AND deleted_at IS NULL ORDER BY day, start_minute, id")) {
    Slot slot = slotFromRow(row);
    auto it = index.find(slot.blockId);
    // Slots whose block is not in the list are left out. The query sorts all slots by day and
    // start, so appending them one by one keeps each block's own slots in that order.
    if (it != index.end()) blocks[it->second].slots.push_back(std::move(slot));
  }
  return blocks;
}

std::string crearBloque(Op& op, const std::string& name, const std::optional<std::string>& color,
                        const std::optional<std::string>& icon) {
  const std::string trimmed = base::trim(name);
  // The name is checked after trimming, so one made only of spaces counts as empty, and the
  // trimmed form is the one stored.
  check(blockProblem(trimmed, orNothing(color), orNothing(icon)));
  std::string id = store::newId();
  store::insertRow(op.db, "schedule_blocks",
                   {{"id", id},
                    {"owner_id", std::string()},
                    {"name", trimmed},
                    {"color", nullable(orNothing(color))},
                    {"icon", nullable(orNothing(icon))}},
                   op.now);
  announce(op);
  return id;
}

void guardarBloque(Op& op, const std::string& id, const std::string& name, const std::optional<std::string>& color,
                   const std::optional<std::string>& icon) {
  const std::string trimmed = base::trim(name);
  check(blockProblem(trimmed, orNothing(color), orNothing(icon)));
  // Called only for its failure: without it, saving an unknown id would go on to the update and
  // announce a change.
  requireBlock(op, id);
  writeBlockFields(op, id, trimmed, orNothing(color), orNothing(icon));
  announce(op);
}

void borrarBloque(Op& op, const std::string& id) {
  // The slots are matched by `block_id`, so they need no reading first. An unknown block id is not
  // an error; the event is published only when a block row was deleted.
  store::softDeleteRows(op.db, "schedule_slots", {{"owner_id", std::string()}, {"block_id", id}}, op.now);
  if (store::softDeleteRows(op.db, "schedule_blocks", {{"owner_id", std::string()}, {"id", id}}, op.now) > 0) {
    announce(op);
  }
}

std::string crearFranja(Op& op, const std::string& blockId, int day, int startMinute, int endMinute) {
  // Filled by position in the order of Slot's members. Reordering the three ints in the struct
  // would still compile and swap their values here.
  Slot slot{store::newId(), blockId, day, startMinute, endMinute};
  checkSlotFits(op, slot);
  insertSlot(op, slot);
  announce(op);
  return slot.id;
}

void guardarFranja(Op& op, const std::string& id, const std::string& blockId, int day, int startMinute, int endMinute) {
  // The slot must be live and in the given block. checkSlotFits() alone would not notice a wrong
  // pair, as it would treat the slot as a new one of that block.
  if (!op.db.queryOne("SELECT 1 FROM schedule_slots WHERE owner_id = '' AND id = ? AND block_id = ? "
                      "AND deleted_at IS NULL",
                      {id, blockId})) {
    throw CommandError("La franja no existe en ese bloque", base::failure::kNotFound);
  }
  const Slot slot{id, blockId, day, startMinute, endMinute};
  checkSlotFits(op, slot);
  updateSlot(op, slot);
  announce(op);
}

void borrarFranja(Op& op, const std::string& id) {
  if (store::softDeleteRows(op.db, "schedule_slots", {{"owner_id", std::string()}, {"id", id}}, op.now) > 0) {
    announce(op);
  }
}

Block saveBlockWithSlots(Op& op, const Block& block) {
  const std::string trimmed = base::trim(block.name);
  check(blockProblem(trimmed, orNothing(block.color), orNothing(block.icon)));
  // Each slot is checked, then all of them together, before anything is written. They are compared
  // with one another and not with the stored slots, because this list replaces those.
  for (const auto& s : block.slots) check(slotProblem(s.day, s.startMinute, s.endMinute));
  check(overlapProblem(block.slots));

  std::string id = block.id;
  std::vector<Slot> stored;
  if (id.empty()) {
    // The colour and icon go in unchanged because crearBloque() applies orNothing() itself.
    // `stored` stays empty, so every slot below is inserted as new.
    id = crearBloque(op, trimmed, block.color, block.icon);
  } else {
    // Fails here, before any write, if the block does not exist. The slots read now decide which
    // rows are deleted, updated or inserted: with A and B stored, and A plus a slot without an id
    // sent, B is deleted, A updated and the other inserted.
    stored = requireBlock(op, id).slots;
    writeBlockFields(op, id, trimmed, orNothing(block.color), orNothing(block.icon));
  }
  for (const auto& old : stored) {
    const bool kept =
        std::any_of(block.slots.begin(), block.slots.end(), [&](const Slot& s) { return s.id == old.id; });
    if (!kept) store::softDeleteRows(op.db, "schedule_slots", {{"owner_id", std::string()}, {"id", old.id}}, op.now);
  }
  // Iterates over copies, since the ids are filled in here and the caller's block is const.
  for (Slot slot : block.slots) {
    slot.blockId = id;
    const bool known =
        !slot.id.empty() && std::any_of(stored.begin(), stored.end(), [&](const Slot& s) { return s.id == slot.id; });
    if (known) {
      updateSlot(op, slot);
    } else {
      // A slot id the block does not hold (another block's, or made up) is stored as a new slot.
      slot.id = store::newId();
      insertSlot(op, slot);
    }
  }
  announce(op);
  // Reads the block back so that the caller gets the new ids and the slots in stored order, not
  // the order in which they were sent.
  return requireBlock(op, id);
}

// Adds up all live blocks, not just one.
std::array<std::int64_t, 7> plannedByWeekday(Op& op) { return schedule::plannedByWeekday(listSchedule(op)); }

}  // namespace pluro::schedule
