#pragma once
// Google sign-in in the user's own browser: the desktop flow of OAuth 2.0 with a loopback
// redirect and PKCE. A one-shot HTTP listener on 127.0.0.1 receives the browser's redirect
// and answers it with a small page; the caller gets the authorization code together with
// the verifier and the redirect address, which the sync service exchanges for tokens. No
// client secret and no password ever pass through here.
//
// A folder of its own rather than host/platform/: the sign-in is a protocol (PKCE, a
// loopback listener, judging the redirect), not an adapter of a desktop service; it reaches
// the desktop only through the Opener it is given. The bridge command that runs it is in
// host/commands/account_commands.cpp.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/opener.h"

namespace pluro::host {

// The command's answer.
struct GoogleCallback {
  std::string code;          // decoded
  std::string codeVerifier;  // the PKCE verifier of this call
  std::string redirectUri;   // exactly as sent to Google
};

inline constexpr std::chrono::milliseconds kSignInDeadline = std::chrono::seconds(300);

// When the wait for the redirect gives up. The wait asks how much time is left, sleeps at
// most that long and asks again; it gives up only on an answer of zero, so it never ends
// before the deadline however early a timer fires, and a deadline that has not passed
// never ends it.
class SignInDeadline {
 public:
  virtual ~SignInDeadline() = default;
  // The time left; zero once the deadline has passed. Called on the waiting thread.
  virtual std::chrono::milliseconds remaining() const = 0;
};

// `after` from its construction, on the monotonic clock: changes of the wall clock neither
// shorten nor lengthen it.
class SteadyDeadline final : public SignInDeadline {
 public:
  explicit SteadyDeadline(std::chrono::milliseconds after) : end_(std::chrono::steady_clock::now() + after) {}
  // Rounded up to whole milliseconds, so time left is never reported as none.
  std::chrono::milliseconds remaining() const override;

 private:
  std::chrono::steady_clock::time_point end_;
};

// Runs one sign-in on the calling thread and waits until `deadline` for the redirect. The
// listener lives only for this call and is closed on every way out; exactly one redirect
// is accepted. Failures throw base::CommandError with the text meant for the user.
// `opener` may be called from this thread; `authorizationEndpoint` is the address the query
// is appended to.
GoogleCallback googleSignIn(const std::string& clientId, Opener& opener, const std::string& authorizationEndpoint,
                            const SignInDeadline& deadline);
// The same with a deadline `wait` from now.
GoogleCallback googleSignIn(const std::string& clientId, Opener& opener, const std::string& authorizationEndpoint,
                            std::chrono::milliseconds wait = kSignInDeadline);

// `length` characters, each drawn uniformly and independently from the 66 unreserved URL
// characters (A–Z a–z 0–9 - . _ ~) with the system's secure random generator.
std::string randomUnreserved(std::size_t length);

// The S256 code challenge of `verifier`: base64url of its SHA-256, without padding.
std::string codeChallenge(std::string_view verifier);

// The decoded value of the query parameter `key` of a request address (path and query), or
// nothing. The first piece whose key matches exactly wins; "+" is a space and "%hh" a
// byte; a "%" too close to the end stays literal; a piece with a malformed escape is passed
// over for the next one.
std::optional<std::string> param(std::string_view address, std::string_view key);

}  // namespace pluro::host
