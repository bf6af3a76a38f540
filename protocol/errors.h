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

// Codes.
inline constexpr std::string_view kAccountPendingDeletion = "account_pending_deletion";

}  // namespace pluro::protocol::error_body

namespace pluro::protocol::push_result {

// A pushed row's result: `status` (`denied` refuses it; any other value means stored),
// `server_seq`, and with a refusal, `reason`: why, in Spanish, for logs and diagnostics.
inline constexpr std::string_view kStatus = "status";
inline constexpr std::string_view kServerSeq = "server_seq";
inline constexpr std::string_view kReason = "reason";
inline constexpr std::string_view kDenied = "denied";

}  // namespace pluro::protocol::push_result
