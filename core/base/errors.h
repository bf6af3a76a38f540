#pragma once
// How a failure reaches the interface: its text (a Spanish source text that the interface
// translates, shown as it stands) and a machine-readable code the interface decides on,
// with the HTTP status of a failed service answer and any details the interface needs.
//
// Domain code throws CommandError (a rule said no: `refused`, or a code of its own); the
// service client's SyncError and the store's DatabaseError are CommandErrors with codes of
// theirs. Any other exception is an internal fault: its message is passed on as it is, with
// the code `internal`. The transports carry the text as `error` and the rest beside it.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pluro::base {

// The codes of bridge failures: one per situation the interface tells apart, plus the
// general ones. The interface mirrors this list (ui/src/bridge/failure.ts) and the shared
// table testdata/failure_codes.json keeps the two sides from drifting.
namespace failure {
// The bridge refused the call before it ran: its arguments (or the frame) do not fit.
inline constexpr const char* kInvalidArguments = "invalid_arguments";
// No command has that name.
inline constexpr const char* kUnknownCommand = "unknown_command";
// A rule of the core refused the operation; the text says why. The general code of CommandError.
inline constexpr const char* kRefused = "refused";
// The record the call names does not exist (any more).
inline constexpr const char* kNotFound = "not_found";
// The service could not be reached (no answer at all), or its address may not be used. No status.
inline constexpr const char* kServiceUnreachable = "service_unreachable";
// There is no session the service accepts: sign in (again). Status 401 when the service said so.
inline constexpr const char* kSessionExpired = "session_expired";
// The service failed without a message of its own: the text is "Error del servidor ({codigo}).",
// filled in with `status`.
inline constexpr const char* kServiceError = "service_error";
// The service refused with a message of its own (the text) and no code of its own, or gave
// an answer that cannot be used. Status when it answered.
inline constexpr const char* kServiceRefused = "service_refused";
// A sign-up refused because that account is scheduled for deletion (status 409): signing in
// restores it.
inline constexpr const char* kSignUpPendingDeletion = "signup_pending_deletion";
// The service's own code, passed through when it sent one with a message (status beside it).
// The one the interface may act on: the account is pending deletion (`data.purgeAt`, epoch ms).
inline constexpr const char* kAccountPendingDeletion = "account_pending_deletion";
// The disk is full: nothing of the operation was stored.
inline constexpr const char* kDiskFull = "disk_full";
// The database could not be read or written on the disk.
inline constexpr const char* kIoError = "io_error";
// Any other fault; the text is the exception's own message.
inline constexpr const char* kInternal = "internal";

// Every code above, in that order.
inline const std::vector<std::string>& all() {
  static const std::vector<std::string> codes = {
      kInvalidArguments,
      kUnknownCommand,
      kRefused,
      kNotFound,
      kServiceUnreachable,
      kSessionExpired,
      kServiceError,
      kServiceRefused,
      kSignUpPendingDeletion,
      kAccountPendingDeletion,
      kDiskFull,
      kIoError,
      kInternal,
  };
  return codes;
}
}  // namespace failure

// What a failure carries beside its text.
struct Failure {
  std::string code = failure::kInternal;
  std::optional<long> status;  // the HTTP status of a failed service answer
  nlohmann::json data;         // details the interface needs (an object), or null
};

class CommandError : public std::runtime_error {
 public:
  explicit CommandError(const std::string& message, std::string code = failure::kRefused)
      : std::runtime_error(message), failure_{std::move(code), std::nullopt, nullptr} {}
  CommandError(const std::string& message, Failure failure)
      : std::runtime_error(message), failure_(std::move(failure)) {}

  const Failure& failure() const noexcept { return failure_; }

 private:
  Failure failure_;
};

// The failure an exception carries: a CommandError's own; `internal` for any other.
inline Failure failureOf(const std::exception& error) {
  if (const auto* coded = dynamic_cast<const CommandError*>(&error)) return coded->failure();
  return {};
}

}  // namespace pluro::base
