#include "calendar/ics.h"

// Debian's libdate-tz reads the system's zoneinfo files; the header must be told so to agree
// with the library (the CMake target date::date-tz passes the same definition).
#ifndef USE_OS_TZDB
#define USE_OS_TZDB 1
#endif
#include <date/tz.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace pluro::calendar {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct Local {
  int year, month, day, hour, minute, second;
};

// Floor division, so instants before 1970 land in the right second and day.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

Local civil(std::int64_t localSeconds) {
  const std::int64_t days = floorDiv(localSeconds, 86400);
  const std::int64_t rest = localSeconds - days * 86400;
  const date::year_month_day ymd{date::sys_days{date::days{days}}};
  return {int(ymd.year()),          int(unsigned(ymd.month())), int(unsigned(ymd.day())), int(rest / 3600),
          int((rest % 3600) / 60), int(rest % 60)};
}

// The zone's offset at an instant, in seconds east of UTC.
struct Zone {
  const date::time_zone* tz = nullptr;  // null: UTC
  std::string name = "UTC";

  std::int64_t offsetAt(std::int64_t instantSeconds) const {
    if (!tz) return 0;
    return tz->get_info(date::sys_seconds{seconds{instantSeconds}}).offset.count();
  }
  Local local(std::int64_t instantMs) const {
    const std::int64_t s = floorDiv(instantMs, 1000);
    return civil(s + offsetAt(s));
  }
};

Zone zoneNamed(const std::string& name) {
  Zone zone;
  if (name.empty() || name == "UTC" || name == "Etc/UTC") return zone;
  try {
    zone.tz = date::locate_zone(name);
    zone.name = name;
  } catch (const std::runtime_error&) {
    // Not in the database: the file is written in UTC, which every reader understands.
  }
  return zone;
}

std::string two(int v) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d", v);
  return buffer;
}

std::string dateText(int y, int m, int d) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", y, m, d);
  return buffer;
}

std::string dateTimeText(const Local& t) {
  return dateText(t.year, t.month, t.day) + "T" + two(t.hour) + two(t.minute) + two(t.second);
}

std::string utcText(std::int64_t instantMs) { return dateTimeText(civil(floorDiv(instantMs, 1000))) + "Z"; }

std::string offsetText(std::int64_t offsetSeconds) {
  const char sign = offsetSeconds < 0 ? '-' : '+';
  const std::int64_t a = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
  std::string text = std::string(1, sign) + two(int(a / 3600)) + two(int((a % 3600) / 60));
  if (a % 60 != 0) text += two(int(a % 60));
  return text;
}

// The parsed rule: "weekdays", or a unit and a count of 1 to 999 written without leading zeros.
struct Rule {
  std::string unit;  // weekdays, day, week, month, year
  int count = 1;
};

std::optional<Rule> parseRule(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  if (*text == "weekdays") return Rule{"weekdays", 1};
  const auto colon = text->find(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string unit = text->substr(0, colon);
  const std::string number = text->substr(colon + 1);
  if (unit != "day" && unit != "week" && unit != "month" && unit != "year") return std::nullopt;
  if (number.empty() || number.size() > 3 || number[0] == '0') return std::nullopt;
  int count = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), count);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return Rule{unit, count};
}

// The zone's definition over the years the file needs: the observance in force at the start,
// then every change up to the end, each with the offsets on either side.
std::string timezoneBlock(const Zone& zone, int firstYear, int lastYear) {
  std::string out = "BEGIN:VTIMEZONE\r\n" + fold("TZID:" + zone.name);
  const auto start = date::sys_seconds{date::sys_days{date::year{firstYear} / 1 / 1}.time_since_epoch()};
  const auto limit = date::sys_seconds{date::sys_days{date::year{lastYear + 1} / 1 / 1}.time_since_epoch()};
  date::sys_info info = zone.tz->get_info(start);
  auto component = [&](const date::sys_info& now, std::int64_t fromOffset, std::int64_t onsetSeconds) {
    const char* kind = now.save != std::chrono::minutes{0} ? "DAYLIGHT" : "STANDARD";
    std::string block = std::string("BEGIN:") + kind + "\r\n";
    block += "DTSTART:" + dateTimeText(civil(onsetSeconds + fromOffset)) + "\r\n";
    block += "TZOFFSETFROM:" + offsetText(fromOffset) + "\r\n";
    block += "TZOFFSETTO:" + offsetText(now.offset.count()) + "\r\n";
    if (!now.abbrev.empty()) block += fold("TZNAME:" + escapeText(now.abbrev));
    block += std::string("END:") + kind + "\r\n";
    return block;
  };
  out += component(info, info.offset.count(), start.time_since_epoch().count());
  // A zone's database ends its list of changes (2037); past it the last offset holds.
  for (int guard = 0; info.end < limit && guard < 1000; ++guard) {
    const std::int64_t from = info.offset.count();
    const auto onset = info.end;
    date::sys_info next = zone.tz->get_info(onset);
    if (next.begin != onset || next.end <= onset) break;
    // Only changes of the clock matter; a change of name or of the saving alone does not move it.
    if (next.offset.count() != from) out += component(next, from, onset.time_since_epoch().count());
    info = next;
  }
  return out + "END:VTIMEZONE\r\n";
}

