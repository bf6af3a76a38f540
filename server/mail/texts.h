// The messages the service sends, in the account's language (`es`, anything else reading as
// Spanish, or `en`), with dates in the account's time zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pluro::server::mail {

struct Text {
  std::string subject;
  std::string body;
};

// A date and time in words, in `language`, in the IANA zone `zone` (UTC when empty or unknown).
std::string longDate(std::int64_t epochMs, const std::string& language, const std::string& zone);

struct ReminderFacts {
  std::string title;
  std::optional<std::int64_t> dueAt;
  std::string space;  // empty when unknown
};
Text reminderText(const ReminderFacts& facts, const std::string& language, const std::string& zone);

struct CreatedFacts {
  std::string title;
  std::string space;
  std::string block;
  std::string priority;
  std::vector<std::string> tags;
};
Text taskCreatedText(const CreatedFacts& facts, const std::string& language);

Text testText(const std::string& host, const std::string& language);

}  // namespace pluro::server::mail
