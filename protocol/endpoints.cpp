/*
 * Holds the table of the service's calls and turns its entries into what each side needs: a
 * concrete, encoded request path for a caller, or a matching pattern for a router. Both come from
 * the same template through one segment replacer, so placeholders sit in the same places on both
 * sides. Lookups hand out references into a table that is built on first use and not changed
 * afterwards. A disagreement between a caller and the table throws std::logic_error, as a
 * programming error and not a runtime condition.
 */
#include "protocol/endpoints.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace pluro::protocol {

namespace {

using M = Method;
using E = Endpoint;

// Shared by the four calls that open a session: register, login, Google and restore. The table
// copies these lists when it is first used, so that must happen after this file's globals are
// initialised.
const std::vector<Member> kAuthAnswer = {{"accessToken"}, {"refreshToken"}, {"user"}, {"device"}};
const std::vector<Member> kAttachmentFile = {{"attachment_id"}, {"task_id"}};

}  // namespace

const std::vector<EndpointEntry>& endpoints() {
  // Fields are positional: id, method, path, query, request, answer, answerIsList, anonymous.
  // Refresh therefore spells out `false` only to reach `anonymous`, while a single trailing
  // `true`, as in SharedOwners, means the answer is a list. A path alone does not identify an
  // entry: `/desktop/smtp-config` appears under GET, POST and DELETE.
  static const std::vector<EndpointEntry> table = {
      // Account.
      {E::Register, M::Post, "/desktop/auth/register", {}, {{"email"}, {"password"}, {"deviceName"}}, kAuthAnswer},
      {E::Login,
       M::Post,
       "/desktop/auth/login",
       {},
       {{"email"}, {"password"}, {"deviceName"}, {"deviceId", true}},
       kAuthAnswer},
      {E::Google,
       M::Post,
       "/desktop/auth/google",
       {},
       {{"code"}, {"codeVerifier"}, {"redirectUri"}, {"deviceName"}, {"deviceId", true}},
       kAuthAnswer},
      {E::Restore,
       M::Post,
       "/desktop/auth/restore",
       {},
       {{"restoreToken"}, {"deviceName"}, {"deviceId", true}},
       kAuthAnswer},
      {E::Refresh,
       M::Post,
       "/desktop/auth/refresh",
       {},
       {{"refreshToken"}},
       {{"accessToken"}, {"refreshToken"}},
       false,
       true},
      {E::Logout, M::Post, "/desktop/auth/logout", {}, {{"refreshToken"}}, {}},
      {E::PasswordStatus, M::Get, "/desktop/auth/password-status", {}, {}, {{"hasPassword"}}},
      {E::ChangePassword, M::Post, "/desktop/auth/password", {}, {{"newPassword"}, {"currentPassword", true}}, {}},
      {E::DeleteAccount, M::Delete, "/desktop/account", {}, {}, {{"purgeAt"}}},
      // Sync.
      {E::Push, M::Post, "/desktop/sync/push", {}, {{"changes"}}, {{"results"}}},
      {E::Pull, M::Get, "/desktop/sync/pull", {{"since"}, {"owner", true}}, {}, {{"changes"}, {"cursor"}, {"hasMore"}}},
      {E::SharedOwners, M::Get, "/desktop/sync/shared", {}, {}, {{"owner_id"}}, true},
      // Sharing.
      {E::SpaceMembers,
       M::Get,
       "/desktop/spaces/{space}/members",
       {{"owner", true}},
       {},
       {{"owner"}, {"members"}, {"invites"}, {"is_owner", true}}},
      {E::SharedByMe, M::Get, "/desktop/spaces/shared-by-me", {}, {}, {{"space_id"}}, true},
      {E::Invite, M::Post, "/desktop/spaces/{space}/invites", {}, {{"email"}}, {}},
      {E::CancelInvite, M::Delete, "/desktop/invites/{invite}", {}, {}, {}},
      {E::ReceivedInvites, M::Get, "/desktop/invites", {}, {}, {}, true},
      {E::AcceptInvite, M::Post, "/desktop/invites/{invite}/accept", {}, {}, {}},
      {E::RejectInvite, M::Post, "/desktop/invites/{invite}/reject", {}, {}, {}},
      {E::RemoveMember, M::Delete, "/desktop/spaces/{space}/members/{user}", {{"owner", true}}, {}, {}},
      // Storage.
      {E::UploadUrl,
       M::Post,
       "/desktop/storage/attachments/upload-url",
       {},
       {{"attachment_id"}, {"task_id"}, {"size_bytes"}, {"mime_type"}},
       {{"url"}}},
      {E::UploadComplete, M::Post, "/desktop/storage/attachments/complete", {}, kAttachmentFile, {}},
      {E::DownloadUrl, M::Post, "/desktop/storage/attachments/download-url", {}, kAttachmentFile, {{"url"}}},
      {E::StorageUsage, M::Get, "/desktop/storage/usage", {}, {}, {{"cloud_used_bytes"}, {"cloud_quota_bytes"}}},
      // Mail and notifications.
      {E::EmailCapability, M::Get, "/desktop/reminders/email-capability", {}, {}, {}},
      {E::EmailTransport, M::Put, "/desktop/reminders/email-transport", {}, {{"transport"}}, {}},
      {E::NotificationPreferences,
       M::Get,
       "/desktop/notifications/preferences",
       {},
       {},
       {{"capability"}, {"taskCreatedEmailEnabled"}}},
      // Exactly one of the two preferences per call.
      {E::SetNotificationPreferences,
       M::Put,
       "/desktop/notifications/preferences",
       {},
       {{"reminderEmailEnabled", true}, {"taskCreatedEmailEnabled", true}},
       {{"capability"}, {"taskCreatedEmailEnabled"}}},
      {E::TaskCreated,
       M::Post,
       "/desktop/notifications/task-created",
       {},
       {{"title"}, {"tags"}, {"taskId"}, {"space", true}, {"spaceColor"}, {"block", true}, {"priority", true}},
       {}},
      {E::SmtpConfig, M::Get, "/desktop/smtp-config", {}, {}, {}},
      {E::SaveSmtpConfig,
       M::Post,
       "/desktop/smtp-config",
       {},
       {{"host"}, {"port"}, {"security"}, {"username"}, {"fromName"}, {"fromEmail"}, {"password", true}},
       {}},
      {E::TestSmtpConfig,
       M::Post,
       "/desktop/smtp-config/test",
       {},
       {{"to", true}},
       {{"success"}, {"message"}, {"config", true}}},
      {E::DeleteSmtpConfig, M::Delete, "/desktop/smtp-config", {}, {}, {}},
      // Feedback.
      {E::Feedback, M::Post, "/desktop/feedback", {}, {{"kind"}, {"body"}, {"appVersion", true}}, {}},
      // The calendar feed: one secret address per account, for calendar programs to subscribe to.
      {E::CalendarFeed, M::Get, "/desktop/calendar-feed", {}, {}, {{"exists"}, {"createdAt", true}}},
      {E::CreateCalendarFeed, M::Post, "/desktop/calendar-feed", {}, {}, {{"path"}, {"createdAt"}}},
      {E::DeleteCalendarFeed, M::Delete, "/desktop/calendar-feed", {}, {}, {}},
  };
  return table;
}

