/*
 * Turns a typed due date into an instant in the given zone. The text is split into one or two
 * words: the first becomes a calendar date, the second, if present, an hour and minute, and the
 * calendar joins them. The current time comes in as an argument and serves only to find today; any
 * part that does not parse makes the whole result empty.
 */
#include "cli/when.h"

#include <cctype>
#include <sstream>
#include <vector>

#include "base/calendar.h"

namespace pluro::host::cli {

namespace {

namespace calendar = base::calendar;

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Exactly `digits` decimal digits.
std::optional<int> number(const std::string& text, std::size_t digits) {
  // The exact length bounds the value, so the callers' two to four digits cannot overflow an int.
  if (text.size() != digits) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::optional<calendar::Date> dateIn(const std::string& word, const base::TimeZone& zone, std::int64_t nowMs) {
  const std::string name = lowered(word);
  const calendar::Date today = calendar::dateOf(zone, nowMs);
  if (name == "today" || name == "hoy") return today;
  // "mañana" in UTF-8 (its Ñ lowered by hand: tolower leaves multibyte letters alone), and
  // the same word typed without the tilde.
  if (name == "tomorrow" ||
      name ==
          "ma\xc3\xb1"
          "ana" ||
      name ==
          "ma\xc3\x91"
          "ana" ||
      name == "manana") {
    return calendar::addDays(today, 1);
  }
  if (word.size() != 10 || word[4] != '-' || word[7] != '-') return std::nullopt;
  auto year = number(word.substr(0, 4), 4);
  auto month = number(word.substr(5, 2), 2);
  auto day = number(word.substr(8, 2), 2);
  // The month is checked before daysInMonth is asked about it. 2025-02-30 passes the shape test
  // and is refused here.
  if (!year || !month || !day || *year < 1970 || *month < 1 || *month > 12 || *day < 1 ||
      *day > calendar::daysInMonth(*year, *month)) {
    return std::nullopt;
  }
  return calendar::Date{*year, *month, *day};
}

}  // namespace

std::optional<std::int64_t> parseWhen(const std::string& text, const base::TimeZone& zone, std::int64_t nowMs) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  // An ISO form with a T between the day and the time is the same as with a space.
  if (words.size() == 1 && words[0].size() == 16 && (words[0][10] == 'T' || words[0][10] == 't')) {
    // 16 characters are 10 of date, the T and 5 of time: 2025-03-01T09:30 becomes 2025-03-01 and
    // 09:30.
    words = {words[0].substr(0, 10), words[0].substr(11)};
  }
  if (words.empty() || words.size() > 2) return std::nullopt;
  auto date = dateIn(words[0], zone, nowMs);
  if (!date) return std::nullopt;
  int hour = 0;
  int minute = 0;
  if (words.size() == 2) {
    const std::string& time = words[1];
    const std::size_t colon = time.find(':');
    if (colon == std::string::npos) return std::nullopt;
    // The hour may have one digit, the minute needs two: 9:30 is accepted, while :30 and 09:5 are
    // refused.
    auto h = number(time.substr(0, colon), colon == 1 ? 1 : 2);
    auto m = number(time.substr(colon + 1), 2);
    if (!h || !m || *h > 23 || *m > 59) return std::nullopt;
    hour = *h;
    minute = *m;
  }
  return calendar::instantOf(zone, *date, hour, minute);
}

}  // namespace pluro::host::cli
