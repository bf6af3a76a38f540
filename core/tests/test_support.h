#pragma once
// Shared fixtures of the core tests: a temporary folder per test and a store on it.

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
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

// A UUID named by a short label (at most 16 bytes), for tests that write `uid("parent")` where
// the bridge expects an id in UUID form. The label's bytes are the UUID's leading hexadecimal
// digits, so UUIDs sort as their labels do and `label()` reads the label back.
inline std::string uid(std::string_view name) {
  if (name.empty() || name.size() > 16) throw std::invalid_argument("uid label of 1 to 16 bytes: " + std::string(name));
  static constexpr const char* kHex = "0123456789abcdef";
  std::string digits;
  for (char c : name) {
    digits += kHex[static_cast<unsigned char>(c) >> 4];
    digits += kHex[static_cast<unsigned char>(c) & 0xF];
  }
  digits.resize(32, '0');
  return digits.substr(0, 8) + '-' + digits.substr(8, 4) + '-' + digits.substr(12, 4) + '-' + digits.substr(16, 4) +
         '-' + digits.substr(20);
}

// The label of a UUID made by `uid()`, or the text unchanged when it is no such UUID.
inline std::string label(const std::string& id) {
  if (id.size() != 36) return id;
  std::string digits;
  for (char c : id) {
    if (c != '-') digits += c;
  }
  auto value = [](char c) { return c >= 'a' ? c - 'a' + 10 : c - '0'; };
  std::string name;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    const int byte = value(digits[i]) * 16 + value(digits[i + 1]);
    if (byte == 0) break;
    if (byte < 0x20 || byte > 0x7e) return id;
    name += static_cast<char>(byte);
  }
  if (name.empty() || uid(name) != id) return id;
  return name;
}

// Times of the test day, in UTC.
inline constexpr std::int64_t kMinute = 60'000;
inline constexpr std::int64_t kHour = 60 * kMinute;
inline constexpr std::int64_t kMidnight = kTestNow - 12 * kHour;  // 2026-03-14 00:00 UTC
inline std::int64_t at(int hour, int minute) { return kMidnight + hour * kHour + minute * kMinute; }

}  // namespace pluro::testing