const EndpointEntry& endpoint(Endpoint id) {
  // Searches by id instead of indexing, so the table's order need not follow the enum's.
  for (const auto& entry : endpoints()) {
    if (entry.id == id) return entry;
  }
  // Reached when an enumerator was added without a row in the table.
  throw std::logic_error("endpoint missing from the protocol table");
}

std::string_view methodName(Method method) {
  // There is no default case, so compilers that check switches can warn when a new Method is not
  // handled. The return after the switch serves only values outside the enum.
  switch (method) {
    case Method::Get: return "GET";
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Delete: return "DELETE";
  }
  return "GET";
}

std::string encodeComponent(std::string_view value) {
  std::string out;
  // Works byte by byte, so a UTF-8 character becomes several escapes: `a/ñ` gives `a%2F%C3%B1`.
  // The slash is escaped too, which keeps a value inside its own segment. The unsigned type
  // matters, as std::isalnum is undefined for negative values.
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      // Room for the percent sign, two hex digits and the terminator; a byte never needs more than
      // two digits.
      char buffer[4];
      std::snprintf(buffer, sizeof buffer, "%%%02X", c);
      out += buffer;
    }
  }
  return out;
}

namespace {

// The path with each `{…}` segment replaced by what `fill` yields for it, in order.
template <typename Fill>
std::string replaceSegments(std::string_view path, Fill fill) {
  std::string out;
  // Counts placeholders from 0. The name between the braces is ignored, so
  // `/desktop/spaces/{space}/members/{user}` calls fill(0) and then fill(1).
  std::size_t index = 0;
  for (std::size_t at = 0; at < path.size();) {
    if (path[at] == '{') {
      // Relies on every `{` in a table path having its `}`, since the scan resumes just after it.
      const auto end = path.find('}', at);
      out += fill(index++);
      at = end + 1;
    } else {
      out += path[at++];
    }
  }
  return out;
}

}  // namespace

// For RemoveMember, the values `s1` and `u 2` give `/desktop/spaces/s1/members/u%202`. Query
// parameters are not added here.
std::string pathOf(const EndpointEntry& entry, std::initializer_list<std::string_view> segments) {
  const auto* values = segments.begin();
  std::size_t filled = 0;
  std::string path = replaceSegments(entry.path, [&](std::size_t index) {
    // Checked before the value is read, because indexing past the end of the list would be
    // undefined.
    if (index >= segments.size()) throw std::logic_error("a path segment is missing");
    ++filled;
    return encodeComponent(values[index]);
  });
  // Catches the opposite mistake: an extra value would otherwise be dropped silently and the
  // request sent to a path the caller did not intend.
  if (filled != segments.size()) throw std::logic_error("more path segments than the path has");
  return path;
}

std::string routePattern(const EndpointEntry& entry) {
  // AcceptInvite becomes `/desktop/invites/([^/]+)/accept`, with one capture group per segment, in
  // the order pathOf takes its values. The rest of the path is copied unescaped, which works
  // because the table's paths use only letters, hyphens and slashes outside the braces. A group
  // needs at least one character, so an empty segment does not match.
  return replaceSegments(entry.path, [](std::size_t) { return std::string("([^/]+)"); });
}

}  // namespace pluro::protocol
