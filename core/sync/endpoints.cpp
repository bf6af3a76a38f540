/*
 * Turns client operations into single requests on a `ServiceClient` and hands back its `Answer`
 * untouched, with no retry, parsing or caching. An operation names its entry in the protocol's
 * endpoint table, which supplies the HTTP method and path pattern, and adds path segments, a query
 * or a JSON body as needed. All of them pass through `call` except `pushText`, which sends a body
 * that is already serialized. Optional arguments left empty are omitted from the request instead
 * of being sent as null. The functions share no state and require no order among themselves.
 */
#include "sync/endpoints.h"

#include "protocol/endpoints.h"

namespace pluro::sync::api {

namespace {

using protocol::Endpoint;

// One call of the protocol's table: its method and path, the path's segments filled in.
Answer call(ServiceClient& c, Endpoint id, std::initializer_list<std::string_view> segments = {},
            const std::string& query = {}, const std::optional<json>& body = std::nullopt) {
  // The query is appended as it stands, so a caller must bring its leading `?` and encode the
  // values beforehand. A `body` left at nullopt is passed on as no body, which is distinct from an
  // empty JSON object.
  const auto& entry = protocol::endpoint(id);
  return c.request(std::string(protocol::methodName(entry.method)), protocol::pathOf(entry, segments) + query, body);
}

// Takes the calls that give only a body. A braced string in the same position, such as
// `{inviteId}`, still selects the overload with path segments, because C++ prefers conversion to
// an initializer_list; a body therefore has to be written as an explicit `json` value.
Answer call(ServiceClient& c, Endpoint id, const json& body) { return call(c, id, {}, {}, body); }

// Works on its own copy of the body, so the caller's object is unchanged. The device name is
// always written, replacing an equal key, while the id is added only when known.
json withDevice(json body, const std::string& deviceName, const Text& deviceId) {
  body["deviceName"] = deviceName;
  if (deviceId) body["deviceId"] = *deviceId;
  return body;
}

// The separator depends on position: `?` when owner is the only parameter, `&` when another
// precedes it. Without an owner the result is empty, so it can be appended unconditionally.
std::string ownerQuery(const Text& owner, char separator) {
  return owner ? std::string(1, separator) + "owner=" + encodeComponent(*owner) : std::string();
}

}  // namespace

std::string encodeComponent(const std::string& value) { return protocol::encodeComponent(value); }

Answer registerAccount(ServiceClient& c, const std::string& email, const std::string& password,
                       const std::string& deviceName) {
  return call(c, Endpoint::Register, json{{"email", email}, {"password", password}, {"deviceName", deviceName}});
}

Answer login(ServiceClient& c, const std::string& email, const std::string& password, const std::string& deviceName,
             const Text& deviceId) {
  return call(c, Endpoint::Login, withDevice(json{{"email", email}, {"password", password}}, deviceName, deviceId));
}

Answer loginWithGoogle(ServiceClient& c, const json& callback, const std::string& deviceName, const Text& deviceId) {
  json body = json::object();
  // Only these three fields are copied, so anything else in the callback stays out of the request.
  // A field that is absent is skipped, but one present as null is copied as null.
  for (const char* field : {"code", "codeVerifier", "redirectUri"}) {
    if (callback.contains(field)) body[field] = callback.at(field);
  }
  return call(c, Endpoint::Google, withDevice(std::move(body), deviceName, deviceId));
}

Answer restore(ServiceClient& c, const std::string& restoreToken, const std::string& deviceName, const Text& deviceId) {
  return call(c, Endpoint::Restore, withDevice(json{{"restoreToken", restoreToken}}, deviceName, deviceId));
}

Answer logout(ServiceClient& c, const std::string& refreshToken) {
  return call(c, Endpoint::Logout, json{{"refreshToken", refreshToken}});
}

Answer passwordStatus(ServiceClient& c) { return call(c, Endpoint::PasswordStatus); }

Answer changePassword(ServiceClient& c, const std::string& newPassword, const Text& currentPassword) {
  json body{{"newPassword", newPassword}};
  if (currentPassword) body["currentPassword"] = *currentPassword;
  return call(c, Endpoint::ChangePassword, body);
}

Answer deleteAccount(ServiceClient& c) { return call(c, Endpoint::DeleteAccount); }

Answer push(ServiceClient& c, const json& changes) { return call(c, Endpoint::Push, json{{"changes", changes}}); }

// Splices the serialized changes straight into the body, avoiding the copied JSON tree that `push`
// builds. The text must be one complete JSON value, since it is not checked here: `[]` becomes
// `{"changes":[]}`.
Answer pushText(ServiceClient& c, const std::string& changes) {
  const auto& entry = protocol::endpoint(Endpoint::Push);
  return c.requestText(std::string(protocol::methodName(entry.method)), protocol::pathOf(entry, {}),
                       "{\"changes\":" + changes + "}");
}

Answer pull(ServiceClient& c, std::int64_t since, const Text& owner) {
  // With since 42 and owner u1 the query is `?since=42&owner=u1`; without an owner it is just
  // `?since=42`.
  return call(c, Endpoint::Pull, {}, "?since=" + std::to_string(since) + ownerQuery(owner, '&'));
}

Answer sharedOwners(ServiceClient& c) { return call(c, Endpoint::SharedOwners); }

Answer spaceMembers(ServiceClient& c, const std::string& spaceId, const Text& owner) {
  return call(c, Endpoint::SpaceMembers, {spaceId}, ownerQuery(owner, '?'));
}

Answer sharedByMe(ServiceClient& c) { return call(c, Endpoint::SharedByMe); }

Answer invite(ServiceClient& c, const std::string& spaceId, const std::string& email) {
  return call(c, Endpoint::Invite, {spaceId}, {}, json{{"email", email}});
}

Answer cancelInvite(ServiceClient& c, const std::string& inviteId) {
  return call(c, Endpoint::CancelInvite, {inviteId});
}

Answer receivedInvites(ServiceClient& c) { return call(c, Endpoint::ReceivedInvites); }

Answer acceptInvite(ServiceClient& c, const std::string& inviteId) {
  return call(c, Endpoint::AcceptInvite, {inviteId});
}

Answer rejectInvite(ServiceClient& c, const std::string& inviteId) {
  return call(c, Endpoint::RejectInvite, {inviteId});
}

Answer removeMember(ServiceClient& c, const std::string& spaceId, const std::string& userId, const Text& owner) {
  // Segments fill the path by position, so the space id must stay ahead of the user id.
  return call(c, Endpoint::RemoveMember, {spaceId, userId}, ownerQuery(owner, '?'));
}

Answer attachmentUploadUrl(ServiceClient& c, const std::string& attachmentId, const std::string& taskId,
                           std::int64_t sizeBytes, const std::string& mimeType) {
  // The attachment requests use snake_case keys, unlike the camelCase of the other bodies; the
  // spelling is part of the wire format and must not be unified.
  return call(
      c, Endpoint::UploadUrl,
      json{{"attachment_id", attachmentId}, {"task_id", taskId}, {"size_bytes", sizeBytes}, {"mime_type", mimeType}});
}

Answer attachmentUploadComplete(ServiceClient& c, const std::string& attachmentId, const std::string& taskId) {
  return call(c, Endpoint::UploadComplete, json{{"attachment_id", attachmentId}, {"task_id", taskId}});
}

Answer attachmentDownloadUrl(ServiceClient& c, const std::string& attachmentId, const std::string& taskId) {
  return call(c, Endpoint::DownloadUrl, json{{"attachment_id", attachmentId}, {"task_id", taskId}});
}

Answer storageUsage(ServiceClient& c) { return call(c, Endpoint::StorageUsage); }

Answer emailCapability(ServiceClient& c) { return call(c, Endpoint::EmailCapability); }

Answer setEmailTransport(ServiceClient& c, const std::string& transport) {
  return call(c, Endpoint::EmailTransport, json{{"transport", transport}});
}

Answer notificationPreferences(ServiceClient& c) { return call(c, Endpoint::NotificationPreferences); }

Answer setNotificationPreference(ServiceClient& c, const std::string& preference, bool enabled) {
  // The preference's name is itself the key, so the body holds that single setting and mentions no
  // other.
  return call(c, Endpoint::SetNotificationPreferences, json{{preference, enabled}});
}

Answer notifyTaskCreated(ServiceClient& c, const json& fields) {
  json body = json::object();
  for (const char* field : {"title", "tags", "taskId", "space", "spaceColor", "block", "priority"}) {
    // `contains` has to come first, because `at` throws on a missing key. Nulls are dropped, but
    // empty strings, zero and false are still sent.
    if (fields.contains(field) && !fields.at(field).is_null()) body[field] = fields.at(field);
  }
  return call(c, Endpoint::TaskCreated, body);
}

Answer smtpConfig(ServiceClient& c) { return call(c, Endpoint::SmtpConfig); }

Answer saveSmtpConfig(ServiceClient& c, const json& fields) {
  json body = json::object();
  // Fields outside this list are ignored. A missing or null password is left out of the body
  // altogether, not sent as an empty one.
  for (const char* field : {"host", "port", "security", "username", "fromName", "fromEmail", "password"}) {
    if (fields.contains(field) && !fields.at(field).is_null()) body[field] = fields.at(field);
  }
  return call(c, Endpoint::SaveSmtpConfig, body);
}

Answer testSmtpConfig(ServiceClient& c, const Text& to) {
  // Without a recipient the request still carries a body, the empty object `{}`.
  json body = json::object();
  if (to) body["to"] = *to;
  return call(c, Endpoint::TestSmtpConfig, body);
}

Answer deleteSmtpConfig(ServiceClient& c) { return call(c, Endpoint::DeleteSmtpConfig); }

Answer sendFeedback(ServiceClient& c, const std::string& kind, const std::string& body, const Text& appVersion) {
  json request{{"kind", kind}, {"body", body}};
  if (appVersion) request["appVersion"] = *appVersion;
  return call(c, Endpoint::Feedback, request);
}

Answer calendarFeed(ServiceClient& c) { return call(c, Endpoint::CalendarFeed); }
Answer createCalendarFeed(ServiceClient& c) { return call(c, Endpoint::CreateCalendarFeed); }
Answer deleteCalendarFeed(ServiceClient& c) { return call(c, Endpoint::DeleteCalendarFeed); }

}  // namespace pluro::sync::api
