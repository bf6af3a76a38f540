/*
 * Decides whether blocks and slots are acceptable and adds up planned time, without touching the
 * store. The checks return the first problem found as a text for the user, or nothing, and the
 * store turns a text into a failure before it writes.
 */
#include "schedule/rules.h"

#include <algorithm>

#include "base/calendar.h"
#include "bridge/conventions.h"
#include "work/spaces/colors.h"
#include "work/spaces/icons.h"

namespace pluro::schedule {

namespace calendar = base::calendar;

std::optional<std::string> blockProblem(const std::string& trimmedName, const std::optional<std::string>& color,
                                        const std::optional<std::string>& icon) {
  if (trimmedName.empty()) return "El bloque necesita un nombre";
  if (bridge::characterCount(trimmedName) > kMaxBlockNameLength) {
    return "El nombre del bloque no puede pasar de 60 caracteres";
  }
  // An empty optional skips this test. Callers turn an empty string into nothing first, so that it
  // is not looked up as a colour.
  if (color && std::find(work::kPalette.begin(), work::kPalette.end(), *color) == work::kPalette.end()) {
    return "Ese color no está en la paleta";
  }
  if (icon && !work::isKnownIcon(*icon)) return "Ese icono no existe";
  return std::nullopt;
}

std::optional<std::string> slotProblem(int day, int startMinute, int endMinute) {
  if (day < 0 || day > 6) return "El día de la franja tiene que ir de 0 (lunes) a 6 (domingo)";
  // The end may be 1440, the midnight that closes the day, but the start can be at most 1439.
  if (startMinute < 0 || endMinute > kMinutesPerDay || startMinute >= kMinutesPerDay || endMinute < 0) {
    return "La franja tiene que caber dentro del día";
  }
  // 22:00 to 02:00 arrives as 1320 and 120: both are inside the day, so it is refused here. So is
  // a slot of no length.
  if (endMinute <= startMinute) {
    return "La hora de fin tiene que ser posterior a la de inicio. Una franja que cruza la medianoche se guarda "
           "como dos, una en cada día.";
  }
  return std::nullopt;
}

std::optional<std::string> overlapProblem(const std::vector<Slot>& slots) {
  for (std::size_t i = 0; i < slots.size(); ++i) {
    for (std::size_t j = i + 1; j < slots.size(); ++j) {
      const Slot& a = slots[i];
      const Slot& b = slots[j];
      // Ends are exclusive: 540–780 and 780–900 only touch, since 780 < 780 is false, while
      // 540–780 and 720–900 overlap. Each pair is compared, so the slots may come in any order.
      if (a.day == b.day && a.startMinute < b.endMinute && b.startMinute < a.endMinute) {
        return "Dos franjas del mismo día se solapan";
      }
    }
  }
  return std::nullopt;
}

std::int64_t plannedMs(const std::vector<Slot>& slots) {
  std::int64_t total = 0;
  // 09:00–13:00 is 540 to 780, which gives 240 minutes or 14,400,000 ms.
  for (const auto& s : slots) total += std::int64_t{s.endMinute - s.startMinute} * 60'000;
  return total;
}

std::array<std::int64_t, 7> plannedByWeekday(const std::vector<Block>& blocks) {
  std::array<std::int64_t, 7> planned{};
  for (const auto& block : blocks) {
    for (const auto& s : block.slots) {
      // The day is tested because it indexes the array. Slots of different blocks may overlap, and
      // each counts in full: 09:00–13:00 in one and 12:00–14:00 in another make six hours.
      if (s.day >= 0 && s.day < 7) planned[s.day] += std::int64_t{s.endMinute - s.startMinute} * 60'000;
    }
  }
  return planned;
}

}  // namespace pluro::schedule
