#pragma once
// The calendar file of due dates (iCalendar, RFC 5545) that the application exports and the
// sync service serves as a subscription feed. Both sides build it here, so a calendar program
// reads the same events from either.
//
// Each event is one dated activity: an all-day event when its due date has no time of day
// (local midnight in the calendar's zone), otherwise a timed event in that zone, described by a
// VTIMEZONE built from the system's tz database. A repeating activity carries an RRULE when its
// rule maps exactly onto one; the rules that do not (a monthly rule from a day past the 28th,
// which the application clamps once and then keeps, a yearly one from 29 February) give the
// single event. Identifiers are stable across exports, so a calendar updates an event in place.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pluro::calendar {

struct Event {
  std::string id;     // the activity's id; the event's UID is built from it
  std::string title;  // free text; escaped and folded on output
  std::int64_t dueAt = 0;
  std::optional<std::string> repeatRule;  // the stored rule text; one that does not parse is none
  std::int64_t createdAt = 0;
  std::int64_t updatedAt = 0;
};

struct Calendar {
  std::string name;  // shown by calendar programs as the calendar's name
  // IANA zone the due dates are read in; empty, or one the tz database lacks, reads as UTC.
  std::string zone;
  std::int64_t now = 0;  // the moment of writing (DTSTAMP)
  std::vector<Event> events;
};

// The whole file, lines ended with CRLF and folded at 75 octets.
std::string render(const Calendar& calendar);

// The RRULE value of a stored rule for a series whose first occurrence falls on the given
// local calendar day, or nothing when the rule does not parse or does not map exactly.
std::optional<std::string> recurrence(const std::optional<std::string>& rule, int year, int month, int day);

// A TEXT value with its backslashes, semicolons, commas and line breaks escaped; control
// characters other than tab are left out (the format forbids them).
std::string escapeText(std::string_view text);

// One content line folded into lines of at most 75 octets, never splitting a UTF-8 character,
// each continuation starting with a space; every line ends with CRLF.
std::string fold(std::string_view line);

// The largest number of events one file holds; an account with more dated open activities
// gets the ones due soonest from now on, then the most recent past ones.
inline constexpr std::size_t kMaxEvents = 20000;

}  // namespace pluro::calendar
