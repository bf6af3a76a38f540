/*
 * Turns typed arguments into single HTTP requests: each endpoint function builds a path and, where
 * needed, a JSON body, hands both to `ServiceClient::request` and returns its answer untouched.
 * Nothing is kept between calls, so any ordering, retrying or cursor handling belongs to the
 * caller, as `SyncEngine` does for push and pull. Ids and owners placed in a URL pass through
 * `encodeComponent` first, while values in a body rely on JSON escaping. Optional values without
 * content are left out of the request instead of being sent as null.
 */
#include "sync/endpoints.h"

#include <cstdio>

namespace pluro::sync::api {

namespace {

// Takes `body` by value so the caller's credentials object can be a temporary or moved in. Without
// a device id the `deviceId` member is absent, not null.
json withDevice(json body, const std::string& deviceName, const Text& deviceId) {
  body["deviceName"] = deviceName;
  if (deviceId) body["deviceId"] = *deviceId;
  return body;
}

// `separator` depends on what the path already holds: '?' when owner is the first parameter, '&'
// after another one. With owner "a b" and '?' the result is "?owner=a%20b"; with no owner it is an
// empty string, so callers can append it unconditionally.
std::string ownerQuery(const Text& owner, char separator) {
  return owner ? std::string(1, separator) + "owner=" + encodeComponent(*owner) : std::string();
}

}  // namespace

std::string encodeComponent(const std::string& value) {
  std::string out;
  // Works byte by byte, so a multi-byte UTF-8 character becomes several escapes: "é" (bytes C3 A9)
  // gives "%C3%A9". The `unsigned char` matters: a negative `char` would be undefined for
  // `isalnum` and would print as more than two hex digits. '%' is escaped too, so encode a value
  // once only; a second pass turns "%20" into "%2520".
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      // Exactly '%', two hex digits and the terminating null.
      char buffer[4];
      std::snprintf(buffer, sizeof buffer, "%%%02X", c);
      out += buffer;
    }
  }
  return out;
}

Answer registerAccount(ServiceClient& c, const std::string& email, const std::string& password,
                       const std::string& deviceName) {
  return c.request("POST", "/desktop/auth/register",
                   json{{"email", email}, {"password", password}, {"deviceName", deviceName}});
}

Answer login(ServiceClient& c, const std::string& email, const std::string& password, const std::string& deviceName,
             const Text& deviceId) {
  return c.request("POST", "/desktop/auth/login",
                   withDevice(json{{"email", email}, {"password", password}}, deviceName, deviceId));
}

Answer loginWithGoogle(ServiceClient& c, const json& callback, const std::string& deviceName, const Text& deviceId) {
  json body = json::object();
  // Copies just these members, so anything else in `callback` stays out of the request. A null
  // value is copied as it is, unlike in `notifyTaskCreated`.
  for (const char* field : {"code", "codeVerifier", "redirectUri"}) {
    if (callback.contains(field)) body[field] = callback.at(field);
  }
  return c.request("POST", "/desktop/auth/google", withDevice(std::move(body), deviceName, deviceId));
}

Answer restore(ServiceClient& c, const std::string& restoreToken, const std::string& deviceName, const Text& deviceId) {
  return c.request("POST", "/desktop/auth/restore",
                   withDevice(json{{"restoreToken", restoreToken}}, deviceName, deviceId));
}

Answer logout(ServiceClient& c, const std::string& refreshToken) {
  return c.request("POST", "/desktop/auth/logout", json{{"refreshToken", refreshToken}});
}

Answer passwordStatus(ServiceClient& c) { return c.request("GET", "/desktop/auth/password-status"); }

Answer changePassword(ServiceClient& c, const std::string& newPassword, const Text& currentPassword) {
  json body{{"newPassword", newPassword}};
  // Omitted when the caller has no current password to give; an empty string still counts as a
  // value and is sent.
  if (currentPassword) body["currentPassword"] = *currentPassword;
  return c.request("POST", "/desktop/auth/password", body);
}

Answer deleteAccount(ServiceClient& c) { return c.request("DELETE", "/desktop/account"); }

// `SyncEngine::push` matches each result to its row by table name and list position, so the arrays
// in `changes` must go up in the order the engine built them.
Answer push(ServiceClient& c, const json& changes) {
  return c.request("POST", "/desktop/sync/push", json{{"changes", changes}});
}

// `since` is the stream's cursor, 0 for one never pulled. With 120 and owner "u1" the path ends in
// "pull?since=120&owner=u1". `SyncEngine::pullStream` calls this from a `std::async` thread while
// it writes the previous page, so keep database access out of here.
Answer pull(ServiceClient& c, std::int64_t since, const Text& owner) {
  return c.request("GET", "/desktop/sync/pull?since=" + std::to_string(since) + ownerQuery(owner, '&'));
}

Answer sharedOwners(ServiceClient& c) { return c.request("GET", "/desktop/sync/shared"); }

Answer spaceMembers(ServiceClient& c, const std::string& spaceId, const Text& owner) {
  // Encoding the id alone keeps a '/' or '?' inside it from changing the path's structure; the
  // literal slashes must stay outside the call.
  return c.request("GET", "/desktop/spaces/" + encodeComponent(spaceId) + "/members" + ownerQuery(owner, '?'));
}

