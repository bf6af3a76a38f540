#pragma once
// Every call the application makes to the sync service, with its request body exactly as the
// service expects it: camelCase members in account, mail and notification calls, snake_case
// in sync, sharing and storage calls. A member marked optional is sent only when it has a
// value. Each function yields the service's answer (nothing for 204) or throws SyncError.

#include <optional>
#include <string>

#include "sync/service_client.h"

namespace pluro::sync::api {

using Answer = std::optional<json>;
using Text = std::optional<std::string>;

// Account.
Answer registerAccount(ServiceClient& c, const std::string& email, const std::string& password,
                       const std::string& deviceName);
Answer login(ServiceClient& c, const std::string& email, const std::string& password, const std::string& deviceName,
             const Text& deviceId);
// `callback` holds `code`, `codeVerifier` and `redirectUri` of the browser sign-in.
Answer loginWithGoogle(ServiceClient& c, const json& callback, const std::string& deviceName, const Text& deviceId);
Answer restore(ServiceClient& c, const std::string& restoreToken, const std::string& deviceName, const Text& deviceId);
Answer logout(ServiceClient& c, const std::string& refreshToken);
Answer passwordStatus(ServiceClient& c);
Answer changePassword(ServiceClient& c, const std::string& newPassword, const Text& currentPassword);
Answer deleteAccount(ServiceClient& c);

// Sync.
Answer push(ServiceClient& c, const json& changes);
// The same with the `changes` object already written as JSON text.
Answer pushText(ServiceClient& c, const std::string& changes);
// `owner` only for another owner's stream.
Answer pull(ServiceClient& c, std::int64_t since, const Text& owner);
Answer sharedOwners(ServiceClient& c);

// Sharing.
Answer spaceMembers(ServiceClient& c, const std::string& spaceId, const Text& owner);
Answer sharedByMe(ServiceClient& c);
Answer invite(ServiceClient& c, const std::string& spaceId, const std::string& email);
Answer cancelInvite(ServiceClient& c, const std::string& inviteId);
Answer receivedInvites(ServiceClient& c);
Answer acceptInvite(ServiceClient& c, const std::string& inviteId);
Answer rejectInvite(ServiceClient& c, const std::string& inviteId);
Answer removeMember(ServiceClient& c, const std::string& spaceId, const std::string& userId, const Text& owner);

// Storage.
Answer attachmentUploadUrl(ServiceClient& c, const std::string& attachmentId, const std::string& taskId,
                           std::int64_t sizeBytes, const std::string& mimeType);
Answer attachmentUploadComplete(ServiceClient& c, const std::string& attachmentId, const std::string& taskId);
Answer attachmentDownloadUrl(ServiceClient& c, const std::string& attachmentId, const std::string& taskId);
Answer storageUsage(ServiceClient& c);

// Mail and notifications.
Answer emailCapability(ServiceClient& c);
Answer setEmailTransport(ServiceClient& c, const std::string& transport);
Answer notificationPreferences(ServiceClient& c);
// `preference` is `reminderEmailEnabled` or `taskCreatedEmailEnabled`.
Answer setNotificationPreference(ServiceClient& c, const std::string& preference, bool enabled);
// `fields` holds `title`, `tags`, `taskId`, `spaceColor` and, when known, `space`, `block`, `priority`.
Answer notifyTaskCreated(ServiceClient& c, const json& fields);
Answer smtpConfig(ServiceClient& c);
// `fields` holds `host`, `port`, `security`, `username`, `fromName`, `fromEmail` and, when given, `password`.
Answer saveSmtpConfig(ServiceClient& c, const json& fields);
Answer testSmtpConfig(ServiceClient& c, const Text& to);
Answer deleteSmtpConfig(ServiceClient& c);

// Feedback.
Answer sendFeedback(ServiceClient& c, const std::string& kind, const std::string& body, const Text& appVersion);

// The calendar feed: whether the account has a secret address, a new one (the old stops
// working), none.
Answer calendarFeed(ServiceClient& c);
Answer createCalendarFeed(ServiceClient& c);
Answer deleteCalendarFeed(ServiceClient& c);

// A path segment or query value with everything but unreserved characters percent-encoded.
std::string encodeComponent(const std::string& value);

}  // namespace pluro::sync::api
