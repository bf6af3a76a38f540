#pragma once
// The language of the command line's texts. Its own texts are written in Spanish, as every
// text of the program; they are shown in English when the person's locale asks for it
// (LC_ALL, else LC_MESSAGES, else LANG, starting with "en"). The core's failure texts are
// Spanish too: in English they are looked up in the interface's English catalogue
// (ui/src/i18n/en.ts, embedded in the program) and shown in Spanish when it lacks them.

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pluro::host::cli {

enum class Language { Spanish, English };

// The language the environment asks for.
Language languageFromEnvironment();

// The Spanish → English entries of a catalogue written as the interface's en.ts: a TypeScript
// object of string keys (quoted, or bare words) and string values; comments are skipped.
std::map<std::string, std::string> parseCatalogue(const std::string& source);

class Texts {
 public:
  explicit Texts(Language language);

  Language language() const { return language_; }
  // The text to show for a Spanish source text.
  std::string operator()(const std::string& spanish) const;
  // The same, with each {name} of the chosen text replaced by its value.
  std::string operator()(const std::string& spanish,
                         const std::vector<std::pair<std::string, std::string>>& values) const;

 private:
  Language language_;
  std::map<std::string, std::string> interface_;  // the interface's catalogue, read in English only
};

}  // namespace pluro::host::cli