// The events worth a place when there are more than a file holds: from now on, soonest first,
// then the past, most recent first.
std::vector<const Event*> chosen(const Calendar& calendar) {
  std::vector<const Event*> events;
  events.reserve(calendar.events.size());
  for (const auto& e : calendar.events) events.push_back(&e);
  if (events.size() > kMaxEvents) {
    const std::int64_t now = calendar.now;
    std::nth_element(events.begin(), events.begin() + kMaxEvents, events.end(), [now](const Event* a, const Event* b) {
      const bool aAhead = a->dueAt >= now;
      const bool bAhead = b->dueAt >= now;
      if (aAhead != bAhead) return aAhead;
      return aAhead ? a->dueAt < b->dueAt : a->dueAt > b->dueAt;
    });
    events.resize(kMaxEvents);
  }
  std::sort(events.begin(), events.end(), [](const Event* a, const Event* b) {
    return a->dueAt != b->dueAt ? a->dueAt < b->dueAt : a->id < b->id;
  });
  return events;
}

}  // namespace

std::string escapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case ';': out += "\\;"; break;
      case ',': out += "\\,"; break;
      case '\n': out += "\\n"; break;
      case '\r':
        if (i + 1 < text.size() && text[i + 1] == '\n') break;  // CRLF is one break
        out += "\\n";
        break;
      default:
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) break;
        out += c;
    }
  }
  return out;
}

std::string fold(std::string_view line) {
  std::string out;
  out.reserve(line.size() + line.size() / 70 * 3 + 2);
  std::size_t width = 0;  // octets on the current line, the leading space of a continuation included
  std::size_t i = 0;
  while (i < line.size()) {
    // The length of the UTF-8 character that starts here (a stray byte counts as one).
    const auto lead = static_cast<unsigned char>(line[i]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (i + length > line.size()) length = line.size() - i;
    if (width + length > 75) {
      out += "\r\n ";
      width = 1;
    }
    out.append(line.substr(i, length));
    width += length;
    i += length;
  }
  return out + "\r\n";
}

std::optional<std::string> recurrence(const std::optional<std::string>& text, int /*year*/, int month, int day) {
  const auto rule = parseRule(text);
  if (!rule) return std::nullopt;
  const std::string interval = rule->count > 1 ? ";INTERVAL=" + std::to_string(rule->count) : "";
  if (rule->unit == "weekdays") return "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR";
  if (rule->unit == "day") return "FREQ=DAILY" + interval;
  if (rule->unit == "week") return "FREQ=WEEKLY" + interval;
  // Months and years keep the day of the month; the application clamps a day a later month
  // lacks and keeps the clamped day from then on, which no recurrence rule says.
  if (rule->unit == "month") {
    if (day > 28) return std::nullopt;
    return "FREQ=MONTHLY" + interval;
  }
  if (month == 2 && day == 29) return std::nullopt;
  return "FREQ=YEARLY" + interval;
}

std::string render(const Calendar& calendar) {
  const Zone zone = zoneNamed(calendar.zone);
  const auto events = chosen(calendar);

  std::string body;
  int firstYear = civil(floorDiv(calendar.now, 1000)).year;
  bool timed = false;
  for (const Event* e : events) {
    const Local due = zone.local(e->dueAt);
    const bool allDay = due.hour == 0 && due.minute == 0;
    body += "BEGIN:VEVENT\r\n";
    body += fold("UID:" + escapeText(e->id) + "@pluro");
    body += "DTSTAMP:" + utcText(calendar.now) + "\r\n";
    if (e->createdAt > 0) body += "CREATED:" + utcText(e->createdAt) + "\r\n";
    if (e->updatedAt > 0) body += "LAST-MODIFIED:" + utcText(e->updatedAt) + "\r\n";
    if (allDay) {
      const auto next = date::sys_days{date::year{due.year} / due.month / due.day} + date::days{1};
      const date::year_month_day end{next};
      body += "DTSTART;VALUE=DATE:" + dateText(due.year, due.month, due.day) + "\r\n";
      body += "DTEND;VALUE=DATE:" +
              dateText(int(end.year()), int(unsigned(end.month())), int(unsigned(end.day()))) + "\r\n";
    } else if (zone.tz) {
      timed = true;
      firstYear = std::min(firstYear, due.year);
      body += fold("DTSTART;TZID=" + zone.name + ":" + dateTimeText({due.year, due.month, due.day, due.hour,
                                                                       due.minute, 0}));
    } else {
      body += "DTSTART:" + utcText(floorDiv(e->dueAt, 60000) * 60000) + "\r\n";
    }
    // A due moment is a point in time; without a length some readers would make it last a day.
    if (!allDay) body += "DURATION:PT0S\r\n";
    if (const auto rrule = recurrence(e->repeatRule, due.year, due.month, due.day)) body += "RRULE:" + *rrule + "\r\n";
    body += fold("SUMMARY:" + escapeText(e->title));
    body += fold("URL:pluro://task/" + escapeText(e->id));
    body += "TRANSP:TRANSPARENT\r\n";
    body += "END:VEVENT\r\n";
  }

  std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Pluro//Pluro//ES\r\nCALSCALE:GREGORIAN\r\n";
  out += fold("X-WR-CALNAME:" + escapeText(calendar.name));
  if (zone.tz) out += fold("X-WR-TIMEZONE:" + zone.name);
  if (timed) {
    // Repeating events go on past the last one listed; the zone's changes are listed for the
    // years ahead that the database knows.
    const int lastYear = std::max(firstYear, std::min(2037, civil(floorDiv(calendar.now, 1000)).year + 10));
    out += timezoneBlock(zone, std::max(1970, firstYear - 1), lastYear);
  }
  return out + body + "END:VCALENDAR\r\n";
}

}  // namespace pluro::calendar
