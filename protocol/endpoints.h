#pragma once
// Every call of the service's API: method, path, query, the members of the request body and of
// the success answer, with their names exactly as they travel (camelCase in account, mail and
// notification calls, snake_case in sync, sharing and storage calls). The client's wrappers
// (core/sync/endpoints.cpp) and the service's routes (server/service.cpp) are both built from
// this table, so a route cannot exist on one side only.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace pluro::protocol {

enum class Method { Get, Post, Put, Delete };

enum class Endpoint {
  Register,
  Login,
  Google,
  Restore,
  Refresh,
  Logout,
  PasswordStatus,
  ChangePassword,
  DeleteAccount,
  Push,
  Pull,
  SharedOwners,
  SpaceMembers,
  SharedByMe,
  Invite,
  CancelInvite,
  ReceivedInvites,
  AcceptInvite,
  RejectInvite,
  RemoveMember,
  UploadUrl,
  UploadComplete,
  DownloadUrl,
  StorageUsage,
  EmailCapability,
  EmailTransport,
  NotificationPreferences,
  SetNotificationPreferences,
  TaskCreated,
  SmtpConfig,
  SaveSmtpConfig,
  TestSmtpConfig,
  DeleteSmtpConfig,
  Feedback,
  CalendarFeed,
  CreateCalendarFeed,
  DeleteCalendarFeed,
};

// A member of a body, or a query parameter.
struct Member {
  std::string_view name;
  bool optional = false;  // sent only when it has a value
};

struct EndpointEntry {
  Endpoint id;
  Method method;
  // Under the service's base address; `{name}` marks a path segment filled in by the caller.
  std::string_view path;
  std::vector<Member> query;
  std::vector<Member> request;
  // The members of a success answer that the client reads (an answer that is a list names the
  // members of its items); empty when the answer is ignored.
  std::vector<Member> answer;
  bool answerIsList = false;
  // Sent without the access token.
  bool anonymous = false;
};

const std::vector<EndpointEntry>& endpoints();
const EndpointEntry& endpoint(Endpoint id);
std::string_view methodName(Method method);

// The path with each `{…}` segment replaced, in order, by the given values, percent-encoded.
std::string pathOf(const EndpointEntry& entry, std::initializer_list<std::string_view> segments = {});
// The pattern a router matches the path with: each `{…}` segment becomes `([^/]+)`.
std::string routePattern(const EndpointEntry& entry);
// A path segment or query value with everything but unreserved characters percent-encoded.
std::string encodeComponent(std::string_view value);

}  // namespace pluro::protocol
