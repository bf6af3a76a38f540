/*
 * Binds each sharing command name to a call on one Sharing object, declaring its arguments, the
 * shape of its answer, its lane and its access. A command's JSON arguments are unpacked into
 * strings and passed on, and the JSON that Sharing returns goes back unchanged. Commands whose
 * method returns nothing answer null. Checks on the session and on the service's answers happen
 * inside Sharing, not here.
 */
#include "sharing/commands.h"

#include "bridge/command_set.h"
#include "sharing/sharing.h"

namespace pluro::sharing {

using bridge::Access;
using bridge::ArgType;
using bridge::Lane;
namespace shape = bridge::shape;

namespace {

// Mirrors the object personJson builds in sharing.cpp, so a field added or renamed there has to
// change here too. Only the avatar may be null; the other fields are text, possibly empty.
bridge::Shape personShape() {
  return shape::object({{"userId", shape::text()},
                        {"email", shape::text()},
                        {"displayName", shape::text()},
                        {"avatar", shape::nullable(shape::text())},
                        {"name", shape::text()}});
}

// An absent key reads as an empty string, while a value of another JSON type makes the JSON
// library throw.
std::string arg(const json& args, const char* name) { return args.value(name, std::string()); }

}  // namespace

// The handlers keep a reference to the Sharing object, so it must outlive the command set that
// holds them.
void registerSharingCommands(bridge::CommandSet& set, Sharing& sharing) {
  const auto space = bridge::required("spaceId", ArgType::Text);
  // Required but allowed to be empty: Sharing turns an empty owner into no owner parameter, which
  // is how an own space is addressed.
  const auto owner = bridge::required("ownerId", ArgType::Text);
  const auto invite = bridge::required("inviteId", ArgType::Text);
  set.platform(
      "spaceMembers", {space, owner},
      shape::object({{"owner", personShape()},
                     {"members", shape::list(personShape())},
                     {"invites", shape::list(shape::object({{"id", shape::text()}, {"email", shape::text()}}))},
                     {"isOwner", shape::nullable(shape::boolean())}}),
      Lane::Blocking, Access::Write,
      [&sharing](const json& a) { return sharing.spaceMembers(arg(a, "spaceId"), arg(a, "ownerId")); });
  set.platform("inviteToSpace", {space, bridge::required("email", ArgType::Text)},
               shape::object({{"id", shape::text()}, {"email", shape::text()}}), Lane::Blocking, Access::Write,
               [&sharing](const json& a) { return sharing.invite(arg(a, "spaceId"), arg(a, "email")); });
  set.platform("withdrawInvite", {invite}, shape::null(), Lane::Blocking, Access::Write,
               [&sharing](const json& a) -> json {
                 sharing.withdrawInvite(arg(a, "inviteId"));
                 return nullptr;
               });
  set.platform(
      "listInvites", {},
      shape::list(shape::object({{"id", shape::text()}, {"spaceName", shape::text()}, {"from", personShape()}})),
      Lane::Blocking, Access::Write, [&sharing](const json&) { return sharing.receivedInvites(); });
  set.platform("acceptInvite", {invite}, shape::null(), Lane::Blocking, Access::Write,
               [&sharing](const json& a) -> json {
                 sharing.acceptInvite(arg(a, "inviteId"));
                 return nullptr;
               });
  set.platform("rejectInvite", {invite}, shape::null(), Lane::Blocking, Access::Write,
               [&sharing](const json& a) -> json {
                 sharing.rejectInvite(arg(a, "inviteId"));
                 return nullptr;
               });
  set.platform("removeMember", {space, owner, bridge::required("userId", ArgType::Text)}, shape::null(), Lane::Blocking,
               Access::Write, [&sharing](const json& a) -> json {
                 sharing.removeMember(arg(a, "spaceId"), arg(a, "ownerId"), arg(a, "userId"));
                 return nullptr;
               });
  set.platform("leaveSpace", {space, owner}, shape::null(), Lane::Blocking, Access::Write,
               [&sharing](const json& a) -> json {
                 sharing.leaveSpace(arg(a, "spaceId"), arg(a, "ownerId"));
                 return nullptr;
               });
}

}  // namespace pluro::sharing
