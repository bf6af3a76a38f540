/*
 * Keeps a registry of metric series and writes it out as Prometheus text. A lookup checks the name
 * and labels, finds or creates the family, then the series inside it keyed by its written labels.
 * The registry mutex covers lookups and rendering, while recording goes straight to the atomics of
 * the returned object, so values may move while a render runs.
 */
#include "metrics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace pluro::server {
namespace {

// Letters are compared as ASCII ranges, so the locale has no say. "a:b" passes as a metric name
// but not as a label, "2xx" fails as either, and "__x" fails only as a label.
bool validName(std::string_view name, bool label) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (!label && c == ':');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !(digit && i > 0)) return false;
  }
  return !(label && name.rfind("__", 0) == 0);
}

// One pass over the input, so a backslash added here is not escaped again. Quotes need escaping
// only inside a quoted label value, not in help text.
std::string escaped(std::string_view text, bool quoted) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' && quoted) {
      out += "\\\"";
    } else {
      out += c;
    }
  }
  return out;
}

// Pairs keep the caller's order, and the result is the series key: the same labels in another
// order make a separate series.
std::string writtenLabels(const MetricLabels& labels) {
  std::string out;
  for (const auto& [name, value] : labels) {
    if (!validName(name, true)) throw std::invalid_argument("metric label name " + name);
    if (!out.empty()) out += ',';
    out += name + "=\"" + escaped(value, true) + '"';
  }
  return out;
}

std::string number(double value) {
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  // The longest shortest-form double takes 24 characters, so the conversion cannot run out of
  // room.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;  // the shortest exact form
  return std::string(text, end);
}

std::string braced(const std::string& labels, const std::string& more = {}) {
  std::string all = labels;
  if (!more.empty()) all += (all.empty() ? "" : ",") + more;
  return all.empty() ? std::string() : "{" + all + "}";
}

}  // namespace

// `bounds_` must stay declared before `counts_`, whose size is read from the member already
// filled.
Histogram::Histogram(std::vector<double> bounds)
    : bounds_(std::move(bounds)), counts_(std::make_unique<std::atomic<std::uint64_t>[]>(bounds_.size() + 1)) {
  // `observe` does a binary search, which needs ascending bounds.
  std::sort(bounds_.begin(), bounds_.end());
}

void Histogram::observe(double value) {
  // Finds the first bound not below the value: with bounds 1 and 5, 5 lands in slot 1 and 7 in the
  // extra slot 2.
  const auto bucket = std::lower_bound(bounds_.begin(), bounds_.end(), value) - bounds_.begin();
  counts_[static_cast<std::size_t>(bucket)].fetch_add(1, std::memory_order_relaxed);
  sum_.fetch_add(value, std::memory_order_relaxed);
}

std::vector<std::uint64_t> Histogram::cumulativeCounts() const {
  std::vector<std::uint64_t> out(bounds_.size() + 1);
  std::uint64_t total = 0;
  // Slots holding 2, 1, 4 become 2, 3, 7, so the last entry is the total.
  for (std::size_t i = 0; i < out.size(); ++i) {
    total += counts_[i].load(std::memory_order_relaxed);
    out[i] = total;
  }
  return out;
}

// The caller must hold `mutex_`, as this may insert into the maps.
Metrics::Series& Metrics::series(std::string_view name, std::string_view help, Kind kind, const MetricLabels& labels) {
  if (!validName(name, false)) throw std::invalid_argument("metric name " + std::string(name));
  // Runs before the family is created, so a bad label name leaves no empty family behind.
  std::string written = writtenLabels(labels);
  auto family = families_.find(name);
  if (family == families_.end())
    family = families_.emplace(std::string(name), Family{kind, std::string(help), {}}).first;
  if (family->second.kind != kind) throw std::invalid_argument("metric " + std::string(name) + " has another kind");
  // Map nodes do not move on later inserts, so the reference stays valid.
  auto& series = family->second.series[written];
  series.labels = std::move(written);
  return series;
}

Counter& Metrics::counter(std::string_view name, std::string_view help, const MetricLabels& labels) {
  std::lock_guard lock(mutex_);
  auto& s = series(name, help, Kind::Counter, labels);
  if (!s.counter) s.counter = std::make_unique<Counter>();
  return *s.counter;
}

Gauge& Metrics::gauge(std::string_view name, std::string_view help, const MetricLabels& labels) {
  std::lock_guard lock(mutex_);
  auto& s = series(name, help, Kind::Gauge, labels);
  if (!s.gauge) s.gauge = std::make_unique<Gauge>();
  return *s.gauge;
}

Histogram& Metrics::histogram(std::string_view name, std::string_view help, const std::vector<double>& bounds,
                              const MetricLabels& labels) {
  std::lock_guard lock(mutex_);
  auto& s = series(name, help, Kind::Histogram, labels);
  if (!s.histogram) s.histogram = std::make_unique<Histogram>(bounds);
  return *s.histogram;
}

std::string Metrics::render() const {
  std::lock_guard lock(mutex_);
  std::string out;
  for (const auto& [name, family] : families_) {
    const char* type = family.kind == Kind::Counter ? "counter" : family.kind == Kind::Gauge ? "gauge" : "histogram";
    out += "# HELP " + name + " " + escaped(family.help, false) + "\n";
    out += "# TYPE " + name + " " + type + "\n";
    for (const auto& [key, s] : family.series) {
      if (s.counter) out += name + braced(s.labels) + " " + std::to_string(s.counter->value()) + "\n";
      if (s.gauge) out += name + braced(s.labels) + " " + std::to_string(s.gauge->value()) + "\n";
      if (s.histogram) {
        // Buckets and `_count` share this one snapshot, so `_count` equals the `+Inf` bucket even
        // during recording.
        const auto counts = s.histogram->cumulativeCounts();
        const auto& bounds = s.histogram->bounds();
        for (std::size_t i = 0; i < counts.size(); ++i) {
          const std::string le = i < bounds.size() ? number(bounds[i]) : "+Inf";
          out += name + "_bucket" + braced(s.labels, "le=\"" + le + "\"") + " " + std::to_string(counts[i]) + "\n";
        }
        out += name + "_sum" + braced(s.labels) + " " + number(s.histogram->sum()) + "\n";
        out += name + "_count" + braced(s.labels) + " " + std::to_string(counts.back()) + "\n";
      }
    }
  }
  return out;
}

}  // namespace pluro::server
