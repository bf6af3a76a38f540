/*
 * Builds the subject and plain-text body of reminder, task-created and test messages in Spanish or
 * English. The builders hold no state: each picks its wording from the language, shortens the
 * title for the subject only, and adds a line for each optional fact that is present. Due dates go
 * through longDate, which turns epoch milliseconds into words in the account's zone.
 */
#include "mail/texts.h"

#ifndef USE_OS_TZDB
// Makes the date library read the operating system's zone database; it has to be defined before
// date/tz.h is included.
#define USE_OS_TZDB 1
#endif
#include <date/tz.h>

#include <array>
#include <chrono>
#include <stdexcept>

namespace pluro::server::mail {
namespace {

// The match is exact: "EN" or "en-US" gets Spanish.
bool english(const std::string& language) { return language == "en"; }

// A title short enough for a subject line: at most 120 bytes, cut on a character boundary.
std::string shortTitle(const std::string& title) {
  if (title.size() <= 120) return title;
  // 117 bytes plus the three of the UTF-8 ellipsis make 120. The loop steps back while the first
  // dropped byte is a continuation byte: with a two-byte letter at 116 and 117, end becomes 116
  // and the whole letter goes.
  std::size_t end = 117;
  while (end > 0 && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80) --end;
  return title.substr(0, end) + "…";
}

constexpr std::array<const char*, 12> kMonthsEs = {"enero",      "febrero", "marzo",     "abril",
                                                   "mayo",       "junio",   "julio",     "agosto",
                                                   "septiembre", "octubre", "noviembre", "diciembre"};
constexpr std::array<const char*, 12> kMonthsEn = {"January",   "February", "March",    "April",
                                                   "May",       "June",     "July",     "August",
                                                   "September", "October",  "November", "December"};
// Starts on Sunday because weekday.c_encoding() counts Sunday as 0.
constexpr std::array<const char*, 7> kDaysEs = {"domingo", "lunes",   "martes", "miércoles",
                                                "jueves",  "viernes", "sábado"};
constexpr std::array<const char*, 7> kDaysEn = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                "Thursday", "Friday", "Saturday"};

std::string priorityName(const std::string& priority, bool en) {
  if (priority == "high") return en ? "high" : "alta";
  if (priority == "medium") return en ? "medium" : "media";
  if (priority == "low") return en ? "low" : "baja";
  // An unknown priority is shown as it came, not hidden.
  return priority;
}

}  // namespace

std::string longDate(std::int64_t epochMs, const std::string& language, const std::string& zone) {
  using namespace std::chrono;
  // Rounds down for times before 1970 too: -1 ms gives second -1, where plain division would give
  // 0.
  const sys_seconds instant{seconds{epochMs >= 0 ? epochMs / 1000 : (epochMs - 999) / 1000}};
  const date::time_zone* tz = nullptr;
  if (!zone.empty()) {
    try {
      // locate_zone throws on an unknown name; the null pointer then selects UTC below.
      tz = date::locate_zone(zone);
    } catch (const std::exception&) {
      tz = nullptr;
    }
  }
  const date::local_seconds local = tz ? tz->to_local(instant) : date::local_seconds{instant.time_since_epoch()};
  // The day is taken after the shift to local time, so an instant near midnight gets the date the
  // reader's calendar shows. Flooring keeps the remaining time of day from being negative.
  const auto day = date::floor<date::days>(local);
  const date::year_month_day ymd{day};
  const date::weekday weekday{day};
  const auto time = date::make_time(local - day);
  char clock[8];
  std::snprintf(clock, sizeof clock, "%02d:%02d", static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()));
  const int d = static_cast<int>(static_cast<unsigned>(ymd.day()));
  // Months count from 1, the name tables from 0.
  const auto m = static_cast<unsigned>(ymd.month()) - 1;
  const int y = static_cast<int>(ymd.year());
  // Names the zone really used, so a fallback is shown as UTC and not under the unknown name.
  const std::string shownZone = tz ? zone : "UTC";
  // Time 0 without a zone reads "Thursday, January 1, 1970, 00:00 (UTC)", or "jueves 1 de enero de
  // 1970, 00:00 (UTC)" in Spanish.
  if (english(language)) {
    return std::string(kDaysEn[weekday.c_encoding()]) + ", " + kMonthsEn[m] + " " + std::to_string(d) + ", " +
           std::to_string(y) + ", " + clock + " (" + shownZone + ")";
  }
  return std::string(kDaysEs[weekday.c_encoding()]) + " " + std::to_string(d) + " de " + kMonthsEs[m] + " de " +
         std::to_string(y) + ", " + clock + " (" + shownZone + ")";
}

Text reminderText(const ReminderFacts& facts, const std::string& language, const std::string& zone) {
  const bool en = english(language);
  Text text;
  text.subject = (en ? "Reminder: " : "Recordatorio: ") + shortTitle(facts.title);
  // The body carries the full title, since the subject may have been cut.
  text.body = facts.title + "\n\n";
  // Tests whether a due time is present, not its value, so a due time of 0 is still printed.
  if (facts.dueAt) text.body += (en ? "Due: " : "Fecha límite: ") + longDate(*facts.dueAt, language, zone) + "\n";
  if (!facts.space.empty()) text.body += (en ? "Space: " : "Espacio: ") + facts.space + "\n";
  text.body +=
      en ? "\nYou asked Pluro to remind you by email.\n" : "\nPediste a Pluro que te lo recordara por correo.\n";
  return text;
}

Text taskCreatedText(const CreatedFacts& facts, const std::string& language) {
  const bool en = english(language);
  Text text;
  text.subject = (en ? "New activity: " : "Nueva actividad: ") + shortTitle(facts.title);
  text.body =
      (en ? "You created an activity in Pluro:\n\n" : "Creaste una actividad en Pluro:\n\n") + facts.title + "\n\n";
  if (!facts.space.empty()) text.body += (en ? "Space: " : "Espacio: ") + facts.space + "\n";
  if (!facts.block.empty()) text.body += (en ? "Block: " : "Bloque: ") + facts.block + "\n";
  if (!facts.priority.empty())
    text.body += (en ? "Priority: " : "Prioridad: ") + priorityName(facts.priority, en) + "\n";
  if (!facts.tags.empty()) {
    std::string joined;
    // The separator is empty until something has been joined: tags a and b give "a, b".
    for (const auto& tag : facts.tags) joined += (joined.empty() ? "" : ", ") + tag;
    text.body += (en ? "Tags: " : "Etiquetas: ") + joined + "\n";
  }
  text.body += en ? "\nYou get this email because \"Task created\" is on in your notification settings.\n"
                  : "\nTe llega este correo porque tienes activado «Tarea creada» en tus notificaciones.\n";
  return text;
}

// Names the host the message went through, so the reader can tell which mail server was tested.
Text testText(const std::string& host, const std::string& language) {
  const bool en = english(language);
  Text text;
  text.subject = en ? "Pluro test email" : "Correo de prueba de Pluro";
  text.body = en ? "If you are reading this, Pluro can send email through " + host + ".\n"
                 : "Si lees esto, Pluro ya puede enviar correos a través de " + host + ".\n";
  return text;
}

}  // namespace pluro::server::mail
