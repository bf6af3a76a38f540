// Timings of the activities' search through the dispatcher (argument checks, the hop to the
// store thread, the read transaction and the JSON answer included) on 100,000 activities in
// 20 spaces: titles of three to six words and notes of ten to forty from a vocabulary of 400
// Spanish and English words (a fifth of them with accents), one or two tags each. The queries
// are a rare word, a common one, a word being typed (a two-letter prefix), two words, and a
// word found in nothing. Also the index's first build, on open, from those rows.
//
//   build/bench/pluro_search_bench [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core.h"
#include "store/search_index.h"

namespace {

using json = nlohmann::json;

constexpr int kSpaces = 20;
constexpr int kActivities = 100000;
constexpr int kWords = 400;
constexpr int kTags = 60;

std::string uuid(unsigned kind, std::uint64_t n) {
  char text[48];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012llx", kind, static_cast<unsigned long long>(n));
  return text;
}
std::string spaceId(int s) { return s == 0 ? "00000000-0000-4000-8000-000000000001" : uuid(0x5ace, s); }

// Word n of the vocabulary: syllables, every fifth one with an accented vowel, so the common
// words (low n, by the skewed draw below) and the rare ones are both present.
std::string word(int n) {
  static const char* const syllables[] = {"ca", "lo", "mi", "ra", "te", "no", "su",  "pe", "di", "ba",
                                          "fo", "gu", "ve", "za", "ño", "ci", "tra", "ma", "le", "so"};
  static const char* const accented[] = {"ón", "á", "é", "í", "ú"};
  std::string w = syllables[n % 20];
  w += syllables[(n / 20) % 20];
  if (n % 5 == 0) {
    w += accented[(n / 5) % 5];
  } else {
    w += syllables[(n * 7) % 20];
  }
  return w;
}

class Fixture {
 public:
  static Fixture& get() {
    static Fixture fixture;
    return fixture;
  }
  pluro::Core& core() { return *core_; }
  const std::filesystem::path& file() const { return file_; }

 private:
  Fixture() {
    dir_ = std::filesystem::temp_directory_path() / ("pluro-search-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    file_ = dir_ / "mirel.db";
    core_ = std::make_unique<pluro::Core>(pluro::CoreOptions{file_.string(), nullptr, [](const std::string&) {}});
    seed();
  }
  ~Fixture() {
    core_.reset();
    std::filesystem::remove_all(dir_);
  }

  void seed() {
    auto& db = core_->store().db();
    std::mt19937 random(34);
    // Zipf-like: a few words are everywhere, most are rare.
    std::vector<double> weights;
    for (int i = 0; i < kWords; ++i) weights.push_back(1.0 / (i + 1));
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    auto sentence = [&](int from, int to) {
      std::string s;
      const int n = std::uniform_int_distribution<int>(from, to)(random);
      for (int i = 0; i < n; ++i) s += (i ? " " : "") + word(pick(random));
      return s;
    };
    pluro::store::Transaction transaction(db);
    for (int s = 1; s < kSpaces; ++s) {
      db.execute("INSERT INTO spaces (id, name, position, created_at) VALUES (?, ?, ?, 1)",
                 {spaceId(s), "Espacio " + std::to_string(s), static_cast<std::int64_t>(s)});
    }
    for (int g = 0; g < kTags; ++g) {
      db.execute("INSERT INTO tags (id, space_id, name, color, created_at) VALUES (?, ?, ?, '#16a34a', 1)",
                 {uuid(0x7a9, g), spaceId(g % kSpaces), "etiqueta" + word(kWords - 1 - g)});
    }
    for (int i = 0; i < kActivities; ++i) {
      const std::string id = uuid(0x7a5c, i);
      db.execute("INSERT INTO tasks (id, text, notes, space_id, created_at) VALUES (?, ?, ?, ?, ?)",
                 {id, sentence(3, 6), sentence(10, 40), spaceId(i % kSpaces), static_cast<std::int64_t>(i)});
      const int links = 1 + i % 2;
      for (int l = 0; l < links; ++l) {
        db.execute("INSERT OR IGNORE INTO task_tags (id, task_id, tag_id) VALUES (?, ?, ?)",
                   {uuid(0x11c, i * 2 + l), id, uuid(0x7a9, (i * 7 + l * 13) % kTags)});
      }
    }
    transaction.commit();
  }

  std::filesystem::path dir_;
  std::filesystem::path file_;
  std::unique_ptr<pluro::Core> core_;
};

void search(benchmark::State& state, const std::string& query) {
  auto& core = Fixture::get().core();
  std::size_t hits = 0;
  for (auto _ : state) {
    const auto answer = core.dispatcher().call("searchTasks", {{"query", query}});
    if (!answer.ok) {
      state.SkipWithError(answer.error.c_str());
      return;
    }
    hits = answer.valueJson().size();
  }
  state.counters["hits"] = static_cast<double>(hits);
}

void BM_SearchRareWord(benchmark::State& state) { search(state, word(kWords - 7)); }
void BM_SearchCommonWord(benchmark::State& state) { search(state, word(0)); }
void BM_SearchTypedPrefix(benchmark::State& state) { search(state, word(1).substr(0, 2)); }
void BM_SearchTwoWords(benchmark::State& state) { search(state, word(3) + " " + word(40)); }
void BM_SearchUnaccentedFolded(benchmark::State& state) { search(state, "nomiu"); }  // "nomiú"
void BM_SearchNothingFound(benchmark::State& state) { search(state, "xyzzy"); }

// The first open of a database from before the index: it is built from 100,000 rows.
void BM_SearchIndexBuild(benchmark::State& state) {
  Fixture::get();
  for (auto _ : state) {
    state.PauseTiming();
    pluro::store::Database db(Fixture::get().file().string());
    db.exec("DROP TABLE local_search; DROP TABLE local_search_keys");
    state.ResumeTiming();
    pluro::store::ensureSearchIndex(db);
  }
}

}  // namespace

BENCHMARK(BM_SearchRareWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchCommonWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTypedPrefix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTwoWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchUnaccentedFolded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchNothingFound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchIndexBuild)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
