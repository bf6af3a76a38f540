#pragma once
// The body of every failed answer of the service: a JSON object whose `message` (a Spanish
// text, or a list of texts) is what the user reads, and whose `code`, when present, is what a
// client decides on. The service answers every failure this way, including the ones its HTTP
// layer makes itself.

#include <string_view>

namespace pluro::protocol::error_body {

inline constexpr std::string_view kMessage = "message";
inline constexpr std::string_view kCode = "code";
// With kAccountPendingDeletion: when the account will be erased (ISO 8601 date-time) and,
// after a sign-in with the right password, the one-time token that restores it.
inline constexpr std::string_view kPurgeAt = "purgeAt";
inline constexpr std::string_view kRestoreToken = "restoreToken";
// With kRateLimited and kServerBusy: the seconds to wait before trying again, as in the
// answer's `Retry-After` header.
inline constexpr std::string_view kRetryAfter = "retryAfter";

// Codes.
inline constexpr std::string_view kAccountPendingDeletion = "account_pending_deletion";
// 429: too many attempts at a credential (sign-in, sign-up, renewal, restore) from this
// address or for this account; the answer says when to try again.
inline constexpr std::string_view kRateLimited = "rate_limited";
// 503: the service is busy (every password-hashing slot taken for too long); try again shortly.
inline constexpr std::string_view kServerBusy = "server_busy";
// 507: the service's disk is full; nothing of the request was stored. Reads keep working.
inline constexpr std::string_view kStorageFull = "storage_full";
// 503: the service could not read or write its database.
inline constexpr std::string_view kStorageUnavailable = "storage_unavailable";

}  // namespace pluro::protocol::error_body

namespace pluro::protocol::push_result {

// A pushed row's result: `status` (`denied` refuses it; any other value means stored),
// `server_seq`, and with a refusal, `reason`: why, in Spanish, for logs and diagnostics.
inline constexpr std::string_view kStatus = "status";
inline constexpr std::string_view kServerSeq = "server_seq";
inline constexpr std::string_view kReason = "reason";
inline constexpr std::string_view kDenied = "denied";

}  // namespace pluro::protocol::push_result
