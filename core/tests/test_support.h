#pragma once
// Shared fixtures of the core tests: a temporary folder per test and a store on it.

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/time_source.h"
#include "base/time_zone.h"
#include "store/store.h"

namespace pluro::testing {

// A fresh temporary directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A zone the test can switch while the core runs: the core's calendar asks it on every use.
class TestTimeZone final : public base::TimeZone {
 public:
  explicit TestTimeZone(const std::string& name) : zone_(named(name)) {}
  void use(const std::string& name) {
    auto zone = named(name);
    std::lock_guard lock(mutex_);
    zone_ = std::move(zone);
  }
  base::CivilTime toLocal(std::int64_t instantMs) const override { return current()->toLocal(instantMs); }
  std::int64_t instantOf(int year, int month, int day, int hour, int minute, int second) const override {
    return current()->instantOf(year, month, day, hour, minute, second);
  }
  std::string name() const override { return current()->name(); }

 private:
  std::shared_ptr<const base::TimeZone> current() const {
    std::lock_guard lock(mutex_);
    return zone_;
  }
  mutable std::mutex mutex_;
  std::shared_ptr<const base::TimeZone> zone_;
};

// Runs a test under a fixed process time zone (TZ) and puts the previous one back. Only for
// tests of the computer's own zone: the core never reads TZ but through that zone.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> previous_;
};

// Fixed instant used by tests: 2026-03-14 12:00:00 UTC.
inline constexpr std::int64_t kTestNow = 1773489600000;

// A UUID named by a short text, the same for the same text, so that a test can write
// `uid("parent")` where the bridge expects an id in UUID form.
inline std::string uid(std::string_view name) {
  std::uint64_t a = 1469598103934665603ull, b = 1099511628211ull * 31;
  for (char c : name) {
    a = (a ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    b = (b ^ static_cast<unsigned char>(c)) * 1469598103934665603ull + 7;
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  auto put = [&](std::uint64_t v, int digits) {
    for (int i = digits - 1; i >= 0; --i) out += hex[(v >> (4 * i)) & 0xF];
  };
  put(a >> 32, 8), out += '-', put(a >> 16, 4), out += "-4", put(a, 3), out += "-8", put(b >> 48, 3), out += '-';
  put(b, 12);
  return out;
}

// Times of the test day, in UTC.
inline constexpr std::int64_t kMinute = 60'000;
inline constexpr std::int64_t kHour = 60 * kMinute;
inline constexpr std::int64_t kMidnight = kTestNow - 12 * kHour;  // 2026-03-14 00:00 UTC
inline std::int64_t at(int hour, int minute) { return kMidnight + hour * kHour + minute * kMinute; }

}  // namespace pluro::testing