Answer sharedByMe(ServiceClient& c) { return c.request("GET", "/desktop/spaces/shared-by-me"); }

Answer invite(ServiceClient& c, const std::string& spaceId, const std::string& email) {
  return c.request("POST", "/desktop/spaces/" + encodeComponent(spaceId) + "/invites", json{{"email", email}});
}

Answer cancelInvite(ServiceClient& c, const std::string& inviteId) {
  return c.request("DELETE", "/desktop/invites/" + encodeComponent(inviteId));
}

Answer receivedInvites(ServiceClient& c) { return c.request("GET", "/desktop/invites"); }

Answer acceptInvite(ServiceClient& c, const std::string& inviteId) {
  return c.request("POST", "/desktop/invites/" + encodeComponent(inviteId) + "/accept");
}

Answer rejectInvite(ServiceClient& c, const std::string& inviteId) {
  return c.request("POST", "/desktop/invites/" + encodeComponent(inviteId) + "/reject");
}

Answer removeMember(ServiceClient& c, const std::string& spaceId, const std::string& userId, const Text& owner) {
  return c.request("DELETE", "/desktop/spaces/" + encodeComponent(spaceId) + "/members/" + encodeComponent(userId) +
                                 ownerQuery(owner, '?'));
}

// Describes the file only; its bytes are not part of this request. The size travels as a JSON
// number.
Answer attachmentUploadUrl(ServiceClient& c, const std::string& attachmentId, const std::string& taskId,
                           std::int64_t sizeBytes, const std::string& mimeType) {
  return c.request(
      "POST", "/desktop/storage/attachments/upload-url",
      json{{"attachment_id", attachmentId}, {"task_id", taskId}, {"size_bytes", sizeBytes}, {"mime_type", mimeType}});
}

Answer attachmentUploadComplete(ServiceClient& c, const std::string& attachmentId, const std::string& taskId) {
  return c.request("POST", "/desktop/storage/attachments/complete",
                   json{{"attachment_id", attachmentId}, {"task_id", taskId}});
}

Answer attachmentDownloadUrl(ServiceClient& c, const std::string& attachmentId, const std::string& taskId) {
  return c.request("POST", "/desktop/storage/attachments/download-url",
                   json{{"attachment_id", attachmentId}, {"task_id", taskId}});
}

Answer storageUsage(ServiceClient& c) { return c.request("GET", "/desktop/storage/usage"); }

Answer emailCapability(ServiceClient& c) { return c.request("GET", "/desktop/reminders/email-capability"); }

Answer setEmailTransport(ServiceClient& c, const std::string& transport) {
  return c.request("PUT", "/desktop/reminders/email-transport", json{{"transport", transport}});
}

Answer notificationPreferences(ServiceClient& c) { return c.request("GET", "/desktop/notifications/preferences"); }

// The preference name becomes the member's key, so a call changes one setting, for example
// {"reminderEmailEnabled": false}.
Answer setNotificationPreference(ServiceClient& c, const std::string& preference, bool enabled) {
  return c.request("PUT", "/desktop/notifications/preferences", json{{preference, enabled}});
}

Answer notifyTaskCreated(ServiceClient& c, const json& fields) {
  json body = json::object();
  for (const char* field : {"title", "tags", "taskId", "space", "spaceColor", "block", "priority"}) {
    // `contains` comes first because `at` throws on a missing key. Null counts as absent, but
    // false, 0, "" and empty arrays are sent: {"title": "A", "block": null, "other": 1} goes out
    // as {"title": "A"}.
    if (fields.contains(field) && !fields.at(field).is_null()) body[field] = fields.at(field);
  }
  return c.request("POST", "/desktop/notifications/task-created", body);
}

Answer smtpConfig(ServiceClient& c) { return c.request("GET", "/desktop/smtp-config"); }

Answer saveSmtpConfig(ServiceClient& c, const json& fields) {
  json body = json::object();
  for (const char* field : {"host", "port", "security", "username", "fromName", "fromEmail", "password"}) {
    // A missing or null `password` leaves the member out, so the request never carries a null one.
    if (fields.contains(field) && !fields.at(field).is_null()) body[field] = fields.at(field);
  }
  return c.request("POST", "/desktop/smtp-config", body);
}

Answer testSmtpConfig(ServiceClient& c, const Text& to) {
  // Starts as an object so that, without a recipient, the request still carries {} as its body.
  json body = json::object();
  if (to) body["to"] = *to;
  return c.request("POST", "/desktop/smtp-config/test", body);
}

Answer deleteSmtpConfig(ServiceClient& c) { return c.request("DELETE", "/desktop/smtp-config"); }

Answer sendFeedback(ServiceClient& c, const std::string& kind, const std::string& body, const Text& appVersion) {
  // Named `request` because `body` is already the feedback text, which becomes the member of that
  // name.
  json request{{"kind", kind}, {"body", body}};
  if (appVersion) request["appVersion"] = *appVersion;
  return c.request("POST", "/desktop/feedback", request);
}

}  // namespace pluro::sync::api
