/*
 * Puts the operations on spaces, blocks, statuses, tags and colours on the command bridge. Each
 * registration pairs a command name, its arguments and a result shape with a small lambda that
 * takes the arguments out of the JSON, calls the function doing the work and turns the result back
 * into JSON. Argument checks made here run before that call, so a refused argument throws
 * CommandError and the call never happens. No state is kept here: handlers work from the Op and
 * the arguments, and the colour commands do without the Op.
 */
#include "work/spaces/commands.h"

#include "bridge/args.h"
#include "store/read.h"
#include "work/activities/records.h"
#include "work/spaces/colors.h"
#include "work/spaces/icons.h"
#include "work/spaces/spaces.h"
#include "work/spaces/structure.h"

namespace pluro::work {

using base::CommandError;
using bridge::ArgType;
using bridge::nullable;
using bridge::optional;
using bridge::required;
using bridge::text;
using nlohmann::json;
namespace shape = bridge::shape;

namespace {

// The records as toJson writes them (records.cpp).
void declareRecords(Commands& c) {
  // Hides bridge::text within this function: here `text` is a shape, while in the handlers below
  // text(a, "name") extracts an argument.
  const auto text = shape::text();
  c.record("space", shape::object({{"id", text},
                                   {"ownerId", text},
                                   {"name", text},
                                   {"icon", shape::nullable(text)},
                                   {"color", shape::nullable(text)}}));
  c.record("block",
           shape::object({{"id", text}, {"ownerId", text}, {"spaceId", text}, {"name", text}, {"color", text}}));
  c.record("status", shape::object({{"id", text},
                                    {"ownerId", text},
                                    {"spaceId", text},
                                    {"name", text},
                                    {"color", text},
                                    {"isFinal", shape::boolean()}}));
  c.record("tag", shape::object({{"id", text}, {"ownerId", text}, {"spaceId", text}, {"name", text}, {"color", text}}));
}

// countPending's `porPrioridad`: one count for every priority, none left out.
bridge::Shape priorityCountsShape() {
  // The member names come from priorities(), so a priority added there enters the declared shape
  // by itself, and the JSON built by countPending has to carry the same keys.
  std::vector<bridge::ShapeMember> members;
  for (auto priority : priorities()) members.push_back({std::string(priority), shape::integer()});
  return shape::object(std::move(members));
}

// Overload resolution picks the toJson of the record type. The list starts as an array so that no
// records give [] and not null, as the list shapes declare.
template <typename Record>
json toJsonList(const std::vector<Record>& records) {
  json list = json::array();
  for (const auto& record : records) list.push_back(toJson(record));
  return list;
}

// An empty optional becomes null, so a command that answers through this helper has to declare a
// nullable result shape.
template <typename Record>
json orNull(const std::optional<Record>& record) {
  return record ? toJson(*record) : json(nullptr);
}

// The `ids` list argument; a member that is not a text is refused.
std::vector<std::string> idsArgument(const json& args) {
  // Keeps the order and any duplicates as sent, which matters because the reorder commands pass
  // the list straight on. The first member that is not a text aborts the whole command before any
  // reordering starts; an empty array simply gives an empty list.
  std::vector<std::string> ids;
  for (const auto& id : args.at("ids")) {
    if (!id.is_string()) throw CommandError("La lista «ids» solo puede contener textos");
    ids.push_back(id.get<std::string>());
  }
  return ids;
}

// A left-out owner becomes '', the owner value of the user's own spaces, so callers need to name
// an owner only for a space shared by someone else.
std::string ownerArgument(const json& args) { return bridge::optionalText(args, "ownerId").value_or(""); }

// A space record argument. The tolerant record reader would quietly drop an unknown icon or
// a malformed colour; a write must refuse them instead, so they are checked here first.
Space spaceArgument(const json& args) {
  const json& value = args.at("space");
  // Only icon and colour members that are texts are checked here. A missing or null member, one of
  // another type, or a `space` that is no object goes on to spaceFromJson, which does the type
  // checks.
  if (value.is_object()) {
    if (auto icon = value.find("icon"); icon != value.end() && icon->is_string()) {
      requireKnownIcon(icon->get<std::string>());
    }
    if (auto color = value.find("color"); color != value.end() && color->is_string()) {
      requireValidColor(color->get<std::string>());
    }
  }
  // Has to come after the checks above: once the record is read, an unknown icon has already been
  // dropped and can no longer be told from none.
  Space space = spaceFromJson(value);
  // The id comes from the caller even when a space is inserted, so an empty one is refused here
  // for inserts and saves alike.
  if (space.id.empty()) throw CommandError("El espacio no tiene id");
  if (space.name.empty()) throw CommandError("El nombre del espacio no puede estar vacío");
  return space;
}

// What every block, status and tag record argument must have.
template <typename Record>
void requireRow(const char* kind, const Record& record, bool inserting) {
  // `kind` is the start of the message, article included: "El bloque" gives "El bloque no tiene
  // id". The first failed check decides which text the user sees.
  if (record.id.empty()) throw CommandError(std::string(kind) + " no tiene id");
  // The space is demanded only for an insert. A save passes `inserting` as false, so a record with
  // an empty spaceId gets past this point and reaches the save function.
  if (inserting && record.spaceId.empty()) throw CommandError(std::string(kind) + " no tiene espacio");
  if (record.name.empty()) throw CommandError("El nombre no puede estar vacío");
  requireValidColor(record.color);
}

void registerSpaceRecords(Commands& c) {
  // Argument descriptions shared by the commands below that address a space by its owner and id
  // together.
  const auto ownerId = required("ownerId", ArgType::Text);
  const auto spaceId = required("spaceId", ArgType::Text);

  // Store operations.
  c.read("listSpaces", {}, shape::list(shape::record("space")),
         [](Op& op, const json&) { return toJsonList(spaceList(op.db)); });
  // The answer is built from the record insertSpace returns, not from the argument, so the caller
  // should go on with the returned one.
  c.write("insertSpace", {required("space", ArgType::Object), required("position", ArgType::Integer)},
          shape::record("space"), [](Op& op, const json& a) {
            return toJson(insertSpace(op, spaceArgument(a), bridge::integer(a, "position")));
          });
  c.write("saveSpace", {required("space", ArgType::Object)}, shape::nullable(shape::record("space")),
          [](Op& op, const json& a) { return orNull(saveSpace(op, spaceArgument(a))); });
  c.write("reorderSpaces", {required("ids", ArgType::Array)}, shape::null(), [](Op& op, const json& a) {
    reorderSpaces(op, idsArgument(a));
    return json(nullptr);
  });
  c.read("countSpaceTasks", {ownerId, spaceId}, shape::integer(),
         [](Op& op, const json& a) { return json(countSpaceTasks(op, text(a, "ownerId"), text(a, "spaceId"))); });
  // countPending's result is handed on as it is. The member names are therefore fixed in two
  // places: a key renamed or added there must be changed in this shape too.
  c.read("countPending", {},
         shape::object({{"porEspacio", shape::map(shape::integer())},
                        {"porPrioridad", priorityCountsShape()},
                        {"total", shape::integer()}}),
         [](Op& op, const json&) { return countPending(op); });
  c.write("deleteSpace", {ownerId, spaceId}, shape::boolean(),
          [](Op& op, const json& a) { return json(deleteSpace(op, text(a, "ownerId"), text(a, "spaceId"))); });

  // The spaces holder's writes.
  c.write("createSpace", {required("name", ArgType::Text)}, shape::nullable(shape::record("space")),
          [](Op& op, const json& a) { return orNull(createSpace(op, text(a, "name"))); });
  c.write("renameSpace", {ownerId, spaceId, required("name", ArgType::Text)}, shape::nullable(shape::record("space")),
          [](Op& op, const json& a) {
            return orNull(renameSpace(op, text(a, "ownerId"), text(a, "spaceId"), text(a, "name")));
          });
  // Icon and colour: null clears them (no icon, automatic colour).
  c.write("setSpaceIcon", {ownerId, spaceId, nullable("icon", ArgType::Text)}, shape::record("space"),
          [](Op& op, const json& a) {
            // Null arrives as an empty optional and skips the check, since there is no icon name
            // to look up; it still reaches setSpaceIcon, which clears the icon.
            const auto icon = bridge::optionalText(a, "icon");
            if (icon) requireKnownIcon(*icon);
            return toJson(setSpaceIcon(op, text(a, "ownerId"), text(a, "spaceId"), icon));
          });
  c.write("setSpaceColor", {ownerId, spaceId, nullable("color", ArgType::Text)}, shape::record("space"),
          [](Op& op, const json& a) {
            // Same order as for the icon: a given colour is checked before the call, and null
            // passes unchecked to go back to the automatic colour. The result shape is not
            // nullable, because setSpaceColor's record is converted directly and not through
            // orNull.
            const auto color = bridge::optionalText(a, "color");
            if (color) requireValidColor(*color);
            return toJson(setSpaceColor(op, text(a, "ownerId"), text(a, "spaceId"), color));
          });
  c.write("removeSpace", {ownerId, spaceId}, shape::boolean(),
          [](Op& op, const json& a) { return json(removeSpace(op, text(a, "ownerId"), text(a, "spaceId"))); });
  c.write("moveSpace", {required("spaceId", ArgType::Text), required("direction", ArgType::Text)},
          shape::list(shape::record("space")), [](Op& op, const json& a) {
            const std::string direction = text(a, "direction");
            // Called only for its check; the returned step is dropped because moveSpace takes the
            // direction as text, whereas moveStatus and moveBlock take the integer.
            requireDirection(direction);
            return toJsonList(moveSpace(op, text(a, "spaceId"), direction));
          });
}

// Blocks, statuses and tags each get two families of commands. The insert and save commands take a
// whole record, which requireRow checks; the create, update and edit commands further down take
// single fields. Deleting or updating a status needs its owner beside the id, while a block or a
// tag is addressed by its id alone.
void registerStructure(Commands& c) {
  const auto ownerId = required("ownerId", ArgType::Text);
  const auto spaceId = required("spaceId", ArgType::Text);
  const auto id = required("id", ArgType::Text);
  // For the commands that may leave the owner out; ownerArgument supplies the default, so their
  // handlers must read it through that helper.
  const auto optionalOwner = optional("ownerId", ArgType::Text);

  // Blocks.
  c.read("listBlocks", {spaceId, optionalOwner}, shape::list(shape::record("block")), [](Op& op, const json& args) {
    // The list functions take the space first and the owner second, the reverse of createBlock or
    // moveBlock. Both are strings, so a swapped call would compile and look up the wrong space.
    return toJsonList(listBlocks(op, text(args, "spaceId"), ownerArgument(args)));
  });
  c.read("listAllBlocks", {}, shape::list(shape::record("block")),
         [](Op& op, const json&) { return toJsonList(listAllBlocks(op)); });
  c.write("insertBlock", {required("block", ArgType::Object), required("position", ArgType::Integer)},
          shape::record("block"), [](Op& op, const json& args) {
            Block block = blockFromJson(args.at("block"));
            // Sits between reading and inserting, so a record without id, space or name, or with
            // an invalid colour, never reaches insertBlock.
            requireRow("El bloque", block, true);
            return toJson(insertBlock(op, block, bridge::integer(args, "position")));
          });
  c.write("saveBlock", {required("block", ArgType::Object)}, shape::nullable(shape::record("block")),
          [](Op& op, const json& args) {
            Block block = blockFromJson(args.at("block"));
            // With false, the record may come without a space; id, name and colour are still
            // required.
            requireRow("El bloque", block, false);
            return orNull(saveBlock(op, block));
          });
  c.write("deleteBlock", {id}, shape::boolean(),
          [](Op& op, const json& args) { return json(deleteBlock(op, text(args, "id"))); });
  c.write("reorderBlocks", {required("ids", ArgType::Array)}, shape::null(), [](Op& op, const json& args) {
    reorderBlocks(op, idsArgument(args));
    return json(nullptr);
  });

  // Statuses.
  c.read("listStatuses", {spaceId, optionalOwner}, shape::list(shape::record("status")), [](Op& op, const json& args) {
    return toJsonList(listStatuses(op, text(args, "spaceId"), ownerArgument(args)));
  });
  c.read("listAllStatuses", {}, shape::list(shape::record("status")),
         [](Op& op, const json&) { return toJsonList(listAllStatuses(op)); });
  c.write("insertStatus", {required("status", ArgType::Object), required("position", ArgType::Integer)},
          shape::record("status"), [](Op& op, const json& args) {
            Status status = statusFromJson(args.at("status"));
            requireRow("El status", status, true);
            return toJson(insertStatus(op, status, bridge::integer(args, "position")));
          });
  c.write("seedStatuses", {spaceId, optionalOwner}, shape::list(shape::record("status")), [](Op& op, const json& args) {
    const std::string owner = ownerArgument(args);
    // Must run before the seeding, so that a refused space gets no statuses. Mind the argument
    // order: this function takes the owner first, seedStatuses the space first.
    requireLiveSpace(op, owner, text(args, "spaceId"));
    return toJsonList(seedStatuses(op, text(args, "spaceId"), owner));
  });
  c.write("saveStatus", {required("status", ArgType::Object)}, shape::nullable(shape::record("status")),
          [](Op& op, const json& args) {
            Status status = statusFromJson(args.at("status"));
            requireRow("El status", status, false);
            return orNull(saveStatus(op, status));
          });
  c.write("deleteStatus", {ownerId, id}, shape::boolean(),
          [](Op& op, const json& args) { return json(deleteStatus(op, text(args, "ownerId"), text(args, "id"))); });
  c.write("reorderStatuses", {ownerId, required("ids", ArgType::Array)}, shape::null(), [](Op& op, const json& args) {
    // The one reorder command that also needs an owner, which is passed on with the ids as it is
    // when a status is deleted or updated.
    reorderStatuses(op, text(args, "ownerId"), idsArgument(args));
    return json(nullptr);
  });

  // Tags.
  c.read("listTags", {spaceId, optionalOwner}, shape::list(shape::record("tag")),
         [](Op& op, const json& args) { return toJsonList(listTags(op, text(args, "spaceId"), ownerArgument(args))); });
  c.read("listAllTags", {}, shape::list(shape::record("tag")),
         [](Op& op, const json&) { return toJsonList(listAllTags(op)); });
  // Unlike blocks and statuses, a tag is inserted without a position, and there is no command to
  // reorder or move tags.
  c.write("insertTag", {required("tag", ArgType::Object)}, shape::record("tag"), [](Op& op, const json& args) {
    Tag tag = tagFromJson(args.at("tag"));
    requireRow("El tag", tag, true);
    return toJson(insertTag(op, tag));
  });
  c.write("saveTag", {required("tag", ArgType::Object)}, shape::nullable(shape::record("tag")),
          [](Op& op, const json& args) {
            Tag tag = tagFromJson(args.at("tag"));
            requireRow("El tag", tag, false);
            return orNull(saveTag(op, tag));
          });
  c.write("deleteTag", {id}, shape::boolean(),
          [](Op& op, const json& args) { return json(deleteTag(op, text(args, "id"))); });

  // Structure operations of a shown space.
  const auto name = required("name", ArgType::Text);
  const auto color = required("color", ArgType::Text);
  const auto direction = required("direction", ArgType::Text);
  // The three create commands take just a name from the caller; colour and id are not arguments,
  // so the caller learns them from the returned record. The result may be null, which callers have
  // to handle.
  c.write("createTag", {ownerId, spaceId, name}, shape::nullable(shape::record("tag")), [](Op& op, const json& args) {
    return orNull(createTag(op, text(args, "ownerId"), text(args, "spaceId"), text(args, "name")));
  });
  c.write("createStatus", {ownerId, spaceId, name}, shape::nullable(shape::record("status")),
          [](Op& op, const json& args) {
            return orNull(createStatus(op, text(args, "ownerId"), text(args, "spaceId"), text(args, "name")));
          });
  c.write("createBlock", {ownerId, spaceId, name}, shape::nullable(shape::record("block")),
          [](Op& op, const json& args) {
            return orNull(createBlock(op, text(args, "ownerId"), text(args, "spaceId"), text(args, "name")));
          });
  c.write("updateTag", {id, name, color}, shape::nullable(shape::record("tag")), [](Op& op, const json& args) {
    // Single fields arrive here instead of a record, so requireRow does not apply and the colour
    // is checked on its own before the update.
    requireValidColor(text(args, "color"));
    return orNull(updateTag(op, text(args, "id"), text(args, "name"), text(args, "color")));
  });
  c.write("updateStatus", {ownerId, id, name, color}, shape::nullable(shape::record("status")),
          [](Op& op, const json& args) {
            requireValidColor(text(args, "color"));
            return orNull(
                updateStatus(op, text(args, "ownerId"), text(args, "id"), text(args, "name"), text(args, "color")));
          });
  c.write("editBlock", {id, name, color}, shape::nullable(shape::record("block")), [](Op& op, const json& args) {
    requireValidColor(text(args, "color"));
    return orNull(editBlock(op, text(args, "id"), text(args, "name"), text(args, "color")));
  });
  // The remove commands for tags, statuses and blocks call the same functions as their delete
  // counterparts, so a change to deleteTag shows in both. Spaces differ: removeSpace and
  // deleteSpace are separate functions.
  c.write("removeTag", {id}, shape::boolean(),
          [](Op& op, const json& args) { return json(deleteTag(op, text(args, "id"))); });
  c.write("removeStatus", {ownerId, id}, shape::boolean(),
          [](Op& op, const json& args) { return json(deleteStatus(op, text(args, "ownerId"), text(args, "id"))); });
  c.write("removeBlock", {id}, shape::boolean(),
          [](Op& op, const json& args) { return json(deleteBlock(op, text(args, "id"))); });
  c.write("moveStatus", {ownerId, spaceId, id, direction}, shape::list(shape::record("status")),
          [](Op& op, const json& args) {
            // Turns the direction text into the integer step that moveStatus expects, and does so
            // first, so that a refused direction moves nothing. The answer is a list of statuses,
            // not just the one moved.
            const int step = requireDirection(text(args, "direction"));
            return toJsonList(moveStatus(op, text(args, "ownerId"), text(args, "spaceId"), text(args, "id"), step));
          });
  c.write("moveBlock", {ownerId, spaceId, id, direction}, shape::list(shape::record("block")),
          [](Op& op, const json& args) {
            const int step = requireDirection(text(args, "direction"));
            return toJsonList(moveBlock(op, text(args, "ownerId"), text(args, "spaceId"), text(args, "id"), step));
          });
}

void registerColors(Commands& c) {
  // Pure commands receive no Op, only the arguments and an integer that goes unused here, so they
  // cannot touch the database. The index wraps at eight: 9 gives entry 1, "#7c3aed".
  c.pure("paletteColor", {required("n", ArgType::Integer)}, shape::text(),
         [](const json& a, std::int64_t) { return json(paletteColor(bridge::integer(a, "n"))); });
  c.pure("autoColor", {required("id", ArgType::Text)}, shape::text(),
         [](const json& a, std::int64_t) { return json(autoColor(text(a, "id"))); });
  // A malformed colour is not refused here as it is in setSpaceColor: spaceColor falls back to the
  // automatic colour of the id, as it does for null.
  c.pure("spaceColor", {required("id", ArgType::Text), nullable("color", ArgType::Text)}, shape::text(),
         [](const json& a, std::int64_t) { return json(spaceColor(text(a, "id"), bridge::optionalText(a, "color"))); });
}

}  // namespace

void registerSpaceCommands(Commands& commands) {
  // Comes first because the commands registered after it refer to these records by name in their
  // result shapes.
  declareRecords(commands);
  registerSpaceRecords(commands);
  registerStructure(commands);
  registerColors(commands);
}

}  // namespace pluro::work
